#include "TransferEngine.h"

#include "link/LinkCommand.h"

namespace k32 {

namespace {

bool IsPollReply(uint8_t command)
{
    return command == cmd::PollBeforeTransfer || command == cmd::Poll || command == cmd::PollBeforeCompressed ||
           command == cmd::PollReplyAlt;
}

bool IsLogAreaJob(int job)
{
    return job == 16 || job == 17 || (job >= 22 && job <= 27);
}

bool IsUploadJob(int job)
{
    return job == 1 || (job >= 5 && job <= 13) || job == 16 || job == 17 || (job >= 22 && job <= 27);
}

// The jobs the engine runs: the uploads, the memory read (3) and the log
// transfers (19, 20, 21).
bool IsJob(int job)
{
    return IsUploadJob(job) || job == 3 || (job >= 19 && job <= 21);
}

} // namespace

TransferEngine::TransferEngine(ControllerLink& link, LinkTransport& transport, ControllerInfo& info, DeviceUi& ui,
                               UploadQueue& queue, BatchHooks& batch, MessageService& messages)
    : Writes(link, transport, info, Image, ui, queue, batch),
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

bool TransferEngine::RequestJob(int job)
{
    // A job asked for at any other moment would replace the one being set
    // up, or be cleared by the end of the running one or by the scheduler.
    const bool idle = link_.LinkState == kReady && TransferState == kIdlePoll && TransferJob == 0 && CurrentJob == 0;
    if (!IsJob(job) || !idle || !queue_.UploadFileList.empty())
        return false;
    TransferJob = job;
    return true;
}

void TransferEngine::SendJobPoll(uint8_t command)
{
    transport_.PollCommand = command;
    transport_.SendRequest(link_.ControllerAddress, command, 0, 0);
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

void TransferEngine::AskProceed(const char* question, bool always)
{
    // The proceed question of a BIOS or boot upload: asked once per job,
    // never in a batch run. The job's poll follows a Yes at once.
    const bool needed = !batch_.BatchMode() && (always || NewBiosBankCount() != info_.Record.ApplicationStartBank);
    if (needed) {
        if (JobQuestionAsked) {
            transport_.SendRequest(link_.ControllerAddress, transport_.PollCommand, 0, 0);
            return;
        }
        JobQuestionAsked = true;
        if (messages_.Question("ATTENTION!", question) == Answer::No) {
            EndOfJob();
            if (Upload) {
                Upload->AddWindowLine(" ### UPLOAD ABORTED BY USER ###");
                Upload->SetDone();
            }
            return;
        }
    }
    SendJobPoll(cmd::PollBeforeTransfer);
}

void TransferEngine::RefuseTMemoryParameters()
{
    const std::string line = "ERROR : To upload this .dev file you have to reset Mtx and have a Bios onboard  ";
    Writes.TMemoryImage = false;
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

void TransferEngine::IdlePoll()
{
    const uint32_t sent = transport_.RequestsSent;
    // A job asked for waits for its poll reply; the queue waits for it.
    if (TransferJob == 0 && ScheduleNextUpload)
        TransferJob = ScheduleNextUpload();
    if (transport_.RequestsSent != sent) {
        // The scheduler ended a job (the operator said No): its poll is out,
        // the reply waiting here belongs to the one before.
        if (IsPollReply(link_.LastReplyCommand))
            link_.LastReplyCommand = 0;
        return;
    }
    if (!IsPollReply(link_.LastReplyCommand))
        return;
    link_.LastReplyCommand = 0;
    const int job = TransferJob;
    const uint8_t generation = info_.Record.ControllerGeneration;
    switch (job) {
    case 1:
    case 5:
    case 6:
    case 9:
        SendJobPoll(cmd::PollBeforeTransfer);
        return;
    case 7:
        SendJobPoll(ui_.CompressionTicked() && info_.CompressionUsable ? cmd::PollBeforeCompressed
                                                                      : cmd::PollBeforeTransfer);
        return;
    case 8:
        AskProceed("APPLICATION UPLOAD REQUIRED - proceed?", false);
        return;
    case 11:
        AskProceed("BIOS UPLOAD REQUIRED - proceed?", true);
        return;
    case 10:
        if (generation == 1 && Writes.TMemoryImage) {
            RefuseTMemoryParameters();
            return;
        }
        ui_.SetCompressionTicked(false);
        SendJobPoll(Writes.TMemoryImage ? cmd::PollBeforeCompressed : cmd::PollBeforeTransfer);
        return;
    case 12:
        Writes.ClassicSetUp();
        StartStepMachine();
        return;
    case 13:
        Writes.LogProjectSetUp();
        StartStepMachine();
        return;
    case 3:
    case 19:
    case 20:
    case 21:
        CurrentJob = job;
        if (Reads)
            Reads->StartJob(job);
        StartStepMachine();
        return;
    default:
        break;
    }
    if (IsLogAreaJob(job)) {
        if (generation == 2 || generation == 3) {
            ui_.SetCompressionTicked(false);
            SetLogArea(job);
            if (Writes.AreaSetUp())
                StartStepMachine();
        } else {
            SendJobPoll(cmd::PollBeforeTransfer);
        }
        return;
    }
    // No job: every poll reply brings the next poll.
    TransferJob = 0;
    transport_.SendRequest(link_.ControllerAddress, transport_.PollCommand, 0, 0);
}

bool TransferEngine::SpeedChangeApplies() const
{
    return transport_.PortBaudRate() != 115200 && info_.BoardCode == '3' && transport_.KnownConverter &&
           info_.Record.ControllerGeneration != 3 && !Force28800;
}

void TransferEngine::JobSetUp()
{
    const uint8_t reply = link_.LastReplyCommand;
    if (SpeedChangeApplies()) {
        if (reply != cmd::PollBeforeTransfer && reply != cmd::PollBeforeCompressed)
            return;
        SpeedChangeFromD = reply == cmd::PollBeforeTransfer;
        SpeedChangeFromF = reply == cmd::PollBeforeCompressed;
        link_.LastReplyCommand = 0;
        transport_.SendRequest(link_.ControllerAddress, cmd::SpeedChange, kSpeedCode115200, 0);
        transport_.RequestedBaudRate = 115200;
        TransferState = kSpeedChange;
        return;
    }
    if (reply == cmd::PollBeforeTransfer) {
        link_.LastReplyCommand = 0;
        if (SetUpAfterD())
            StartStepMachine();
    } else if (reply == cmd::PollBeforeCompressed) {
        link_.LastReplyCommand = 0;
        if (SetUpAfterF())
            StartStepMachine();
    }
}

uint32_t TransferEngine::SumOfRows(std::initializer_list<const char*> types) const
{
    uint64_t total = 0;
    if (Upload)
        for (const char* t : types)
            total += Upload->SumSizeOfType(t);
    return static_cast<uint32_t>(total);
}

uint32_t TransferEngine::NewBiosBankCount() const
{
    return BiosBankCount != 0 ? BiosBankCount : info_.Layout.BiosBankCount;
}

bool TransferEngine::ApplicationSetUp()
{
    const AreaLayout& a = info_.Layout;
    Writes.WriteArea = {a.ApplicationFirstBank, a.LastOnBoardBank, 0, a.ApplicationAddress};
    ProgressTotal = SumOfRows({"IUP", "BLB", "MTXFAT", "GRP"});
    Writes.ProgressTotal = ProgressTotal;
    return Writes.AreaSetUp();
}

bool TransferEngine::BiosSetUp()
{
    // The banks of the new image, from the BIOS area's first bank.
    const AreaLayout& a = info_.Layout;
    const uint32_t last = BiosBankCount != 0 ? a.BiosFirstBank + BiosBankCount - 1 : a.BiosLastBank;
    Writes.WriteArea = {a.BiosFirstBank, last, 0, a.BiosAreaStart};
    ProgressTotal = SumOfRows({"BIOS"});
    Writes.ProgressTotal = ProgressTotal;
    return Writes.AreaSetUp();
}

bool TransferEngine::SetUpAfterD()
{
    // A 'D' reply means a plain transfer: compression is off for this job.
    if (info_.CompressionUsable)
        info_.CompressionUsableSaved = true;
    info_.CompressionUsable = false;
    ui_.SetCompressionTicked(false);
    ui_.SetCompressionEnabled(false);
    const AreaLayout& a = info_.Layout;
    switch (TransferJob) {
    case 1:
        Writes.ClassicSetUp();
        return true;
    case 5:
        ProgressTotal = SumOfRows({"IUP", "BLB"});
        Writes.ProgressTotal = ProgressTotal;
        Writes.ClassicSetUp();
        return true;
    case 6:
    case 10:
        Writes.ParameterSetUp();
        return true;
    case 7:
        if (info_.CompressionUsableSaved)
            info_.CompressionUsable = true;
        return ApplicationSetUp();
    case 8:
        return BiosSetUp();
    case 9:
        Writes.WriteArea = {a.Flash3TestFirstBank, a.Flash3TestLastBank, 3, a.Flash3TestStart};
        return Writes.AreaSetUp();
    case 11: {
        const bool flag = info_.LayoutFlagA || info_.LayoutFlagB;
        Writes.WriteArea = {flag ? 4u : info_.Map.BootBank, flag ? 7u : info_.Map.BootBank, 0, info_.Map.BootAddress};
        ProgressTotal = SumOfRows({"BOOT"});
        Writes.ProgressTotal = ProgressTotal;
        Writes.BootSetUp();
        return true;
    }
    default:
        break;
    }
    if (IsLogAreaJob(TransferJob)) {
        SetLogArea(TransferJob);
        return Writes.AreaSetUp();
    }
    // A job without a set-up: it ends here, rather than leave the engine
    // polling in this state for ever.
    EndOfJob();
    return false;
}

bool TransferEngine::SetUpAfterF()
{
    switch (TransferJob) {
    case 7:
        return ApplicationSetUp();
    case 8:
        return BiosSetUp();
    case 10:
        Writes.ParameterSetUp();
        return true;
    default:
        return false;
    }
}

void TransferEngine::SetLogArea(int job)
{
    const bool flagA = info_.LayoutFlagA;
    const bool flagB = info_.LayoutFlagB;
    WriteAreaSpec& w = Writes.WriteArea;
    switch (job) {
    case 16:
        w = {18, 18, 2, 0x4F0000};
        break;
    case 17:
        w = {0, 17, 2, 0x400000};
        break;
    case 22:
        w = {34, 34, 2, 0x5F0000};
        break;
    case 23:
        w = flagA ? WriteAreaSpec{38, 38, 0, 0x1F0000} : WriteAreaSpec{18, 18, 3, 0x6F0000};
        break;
    case 24:
        w = flagB ? WriteAreaSpec{38, 38, 3, 0x7F0000} : WriteAreaSpec{34, 34, 3, 0x7F0000};
        break;
    case 25:
        w = {0, 33, 2, 0x400000};
        break;
    case 26:
        w = flagA ? WriteAreaSpec{23, 37, 0, 0x100000} : WriteAreaSpec{0, 17, 3, 0x600000};
        break;
    case 27:
        w = flagB ? WriteAreaSpec{0, 37, 3, 0x600000} : WriteAreaSpec{0, 33, 3, 0x600000};
        break;
    default:
        break;
    }
}

void TransferEngine::SpeedChangeReply()
{
    if (link_.LastReplyCommand != cmd::SpeedChange)
        return;
    link_.LastReplyCommand = 0;
    const uint8_t status = transport_.FrameBuffer[2];
    if (status == 7) {
        JobFailed(" ### ERROR ### mTX baudrate changing error");
        return;
    }
    if (status != 5)
        return;  // the time-out resends 'p'
    if (!transport_.ApplyBaudRate(transport_.RequestedBaudRate)) {
        JobFailed(" ### ERROR ### unable to change baudrate for mTX3");
        return;
    }
    bool setUp = false;
    if (SpeedChangeFromD) {
        SpeedChangeFromD = false;
        setUp = SetUpAfterD();
    } else if (SpeedChangeFromF) {
        SpeedChangeFromF = false;
        if (TransferJob == 7 || TransferJob == 10)
            setUp = SetUpAfterF();
    }
    if (setUp)
        StartStepMachine();
}

void TransferEngine::TransferStep()
{
    bool complete = false;
    switch (CurrentJob) {
    case 1:
    case 5:
    case 12:
        complete = Writes.ClassicStep();
        break;
    case 6:
    case 10:
        complete = Writes.ParameterStep();
        break;
    case 13:
        complete = Writes.LogProjectStep();
        break;
    case 7:
    case 8:
    case 9:
    case 16:
    case 17:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        complete = Writes.AreaStep();
        break;
    case 11:
        complete = Writes.BootStep();
        break;
    case 3:
    case 19:
    case 20:
    case 21:
        complete = Reads && Reads->StepJob(CurrentJob);
        break;
    default:
        EndOfJob();
        return;
    }
    if (!complete || TransferState != kTransferStep)
        return;

    const int job = CurrentJob;
    bool more = false;
    if (job == 5 || job == 6) {
        if (queue_.QueuedFileCount > 0)
            --queue_.QueuedFileCount;
        more = queue_.QueuedFileCount != 0;
    } else if (job == 7) {
        more = queue_.SecondImagePending;
    } else if (job == 19 || job == 20 || job == 21) {
        if (LogJobDone)
            LogJobDone(job);
    }
    if (more) {
        EndOfJob();
        queue_.UploadPending = true;
        return;
    }

    queue_.UploadPending = true;
    ui_.StartResetTimer();
    if (IsUploadJob(job)) {
        if (Upload) {
            Upload->AddWindowLine("");
            Upload->AddLine(" >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ");
            Upload->SetBar(0);
            Upload->SetDone();
        }
        if (batch_.BatchMode())
            batch_.SetUploadDone();
    } else if (job == 3) {
        if (batch_.BatchMode())
            batch_.SetDownloadDone();
    }
    switch (job) {
    case 1:
    case 5:
    case 7:
    case 8:
    case 9:
        link_.Stages()->StartInfoQuery();
        return;
    case 6:
    case 10:
    case 11:
        link_.ReconnectLink();
        return;
    default:
        EndOfJob();
        return;
    }
}

void TransferEngine::EndOfJob()
{
    ui_.EnableDeviceUi();
    link_.LinkState = kReady;
    TransferState = kIdlePoll;
    TransferJob = 0;
    CurrentJob = 0;
    Writes.CurrentJob = 0;
    Image.Release();
    transport_.SendData = {};
    JobQuestionAsked = false;
    BiosBankCount = 0;
    transport_.PollCommand = cmd::Poll;
    transport_.SendRequest(link_.ControllerAddress, cmd::Poll, 0, 0);
}

} // namespace k32
