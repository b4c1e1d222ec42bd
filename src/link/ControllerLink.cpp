#include "ControllerLink.h"

#include "link/JobTable.h"
#include "link/LinkCommand.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace k32 {

ControllerLink::ControllerLink(TickClock& clock, LinkTransport& transport, LinkView& view, BatchHooks& batch,
                               MessageService& messages)
    : clock_(clock), transport_(transport), view_(view), batch_(batch), messages_(messages)
{
    wake_.OnRaised = [this] { view_.LinkDueChanged(); };
    transport_.WakeLinkWith(wake_);
}

namespace {

// The quiet before and after a broadcast.
constexpr uint32_t kBroadcastQuietMs = 50;
// The controller's time to come back at 28800 after the speed change.
constexpr uint32_t kSpeedBackMs = 1000;
// A step that keeps failing the same way is told of once a second.
constexpr uint32_t kStepFailureRepeatMs = 1000;

} // namespace

void ControllerLink::TmrComunicaTimer()
{
    if (!UseDontRestore)
        view_.SetDontRestoreTimer(false);
    view_.SetLinkTimer(false);
    // A tick that changed a step input of the link or its stages (the wake
    // is raised), or left a new reply waiting, is followed by the next at
    // once: the steps that act without a new reply go on acting. A tick that
    // only sent a request, or took a reply and sent the next request, waits
    // for the reply's moments. A step that failed is tried again a
    // millisecond later, as a timer of a millisecond would.
    const std::optional<uint8_t> replyBefore = mailbox_.Waiting();
    wake_.Lower();
    stepFailed_ = false;
    if (!Tick())
        return;
    const std::optional<uint8_t> replyAfter = mailbox_.Waiting();
    if (replyAfter && replyAfter != replyBefore)
        wake_.Raise();
    view_.SetLinkTimer(true);
}

long ControllerLink::PortReadable()
{
    const long taken = transport_.TakeArrivedBytes();
    TmrComunicaTimer();
    return taken;
}

bool ControllerLink::WorkAhead(std::chrono::microseconds budget)
{
    if (!WorkPending())
        return false;
    if (stages_->WorkSlice(budget))
        return true;
    Wake();
    return false;
}

bool ControllerLink::Tick()
{
    if (paused_) {
        // The tick that paused ends when the pause is over.
        if (TickClock::Elapsed(clock_.Now(), pauseStart_) >= pauseMs_) {
            paused_ = false;
            try {
                RunAfterPause();
            } catch (const std::exception& e) {
                ReceiveSideFailed(e);
                return false;
            }
        }
        return true;
    }
    if (LinkStartPending) {
        if (BatchStartPending) {
            BatchStartPending = false;
            batch_.StartBatchRun();
        }
        StartLink();
        LinkStartPending = false;
    }
    if (LinkActive) {
        try {
            ReceiveStep();
        } catch (const std::exception& e) {
            ReceiveSideFailed(e);
            return false;
        }
        // When the receive side paused (OFF LINE at 115200), the step waits.
        AfterPause([this] { GuardedLinkTick(); });
    }
    return true;
}

bool ControllerLink::WantsArrivals()
{
    if (paused_ || !LinkActive)
        return false;
    return transport_.LooksAtArrivals(ReceiverOf(transport_.LastRequest().command));
}

std::optional<uint32_t> ControllerLink::DueIn()
{
    const uint32_t now = clock_.Now();
    if (paused_) {
        const uint32_t e = TickClock::Elapsed(now, pauseStart_);
        return e >= pauseMs_ ? 0 : pauseMs_ - e;
    }
    if (wake_.Raised() || LinkStartPending)
        return 0;
    if (stepFailed_)
        return 1;
    if (!LinkActive)
        return std::nullopt;
    if (!transport_.Port())
        return 0;
    return transport_.DueIn(ReceiverOf(transport_.LastRequest().command));
}

void ControllerLink::ReceiveSideFailed(const std::exception& e)
{
    // The receive side failed: the link timer stays off and the user is
    // told; changing the port or address starts it again.
    paused_ = false;
    afterPause_.clear();
    messages_.Box("ERROR", "Unexpected Error");
    messages_.Exception(e.what());
}

void ControllerLink::GuardedLinkTick()
{
    try {
        LinkTick();
    } catch (const std::exception& e) {
        StepFailed(e.what());
    } catch (...) {
        StepFailed("unknown exception");
    }
}

void ControllerLink::StepFailed(const std::string& what)
{
    // A failing step ends the tick and the next tick goes on; the operator
    // sees nothing. Its text goes to standard error, a failure that repeats
    // itself at most once a second.
    stepFailed_ = true;
    const uint32_t now = clock_.Now();
    if (what != lastStepFailure_ || TickClock::Elapsed(now, lastStepFailureAt_) >= kStepFailureRepeatMs) {
        std::fprintf(stderr, "kastrel32: a link step failed: %s\n", what.c_str());
        std::fflush(stderr);
        lastStepFailure_ = what;
        lastStepFailureAt_ = now;
    }
}

