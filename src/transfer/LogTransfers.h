#pragma once
// The log transfers of the serial link (jobs 19, 20, 21) and the log
// download window's way to them (LogTransferPort).
//
// The window asks for one job at a time; the job is taken only while the
// engine is idle on a ready link. The engine starts it at its next poll
// reply: the file is opened and the first request goes out; each reply is
// checked, its data written, and the next request sent, until the job ends
// with exactly one LogJobEnded. The public variables and the log project are
// written aside and put under their names only when the last packet is in
// (a file cut off leaves the earlier one); a log's records are added to the
// file the window has made for its .bin (written aside), packet by packet.
// The ends:
//
//   Completed        the last packet came and all of it is written
//   NextLog          job 21 stopped at the window's "next log"
//   OffLine          the link went off line (or the job was dropped before
//                    it started)
//   TooManyProblems  job 21 after more than 20 rejected packets in a row
//   WriteFailed      received data could not be written (a packet's part
//                    that was written is cut off again), or the file could
//                    not be opened
//
// A cancelled pass (AbandonLogJob) drops the job and closes its file without
// a LogJobEnded; the controller information is then read again.
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"
#include "logs/LogTransferPort.h"
#include "platform/PlainFile.h"
#include "platform/ReplaceFile.h"
#include "transfer/ReadSteps.h"
#include "transfer/TransferEngine.h"

#include <optional>

namespace k32 {

class LogTransfers final : public LogTransferPort {
public:
    LogTransfers(ControllerLink& link, ControllerInfo& info, TransferEngine& engine, DeviceUi& ui);

    // The log download window's machine.
    LogJobClient* Client = nullptr;

    // --- LogTransferPort ---
    bool RequestLogJob(const LogJobRequest& request) override;
    void AbandonLogJob() override;
    ControllerLogCrcs ControllerCrcs() const override;
    void BeginLogPass() override;
    void EndLogPass(bool success) override;
    LogLinkInfo LinkInfo() const override;

    // --- The engine's side of jobs 19, 20, 21 ---
    void StartJob(int job);
    // PublicVariablesTransferStep, LogProjectTransferStep,
    // LogDataTransferStep: one reply; true when the job is complete.
    bool StepJob(int job);
    void OffLine(int job);
    void Dropped(int job);
    // Closes the open log file.
    void CloseLogFiles();

    // Asked for or running.
    bool Busy() const { return state_ != State::Idle; }
    const LogFileReads& FileReads() const { return fileReads_; }
    const LogDataReads& DataReads() const { return dataReads_; }

private:
    enum class State { Idle, Asked, Running };

    bool Ours(int job) const { return request_ && static_cast<int>(request_->Job) == job; }
    // The job's end: the file closed, the window told. The engine is told
    // by the caller (the step's result, or EndOfJob for a failure).
    void End(LogJobEnd end);
    // Ends a running job as a failure: the engine idle first, then the window.
    void Fail(LogJobEnd end);
    void Line(const std::string& line);
    void Send(const LinkRequest& request);
    bool Write(std::span<const uint8_t> data);

    ControllerLink& link_;
    ControllerInfo& info_;
    TransferEngine& engine_;
    DeviceUi& ui_;

    std::optional<LogJobRequest> request_;
    State state_ = State::Idle;
    bool openFailed_ = false;
    // Job 21's .bin; the file of job 19 or 20, written aside.
    PlainFile LogFileHandle;
    AsideFile wholeFile_;
    LogFileReads fileReads_;
    LogDataReads dataReads_;
};

} // namespace k32
