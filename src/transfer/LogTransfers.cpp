#include "LogTransfers.h"

#include "link/Jobs.h"
#include "link/LinkCommand.h"
#include "transfer/ReadReplies.h"

namespace k32 {

LogTransfers::LogTransfers(ControllerLink& link, ControllerInfo& info, TransferEngine& engine, DeviceUi& ui)
    : link_(link), info_(info), engine_(engine), ui_(ui)
{
}

// --- LogTransferPort ---

bool LogTransfers::RequestLogJob(const LogJobRequest& request)
{
    const int job = static_cast<int>(request.Job);
    const bool logJob = job == job::LogPublicVariables || job == job::LogProjectDownload || job == job::LogData;
    if (state_ != State::Idle || !logJob || !engine_.CanTakeJob(job))
        return false;
    request_ = request;
    state_ = State::Asked;
    openFailed_ = false;
    // Nothing of an earlier log's transfer is told at this job's end.
    dataReads_ = LogDataReads{};
    engine_.RequestJob(job);
    return true;
}

void LogTransfers::AbandonLogJob()
{
    CloseLogFiles();
    if (state_ == State::Idle)
        return;
    state_ = State::Idle;
    request_.reset();
    // The job is dropped with the information query that follows: the
    // query ends the engine's job when it is done.
    if (link_.LinkState == kReady && link_.Stages())
        link_.Stages()->StartInfoQuery();
}

ControllerLogCrcs LogTransfers::ControllerCrcs() const
{
    const HardwareRecord& r = info_.Record;
    return {r.Flash2PvtCrc, r.Flash2LctCrc, r.Flash3PvtCrc, r.Flash3LctCrc};
}

void LogTransfers::BeginLogPass()
{
    engine_.HoldResetTimer = true;
}

void LogTransfers::EndLogPass(bool)
{
    engine_.HoldResetTimer = false;
    ui_.StartResetTimer();
}

LogLinkInfo LogTransfers::LinkInfo() const
{
    LogLinkInfo info;
    info.Address = std::to_string(link_.ControllerAddress);
    return info;
}

// --- The engine's side ---

void LogTransfers::Send(const LinkRequest& request)
{
    link_.SendRequest(request);
}

void LogTransfers::Line(const std::string& line)
{
    if (Client)
        Client->AddLogDownloadLine(line);
}

void LogTransfers::StartJob(int job)
{
    if (state_ != State::Asked || !Ours(job))
        return;  // nobody waits for it: the first step ends it
    state_ = State::Running;
    // Job 21 adds to the .bin the window has created; jobs 19 and 20 write
    // their file aside.
    openFailed_ = job == job::LogData ? !LogFileHandle.OpenForWriting(request_->Target)
                                      : !wholeFile_.Open(request_->Target);
    if (openFailed_)
        return;
    const auto flash = static_cast<uint8_t>(request_->LogFlash);
    const uint8_t address = link_.Address();
    if (job == job::LogData) {
        dataReads_.Begin(flash, request_->LogId, request_->FromRecord);
        Send(dataReads_.Request(address));
    } else {
        fileReads_.Begin(job == job::LogPublicVariables ? cmd::LogPublicVariables : cmd::LogProject, flash);
        Send(fileReads_.Request(address));
    }
}

bool LogTransfers::StepJob(int job)
{
    if (state_ != State::Running || !Ours(job)) {
        engine_.EndOfJob();
        return false;
    }
    if (openFailed_) {
        Fail(LogJobEnd::WriteFailed);
        return false;
    }
    const uint8_t address = link_.Address();
    const auto write = [this](std::span<const uint8_t> d) { return Write(d); };
    if (job == job::LogData) {
        const std::optional<LinkReply> reply = link_.TakeReply(cmd::LogData);
        if (!reply)
            return false;
        const LogDataReads::Outcome o =
            dataReads_.OnReply(ReplyFrame(*reply), write, Client && Client->NextLogRequest());
        if (o.saved)
            Line(" received & saved records : FROM " + std::to_string(o.from) + " TO " + std::to_string(o.to));
        switch (o.end) {
        case LogDataReads::End::None:
            Send(dataReads_.Request(address));
            return false;
        case LogDataReads::End::TooManyProblems:
            // The repeat request goes out, then the log ends.
            Send(dataReads_.Request(address));
            End(LogJobEnd::TooManyProblems);
            return true;
        case LogDataReads::End::NextLog:
            End(LogJobEnd::NextLog);
            return true;
        case LogDataReads::End::WriteFailed:
            Fail(LogJobEnd::WriteFailed);
            return false;
        case LogDataReads::End::Last:
            break;
        }
    } else {
        const std::optional<LinkReply> reply = link_.TakeReply(fileReads_.Command);
        if (!reply)
            return false;
        switch (fileReads_.OnReply(ReplyFrame(*reply), write)) {
        case LogFileReads::Outcome::Again:
            Send(fileReads_.Request(address));
            return false;
        case LogFileReads::Outcome::WriteFailed:
            Fail(LogJobEnd::WriteFailed);
            return false;
        case LogFileReads::Outcome::Next:
            Line(" received & saved Pack : " + std::to_string(fileReads_.SavedPacket));
            Send(fileReads_.Request(address));
            return false;
        case LogFileReads::Outcome::Last:
            Line(" received & saved Pack : " + std::to_string(fileReads_.SavedPacket));
            break;
        }
    }
    // The last packet: complete once the file holds all of it (and, for the
    // public variables and the log project, stands under its name).
    if (job == job::LogData ? !LogFileHandle.Close() : !wholeFile_.Commit()) {
        Fail(LogJobEnd::WriteFailed);
        return false;
    }
    End(LogJobEnd::Completed);
    return true;
}

void LogTransfers::End(LogJobEnd end)
{
    CloseLogFiles();
    const LogJob job = request_->Job;
    const bool records = job == LogJob::LogData;
    const uint32_t index = records ? dataReads_.LogIndexReached : 0;
    const uint32_t last = records ? dataReads_.LastRecordReceived : 0;
    state_ = State::Idle;
    request_.reset();
    if (Client)
        Client->LogJobEnded(job, end, index, last);
}

void LogTransfers::Fail(LogJobEnd end)
{
    engine_.EndOfJob();
    End(end);
}

void LogTransfers::OffLine(int job)
{
    if (state_ == State::Running && Ours(job))
        End(LogJobEnd::OffLine);
    else
        CloseLogFiles();
}

void LogTransfers::Dropped(int job)
{
    if (state_ == State::Asked && Ours(job))
        End(LogJobEnd::OffLine);
}

bool LogTransfers::Write(std::span<const uint8_t> data)
{
    if (request_->Job != LogJob::LogData)
        return wholeFile_.Write(data.data(), data.size());
    // A packet is in the .bin whole or not at all: what a failed write put
    // there is cut off again, so the file holds whole records only.
    uint64_t before = 0;
    if (!LogFileHandle.Size(before))
        return false;
    if (LogFileHandle.Write(data.data(), data.size()))
        return true;
    LogFileHandle.CutTo(before);
    return false;
}

void LogTransfers::CloseLogFiles()
{
    LogFileHandle.Close();
    // A file of job 19 or 20 that did not come whole stays out of sight.
    wholeFile_.Discard();
}

} // namespace k32
