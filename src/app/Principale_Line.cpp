// The main window's side of the line's hand-overs: what the serial link, the
// NAND tab's link and a modem call do when the line to the controller
// changes hands (LineOwner).
#include "app/Macchina_Remoto_KS.h"
#include "app/Principale.h"
#include "app/Remoto_Connect.h"

#include <utility>

namespace k32 {

void TForm_Principale::AttachLineParties()
{
    LineOwner::Party serial;
    serial.release = [this](LineOwner::Done done) {
        core_->Link.StopLink();
        done();
    };
    // A port that cannot be opened is said (message 90), and the link shows
    // OFF LINE.
    serial.take = [this] { core_->Link.StartLink(); };
    // The closing window broadcasts the restore on the serial port itself.
    line_.Attach(LineHolder::SerialLink, std::move(serial));

    LineOwner::Party nand;
    nand.release = [this](LineOwner::Done done) {
        nandReleased_ = std::move(done);
        // Another tab of the Upload page, Connect or the Logs Editor: the
        // controller is asked back to 28800 baud first; leaving the Upload
        // page itself asks nothing.
        nand_->Leave(PageControl1->currentWidget() == TabSheetUPL);
        if (!nand_->Leaving())
            NandLinkClosed();
    };
    nand.take = [this] {
        nand_->Enter(core_->Transport.ComPortNumber, core_->Link.ControllerAddress, core_->Transport.KnownConverter());
    };
    nand.shutdown = [this] { ShutdownNandTab(); };
    line_.Attach(LineHolder::NandLink, std::move(nand));

    // A call's line is the modem's: nothing of the COM port to open or close.
    // The call is hung up by the ways out of it (and by the closing window).
    line_.Attach(LineHolder::ModemCall, {});
}

void TForm_Principale::NandLinkClosed()
{
    // The NAND poll's last word is not the next holder's.
    ShowLinkState("OFF LINE");
    if (LineOwner::Done done = std::exchange(nandReleased_, {}))
        done();
}

void TForm_Principale::ConnectDialogClosed()
{
    // Closed (Esc) before any dial: nothing will call, the serial link takes
    // the line back. After a dial the call may still come; the dialog's
    // Close or the call's end give the line back then.
    const bool callUp = remoteWindow_ && remoteWindow_->Link().CallUp();
    if (!callUp && !dialAsked_ && line_.Holder() == LineHolder::ModemCall)
        line_.HandTo(LineHolder::SerialLink);
}

} // namespace k32
