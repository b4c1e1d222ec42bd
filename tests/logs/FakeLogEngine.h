#pragma once
// A fake of the link's side of the log download window: it takes one log
// job at a time and serves it from the simulator's log areas packet by
// packet, writing each packet into the job's file as the link's transfer
// steps do, with faults on request; a view that records what the window
// would show; and a recorder of the batch run's report.
#include "link/LinkHost.h"
#include "logs/LogDownloadMachine.h"
#include "logs/LogTransferPort.h"
#include "platform/ReplaceFile.h"
#include "sim/LogArea.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace k32::test {

// A fault of the next job of a kind: after `afterPackets` packets have been
// written, the job ends this way.
struct LogJobFault {
    LogJob job = LogJob::LogData;
    uint32_t afterPackets = 0;
    LogJobEnd end = LogJobEnd::OffLine;
};

class FakeLogEngine final : public LogTransferPort {
public:
    LogJobClient* Client = nullptr;
    std::map<int, mtxsim::LogArea*> Areas;  // by log flash
    ControllerLogCrcs Crcs;
    LogLinkInfo Link;
    mtxsim::LogPacketLimits Limits;
    // So many requests are refused before one is taken.
    int RefuseRequests = 0;
    std::vector<LogJobFault> Faults;
    // The controller answers nothing more: the running job stays.
    bool Stalled = false;

    // What happened.
    std::vector<LogJobRequest> Taken;
    int Refused = 0;
    int Abandoned = 0;
    int PassesBegun = 0;
    std::vector<bool> PassEnds;
    // As the engine starts its reset timer: at the end of a pass, and at the
    // end of a log job outside a pass.
    int ResetTimerStarts = 0;

    bool Busy() const { return job_.has_value(); }

