/*
 * Serves as the RemoteLink's host and telephony. The window owns the link and its timer and passes
 * every host report on to the main window or its core. It asks the telephony library for the
 * call's handle or a hang-up only when the library's entry points are bound.
 */
#include "app/Macchina_Remoto_KS.h"

#include "app/Principale.h"
#include "app/myTapi.h"
#include "platform/PosixSerialPort.h"

#include <cstdio>
#include <utility>

namespace k32 {

TForm_Remoto_KS::TForm_Remoto_KS(TForm_Principale& main, TickClock& clock) : main_(main)
{
    setObjectName("Form_Remoto_KS");
    Tmr_Remoto = new QTimer(this);
    Tmr_Remoto->setObjectName("Tmr_Remoto");
    // The interval comes from RemoteLink::kTickMs, so the timer and the link agree on the tick
    // length; the timer runs only when the link calls SetRemoteTimer.
    Tmr_Remoto->setInterval(static_cast<int>(RemoteLink::kTickMs));
    connect(Tmr_Remoto, &QTimer::timeout, this, &TForm_Remoto_KS::Tmr_RemotoTimer);
    MainCore& core = main.Core();
    // The call's line is the library's descriptor, borrowed.
    link_ = std::make_unique<RemoteLink>(clock, *this, main, core.Info, core.Choices, *this, [](intptr_t handle) {
        return std::unique_ptr<SerialPort>(PosixSerialPort::Borrow(static_cast<int>(handle), "modem line"));
    });
}

TForm_Remoto_KS::~TForm_Remoto_KS() = default;

void TForm_Remoto_KS::Tmr_RemotoTimer()
{
    link_->Tmr_RemotoTimer();
}

void TForm_Remoto_KS::SetRemoteTimer(bool running)
{
    if (running)
        Tmr_Remoto->start();
    else
        Tmr_Remoto->stop();
}

void TForm_Remoto_KS::ShowLinkState(const std::string& text)
{
    main_.ShowLinkState(text);
}

void TForm_Remoto_KS::ShowRetryCount(int count)
{
    // Panel 3 of the main window's status bar shows the retry count.
    main_.StatusPanels[3]->setText(QString::number(count));
}

void TForm_Remoto_KS::StepCommBar()
{
    main_.StepCommBar();
}

uint8_t TForm_Remoto_KS::TakeRestoreRequest()
{
    // The request is taken once: the core's value is replaced by kRestoreNone, so a second call
    // returns kRestoreNone until a new request is set.
    return std::exchange(main_.Core().Link.RestoreRequest, kRestoreNone);
}

void TForm_Remoto_KS::ClearDeviceInfo()
{
    main_.Core().Query.ClearDeviceInfo();
}

void TForm_Remoto_KS::ShowRemoteHardwareInfo(const ControllerInfo& info)
{
    main_.ShowRemoteHardwareInfo(info);
}

void TForm_Remoto_KS::OfferCompression()
{
    main_.SetCompressionEnabled(true);
    main_.SetCompressionTicked(true);
}

void TForm_Remoto_KS::EnableUploadAfterRemoteInfo(const RemoteUploadOffer& offer)
{
    main_.EnableUploadAfterRemoteInfo(offer);
}

void TForm_Remoto_KS::ScheduleNextUpload()
{
    // Before AttachUploadWindow has created the scheduler there is nothing to schedule, and the
    // call does nothing.
    if (main_.Core().Scheduler)
        main_.Core().Scheduler->ScheduleNextUpload();
}

void TForm_Remoto_KS::CallGivenUp()
{
    main_.RemoteCallGivenUp();
}

void TForm_Remoto_KS::TickFailed(const std::string& what)
{
    std::fprintf(stderr, "kastrel32: remote link: %s\n", what.c_str());
    main_.ReportException(what);
}

intptr_t TForm_Remoto_KS::GetCommHandle()
{
    // -1 means no handle while the library's entry points are not bound.
    return myTapi::EntryPointsBound() ? myTapi::Tapi_GetCommHandle() : -1;
}

void TForm_Remoto_KS::HangupCall()
{
    // Without bound entry points there is no call to hang up, and nothing is done.
    if (myTapi::EntryPointsBound())
        myTapi::Tapi_HangupCall();
}

} // namespace k32
