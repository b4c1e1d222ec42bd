// The jobs the remote link runs while on line: the memory read (job 3), the
// writes of a log area (jobs 16, 17, 22-27), the application image (job 7)
// and the parameters (job 10). The step machines are the serial link's; this
// link is their channel.
#include "remote/RemoteLink.h"

#include "link/JobTable.h"
#include "link/LinkCommand.h"

#include <utility>

namespace k32 {

namespace {

constexpr const char* kOffLineUpload = " ### OFF LINE : UPLOAD ABORTED ###";

} // namespace

void RemoteLink::AttachTransfers(DeviceUi& ui, UploadQueue& queue, BatchHooks& batch)
{
    ui_ = &ui;
    queue_ = &queue;
    batch_ = &batch;
    writes_ = std::make_unique<FlashWrites>(*this, wake_, info_, plan_.Image, ui, queue, batch);
    // A write that fails has ended its upload (its lines written): polling again.
    writes_->EndOfJob = [this] { EndRemoteJob(); };
}

RemoteLink::JobAnswer RemoteLink::RequestUpload(UploadPlan plan)
{
    const JobAnswer answer = RequestJob(plan.Job, std::string());
    if (answer == JobAnswer::Taken)
        plan_ = std::move(plan);
    return answer;
}

// --- The channel -------------------------------------------------------------

void RemoteLink::SendRequest(const LinkRequest& request)
{
    // Goes out at the next tick; a new request has its resends afresh.
    request_ = request;
    mailbox_.Clear();
    RemoteRetryCount = 0;
    RemotePhase = kRemoteSendPhase;
}

std::optional<LinkReply> RemoteLink::TakeReplyIf(const ReplyWanted& wanted)
{
    return mailbox_.TakeIf(wanted);
}

void RemoteLink::RejectReply()
{
    // A reply that is not the one asked for: the request goes out again,
    // and counts as a resend, so that a controller that keeps answering
    // wrongly ends the job.
    mailbox_.Clear();
    ++RemoteRetryCount;
    host_.ShowRetryCount(RemoteRetryCount);
    if (RemoteRetryCount > RemoteRetryLimit) {
        JobOffLine();
        RemoteRetryCount = 0;
    }
    RemotePhase = kRemoteSendPhase;
}

// --- Dispatch ------------------------------------------------------------------

void RemoteLink::StartJob(int job)
{
    job_ = job;
    uploadStep_ = 0;
    RemoteRetryCount = 0;
    if (writes_) {
        writes_->Upload = Upload;
        writes_->CurrentJob = job;
        // What the scheduler chose for this image, written as the
        // controller behind a modem expects.
        writes_->Start(plan_.Write, kModemCallWrites);
    }
    const JobRow* row = FindJob(job);
    switch (job) {
    case job::LogPublicVariables:
    case job::LogProjectDownload:
    case job::LogData:
        StartLogJob(job);
        return;
    case job::MemoryRead:
        RemoteLinkState = kRemoteMemoryRead;
        Reads->StartJob(job);
        return;
    case job::Application:
    case job::Parameters:
        // The controller is asked whether it takes a transfer first.
        RemoteLinkState = job == job::Application ? kRemoteApplication : kRemoteParameters;
        uploadStep_ = 1;
        SendRequest(Request(RemoteAddress, cmd::PollBeforeTransfer));
        return;
    default:
        break;
    }
    // A log area: the row's area, by this controller's layout flags; always
    // written plain.
    RemoteLinkState = kRemoteAreaWrite;
    uploadStep_ = 2;
    const bool flag = row && ((row->flag == LayoutFlag::A && Values.RemoteLayoutFlagA) ||
                              (row->flag == LayoutFlag::B && Values.RemoteLayoutFlagB));
    writes_->WriteArea = row ? (flag ? row->withFlag : row->fixed) : FlashArea{};
    ui_->SetCompressionTicked(false);
    writes_->AreaSetUp();
}

void RemoteLink::JobReply()
{
    mailbox_.Post(LinkReply{FrameBuffer, ReplyLength});
    const int job = job_;
    switch (RemoteLinkState) {
    case kRemoteMemoryRead:
        if (Reads->StepJob(job))
            EndRemoteJob();
        break;
    case kRemoteAreaWrite:
        if (writes_->AreaStep()) {
            if (Upload)
                Upload->SetDone();
            EndRemoteJob();
        }
        break;
    case kRemoteApplication:
    case kRemoteParameters: {
        const bool application = RemoteLinkState == kRemoteApplication;
        if (uploadStep_ == 1) {
            if (!TakeReplyIf([](const LinkReply& r) { return r.Command() == cmd::PollBeforeTransfer; }))
                break;
            OnLine();
            uploadStep_ = 2;
            if (application) {
                // The compression this controller takes, by its system
                // information, and the application area it reported.
                info_.CompressionUsable = Values.RemoteCompressionUsable;
                info_.Record.MaxCompressedBlock = Values.RemoteMaxCompressedBlock;
                info_.Record.CompressionBlockSize = Values.RemoteCompressionBlockSize;
                const AreaLayout& a = info_.Layout;
                writes_->WriteArea = {a.ApplicationFirstBank, a.LastOnBoardBank, 0, a.ApplicationAddress};
                if (Upload) {
                    uint64_t total = 0;
                    for (const char* type : FindJob(job::Application)->progressRows)
                        if (type)
                            total += Upload->SumSizeOfType(type);
                    writes_->ProgressTotal = static_cast<uint32_t>(total);
                    Upload->AddWindowLine("");
                    Upload->AddLine(" >>> Application Uploading - START <<< ");
                }
                writes_->AreaSetUp();
            } else {
                ui_->SetCompressionTicked(false);
                writes_->ParameterSetUp();
            }
            break;
        }
        if (!(application ? writes_->AreaStep() : writes_->ParameterStep()))
            break;
        UploadDone(application ? " >>> Application Uploading - DONE <<< " : " >>> Parameters Uploading - DONE <<< ");
        break;
    }
    default:
        break;
    }
    // A reply no step took is not the one awaited: the time-out sends the
    // request again.
    mailbox_.Clear();
}

void RemoteLink::UploadDone(const char* doneLine)
{
    if (Upload) {
        Upload->AddWindowLine("");
        Upload->AddLine(doneLine);
        Upload->AddWindowLine("");
    }
    // The parameter file behind the application image is queued at the next
    // poll reply; otherwise the upload is over.
    const bool second = job_ == job::Application && queue_->SecondImagePending;
    EndRemoteJob();
    if (second) {
        queue_->SecondImagePending = false;
        queue_->SetPending();
    } else if (Upload) {
        Upload->SetDone();
    }
}

void RemoteLink::EndOfJob()
{
    if (JobRunning())
        EndRemoteJob();
    else if (RemoteOperation == job::MemoryRead)
        RemoteOperation = 0;
}

void RemoteLink::EndRemoteJob()
{
    job_ = 0;
    StreamActive = false;
    uploadStep_ = 0;
    mailbox_.Clear();
    RemoteLinkState = kRemoteOnLine;
    RemoteRetryCount = 0;
    RemotePhase = kRemoteSendPhase;
    if (writes_) {
        writes_->CurrentJob = 0;
        writes_->ReleaseBuffers();
    }
    plan_ = UploadPlan{};
}

void RemoteLink::JobOffLine()
{
    const int job = job_ != 0 ? job_ : RemoteOperation;
    const bool started = job_ != 0;
    RemoteOperation = 0;
    RemoteTargetPath.clear();
    if (logRequest_) {
        EndLogJob(LogJobEnd::OffLine);
        return;
    }
    if (job == job::MemoryRead) {
        if (Reads) {
            if (started)
                Reads->OffLine(job);
            else
                Reads->Dropped(job);
        }
        EndRemoteJob();
        return;
    }
    // An upload: its line, the queue emptied, the window "done".
    if (Upload) {
        Upload->AddWindowLine("");
        Upload->AddLine(kOffLineUpload);
    } else if (batch_ && batch_->BatchMode()) {
        batch_->AppendReportLine(kOffLineUpload);
    }
    if (batch_ && batch_->BatchMode())
        batch_->EndBatchRun();
    if (queue_)
        queue_->Clear();
    if (Upload)
        Upload->SetDone();
    EndRemoteJob();
}

} // namespace k32