void ControllerLink::PauseLink(uint32_t ms, std::function<void()> then)
{
    paused_ = true;
    pauseStart_ = clock_.Now();
    pauseMs_ = ms;
    // Before whatever already waits: the paused code comes first.
    afterPause_.push_front(std::move(then));
    Wake();
}

void ControllerLink::AfterPause(std::function<void()> f)
{
    if (paused_) {
        afterPause_.push_back(std::move(f));
        Wake();
    } else {
        f();
    }
}

void ControllerLink::RunAfterPause()
{
    while (!paused_ && !afterPause_.empty()) {
        std::function<void()> f = std::move(afterPause_.front());
        afterPause_.pop_front();
        if (f)
            f();
    }
}

void ControllerLink::FinishPause()
{
    while (paused_) {
        paused_ = false;
        RunAfterPause();
    }
}

ReplyReceiver ControllerLink::ReceiverOf(uint8_t command) const
{
    if (WriteReplyCommand(command))
        return ReplyReceiver::Write;
    const JobRow* row = stages_ ? FindJob(stages_->CurrentJob()) : nullptr;
    if (command == cmd::WriteBlock && row && row->receiver == WriteReceiver::BiosWrite)
        return ReplyReceiver::BiosWrite;
    return ReplyReceiver::Poll;
}

void ControllerLink::ReceiveStep()
{
    const ReplyReceiver receiver = ReceiverOf(transport_.LastRequest().command);
    switch (transport_.Receive(receiver)) {
    case ReceiveResult::Good:
        view_.StepCommBar();
        AwaitingFirstReply = 0;
        view_.ShowLinkState("ON LINE");
        view_.ClearStatusPanels();
        mailbox_.Post(transport_.Received());
        return;
    case ReceiveResult::Bad:
        transport_.ForceTimeout();
        LinkTimeoutStep();
        return;
    case ReceiveResult::None:
        // A write-reply receiver waits for its reply itself (7 s, 1 s for a
        // BIOS block) and gives up with a bad frame: a request is not resent
        // while it waits. Only when it has dropped a reply too long to be a
        // write reply is the time-out checked, once.
        if (receiver != ReplyReceiver::Poll && !transport_.TakeLongReplyDropped())
            return;
        LinkTimeoutStep();
        return;
    }
}

void ControllerLink::RejectReply()
{
    // As a bad frame: the request is resent while its resends last.
    transport_.ForceTimeout();
    LinkTimeoutStep();
}

void ControllerLink::LinkTimeoutStep()
{
    if (!transport_.ReplyOverdue())
        return;
    if (transport_.CountTimeout()) {
        view_.ShowLinkState("OFF LINE");
        if (ResendShown(transport_.LastRequest().command) && view_.UploadWindowVisible())
            UploadWindowLine(" RETRYING... ");
        transport_.Resend();
        // The password dialog stays up while the link retries, so that what
        // the operator is typing is kept.
        return;
    }
    OffLine();
}

void ControllerLink::OffLine()
{
    ResetUploadUi([this] { OffLineAfterReset(); });
}

void ControllerLink::OffLineAfterReset()
{
    view_.ShowLinkState("OFF LINE");
    view_.ClearStatusPanels();

    if (LinkState != kReady || !stages_) {
        ReopenLink();
        return;
    }
    const int state = stages_->TransferState();
    if (state != kTransferStep) {
        ReopenLink();
        return;
    }
    const int job = stages_->CurrentJob();
    const JobRow* row = FindJob(job);
    switch (row ? row->offLine : OffLineEnd::Reopen) {
    case OffLineEnd::Reopen:
        ReopenLink();
        return;
    case OffLineEnd::CloseAndReopen:
        stages_->OffLineDuringJob(job);
        ReopenLink();
        return;
    case OffLineEnd::CloseKeepLink:
        // What the job holds is closed where it stopped; the link stays up
        // and the engine ends the job at its next tick.
        stages_->OffLineDuringJob(job);
        return;
    case OffLineEnd::AbortUpload:
        // The upload's line first: a port that cannot be opened again ends
        // a batch run, and nothing follows the run's end line.
        view_.AddUploadLine("");
        UploadWindowLine(" ### OFF LINE : UPLOAD ABORTED ###");
        ReopenLink();
        if (batch_.BatchMode())
            batch_.EndBatchRun();
        view_.SetUploadDone();
        return;
    }
}

void ControllerLink::UploadWindowLine(const std::string& line)
{
    view_.AddUploadLine(line);
    if (batch_.BatchMode())
        batch_.AppendReportLine(line);
}

void ControllerLink::LinkTick()
{
    if (RestoreRequest != kRestoreNone && mailbox_.Waiting()) {
        if (RestoreRequest == kRestoreController)
            transport_.SendRequest(ControllerAddress, cmd::Restore, 0, 0);
        else if (RestoreRequest == kDontRestore)
            SendShortRequestPausing(0, cmd::DontRestore);
        RestoreRequest = kRestoreNone;
        return;
    }
    switch (LinkState) {
    case kConnect:
        if (HandleConnect() && stages_)
            stages_->StartInfoQuery();
        return;
    case kInfo:
        if (stages_ && stages_->InfoQueryStep())
            stages_->EndOfJob();
        return;
    case kReady:
        if (stages_)
            stages_->TransferEngine();
        return;
    default:
        ReconnectLink();
        return;
    }
}