    bool RequestLogJob(const LogJobRequest& r) override
    {
        if (job_ || RefuseRequests > 0) {
            if (RefuseRequests > 0)
                --RefuseRequests;
            ++Refused;
            return false;
        }
        Taken.push_back(r);
        job_ = r;
        packets_ = 0;
        index_ = 0;
        last_ = 0;
        transfer_.reset();
        fault_.reset();
        for (auto f = Faults.begin(); f != Faults.end(); ++f)
            if (f->job == r.Job) {
                fault_ = *f;
                Faults.erase(f);
                break;
            }
        // The records of a log go into the prepared .bin, which must exist;
        // the public variables and the log project are put in place whole
        // at their end (WholeFile), so the folder must take a new file.
        if (r.Job == LogJob::LogData)
            fd_ = ::open(r.Target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        opened_ = r.Job == LogJob::LogData ? fd_ >= 0 : CanReplaceFile(r.Target);
        whole_.clear();
        return true;
    }
    void AbandonLogJob() override
    {
        ++Abandoned;
        Close();
        job_.reset();
    }
    ControllerLogCrcs ControllerCrcs() const override { return Crcs; }
    void BeginLogPass() override
    {
        ++PassesBegun;
        held_ = true;
    }
    void EndLogPass(bool success) override
    {
        PassEnds.push_back(success);
        held_ = false;
        ++ResetTimerStarts;
    }
    LogLinkInfo LinkInfo() const override { return Link; }

    // One reply of the running job.
    void Step()
    {
        if (!job_ || Stalled)
            return;
        if (fault_ && fault_->afterPackets == packets_)
            return End(fault_->end);
        if (!opened_)
            return End(LogJobEnd::WriteFailed);
        const auto area = Areas.find(job_->LogFlash);
        if (area == Areas.end())
            return End(LogJobEnd::OffLine);  // no controller answers for that flash
        if (job_->Job == LogJob::LogData)
            return LogPacket(*area->second);
        FilePacket(*area->second);
    }

private:
    void FilePacket(const mtxsim::LogArea& area)
    {
        const auto& stored = job_->Job == LogJob::PublicVariables ? area.publicVariables : area.logProject;
        const std::vector<uint8_t> none;
        const std::vector<uint8_t>& file = stored ? *stored : none;
        const size_t start = packets_ * Limits.bytes;
        const size_t n = start < file.size() ? std::min(Limits.bytes, file.size() - start) : 0;
        whole_.append(reinterpret_cast<const char*>(file.data() + start), n);
        Client->AddLogDownloadLine(" received & saved Pack : " + std::to_string(packets_));
        ++packets_;
        if (start + n >= file.size())
            End(ReplaceFileContents(job_->Target, whole_) ? LogJobEnd::Completed : LogJobEnd::WriteFailed);
    }
    void LogPacket(const mtxsim::LogArea& area)
    {
        if (!transfer_) {
            static const mtxsim::LogData kNoData;
            const auto log = area.logs.find(static_cast<uint8_t>(job_->LogId));
            transfer_.emplace(static_cast<uint8_t>(job_->LogFlash), static_cast<uint8_t>(job_->LogId),
                              log == area.logs.end() ? kNoData : log->second, static_cast<uint32_t>(job_->FromRecord),
                              Limits);
        }
        const mtxsim::LogPacket* p = transfer_->Packet(packets_);
        if (!p)
            return End(LogJobEnd::Completed);  // no records: one empty packet with the last flag
        if (!Write(p->data.data(), p->data.size()))
            return End(LogJobEnd::WriteFailed);
        Client->AddLogDownloadLine(" received & saved records : FROM " + std::to_string(p->first) + " TO " +
                                   std::to_string(p->Last()));
        last_ = p->Last();
        if (packets_ == 0 && p->data.size() >= 6)
            index_ = (uint32_t{p->data[2]} << 24) | (uint32_t{p->data[3]} << 16) | (uint32_t{p->data[4]} << 8) |
                     p->data[5];
        const bool last = transfer_->IsLast(packets_);
        ++packets_;
        if (last)
            return End(LogJobEnd::Completed);
        if (fault_ && fault_->afterPackets == packets_)
            return End(fault_->end);
        if (Client->NextLogRequest())
            End(LogJobEnd::NextLog);
    }
    bool Write(const uint8_t* data, size_t n)
    {
        return n == 0 || ::write(fd_, data, n) == static_cast<ssize_t>(n);
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void End(LogJobEnd end)
    {
        const LogJob job = job_->Job;
        Close();
        job_.reset();
        if (!held_)
            ++ResetTimerStarts;
        const bool records = job == LogJob::LogData;
        Client->LogJobEnded(job, end, records ? index_ : 0, records ? last_ : 0);
    }

    std::optional<LogJobRequest> job_;
    std::optional<LogJobFault> fault_;
    std::optional<mtxsim::LogTransfer> transfer_;
    int fd_ = -1;
    bool opened_ = false;
    std::string whole_;
    size_t packets_ = 0;
    uint32_t index_ = 0;
    uint32_t last_ = 0;
    bool held_ = false;
};

class RecordingLogView final : public LogDownloadView {
public:
    std::vector<std::string> memo;
    std::string caption;
    bool buttonsEnabled = false;
    bool waiting = false;
    int waitingShown = 0;  // how often waiting became true
    bool timer = false;
    std::string flashText;
    LogLinkInfo link;
    bool sorted = false;
    int hidden = 0;
    int replacements = 0;

    void ClearMemo() override { memo.clear(); }
    int AddMemoLine(const std::string& line) override
    {
        memo.push_back(line);
        return static_cast<int>(memo.size()) - 1;
    }
    void ReplaceMemoLine(int index, const std::string& line) override
    {
        memo.at(static_cast<size_t>(index)) = line;
        ++replacements;
    }
    void SetDoneCaption(const std::string& c) override { caption = c; }
    void SetArchiveButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
    void ShowWaiting(bool w) override
    {
        if (w && !waiting)
            ++waitingShown;
        waiting = w;
    }
    void SetTimer(bool running) override { timer = running; }
    void ShowConnection(const std::string& f, const LogLinkInfo& l) override
    {
        flashText = f;
        link = l;
    }
    bool SortedFormatChosen() const override { return sorted; }
    void HideWindow() override { ++hidden; }
};

class BatchRecorder final : public BatchHooks {
public:
    bool BatchMode() const override { return on; }
    void StartBatchRun() override {}
    void AppendReportLine(const std::string& line) override { report.push_back(line); }
    void StopBatchTimer() override {}
    void EndBatchRun() override { ++runEnds; }
    void SetDownloadDone() override { downloadDone = true; }
    bool on = true;
    std::vector<std::string> report;
    int runEnds = 0;
    bool downloadDone = false;
};

} // namespace k32::test
