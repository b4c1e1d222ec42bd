#include "TransferEngine.h"

#include "link/JobTable.h"
#include "link/LinkCommand.h"

#include <utility>

namespace k32 {

namespace {

bool IsPollReply(const LinkReply& reply)
{
    const uint8_t c = reply.Command();
    return c == cmd::PollBeforeTransfer || c == cmd::Poll || c == cmd::PollBeforeCompressed || c == cmd::PollReplyAlt;
}

// The reply to a job's poll: 'D' for a plain transfer, 'f' for a compressed one.
bool IsJobPollReply(const LinkReply& reply)
{
    return reply.Command() == cmd::PollBeforeTransfer || reply.Command() == cmd::PollBeforeCompressed;
}

} // namespace

TransferEngine::TransferEngine(ControllerLink& link, LinkTransport& transport, ControllerInfo& info, DeviceUi& ui,
                               UploadQueue& queue, BatchHooks& batch, MessageService& messages)
    : TransferState(link.Wakes(), kIdlePoll),
      CurrentJob(link.Wakes(), 0),
      JobQuestionAsked(link.Wakes(), false),
      Writes(link, link.Wakes(), info, Image, ui, queue, batch),
      TransferJob(link.Wakes(), 0),
      link_(link),
      transport_(transport),
      info_(info),
      ui_(ui),
      queue_(queue),
      batch_(batch),
      messages_(messages)
{
    Writes.EndOfJob = [this] { EndOfJob(); };
}

void TransferEngine::Step()
{
    Writes.Upload = Upload;
    // The scheduler sets the progress total for the jobs whose set-up does
    // not compute one.
    Writes.ProgressTotal = ProgressTotal;
    switch (TransferState) {
    case kIdlePoll:
        IdlePoll();
        return;
    case kJobSetUp:
        JobSetUp();
        return;
    case kTransferStep:
        TransferStep();
        return;
    case kSpeedChange:
        SpeedChangeReply();
        return;
    default:
        EndOfJob();
        return;
    }
}

bool TransferEngine::CanTakeJob(int job) const
{
    // A job asked for at any other moment would replace the one being set
    // up, or be cleared by the end of the running one or by the scheduler;
    // a link whose port could not be opened again runs nothing.
    const bool idle = link_.LinkActive && link_.LinkState == kReady && TransferState == kIdlePoll &&
                      TransferJob == 0 && CurrentJob == 0;
    return FindJob(job) && idle && queue_.UploadFileList.empty();
}

bool TransferEngine::RequestJob(int job)
{
    if (!CanTakeJob(job))
        return false;
    TransferJob = job;
    link_.Wake();
    return true;
}

void TransferEngine::SendJobPoll(uint8_t command)
{
    link_.PollCommand = command;
    link_.Send(command);
    TransferState = kJobSetUp;
}

void TransferEngine::StartStepMachine()
{
    CurrentJob = TransferJob;
    Writes.CurrentJob = CurrentJob;
    ui_.DisableDeviceUi();
    TransferJob = 0;
    TransferState = kTransferStep;
}

void TransferEngine::JobFailed(const std::string& line)
{
    Writes.Upload = Upload;
    Writes.FailUpload(line);
}

bool TransferEngine::Proceed(const char* question, bool always)
{
    // The proceed question of a BIOS or boot upload: asked once per job,
    // never in a batch run. The job's poll follows a Yes at once.
    const bool needed = !batch_.BatchMode() && (always || NewBiosBankCount() != info_.Record.ApplicationStartBank);
    if (!needed)
        return true;
    if (JobQuestionAsked) {
        link_.Send(link_.PollCommand);
        return false;
    }
    JobQuestionAsked = true;
    if (messages_.Question("ATTENTION!", question) == Answer::Yes)
        return true;
    EndOfJob();
    if (Upload) {
        Upload->AddWindowLine(" ### UPLOAD ABORTED BY USER ###");
        Upload->SetDone();
    }
    return false;
}

void TransferEngine::RefuseTMemoryParameters()
{
    const std::string line = "ERROR : To upload this .dev file you have to reset Mtx and have a Bios onboard  ";
    Writes.Settings.TMemoryImage = false;
    if (!batch_.BatchMode())
        messages_.Box("ERROR", "To upload this .dev file you have to reset Mtx and have a Bios onboard");
    if (batch_.BatchMode()) {
        batch_.SetUploadDone();
        batch_.StopBatchTimer();
    }
    JobFailed(line);
    // A batch run ends at once on a parameter file that cannot be written.
    if (batch_.BatchMode())
        link_.View().TerminateApplication();
}

bool TransferEngine::TakePlan(UploadPlan plan)
{
    if (plan.EndsJob) {
        // The operator said No to the scheduler's question: the job ends and
        // its poll goes out; the reply waiting here belongs to the one before.
        EndOfJob();
        link_.TakeReplyIf(IsPollReply);
        return true;
    }
    if (plan.Job == 0)
        return false;
    Image = std::move(plan.Image);
    Writes.Start(plan.Write, kSerialLineWrites);
    BiosBankCount = plan.BiosBankCount;
    if (plan.ProgressTotal)
        ProgressTotal = *plan.ProgressTotal;
    TransferJob = plan.Job;
    return false;
}

void TransferEngine::IdlePoll()
{
    // A job asked for waits for its poll reply; the queue waits for it.
    if (TransferJob == 0 && ScheduleNextUpload && TakePlan(ScheduleNextUpload()))
        return;
    if (!link_.TakeReplyIf(IsPollReply))
        return;
    const JobRow* row = FindJob(TransferJob);
    if (!row) {
        // No job: every poll reply brings the next poll.
        TransferJob = 0;
        link_.Send(link_.PollCommand);
        return;
    }
    const uint8_t generation = info_.Record.ControllerGeneration;
    switch (row->check) {
    case JobCheck::None:
        break;
    case JobCheck::ApplicationRequired:
        if (!Proceed("APPLICATION UPLOAD REQUIRED - proceed?", false))
            return;
        break;
    case JobCheck::BiosRequired:
        if (!Proceed("BIOS UPLOAD REQUIRED - proceed?", true))
            return;
        break;
    case JobCheck::TMemoryOnGeneration1:
        if (generation == 1 && Writes.Settings.TMemoryImage) {
            RefuseTMemoryParameters();
            return;
        }
        break;
    }
    switch (row->poll) {
    case JobPoll::Transfer:
        SendJobPoll(cmd::PollBeforeTransfer);
        return;
    case JobPoll::CompressedWhenUsable:
        SendJobPoll(ui_.CompressionTicked() && info_.CompressionUsable ? cmd::PollBeforeCompressed
                                                                      : cmd::PollBeforeTransfer);
        return;
    case JobPoll::CompressedForTMemory:
        ui_.SetCompressionTicked(false);
        SendJobPoll(Writes.Settings.TMemoryImage ? cmd::PollBeforeCompressed : cmd::PollBeforeTransfer);
        return;
    case JobPoll::NoneOnGeneration2Or3:
        if (generation != 2 && generation != 3) {
            SendJobPoll(cmd::PollBeforeTransfer);
            return;
        }
        ui_.SetCompressionTicked(false);
        break;
    case JobPoll::None:
        break;
    }
    // A job without a poll starts at once.
    if (SetUp(*row))
        StartStepMachine();
}

bool TransferEngine::SpeedChangeApplies() const
{
    return link_.LineSpeed() != 115200 && info_.BoardCode == '3' && transport_.KnownConverter() &&
           info_.Record.ControllerGeneration != 3 && !Force28800;
}

void TransferEngine::JobSetUp()
{
    const std::optional<LinkReply> reply = link_.TakeReplyIf(IsJobPollReply);
    if (!reply)
        return;
    const bool plain = reply->Command() == cmd::PollBeforeTransfer;
    if (SpeedChangeApplies()) {
        SpeedChangeFromD = plain;
        SpeedChangeFromF = !plain;
        link_.Send(cmd::SpeedChange, kSpeedCode115200, 0);
        TransferState = kSpeedChange;
        return;
    }
    if (plain ? SetUpAfterD() : SetUpAfterF(false))
        StartStepMachine();
}

uint32_t TransferEngine::SumOfRows(const std::array<const char*, 4>& types) const
{
    uint64_t total = 0;
    if (Upload)
        for (const char* t : types)
            if (t)
                total += Upload->SumSizeOfType(t);
    return static_cast<uint32_t>(total);
}

uint32_t TransferEngine::NewBiosBankCount() const
{
    return BiosBankCount != 0 ? BiosBankCount : info_.Layout.BiosBankCount;
}

FlashArea TransferEngine::AreaOf(const JobRow& row) const
{
    const AreaLayout& a = info_.Layout;
    switch (row.area) {
    case JobArea::Application:
        return {a.ApplicationFirstBank, a.LastOnBoardBank, 0, a.ApplicationAddress};
    case JobArea::Bios: {
        // The banks of the new image, from the BIOS area's first bank.
        const uint32_t last = BiosBankCount != 0 ? a.BiosFirstBank + BiosBankCount - 1 : a.BiosLastBank;
        return {a.BiosFirstBank, last, 0, a.BiosAreaStart};
    }
    case JobArea::Flash3Test:
        return {a.Flash3TestFirstBank, a.Flash3TestLastBank, 3, a.Flash3TestStart};
    case JobArea::Boot: {
        const bool flag = info_.LayoutFlagA || info_.LayoutFlagB;
        return {flag ? 4u : info_.Map.BootBank, flag ? 7u : info_.Map.BootBank, 0, info_.Map.BootAddress};
    }
    case JobArea::Fixed: {
        const bool flag = (row.flag == LayoutFlag::A && info_.LayoutFlagA) || (row.flag == LayoutFlag::B && info_.LayoutFlagB);
        return flag ? row.withFlag : row.fixed;
    }
    case JobArea::None:
        break;
    }
    return Writes.WriteArea;
}

bool TransferEngine::SetUp(const JobRow& row)
{
    if (row.progressRows[0]) {
        ProgressTotal = SumOfRows(row.progressRows);
        Writes.ProgressTotal = ProgressTotal;
    }
    if (row.area != JobArea::None)
        Writes.WriteArea = AreaOf(row);
    switch (row.setUp) {
    case JobSetUp::Classic:
        Writes.ClassicSetUp();
        return true;
    case JobSetUp::Parameter:
        Writes.ParameterSetUp();
        return true;
    case JobSetUp::LogProject:
        Writes.LogProjectSetUp();
        return true;
    case JobSetUp::Area:
        return Writes.AreaSetUp();
    case JobSetUp::Boot:
        Writes.BootSetUp();
        return true;
    case JobSetUp::Read:
        CurrentJob = row.job;
        if (Reads)
            Reads->StartJob(row.job);
        return true;
    }
    return false;
}

bool TransferEngine::SetUpAfterD()
{
    // A 'D' reply means a plain transfer: compression is off for this job.
    if (info_.CompressionUsable)
        info_.CompressionUsableSaved = true;
    info_.CompressionUsable = false;
    ui_.SetCompressionTicked(false);
    ui_.SetCompressionEnabled(false);
    const JobRow* row = FindJob(TransferJob);
    if (!row || row->poll == JobPoll::None) {
        // A job without a set-up: it ends here, rather than leave the
        // engine polling in this state for ever.
        EndOfJob();
        return false;
    }
    if (row->keepsCompression && info_.CompressionUsableSaved)
        info_.CompressionUsable = true;
    return SetUp(*row);
}

bool TransferEngine::SetUpAfterF(bool afterSpeedChange)
{
    const JobRow* row = FindJob(TransferJob);
    if (!row || row->onF == ReplyF::Ignored || (afterSpeedChange && row->onF == ReplyF::SetsUpWithoutSpeed))
        return false;
    return SetUp(*row);
}

void TransferEngine::SpeedChangeReply()
{
    const std::optional<LinkReply> reply = link_.TakeReply(cmd::SpeedChange);
    if (!reply)
        return;
    const uint8_t result = reply->Status();
    if (result == status::SpeedRefused) {
        JobFailed(" ### ERROR ### mTX baudrate changing error");
        return;
    }
    if (result != status::SpeedSwitched)
        return;  // the time-out resends 'p'
    if (!link_.FollowSpeedChange()) {
        JobFailed(" ### ERROR ### unable to change baudrate for mTX3");
        return;
    }
    bool setUp = false;
    if (SpeedChangeFromD) {
        SpeedChangeFromD = false;
        setUp = SetUpAfterD();
    } else if (SpeedChangeFromF) {
        SpeedChangeFromF = false;
        setUp = SetUpAfterF(true);
    }
    if (setUp)
        StartStepMachine();
}

void TransferEngine::TransferStep()
{
    const JobRow* row = FindJob(CurrentJob);
    if (!row) {
        // A job without a step machine (none any more, after OFF LINE).
        EndOfJob();
        return;
    }
    bool complete = false;
    switch (row->machine) {
    case JobMachine::Classic:
        complete = Writes.ClassicStep();
        break;
    case JobMachine::Parameter:
        complete = Writes.ParameterStep();
        break;
    case JobMachine::LogProject:
        complete = Writes.LogProjectStep();
        break;
    case JobMachine::Area:
        complete = Writes.AreaStep();
        break;
    case JobMachine::Boot:
        complete = Writes.BootStep();
        break;
    case JobMachine::Read:
        complete = Reads && Reads->StepJob(CurrentJob);
        break;
    }
    if (!complete || TransferState != kTransferStep)
        return;

    const int job = CurrentJob;
    bool more = false;
    switch (row->more) {
    case JobMore::QueuedFiles:
        if (queue_.QueuedFileCount > 0)
            --queue_.QueuedFileCount;
        more = queue_.QueuedFileCount != 0;
        break;
    case JobMore::SecondImage:
        // The parameter file behind this image is due once, not behind every later image.
        more = std::exchange(queue_.SecondImagePending, false);
        break;
    case JobMore::None:
        break;
    }
    if (row->done == JobDone::LogDownload && LogJobDone)
        LogJobDone(job);
    if (more) {
        EndOfJob();
        queue_.SetPending();
        return;
    }

    queue_.SetPending();
    if (!(row->done == JobDone::LogDownload && HoldResetTimer))
        ui_.StartResetTimer();
    switch (row->done) {
    case JobDone::Upload:
        if (Upload) {
            Upload->AddWindowLine("");
            Upload->AddLine(" >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ");
            Upload->SetBar(0);
            Upload->SetDone();
        }
        if (batch_.BatchMode())
            batch_.SetUploadDone();
        break;
    case JobDone::Download:
        if (batch_.BatchMode())
            batch_.SetDownloadDone();
        break;
    case JobDone::LogDownload:
        break;
    }
    switch (row->after) {
    case AfterSuccess::InfoQuery:
        link_.Stages()->StartInfoQuery();
        return;
    case AfterSuccess::Reconnect:
        link_.ReconnectLink();
        return;
    case AfterSuccess::EndOfJob:
        EndOfJob();
        return;
    }
}

void TransferEngine::OffLineDuringJob(int job)
{
    if (Reads)
        Reads->OffLine(job);
    // The job is over; the engine ends it at its next step.
    const JobRow* row = FindJob(job);
    if (row && row->offLine == OffLineEnd::CloseKeepLink)
        CurrentJob = 0;
}

void TransferEngine::EndOfJob()
{
    // A job asked for and not started yet goes with it.
    const int dropped = TransferJob;
    ui_.EnableDeviceUi();
    link_.LinkState = kReady;
    TransferState = kIdlePoll;
    TransferJob = 0;
    CurrentJob = 0;
    Writes.CurrentJob = 0;
    // The compression check holds the image's bytes: it goes with them.
    Writes.ReleaseBuffers();
    Image.Release();
    JobQuestionAsked = false;
    BiosBankCount = 0;
    link_.PollCommand = cmd::Poll;
    link_.Send(cmd::Poll);
    if (dropped != 0 && Reads)
        Reads->Dropped(dropped);
}

} // namespace k32