bool ControllerLink::HandleConnect()
{
    if (ConnectStep != kAwaitPollReply) {
        ReconnectLink();
        return false;
    }
    if (const std::optional<LinkReply> reply = TakeReply(cmd::Poll)) {
        ++ConnectPollCount;
        ReplyAddress = reply->Address();
        if (batch_.BatchMode() && ConnectPollCount == 2)
            batch_.AppendReportLine(" mNet address:  " + std::to_string(ReplyAddress));
        switch (reply->Status()) {
        case status::PollAccepted:
            if (view_.PasswordDialogVisible())
                view_.HidePasswordDialog();
            return true;
        case status::PasswordInvalid:
            if (batch_.BatchMode()) {
                batch_.AppendReportLine(" >>>>>  ERROR  >>>>>  invalid password");
                batch_.StopBatchTimer();
                batch_.EndBatchRun();
                view_.TerminateApplication();
                return false;
            }
            if (!view_.PasswordDialogVisible())
                view_.ShowPasswordDialog();
            transport_.SendRequest(PasswordRequest(ControllerAddress, ControllerPassword, PollCommand));
            return false;
        case status::PasswordWanted:
            transport_.SendRequest(PasswordRequest(ControllerAddress, ControllerPassword, PollCommand));
            return false;
        default:
            return false;
        }
    }
    return TakeReplyIf([](const LinkReply& r) {
               return r.Command() == cmd::PollBeforeTransfer || r.Command() == cmd::PollBeforeCompressed ||
                      r.Command() == cmd::PollReplyAlt;
           })
        .has_value();
}

void ControllerLink::StartPoll()
{
    view_.DisableDeviceUi();
    ControllerAddress = static_cast<uint8_t>(view_.AddrEditValue());
    if (transport_.PortOpen()) {
        AwaitingFirstReply = 1;
        PollCommand = cmd::Poll;
        ConnectStep = kAwaitPollReply;
        transport_.SendRequest(ControllerAddress, cmd::Poll, 0, 0);
    }
}

void ControllerLink::ReconnectLink()
{
    FinishPause();
    LinkState = kConnect;
    StartPoll();
    Wake();
}

void ControllerLink::ReadPortNumber()
{
    transport_.ComPortNumber = view_.CommEditValue();
    transport_.StopReceiving();
}

bool ControllerLink::ReopenLink()
{
    FinishPause();
    LinkActive = false;
    transport_.CloseSerialPort();
    ReadPortNumber();
    if (!transport_.OpenSerialPort(LinkStartPending)) {
        // Said by the port's message; the status bar must not keep the
        // last holder's "ON LINE" either.
        AwaitingFirstReply = 1;
        view_.ShowLinkState("OFF LINE");
        return false;
    }
    ReconnectLink();
    LinkActive = true;
    view_.SetLinkTimer(true);
    Wake();
    return true;
}

void ControllerLink::StartLink()
{
    view_.SetUpDownsEnabled(true);
    if (ReopenLink())
        view_.SetLinkTimer(true);
}

void ControllerLink::StopLink()
{
    FinishPause();
    view_.SetLinkTimer(false);
    LinkActive = false;
    transport_.CloseSerialPort();
    AwaitingFirstReply = 1;
    view_.ShowLinkState("OFF LINE");
}

void ControllerLink::ResetUploadUi(std::function<void()> then)
{
    view_.ResetUploadControls();
    if (OnResetUploadUi)
        OnResetUploadUi();
    if (transport_.PortOpen() && transport_.PortBaudRate() == 115200) {
        transport_.SendRequest(ControllerAddress, cmd::SpeedChange, kSpeedCode28800, 0);
        transport_.ApplyBaudRate(28800);
        PauseLink(kSpeedBackMs, [this, then = std::move(then)] {
            transport_.SendRequest(ControllerAddress, cmd::Poll, 0, 0);
            if (then)
                then();
        });
        return;
    }
    if (then)
        then();
}

void ControllerLink::ResetAfterTransfer()
{
    // A timer's event: during a pause of the link it waits its turn, as it
    // would for a busy program.
    AfterPause([this] { ResetUploadUi([this] { batch_.SetRestartSeen(); }); });
}

void ControllerLink::SendShortRequestPausing(uint8_t firstByte, uint8_t command, std::function<void()> then)
{
    PauseLink(kBroadcastQuietMs, [this, firstByte, command, then = std::move(then)]() mutable {
        if (transport_.WriteShortRequest(firstByte, command) == kSendOk)
            PauseLink(kBroadcastQuietMs, std::move(then));
        else if (then)
            then();
    });
}

void ControllerLink::Tmr_Dont_RestoreTimer()
{
    if (LinkState != kReady || ControllerAddress == 0 || RestoreRequest != kRestoreNone || !UseDontRestore)
        return;
    const uint8_t generation = stages_ ? stages_->ControllerGeneration() : 0;
    if (generation >= 1 && generation <= 3) {
        RestoreRequest = kDontRestore;
        Wake();
    }
}

} // namespace k32
