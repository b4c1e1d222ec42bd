#pragma once
// The NAND tab's handlers without the window: entering and leaving the tab
// (the port handed from the serial link to the NAND link and back), the
// 100 ms poll, and the buttons that start a refresh, an upload, a download,
// a delete or an erase.
//
// The waits are continuations on the window's thread (NandHost::After) with
// the minimum durations the controller needs: 500 ms after asking for
// 115200 baud, 200 ms before the port is given back, 200 ms before a list,
// 100 ms before the save dialog, up to 1000 ms for a poll reply before an
// upload, which ends as soon as the reply is there. Meanwhile the window
// goes on handling its events; a continuation of an entry that has since
// been left does nothing.
#include "nand/NandHost.h"
#include "nand/NandLink.h"
#include "nand/NandSession.h"
#include "platform/MessageService.h"
#include "platform/TickClock.h"

#include <cstdint>
#include <string>

namespace k32 {

class NandTab {
public:
    NandTab(NandHost& host, MessageService& messages, TickClock& clock);

    // --- The page changes ---------------------------------------------------
    // Entering the tab: the serial link stopped, the NAND link opened on the
    // COM port at `address`; with the known converter the controller and the
    // port are switched to 115200 baud; then the poll.
    void Enter(int comNumber, uint8_t address, bool knownConverter);
    // Leaving it: for another tab of the upload pages the controller is first
    // asked for 28800 baud (askBaud), not when the Upload page itself is
    // left; 200 ms later the NAND link is closed and the serial link started.
    // An upload or a download still under way (a Cancel that waits for its
    // reply, say) ends at once: the session is idle again when the tab is
    // entered anew, and nothing more is sent for it.
    void Leave(bool askBaud);
    // The program ends with the tab open: a transfer under way ends as on
    // leaving, and the NAND link is closed at once.
    void Shutdown();

    // --- Handlers -------------------------------------------------------------
    void TimerPolNandTimer();
    void BitBtn1Click();   // refresh
    void ListNandClick();
    void FileListPcClick();
    void Button_Upload_NandClick();
    void Button_Download_NandClick();
    void Button7Click();   // delete
    void BitBtn2Click();   // erase all
    void NandOkBtnClick() { Session.NandOkBtnClick(); }
    // The link has queued replies: they are handled now.
    void RepliesQueued();

    NandLink Link;
    NandSession Session;

    // Set while the tab holds the port.
    bool NandTabActive = false;
    bool NandFirstPoll = true;
    uint16_t NandPollMisses = 0;
    // Between the leaving's request and the closing of the link.
    bool Leaving() const { return leaving_; }

private:
    // Runs f after ms unless the tab has been entered or left since.
    void AfterInEntry(uint32_t ms, std::function<void()> f);
    void UploadWhenOnline();
    void UploadFile();

    NandHost& host_;
    MessageService& messages_;
    // Counts the entries and leavings: a continuation belongs to one.
    uint32_t phase_ = 0;
    bool leaving_ = false;
    bool enterAfterLeaving_ = false;
    int comNumber_ = 0;
    uint8_t address_ = 0;
    bool knownConverter_ = false;
    // An upload waiting for a poll reply.
    bool awaitingOnline_ = false;
};

} // namespace k32
