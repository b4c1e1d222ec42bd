// The log transfers over a modem call (jobs 19, 20, 21): one request, then
// the controller streams its packets without further requests. The packets
// are read byte by byte at each tick; a packet that does not fit, and a
// stream that falls silent, are asked for again from where they broke off.
#include "remote/RemoteLink.h"

#include "link/Jobs.h"
#include "link/LinkCommand.h"

namespace k32 {

namespace {

bool IsLogJob(int job)
{
    return job == job::LogPublicVariables || job == job::LogProjectDownload || job == job::LogData;
}

// The name of the stream in its lines.
const char* StreamName(int32_t state)
{
    switch (state) {
    case kRemoteStreamK:
    case kRemoteFirstK:
        return " DOWNLOAD PUBLIC VARIABLES";
    case kRemoteStreamL:
    case kRemoteFirstL:
        return " DOWNLOAD LOG PROJECT";
    default:
        return " DOWNLOAD LOG DATA";
    }
}

} // namespace

bool RemoteLink::RequestLogJob(const LogJobRequest& request)
{
    const int job = static_cast<int>(request.Job);
    if (!IsLogJob(job) || !CanTakeJob() || logRequest_)
        return false;
    logRequest_ = request;
    // Nothing of an earlier log's stream is told at this job's end.
    StreamFirstRecord = 0;
    StreamLastRecord = 0;
    RemoteOperation = static_cast<uint8_t>(job);
    RemoteTargetPath = request.Target.string();
    return true;
}

void RemoteLink::StartLogJob(int job)
{
    if (!logRequest_ || static_cast<int>(logRequest_->Job) != job) {
        EndRemoteJob();  // nobody waits for it
        return;
    }
    job_ = job;
    // A log's records go into the file the window created; the public
    // variables and the log project are written aside and stand under their
    // names only once whole.
    const bool opened = job == job::LogData ? logData_.OpenForWriting(logRequest_->Target)
                                            : wholeFile_.Open(logRequest_->Target);
    if (!opened) {
        EndLogJob(LogJobEnd::WriteFailed);
        return;
    }
    StreamProblemCount = 0;
    StreamFirstRecord = 0;
    RemoteLinkState = job == job::LogPublicVariables ? kRemoteFirstK
                      : job == job::LogProjectDownload ? kRemoteFirstL
                                                       : kRemoteFirstM;
    RemotePhase = kRemoteSendPhase;
}

void RemoteLink::StreamLine(const std::string& line)
{
    if (LogClient)
        LogClient->AddLogDownloadLine(line);
}

void RemoteLink::StreamSendStep()
{
    uint32_t queued = 0;
    if (port_ && port_->QueryStatus(queued) && queued > 0) {
        // Bytes still come (the rest of a stream): the controller is told to
        // stop, and the request goes out at the next tick on a quiet line.
        SendRemoteFrame(RemoteAddress, cmd::StopSending);
        port_->PurgeInput();
        RemotePhase = kRemoteSendPhase;
        return;
    }
    const LogJobRequest& r = *logRequest_;
    StreamLogNumber = static_cast<uint8_t>(r.LogFlash);
    StreamSilentTicks = 0;
    StreamActive = true;
    parser_.Restart();
    uint8_t command = cmd::LogData;
    uint32_t value = 0;
    uint32_t length = 0;
    switch (RemoteLinkState) {
    case kRemoteFirstK:
    case kRemoteFirstL:
        command = RemoteLinkState == kRemoteFirstK ? cmd::LogPublicVariables : cmd::LogProject;
        StreamPacketNumber = 0;
        parser_.Begin(RemoteAddress, command, StreamLogNumber);
        RemoteLinkState = RemoteLinkState == kRemoteFirstK ? kRemoteStreamK : kRemoteStreamL;
        break;
    case kRemoteFirstM:
        StreamFirstPacket = true;
        StreamLastRecord = 0;
        parser_.Begin(RemoteAddress, cmd::LogData, StreamLogNumber);
        parser_.Expect(1);
        value = static_cast<uint32_t>(r.FromRecord);
        length = r.LogId;
        RemoteLinkState = kRemoteStreamM;
        break;
    case kRemoteStreamK:
    case kRemoteStreamL:
        command = RemoteLinkState == kRemoteStreamK ? cmd::LogPublicVariables : cmd::LogProject;
        value = StreamPacketNumber;
        length = 512;
        StreamLine(std::string(StreamName(RemoteLinkState)) +
                   " - REPEAT packet number :" + std::to_string(StreamPacketNumber));
        break;
    default:  // kRemoteStreamM
        value = StreamLastRecord;
        length = 512;
        StreamLine(" DOWNLOAD LOG DATA - REPEAT record :" + std::to_string(StreamLastRecord));
        break;
    }
    SendRemoteFrame(RemoteAddress, command, value, length);
}

void RemoteLink::RemoteStreamReceive()
{
    uint32_t queued = 0;
    if (!port_ || !port_->QueryStatus(queued))
        queued = 0;
    if (queued == 0) {
        if (++StreamSilentTicks > kStreamSilentTicks)
            StreamProblem(" : silence timeout");
        return;
    }
    StreamSilentTicks = 0;
    uint32_t packets = 0;
    uint32_t bytes = 0;
    while (queued > 0) {
        uint8_t byte = 0;
        if (port_->Read(&byte, 1) != 1) {
            StreamProblem(" : problem");
            return;
        }
        ++bytes;
        --queued;
        const RemoteStreamParser::Result result = parser_.Push(byte);
        if (result == RemoteStreamParser::Result::Error) {
            StreamProblem(RemoteLinkState == kRemoteStreamM ? "  : problem" : " : problem");
            return;
        }
        if (result == RemoteStreamParser::Result::Packet) {
            if (StreamPacketDone())
                return;
            ++packets;
        }
        if (packets >= kStreamPacketsPerTick || bytes > kStreamBytesPerTick)
            return;  // the rest at the next tick
        if (queued == 0 && !port_->QueryStatus(queued))
            queued = 0;
    }
}

bool RemoteLink::StreamPacketDone()
{
    const StreamPacket p = parser_.Packet();
    const bool written = RemoteLinkState == kRemoteStreamM ? logData_.Write(p.Data.data(), p.Data.size())
                                                           : wholeFile_.Write(p.Data.data(), p.Data.size());
    if (!written) {
        EndLogJob(LogJobEnd::WriteFailed);
        return true;
    }
    StreamProblemCount = 0;
    bool nextLog = false;
    if (RemoteLinkState == kRemoteStreamM) {
        if (!p.Data.empty()) {
            StreamLine(" received & saved records : FROM " + std::to_string(p.Number) + " TO " + std::to_string(p.To));
            StreamLastRecord = p.To;
            parser_.Expect(p.To + 1);
            // The first packet of a log begins with its ID_STO and the index
            // of its newest record.
            if (StreamFirstPacket && p.Data.size() >= 6)
                StreamFirstRecord = (uint32_t{p.Data[2]} << 24) | (uint32_t{p.Data[3]} << 16) |
                                    (uint32_t{p.Data[4]} << 8) | p.Data[5];
            StreamFirstPacket = false;
        }
        nextLog = !p.Last && LogClient && LogClient->NextLogRequest();
    } else {
        StreamLine(" received & saved packet number :" + std::to_string(StreamPacketNumber));
        parser_.Expect(++StreamPacketNumber);
    }
    if (nextLog) {
        EndLogJob(LogJobEnd::NextLog);
        return true;
    }
    if (!p.Last)
        return false;
    const bool kept = RemoteLinkState == kRemoteStreamM ? logData_.Close() : wholeFile_.Commit();
    EndLogJob(kept ? LogJobEnd::Completed : LogJobEnd::WriteFailed);
    return true;
}

void RemoteLink::StreamProblem(const char* what)
{
    if (port_)
        port_->PurgeInput();
    StreamLine(std::string(StreamName(RemoteLinkState)) + what);
    // Nothing received yet: the stream starts again with its first request.
    if (RemoteLinkState == kRemoteStreamK && StreamPacketNumber == 0)
        RemoteLinkState = kRemoteFirstK;
    else if (RemoteLinkState == kRemoteStreamL && StreamPacketNumber == 0)
        RemoteLinkState = kRemoteFirstL;
    else if (RemoteLinkState == kRemoteStreamM && StreamLastRecord == 0)
        RemoteLinkState = kRemoteFirstM;
    RemotePhase = kRemoteSendPhase;
    if (++StreamProblemCount > kStreamProblemLimit)
        EndLogJob(LogJobEnd::TooManyProblems);
}

void RemoteLink::StopStream()
{
    StreamActive = false;
    logData_.Close();
    // A file written whole that did not come whole stays out of sight.
    wholeFile_.Discard();
    EndRemoteJob();
}

void RemoteLink::EndLogJob(LogJobEnd end)
{
    const LogJob job = logRequest_ ? logRequest_->Job : LogJob::PublicVariables;
    const bool records = job == LogJob::LogData;
    const uint32_t index = records ? StreamFirstRecord : 0;
    const uint32_t last = records ? StreamLastRecord : 0;
    const bool asked = logRequest_.has_value();
    logRequest_.reset();
    StopStream();
    if (asked && LogClient)
        LogClient->LogJobEnded(job, end, index, last);
}

void RemoteLink::EndRemoteDownload()
{
    logRequest_.reset();
    if (IsLogJob(RemoteOperation)) {
        RemoteOperation = 0;
        RemoteTargetPath.clear();
    }
    if (job_ != 0 && IsLogJob(job_))
        StopStream();
}

} // namespace k32
