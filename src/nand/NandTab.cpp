/*
 * Hands the serial port between the main link and the NAND link as the tab is entered and left,
 * and turns the tab's buttons and poll timer into NandSession requests. Every delayed step runs
 * through AfterInEntry, which drops a continuation once phase_ has moved on, so an entry, leaving
 * or shutdown voids the steps still waiting. The poll timer reads Session.NandOnline, clears it on
 * each tick and counts the ticks that found it unset. Each button handler stops the poll before it
 * starts a session operation, and restarts the poll when the operation is declined.
 */
#include "NandTab.h"

namespace k32 {

NandTab::NandTab(NandHost& host, MessageService& messages, TickClock& clock)
    : Link(clock), Session(Link, host, messages, clock), host_(host), messages_(messages)
{
}

// phase_ is captured by value and compared when the continuation runs: a step scheduled at phase 3
// does nothing if Leave has since raised phase_ to 4.
void NandTab::AfterInEntry(uint32_t ms, std::function<void()> f)
{
    host_.After(ms, [this, phase = phase_, f = std::move(f)] {
        if (phase == phase_)
            f();
    });
}

void NandTab::Enter(int comNumber, uint8_t address, bool knownConverter)
{
    comNumber_ = comNumber;
    address_ = address;
    knownConverter_ = knownConverter;
    // During a leaving, only the parameters are kept; the leaving's own continuation repeats Enter
    // with them once the link is closed.
    if (leaving_) {
        // The port comes back to this tab once the leaving is over.
        enterAfterLeaving_ = true;
        return;
    }
    // A second Enter while the tab already holds the port only updates the stored parameters.
    if (NandTabActive)
        return;
    ++phase_;
    awaitingOnline_ = false;
    host_.SetEnabled(NandControl::RefreshButton, true);
    NandTabActive = true;
    host_.StopMainLink();
    for (NandControl c : {NandControl::FileListPc, NandControl::ListNand, NandControl::UploadButton,
                          NandControl::DownloadButton, NandControl::DeleteButton, NandControl::EraseButton})
        host_.SetEnabled(c, false);
    host_.ShowUploadButton(false);
    host_.ShowHomeFolder();
    PortOpenFailure failure;
    std::unique_ptr<SerialPort> port = host_.OpenNandPort(comNumber, failure);
    if (!port)
        messages_.Numbered(90, {}, failure.reason);
    Link.Open(std::move(port), address);
    // The baud request goes out at the current speed; the port itself switches 500 ms later, after
    // the controller has had time to change.
    if (knownConverter)
        Session.NandRequestBaud(kNandBaudIndex115200);
    AfterInEntry(500, [this] {
        if (knownConverter_)
            Link.SetPortBaud(kNandBaudIndex115200);
        host_.SetPollTimer(true);
    });
}

void NandTab::Leave(bool askBaud)
{
    // A repeated Leave is ignored, so it cannot clear an enterAfterLeaving_ set by an Enter that
    // came in between.
    if (!NandTabActive || leaving_)
        return;
    ++phase_;
    awaitingOnline_ = false;
    leaving_ = true;
    enterAfterLeaving_ = false;
    host_.SetPollTimer(false);
    // The link closes before the transfer's reply or give-up could come.
    Session.EndPendingTransfer();
    host_.ShowUploadButton(true);
    // The baud request must go out before the link closes 200 ms later.
    if (askBaud)
        Session.NandRequestBaud(kNandBaudIndex28800);
    AfterInEntry(200, [this] {
        NandTabActive = false;
        leaving_ = false;
        Link.Close();
        host_.StartMainLink();
        // The deferred Enter runs only if the tab is still the current one when the link has
        // closed.
        if (enterAfterLeaving_ && host_.NandTabCurrent()) {
            enterAfterLeaving_ = false;
            Enter(comNumber_, address_, knownConverter_);
        }
    });
}

// Unlike Leave, this closes the link at once, with no baud request and no delay; raising phase_
// voids every continuation still waiting.
void NandTab::Shutdown()
{
    ++phase_;
    host_.SetPollTimer(false);
    Session.EndPendingTransfer();
    Link.Close();
    NandTabActive = false;
    leaving_ = false;
}

void NandTab::TimerPolNandTimer()
{
    // NandOnline is cleared on every tick, so the next tick sees it set only if a reply set it
    // again in between; NandFirstPoll lets the very first tick count as online.
    if (Session.NandOnline || NandFirstPoll) {
        Session.NandOnline = false;
        NandFirstPoll = false;
        Session.NandPoll();
        host_.ShowLinkState("ON LINE");
        return;
    }
    host_.ShowLinkState("OFF LINE");
    // missed is the count before the increment: misses 0 to 49 poll again, and the miss that finds
    // 50 stops the timer.
    const uint16_t missed = NandPollMisses++;
    if (missed < 50) {
        Session.NandPoll();
        return;
    }
    // The controller is gone: the tab gives the port back.
    host_.SetPollTimer(false);
    // NandPollMisses is reset only here, after the tab has been given up.
    AfterInEntry(500, [this] {
        host_.ShowApplicationTab();
        NandPollMisses = 0;
    });
}

void NandTab::BitBtn1Click()
{
    host_.SetPollTimer(false);
    for (NandControl c : {NandControl::ListNand, NandControl::FileListPc, NandControl::UploadButton,
                          NandControl::DownloadButton, NandControl::DeleteButton, NandControl::RefreshButton,
                          NandControl::EraseButton})
        host_.SetEnabled(c, false);
    AfterInEntry(200, [this] { Session.ClearAndListFiles(); });
}

void NandTab::ListNandClick()
{
    host_.SetEnabled(NandControl::DownloadButton, true);
    host_.SetEnabled(NandControl::DeleteButton, true);
    host_.SetEnabled(NandControl::UploadButton, false);
    host_.ClearSelection(NandControl::FileListPc);
}

void NandTab::FileListPcClick()
{
    host_.SetEnabled(NandControl::UploadButton, true);
    host_.SetEnabled(NandControl::DownloadButton, false);
    host_.SetEnabled(NandControl::DeleteButton, false);
    host_.ClearSelection(NandControl::ListNand);
}

void NandTab::RepliesQueued()
{
    Session.DrainEvents();
    // An upload waiting for the controller starts as soon as the drained replies have set
    // NandOnline, ahead of its one-second fallback.
    if (awaitingOnline_ && Session.NandOnline)
        UploadWhenOnline();
}

void NandTab::Button_Upload_NandClick()
{
    Session.NandUploadCancel = false;
    Session.NandDownloadCancel = false;
    // Only the .grp extracted for this upload is one.
    Session.NandGrpFromGrt = false;
    host_.SetPollTimer(false);
    // Up to a second for the controller to answer a poll; on as soon as it has.
    awaitingOnline_ = true;
    if (Session.NandOnline) {
        UploadWhenOnline();
        return;
    }
    // The fallback runs the upload only if no poll reply has started it first and no entry or
    // leaving has happened since.
    AfterInEntry(1000, [this] {
        if (awaitingOnline_)
            UploadWhenOnline();
    });
}

void NandTab::UploadWhenOnline()
{
    // Cleared first, so whichever path arrives second finds nothing to do and the upload runs
    // once.
    awaitingOnline_ = false;
    UploadFile();
}

void NandTab::UploadFile()
{
    // CannotOpen, and any other result that is not Loaded, is reported as unable to open.
    auto refuse = [this](NandSession::Load load) {
        switch (load) {
        case NandSession::Load::TooLarge: Session.RefuseUpload("Error: file too large"); break;
        case NandSession::Load::NameTooLong: Session.RefuseUpload("Error: file name too long"); break;
        default: Session.RefuseUpload("Error: unable to open file"); break;
        }
    };
    const std::string path = host_.SelectedPcFile();
    NandSession::Load load = Session.NandLoadUploadFile(path);
    if (load != NandSession::Load::Loaded) {
        refuse(load);
        return;
    }
    if (LastExtension(path) == "grt" &&
        messages_.Question("WARNING!",
                           "Do you want to use this file for an application on the mTX? if you answer yes it will be "
                           "stored the extracted .grp file; else it will be stored the .grt file but you will not "
                           "be able to use it on mTX.") == Answer::Yes) {
        // If extraction yields nothing, the .grt already loaded is uploaded. The extracted file is
        // deleted right after loading, because the session holds the whole file in memory.
        if (const std::optional<std::string> grp = host_.ExtractGrp(path)) {
            load = Session.NandLoadUploadFile(*grp);
            host_.DeleteExtractedGrp();
            if (load != NandSession::Load::Loaded) {
                refuse(load);
                return;
            }
            Session.NandGrpFromGrt = true;
        }
    }
    // The sum is formed in 64 bits, so the product cannot overflow. With FreeBlocks 2 the limit is
    // 98304: a file of 98304 bytes is refused and one of 98303 bytes is allowed.
    if (uint64_t{Session.UploadSize()} >= uint64_t{Session.FreeBlocks} * 16384 + 65536) {
        Session.RefuseUpload("Not enough space");
        return;
    }
    // When no file number is free, only the poll is restarted here.
    if (Session.NandCreateFile())
        Session.ShowNandProgress(kNandUploadMode);
    else
        host_.SetPollTimer(true);
}

void NandTab::Button_Download_NandClick()
{
    Session.NandUploadCancel = false;
    Session.NandDownloadCancel = false;
    host_.SetPollTimer(false);
    AfterInEntry(100, [this] {
        const int row = host_.SelectedNandRow();
        FileDialogOptions dialog;
        dialog.title = "Save As";
        dialog.folder = host_.PcFolder().string();
        // With no row selected, the dialog opens without a proposed name.
        if (const NandSession::Row* r = Session.RowAt(row)) {
            // The controller's name is only a file name in the folder shown.
            const std::optional<std::string> name = NandLocalFileName(r->name);
            if (!name) {
                messages_.Box("", "Reading Error");
                return;
            }
            dialog.fileName = *name;
        }
        const std::optional<std::string> path = messages_.SaveFileName(dialog);
        // A cancelled dialog refreshes the list, which brings the controls back.
        if (!path) {
            Session.NandRefreshList();
            return;
        }
        // The progress window opens only if the download was actually sent.
        if (Session.StartDownload(row, *path))
            Session.ShowNandProgress(kNandDownloadMode);
    });
}

void NandTab::Button7Click()
{
    host_.SetPollTimer(false);
    const NandSession::Row* r = Session.RowAt(host_.SelectedNandRow());
    // With no row selected, or a "no" answer, only the poll is restarted.
    if (r && messages_.Question("WARNING!", "are you sure you want to delete this file ? ") == Answer::Yes)
        Session.NandDeleteFile(r->number);
    else
        host_.SetPollTimer(true);
}

void NandTab::BitBtn2Click()
{
    host_.SetPollTimer(false);
    if (messages_.Question("WARNING!", "are you sure you want to delete ALL the memory ? ") == Answer::Yes)
        Session.NandEraseAll();
    else
        host_.SetPollTimer(true);
}

} // namespace k32
