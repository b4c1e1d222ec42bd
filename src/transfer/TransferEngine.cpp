#include "TransferEngine.h"

#include "link/Jobs.h"
#include "link/LinkCommand.h"

namespace k32 {

namespace {

bool IsPollReply(uint8_t command)
{
    return command == cmd::PollBeforeTransfer || command == cmd::Poll || command == cmd::PollBeforeCompressed ||
           command == cmd::PollReplyAlt;
}

bool IsLogAreaJob(int j)
{
    return j == job::PublicVariablesFlash2 || j == job::LogProjectFlash2 ||
           (j >= job::PublicVariablesFlash2TwoMb && j <= job::LogProjectFlash3TwoMb);
}

bool IsUploadJob(int j)
{
    return j == job::ClassicImage || (j >= job::ClassicApplication && j <= job::ClassicLogProject) || IsLogAreaJob(j);
}

bool IsReadJob(int j)
{
    return j == job::MemoryRead || (j >= job::LogPublicVariables && j <= job::LogData);
}

// The jobs the engine runs: the uploads, the memory read and the log
// transfers.
bool IsJob(int j)
{
    return IsUploadJob(j) || IsReadJob(j);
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
    link_.PollCommand = command;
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
            transport_.SendRequest(link_.ControllerAddress, link_.PollCommand, 0, 0);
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
    case job::ClassicImage:
    case job::ClassicApplication:
    case job::ClassicParameters:
    case job::Flash3Test:
        SendJobPoll(cmd::PollBeforeTransfer);
        return;
    case job::Application:
        SendJobPoll(ui_.CompressionTicked() && info_.CompressionUsable ? cmd::PollBeforeCompressed
                                                                      : cmd::PollBeforeTransfer);
        return;
    case job::Bios:
        AskProceed("APPLICATION UPLOAD REQUIRED - proceed?", false);
        return;
    case job::Boot:
        AskProceed("BIOS UPLOAD REQUIRED - proceed?", true);
        return;
    case job::Parameters:
        if (generation == 1 && Writes.TMemoryImage) {
            RefuseTMemoryParameters();
            return;
        }
        ui_.SetCompressionTicked(false);
        SendJobPoll(Writes.TMemoryImage ? cmd::PollBeforeCompressed : cmd::PollBeforeTransfer);
        return;
    case job::ClassicPublicVariables:
        Writes.ClassicSetUp();
        StartStepMachine();
        return;
    case job::ClassicLogProject:
        Writes.LogProjectSetUp();
        StartStepMachine();
        return;
    case job::MemoryRead:
    case job::LogPublicVariables:
    case job::LogProjectDownload:
    case job::LogData:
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
    transport_.SendRequest(link_.ControllerAddress, link_.PollCommand, 0, 0);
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
    case job::ClassicImage:
        Writes.ClassicSetUp();
        return true;
    case job::ClassicApplication:
        ProgressTotal = SumOfRows({"IUP", "BLB"});
        Writes.ProgressTotal = ProgressTotal;
        Writes.ClassicSetUp();
        return true;
    case job::ClassicParameters:
    case job::Parameters:
        Writes.ParameterSetUp();
        return true;
    case job::Application:
        if (info_.CompressionUsableSaved)
            info_.CompressionUsable = true;
        return ApplicationSetUp();
    case job::Bios:
        return BiosSetUp();
    case job::Flash3Test:
        Writes.WriteArea = {a.Flash3TestFirstBank, a.Flash3TestLastBank, 3, a.Flash3TestStart};
        return Writes.AreaSetUp();
    case job::Boot: {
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
    case job::Application:
        return ApplicationSetUp();
    case job::Bios:
        return BiosSetUp();
    case job::Parameters:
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
    case job::PublicVariablesFlash2:
        w = {18, 18, 2, 0x4F0000};
        break;
    case job::LogProjectFlash2:
        w = {0, 17, 2, 0x400000};
        break;
    case job::PublicVariablesFlash2TwoMb:
        w = {34, 34, 2, 0x5F0000};
        break;
    case job::PublicVariablesFlash3:
        w = flagA ? WriteAreaSpec{38, 38, 0, 0x1F0000} : WriteAreaSpec{18, 18, 3, 0x6F0000};
        break;
    case job::PublicVariablesFlash3TwoMb:
        w = flagB ? WriteAreaSpec{38, 38, 3, 0x7F0000} : WriteAreaSpec{34, 34, 3, 0x7F0000};
        break;
    case job::LogProjectFlash2TwoMb:
        w = {0, 33, 2, 0x400000};
        break;
    case job::LogProjectFlash3:
        w = flagA ? WriteAreaSpec{23, 37, 0, 0x100000} : WriteAreaSpec{0, 17, 3, 0x600000};
        break;
    case job::LogProjectFlash3TwoMb:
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
    const uint8_t result = link_.Reply.Status();
    if (result == status::SpeedRefused) {
        JobFailed(" ### ERROR ### mTX baudrate changing error");
        return;
    }
    if (result != status::SpeedSwitched)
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
        if (TransferJob == job::Application || TransferJob == job::Parameters)
            setUp = SetUpAfterF();
    }
    if (setUp)
        StartStepMachine();
}

void TransferEngine::TransferStep()
{
    bool complete = false;
    switch (CurrentJob) {
    case job::ClassicImage:
    case job::ClassicApplication:
    case job::ClassicPublicVariables:
        complete = Writes.ClassicStep();
        break;
    case job::ClassicParameters:
    case job::Parameters:
        complete = Writes.ParameterStep();
        break;
    case job::ClassicLogProject:
        complete = Writes.LogProjectStep();
        break;
    case job::Boot:
        complete = Writes.BootStep();
        break;
    default:
        if (IsLogAreaJob(CurrentJob) || CurrentJob == job::Application || CurrentJob == job::Bios ||
            CurrentJob == job::Flash3Test) {
            complete = Writes.AreaStep();
        } else if (IsReadJob(CurrentJob)) {
            complete = Reads && Reads->StepJob(CurrentJob);
        } else {
            EndOfJob();
            return;
        }
        break;
    }
    if (!complete || TransferState != kTransferStep)
        return;

    const int job = CurrentJob;
    bool more = false;
    if (job == job::ClassicApplication || job == job::ClassicParameters) {
        if (queue_.QueuedFileCount > 0)
            --queue_.QueuedFileCount;
        more = queue_.QueuedFileCount != 0;
    } else if (job == job::Application) {
        more = queue_.SecondImagePending;
    } else if (job >= job::LogPublicVariables && job <= job::LogData) {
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
    } else if (job == job::MemoryRead) {
        if (batch_.BatchMode())
            batch_.SetDownloadDone();
    }
    switch (job) {
    case job::ClassicImage:
    case job::ClassicApplication:
    case job::Application:
    case job::Bios:
    case job::Flash3Test:
        link_.Stages()->StartInfoQuery();
        return;
    case job::ClassicParameters:
    case job::Parameters:
    case job::Boot:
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
    JobQuestionAsked = false;
    BiosBankCount = 0;
    link_.PollCommand = cmd::Poll;
    transport_.SendRequest(link_.ControllerAddress, cmd::Poll, 0, 0);
}

} // namespace k32
