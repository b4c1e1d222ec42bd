#pragma once
// The controller link: one state machine stepped by the 1 ms link timer. Each
// tick takes a reply out of the port, applies the time-out and resend rule,
// and then sends the next request: a pending restore request, or the step of
// the current state (CONNECT polls until the controller answers, asking for
// the password when it wants one; INFO reads the controller's information;
// READY runs the transfer engine, which polls while idle).
#include "link/LinkHost.h"
#include "link/LinkStages.h"
#include "link/LinkTransport.h"

#include <cstdint>
#include <functional>

namespace k32 {

enum LinkStateValue : uint8_t { kConnect = 2, kInfo = 3, kReady = 4 };

// Pending one-shot requests.
constexpr uint8_t kRestoreNone = 0;
constexpr uint8_t kRestoreController = 1;   // 'Z' to the controller
constexpr uint8_t kDontRestore = 4;         // '[' broadcast

class ControllerLink {
public:
    ControllerLink(TickClock& clock, LinkTransport& transport, LinkView& view, BatchHooks& batch,
                   MessageService& messages);
    void SetStages(LinkStages* stages) { stages_ = stages; }

    // The 1 ms timer's event.
    void TmrComunicaTimer();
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
    // returns to 28800.
    void ResetUploadUi();

    void Mnu_RestoreClick() { RestoreRequest = kRestoreController; }
    void Tmr_Dont_RestoreTimer();

    // Called by ResetUploadUi: the upload queue is emptied with the controls.
    std::function<void()> OnResetUploadUi;

    LinkTransport& Transport() { return transport_; }
    LinkView& View() { return view_; }
    LinkStages* Stages() { return stages_; }

    // --- Link state (fields of the main window) ---
    bool LinkActive = false;
    bool LinkStartPending = true;
    uint8_t LastReplyCommand = 0;
    uint8_t LinkState = kConnect;
    uint8_t ConnectStep = 1;
    uint8_t RestoreRequest = kRestoreNone;
    uint32_t AwaitingFirstReply = 1;
    uint16_t ConnectPollCount = 0;
    uint16_t ReplyAddress = 0;
    uint32_t RemoteSession = 0;
    uint8_t ControllerAddress = 0;

    // --- Program-wide values from the command line or the password dialog ---
    uint16_t ControllerPassword = 0;
    bool BatchStartPending = false;
    bool UseDontRestore = false;

private:
    void OffLine();
    void UploadWindowLine(const std::string& line);

    TickClock& clock_;
    LinkTransport& transport_;
    LinkView& view_;
    BatchHooks& batch_;
    MessageService& messages_;
    LinkStages* stages_ = nullptr;
};

} // namespace k32
