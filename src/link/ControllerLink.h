#pragma once
// The controller link: one state machine stepped by the link timer. Each
// tick takes a reply out of the port, applies the time-out and resend rule,
// and then sends the next request: a pending restore request, or the step of
// the current state (CONNECT polls until the controller answers, asking for
// the password when it wants one; INFO reads the controller's information;
// READY runs the transfer engine, which polls while idle).
//
// The waits are counted in milliseconds with "more than N ms" rules, as a
// timer that ticked every millisecond would see them. The timer is not run
// every millisecond, though: after each tick the link says when it is next
// due (DueIn), and the window wakes it then, or at once when bytes arrive
// at the port, or when a step's input changed (LinkWake.h). Between two such
// moments a tick would do nothing.
#include "link/JobTable.h"
#include "link/LinkCommand.h"
#include "link/LinkHost.h"
#include "link/LinkStages.h"
#include "link/LinkTransport.h"
#include "link/LinkWake.h"
#include "link/RequestChannel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace k32 {

enum LinkStateValue : uint8_t { kConnect = 2, kInfo = 3, kReady = 4 };
// The one step of CONNECT.
constexpr uint8_t kAwaitPollReply = 1;

class ControllerLink final : public RequestChannel {
    // First: the step inputs below are bound to it.
    LinkWake wake_;

public:
    ControllerLink(TickClock& clock, LinkTransport& transport, LinkView& view, BatchHooks& batch,
                   MessageService& messages);
    void SetStages(LinkStages* stages) { stages_ = stages; }

    // The link timer's event: one tick. The timer is armed for the moment
    // DueIn names, not every millisecond.
    void TmrComunicaTimer();
    // The port's descriptor is readable: its bytes are taken into the
    // link's receive buffer at once, then the link ticks. The count taken;
    // 0 or less: nothing could be read (a port that hangs up).
    long PortReadable();
    // When the next tick is due, in ms from now (0: at once): a first-byte
    // wait, a quiet gap, a time-out or a pause is over, or the last tick or a
    // handler changed what a step reads. Nothing while the link is stopped;
    // arriving bytes wake it through PortReadable in any case.
    std::optional<uint32_t> DueIn();
    // Something a step reads has changed outside the step inputs (the
    // password, the end of the work ahead): the link is due at once.
    void Wake() { wake_.Raise(); }
    // The wake that the step inputs of the link and its stages raise.
    LinkWake& Wakes() { return wake_; }
    // Bytes that arrive now would be looked at before the next due moment:
    // false during a pause and while a reply's first-byte wait runs (the
    // bytes wait in the port until the link looks, as they would for a
    // link that ticks every millisecond).
    bool WantsArrivals();
    // The work that the stages do ahead of their steps (see LinkStages),
    // run by the window in slices between its events, never while a tick
    // runs. A slice that ends the work wakes the link: a step may wait for it.
    bool WorkPending() const { return stages_ && stages_->WorkPending(); }
    bool WorkAhead(std::chrono::microseconds budget);
    void ReceiveStep();
    void LinkTimeoutStep();
    void LinkTick();
    bool HandleConnect();

    void StartPoll();
    void ReconnectLink();
    void ReadPortNumber();
    bool ReopenLink();
    void StartLink();
    void StopLink();
    // The upload controls back to their rest state; a port left at 115200
    // returns to 28800: the speed change, a second's pause of the link, the
    // poll. `then` runs after the poll (at once when there is no pause).
    void ResetUploadUi(std::function<void()> then = {});
    // The reset timer's work after a finished transfer: ResetUploadUi, then
    // the batch run hears that the controller has restarted.
    void ResetAfterTransfer();
    // A broadcast of two bytes with 50 ms of quiet before and after it (a
    // pause of the link each, the program going on meanwhile); `then` runs
    // after the second.
    void SendShortRequestPausing(uint8_t firstByte, uint8_t command, std::function<void()> then = {});

