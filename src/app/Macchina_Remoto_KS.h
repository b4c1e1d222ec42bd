#pragma once
// The remote link window: never shown, it holds the remote link's 125 ms
// timer and lends the link what it needs of the main window and of the
// telephony library. The machine itself is plain code (remote/RemoteLink).
#include "platform/TickClock.h"
#include "remote/RemoteLink.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace k32 {

class TForm_Principale;

class TForm_Remoto_KS final : public QWidget, public RemoteHost, public RemoteTelephony {
public:
    TForm_Remoto_KS(TForm_Principale& main, TickClock& clock);
    ~TForm_Remoto_KS() override;

    RemoteLink& Link() { return *link_; }
    // The timer's event: one tick (the timer is off while it runs).
    void Tmr_RemotoTimer();

    QTimer* Tmr_Remoto;

    // RemoteHost
    void SetRemoteTimer(bool running) override;
    void ShowLinkState(const std::string& text) override;
    void ShowRetryCount(int count) override;
    void StepCommBar() override;
    uint8_t TakeRestoreRequest() override;
    void ClearDeviceInfo() override;
    void ShowRemoteHardwareInfo(const ControllerInfo& info) override;
    void OfferCompression() override;
    void EnableUploadAfterRemoteInfo(const RemoteUploadOffer& offer) override;
    void ScheduleNextUpload() override;
    void CallGivenUp() override;
    void TickFailed(const std::string& what) override;

    // RemoteTelephony
    intptr_t GetCommHandle() override;
    void HangupCall() override;

private:
    TForm_Principale& main_;
    std::unique_ptr<RemoteLink> link_;
};

} // namespace k32
