#pragma once
// The transfer engine: while no job runs it keeps the controller polled
// (every poll reply brings the next poll, and the upload scheduler gets its
// chance at every step); a job handed over by the scheduler or asked for
// with RequestJob becomes the job's conversation with the controller: the
// poll before the job, the speed change to 115200 where the converter allows
// it, the job's step machine one step per link tick, and what follows success.
// What each job does is its row in the job table (link/JobTable.h).
//
// States: 100 idle poll, 150 job set-up (waiting for the job's poll reply),
// 200 transfer step, 250 speed change (waiting for the reply to 'p').
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"
#include "link/JobTable.h"
#include "link/TransferImage.h"
#include "platform/MessageService.h"
#include "transfer/DeviceUi.h"
#include "transfer/FlashWrites.h"
#include "transfer/OperationWindow.h"
#include "transfer/UploadPlan.h"
#include "transfer/UploadQueue.h"

#include <array>
#include <cstdint>
#include <functional>

namespace k32 {

// The jobs whose step machines read from the controller (memory read, log
// transfers) are built elsewhere and reached through this interface; their
// rows in the job table name it as their step machine.
class ReadJobs {
public:
    virtual ~ReadJobs() = default;
    // State 100 starts the job at once: its first request goes out.
    virtual void StartJob(int job) = 0;
    // One step of the job's machine; true when it is complete.
    virtual bool StepJob(int job) = 0;
    // The link went OFF LINE during the job's steps: close what it holds
    // open and tell its window.
    virtual void OffLine(int job) {}
    // The job was asked for and ended before it started (the link went off
    // line and the job was dropped with the rest).
    virtual void Dropped(int job) {}
};

class TransferEngine {
public:
    TransferEngine(ControllerLink& link, LinkTransport& transport, ControllerInfo& info, DeviceUi& ui,
                   UploadQueue& queue, BatchHooks& batch, MessageService& messages);

    void Step();
    // Asks for a job. The engine takes it only while the link runs and is READY, the
    // engine idle (state 100) with no job asked for or running, and no upload
    // waiting in the queue; a number without a job is never taken. Otherwise
    // nothing changes and the caller asks again later. True when taken.
    // Every job comes in here, but the uploads, which the scheduler hands
    // over at an idle step (ScheduleNextUpload).
    bool RequestJob(int job);
    // Whether RequestJob would take the job now (nothing is changed), so
    // that a caller can prepare the job's file only when it will run.
    bool CanTakeJob(int job) const;
    // The job asked for and not started yet (0: none).
    int JobAskedFor() const { return TransferJob; }
    // Ends the current job, whatever its state, and returns to idle polling.
    void EndOfJob();
    // The link went OFF LINE during the steps of `job`, whose row says that
    // the job closes what it holds open.
    void OffLineDuringJob(int job);

    // The upload operation window (set once the windows exist; tests use a
    // headless one).
    OperationWindow* Upload = nullptr;
    ReadJobs* Reads = nullptr;
    // Called at every idle step while no job is asked for: may load the next
    // queued upload, and returns the plan of the job that writes it (job 0:
    // none).
    std::function<UploadPlan()> ScheduleNextUpload;
    // Jobs 19, 20, 21 ended: the log download window's done flags.
    std::function<void(int job)> LogJobDone;
    // While a log download pass runs, the end of one of its jobs does not
    // start the reset timer (the pass starts it once, at its end).
    bool HoldResetTimer = false;

    // What the engine's steps read (LinkWake.h).
    StepInput<int> TransferState;
    StepInput<int> CurrentJob;
    // The bank count of the BIOS image of job 8, from the plan; 0:
    // the BIOS area the controller reported. The controller's BIOS area and
    // application start are not changed by it: once the BIOS is written, the
    // information query that follows reads them from the controller again.
    uint32_t BiosBankCount = 0;
    StepInput<bool> JobQuestionAsked;
    // The byte total that scales the progress bar of the writes.
    uint32_t ProgressTotal = 0;
    // The 28800 of the command line: no speed change.
    bool Force28800 = false;
    // The poll reply that led to the speed change.
    bool SpeedChangeFromD = false;
    bool SpeedChangeFromF = false;

    TransferImage Image;
    FlashWrites Writes;

private:
    void IdlePoll();
    // Takes the scheduler's plan: its job is asked for, with its image and
    // settings. True when the plan ended the running job instead.
    bool TakePlan(UploadPlan plan);
    void JobSetUp();
    void SpeedChangeReply();
    void TransferStep();
    void SendJobPoll(uint8_t command);
    void StartStepMachine();
    // The job's set-up by its row; false when the upload has ended instead.
    bool SetUp(const JobRow& row);
    // State 150's step 2 (reply 'D') and step 3 (reply 'f'); true when a set-up ran.
    bool SetUpAfterD();
    bool SetUpAfterF(bool afterSpeedChange);
    FlashArea AreaOf(const JobRow& row) const;
    uint32_t NewBiosBankCount() const;
    uint32_t SumOfRows(const std::array<const char*, 4>& types) const;
    bool SpeedChangeApplies() const;
    // The proceed question of a job that may cost the controller its
    // application or its BIOS: true to go on to the job's poll.
    bool Proceed(const char* question, bool always);
    void RefuseTMemoryParameters();
    void JobFailed(const std::string& line);

    // The job asked for (by RequestJob, or by the scheduler at an idle step).
    StepInput<int> TransferJob;

    ControllerLink& link_;
    LinkTransport& transport_;
    ControllerInfo& info_;
    DeviceUi& ui_;
    UploadQueue& queue_;
    BatchHooks& batch_;
    MessageService& messages_;
};

} // namespace k32