    // --- Pauses ---
    // The waits of the link are pauses, not blocked threads: the program
    // handles its events meanwhile, but the link does nothing (no receive,
    // no time-out, no step, no send) until `ms` have passed; then `then`
    // runs, followed by whatever the paused tick had still to do.
    void PauseLink(uint32_t ms, std::function<void()> then);
    bool Paused() const { return paused_; }
    // Runs f now, or after the pause (and what follows it) when one runs.
    void AfterPause(std::function<void()> f);
    // Runs at once what waits for the pause to end (the link is about to be
    // restarted or stopped from outside: what the paused tick had to do
    // comes first, in its order).
    void FinishPause();

    void Mnu_RestoreClick()
    {
        RestoreRequest = kRestoreController;
        Wake();
    }
    void Tmr_Dont_RestoreTimer();

    // Called by ResetUploadUi: the upload queue is emptied with the controls.
    std::function<void()> OnResetUploadUi;

    // --- The step machines' way to the controller (RequestChannel) ---
    uint8_t Address() const override { return ControllerAddress; }
    void SendRequest(const LinkRequest& request) override { transport_.SendRequest(request); }
    std::optional<LinkReply> TakeReplyIf(const ReplyWanted& wanted) override { return mailbox_.TakeIf(wanted); }
    void RejectReply() override;
    uint32_t LineSpeed() const override { return transport_.PortBaudRate(); }
    bool FollowSpeedChange() override { return transport_.ApplyBaudRate(transport_.RequestedBaudRate()); }
    // The command of the good reply that waits for a step (nothing: none).
    std::optional<uint8_t> WaitingReply() const { return mailbox_.Waiting(); }

    LinkTransport& Transport() { return transport_; }
    LinkView& View() { return view_; }
    LinkStages* Stages() { return stages_; }

    // --- Link state (fields of the main window) ---
    StepInput<bool> LinkActive{wake_, false};
    StepInput<bool> LinkStartPending{wake_, true};
    StepInput<uint8_t> LinkState{wake_, kConnect};
    StepInput<uint8_t> ConnectStep{wake_, kAwaitPollReply};
    StepInput<uint8_t> RestoreRequest{wake_, kRestoreNone};
    uint32_t AwaitingFirstReply = 1;
    uint16_t ConnectPollCount = 0;
    uint16_t ReplyAddress = 0;
    uint32_t RemoteSession = 0;
    StepInput<uint8_t> ControllerAddress{wake_, 0};
    // The poll of READY: 'U', or 'D' / 'f' before a transfer (the transfer
    // engine sets it); a password request's resend polls with it.
    StepInput<uint8_t> PollCommand{wake_, 'U'};

    // --- Program-wide values from the command line or the password dialog ---
    uint16_t ControllerPassword = 0;
    bool BatchStartPending = false;
    bool UseDontRestore = false;

private:
    // The receiver of the reply to a request of this command in the current job.
    ReplyReceiver ReceiverOf(uint8_t command) const;
    // The tick without the timer's bookkeeping; false when the receive side
    // failed (the timer then stays off).
    bool Tick();
    void OffLine();
    void OffLineAfterReset();
    void UploadWindowLine(const std::string& line);
    void GuardedLinkTick();
    void StepFailed(const std::string& what);
    void ReceiveSideFailed(const std::exception& e);
    // Runs what waits for the pause until none is left or a new pause begins.
    void RunAfterPause();

    TickClock& clock_;
    LinkTransport& transport_;
    LinkView& view_;
    BatchHooks& batch_;
    MessageService& messages_;
    LinkStages* stages_ = nullptr;
    // A good reply waits here for the step that takes it; one that no step
    // takes is left to the time-out.
    ReplyMailbox mailbox_;

    bool stepFailed_ = false;
    std::string lastStepFailure_;
    uint32_t lastStepFailureAt_ = 0;
    StepInput<bool> paused_{wake_, false};
    uint32_t pauseStart_ = 0;
    uint32_t pauseMs_ = 0;
    std::deque<std::function<void()>> afterPause_;
};

} // namespace k32
