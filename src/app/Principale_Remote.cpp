// The main window's part of a remote connection: the menu, the telephony
// library's events, and what the remote link shows and opens.
#include "app/Macchina_Remoto_KS.h"
#include "app/Principale.h"
#include "app/Remoto_Connect.h"
#include "app/myTapi.h"
#include "transfer/OperationWindow.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <cstdio>
#include <utility>

namespace k32 {

void TForm_Principale::SetRemoteWindows(TForm_Remoto_Connect* connect, TForm_Remoto_KS* remote)
{
    connectDialog_ = connect;
    remoteWindow_ = remote;
    if (!connect || !remote)
        return;
    remote->Link().SetResourceDllBound(ResourceDllBound);
    connect->StartRemoteSession = [this](uint8_t ident, const std::string& password) {
        dialAsked_ = true;
        if (remoteWindow_)
            remoteWindow_->Link().StartRemoteSession(ident, password);
    };
    connect->HangUp = [this] { HangUpRemoteCall(); };
    connect->StartLink = [this] { line_.HandTo(LineHolder::SerialLink); };
    QObject::connect(connect, &QDialog::finished, this, [this] { ConnectDialogClosed(); });
    // Jobs reach the remote link only through its one way in.
    if (core_->Scheduler) {
        core_->Scheduler->RemoteConnected = [this] {
            return remoteWindow_ && remoteWindow_->Link().CallUp();
        };
        core_->Scheduler->RemoteOperation = [this](UploadPlan plan) {
            return remoteWindow_ &&
                   remoteWindow_->Link().RequestUpload(std::move(plan)) == RemoteLink::JobAnswer::Taken;
        };
    }
    // The transfers the remote link runs (their plans come from the
    // scheduler), the upload window, the memory download's steps.
    RemoteLink& link = remote->Link();
    link.AttachTransfers(*this, core_->Queue, *services_.batch);
    link.SetUploadWindow(uploadWindow_);
    link.SetReadJobs(&core_->Reads);
    core_->Download.Remote = &link;
    if (uploadWindow_)
        uploadWindow_->CancelRemoteCall = [this] {
            if (remoteWindow_)
                remoteWindow_->Link().CancelJob();
        };
    // The library calls from a thread of its own: the event is copied and
    // queued to this window's thread before anything is touched.
    QPointer<TForm_Principale> self(this);
    myTapi::SetStatusEventHandler([self](int16_t event, std::string text) {
        QMetaObject::invokeMethod(
            qApp,
            [self, event, text = std::move(text)] {
                if (self)
                    self->RemoteStatusEvent(event, text);
            },
            Qt::QueuedConnection);
    });
    Mnu_Remoto->menuAction()->setVisible(telephonyLoaded_);
}

void TForm_Principale::Mnu_ConnectClick()
{
    if (!connectDialog_ || !remoteWindow_)
        return;
    switch (core_->Link.RemoteSession) {
    case 0:
        // The call's line: the serial link, or the NAND tab's link, lets go
        // first, and the dialog comes up once it has.
        dialAsked_ = false;
        line_.HandTo(LineHolder::ModemCall, [this] { connectDialog_->ShowModal(); });
        DisableDeviceUi();
        SetUpDownsEnabled(false);
        // The tab is not offered while the call holds the line.
        HideNandTab();
        break;
    case 1:
        HangUpRemoteCall();
        // The serial link takes the line once the library reports the end.
        serialLinkAfterCall_ = true;
        break;
    default:
        break;
    }
}

void TForm_Principale::HangUpRemoteCall()
{
    if (!telephonyLoaded_)
        return;
    if (remoteWindow_)
        remoteWindow_->Link().HangUp();
    else
        myTapi::Tapi_HangupCall();
    CallEnding();
}

void TForm_Principale::CallEnding()
{
    // The library hangs up on the call's own thread and reports the end.
    if (core_->Link.RemoteSession != 1)
        return;
    callEnding_ = true;
    Mnu_Connect->setEnabled(false);
}

void TForm_Principale::RemoteStatusEvent(int16_t event, const std::string& text)
{
    if (!connectDialog_ || !remoteWindow_)
        return;
    RemoteLink& link = remoteWindow_->Link();
    if (event == VESKOTAPI_EVENT_CONNECTED) {
        std::string problem;
        connectDialog_->WriteRemoteSettings(problem);
        if (!problem.empty()) {
            const std::string line = "The remote password is not stored: " + problem;
            std::fprintf(stderr, "kastrel32: %s\n", line.c_str());
            StatusPanels[1]->setText(QString::fromStdString(line));
        }
        link.CallConnected();
        if (connectDialog_->isVisible())
            connectDialog_->CloseDialog();
        core_->Link.RemoteSession = 1;
        Mnu_Connect->setText("Hang up");
        // The serial link stays stopped for the whole call.
        Storici1->setEnabled(false);
    } else if (event == VESKOTAPI_EVENT_DISCONNECTED) {
        // The remote link stops and lets go of the line first; then the
        // library may close it (after a carrier loss it keeps it open
        // until asked).
        link.CallDisconnected();
        if (myTapi::Tapi_HangupCall)
            myTapi::Tapi_HangupCall();
        if (connectDialog_->isVisible())
            connectDialog_->CloseDialog();
        core_->Link.RemoteSession = 0;
        Mnu_Connect->setText("Connect");
        FillDownloadChoices();
        SetTabShown(PageControl1, TabSheetUPL, true);
        SetTabShown(PageControl1, TabSheetInfo, true);
        PageControl1->setCurrentWidget(TabSheetUPL);
        PageControl2->setCurrentWidget(TabAPPL);
        Storici1->setEnabled(true);
        DisableDeviceUi();
        core_->Info.WriteBlockSize = 1024;
        core_->Info.ReadBlockSize = 1024;
        // The remote link's "ON LINE" is over.
        StatusPanels[0]->setText("OFF LINE");
        update();
    }
    const std::string line = myTapi::StatusEventLine(event, text);
    if (myTapi::TelephonyStatusMemo)
        myTapi::TelephonyStatusMemo(line);
    else if (event == VESKOTAPI_EVENT_DISCONNECTED || (callEnding_ && event == VESKOTAPI_EVENT_PROGRESS))
        StatusPanels[1]->setText(QString::fromStdString(line));
    if (event == VESKOTAPI_EVENT_DISCONNECTED) {
        // The call has ended: the menu offers a new one, and the serial
        // link takes the controller again where the hang-up asked for it.
        callEnding_ = false;
        Mnu_Connect->setEnabled(true);
        if (std::exchange(serialLinkAfterCall_, false))
            line_.HandTo(LineHolder::SerialLink);
    }
}

void TForm_Principale::EnableUploadAfterRemoteInfo(const RemoteUploadOffer& offer)
{
    SetTabShown(PageControl1, TabSheetUPL, false);
    core_->Choices.Choose(-1);
    RadioGroupDWLFiles->SetItemIndex(-1);
    RadioGroupDWLFiles->setEnabled(true);
    Storici1->setEnabled(false);
    if (!offer.uploads)
        return;
    SetTabShown(PageControl1, TabSheetUPL, true);
    SetTabShown(PageControl2, TabBIOS, false);
    SetTabShown(PageControl2, TabBOOT, false);
    CheckIUP->setEnabled(true);
    if (offer.blbAndDev) {
        CheckBLB->setEnabled(true);
        CheckDEV->setEnabled(true);
        for (auto [list, box] : {std::pair{QualeIUP, CheckIUP}, {QualeBLB, CheckBLB}, {QualeDEV, CheckDEV}}) {
            if (box->isChecked()) {
                list->setEnabled(true);
                list->SetGreyed(false);
            }
        }
    }
    if (offer.graphicResources) {
        CheckGRP->setEnabled(true);
        CheckGRP->setChecked(true);
    }
    if (offer.logLists) {
        QualeVarPub->setEnabled(true);
        QualeStorico->setEnabled(true);
    }
    QualeVarPub->SetGreyed(false);
    QualeStorico->SetGreyed(false);
    UploadButton->setEnabled(true);
}

void TForm_Principale::RemoteCallGivenUp()
{
    core_->Query.ClearDeviceInfo();
    EnableDeviceUi();
    // The serial link takes over once the library reports the call's end.
    if (core_->Link.RemoteSession == 1) {
        CallEnding();
        serialLinkAfterCall_ = true;
    } else {
        line_.HandTo(LineHolder::SerialLink);
    }
}

} // namespace k32
