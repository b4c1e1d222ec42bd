// The main window's NAND Flash tab, offscreen: the serial link runs against
// the in-process simulated controller in simulated time, the NAND link
// against the simulated controller on a pseudo-terminal (its COM port in the
// port map), its waits and retransmissions on the same simulated clock.
#include "app/WindowRig.h"
#include "common/WaitFor.h"
#include "sim/PtyController.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

mtxsim::ControllerConfig NandLine()
{
    mtxsim::ControllerConfig config;
    config.board = *mtxsim::FindBoard("nand");
    config.wireTime = false;
    return config;
}

struct NandWindowRig : WindowRig {
    NandWindowRig() : WindowRig("nand"), nandSide(NandLine())
    {
        std::string error;
        started = nandSide.Start(error);
        fs::create_directories(home / "ports");
        fs::create_symlink(nandSide.Path(), home / "ports" / "COM2");
    }
    // Handles the window's events (the NAND replies, the waits that are
    // due) until pred holds, in real time.
    bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + Scaled(limit);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    // Moves the clock, and lets the window run what became due.
    void Advance(uint32_t ms)
    {
        clock.Advance(ms);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    bool EnterNandTab()
    {
        W().PageControl1->setCurrentWidget(W().TabSheetUPL);
        W().PageControl2->setCurrentWidget(W().TNand_flash);
        if (!W().Nand().NandTabActive)
            return false;
        Advance(500);
        return W().TimerPolNand->isActive();
    }
    std::string Panel() const { return window->StatusPanels[0]->text().toStdString(); }
    // The serial link on line, then the NAND tab entered and polling.
    bool OnNandTab() { return started && Ready() && EnterNandTab(); }

    mtxsim::PtyController nandSide;
    bool started = false;
};

TEST(NandTabWindow, TabTakesThePortAndGivesItBackToTheSerialLink)
{
    NandWindowRig rig;
    ASSERT_TRUE(rig.started);
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(w.PageControl2->isTabVisible(w.PageControl2->indexOf(w.TNand_flash))) << "the board has a NAND flash";
    ASSERT_TRUE(w.Core().Transport.PortOpen());

    ASSERT_TRUE(rig.EnterNandTab());
    EXPECT_FALSE(w.TmrComunica->isActive()) << "timer off";
    EXPECT_FALSE(w.Core().Transport.Port()) << "the serial link's port is closed";
    EXPECT_FALSE(w.UploadButton->isVisible());
    EXPECT_TRUE(w.Nand().Link.IsOpen());
    rig.Advance(100);
    EXPECT_EQ(rig.Panel(), "ON LINE");
    ASSERT_TRUE(rig.Pump([&] { return rig.nandSide.Count("RX 00 55 C1 8F") >= 1; }));

    // To the Application tab: 28800 asked for, 200 ms, the serial link back.
    w.PageControl2->setCurrentWidget(w.TabAPPL);
    EXPECT_FALSE(w.TimerPolNand->isActive());
    EXPECT_TRUE(w.UploadButton->isVisible());
    ASSERT_TRUE(rig.Pump([&] { return rig.nandSide.Count("RX 00 70 06 00 02 5F") == 1; })) << rig.nandSide.Transcript();
    rig.Advance(199);
    EXPECT_TRUE(w.Nand().Link.IsOpen());
    rig.Advance(1);
    EXPECT_FALSE(w.Nand().Link.IsOpen());
    EXPECT_TRUE(w.Core().Transport.PortOpen());
    w.TmrComunica->stop();
    ASSERT_TRUE(rig.Ready()) << "the serial link on line again";
    EXPECT_EQ(rig.Panel(), "ON LINE");

    // Leaving the Upload page: no speed request.
    ASSERT_TRUE(rig.EnterNandTab());
    w.PageControl1->setCurrentWidget(w.TabSheetDWL);
    rig.Advance(200);
    EXPECT_FALSE(w.Nand().Link.IsOpen());
    EXPECT_EQ(rig.nandSide.Count("RX 00 70"), 1u);
    w.TmrComunica->stop();
    ASSERT_TRUE(rig.Ready());

    // The NAND tab chosen while the Upload page is not shown takes nothing;
    // back to the Upload page, it takes the port.
    w.PageControl1->setCurrentWidget(w.TabSheetDWL);
    w.PageControl2->setCurrentWidget(w.TNand_flash);
    EXPECT_FALSE(w.Nand().NandTabActive);
    w.PageControl1->setCurrentWidget(w.TabSheetUPL);
    EXPECT_TRUE(w.Nand().NandTabActive);
    EXPECT_TRUE(w.Nand().Link.IsOpen());
}

TEST(NandTabWindow, ControlsAreNamedAndThePcListStandsLeftOfTheNandList)
{
    NandWindowRig rig;
    ASSERT_TRUE(rig.OnNandTab());
    TForm_Principale& w = rig.W();
    EXPECT_EQ(w.FileListPc->accessibleName(), "PC files");
    EXPECT_EQ(w.ListNand->accessibleName(), "NAND flash files");
    EXPECT_EQ(w.BitBtn1->accessibleName(), "Refresh");
    EXPECT_TRUE(w.BitBtn1->text().isEmpty());
    EXPECT_EQ(w.Button_Upload_Nand->text(), "->");
    EXPECT_EQ(w.Button_Download_Nand->text(), "<-");
    EXPECT_EQ(w.Button7->text(), "Delete File");
    EXPECT_EQ(w.BitBtn2->text(), "Erase all Flash");
    EXPECT_EQ(w.OnBoardLabel->text(), "On Board files :");
    const int pcRight = w.FileListPc->mapTo(&w, QPoint(w.FileListPc->width(), 0)).x();
    const int nandLeft = w.ListNand->mapTo(&w, QPoint(0, 0)).x();
    EXPECT_LT(pcRight, nandLeft);
    EXPECT_LT(w.QualeDirectory->mapTo(&w, QPoint(0, 0)).x(), w.FileListPc->mapTo(&w, QPoint(0, 0)).x());
    EXPECT_EQ(w.FileListPc->Directory(), QDir::homePath()) << "the tab starts in the home folder";
}

// The progress window disables the main window while it is up; its button
// gives it back.
TEST(NandTabWindow, ProgressWindowHoldsTheMainWindow)
{
    NandWindowRig rig;
    ASSERT_TRUE(rig.OnNandTab());
    TForm_Principale& w = rig.W();
    // No file chosen: the upload is refused, nothing sent.
    w.Nand().Session.NandOnline = true;
    w.Button_Upload_Nand->setEnabled(true);
    w.Button_Upload_Nand->click();
    EXPECT_TRUE(w.Upl_Nand->isVisible());
    EXPECT_EQ(w.Upl_Nand->UplNandLabel->text(), "Error: unable to open file");
    EXPECT_EQ(w.Upl_Nand->NandOkBtn->text(), "Ok");
    EXPECT_FALSE(w.isEnabled());
    EXPECT_FALSE(w.close()) << "held by the progress window";
    w.Upl_Nand->NandOkBtn->click();
    EXPECT_FALSE(w.Upl_Nand->isVisible());
    EXPECT_TRUE(w.isEnabled());
}

// A download shows its file in the PC list at once, keeping the list as the
// tab left it; a download that fails or is cancelled writes nothing and
// leaves the list as it was.
TEST(NandTabWindow, DownloadedFileIsListedAtOnce)
{
    enum class Interrupt { None, FirstBlockError, LaterBlockError, Cancel };
    const struct {
        const char* name;
        uint32_t size;
        Interrupt interrupt;
        bool listed;
        const char* status;  // the progress window's at the end
    } cases[] = {
        {"one block", 300, Interrupt::None, true, "Download Completed"},
        {"several blocks", 2000, Interrupt::None, true, "Download Completed"},
        {"error reply to the first block", 2000, Interrupt::FirstBlockError, false, ""},
        {"bad reply to a later block", 2000, Interrupt::LaterBlockError, false, "Reading Error"},
        {"cancelled", 40000, Interrupt::Cancel, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NandWindowRig rig;
        ASSERT_TRUE(rig.OnNandTab());
        TForm_Principale& w = rig.W();
        ASSERT_EQ(rig.nandSide.Control("nand-file 1 " + std::to_string(c.size) + " flash.bin"), "");
        std::ofstream(rig.files / "earlier.bin") << "kept";
        w.QualeDirectory->SetDirectory(QString::fromStdString(rig.files.Path().string()));
        w.QualeDirectoryChange();
        const QStringList before = w.FileListPc->FileNames();
        ASSERT_EQ(before, QStringList{"earlier.bin"});

        // A poll answered first: the first reply of the run only wakes the
        // session. The poll's reply is taken at the tick after it.
        rig.Advance(100);
        ASSERT_TRUE(rig.Pump([&] { return w.Nand().Link.BytesRead() > 0; }));
        rig.Advance(100);
        ASSERT_TRUE(rig.Pump([&] { return w.Nand().Session.NandSessionState == kNandIdle; }));
        w.BitBtn1->click();
        rig.Advance(200);
        ASSERT_TRUE(rig.Pump([&] { return w.BitBtn1->isEnabled() && w.ListNand->count() == 1; }))
            << rig.nandSide.Transcript();
        w.ListNand->setCurrentRow(0);
        w.ListNandClick();
        const bool pcListEnabled = w.FileListPc->isEnabledTo(&w);
        if (c.interrupt == Interrupt::FirstBlockError) {
            ASSERT_EQ(rig.nandSide.Control("nand-error 5"), "");
        } else if (c.interrupt == Interrupt::LaterBlockError) {
            ASSERT_EQ(rig.nandSide.Control("nand-read-fault past-end 2"), "");
        }
        const fs::path target = rig.files / "back.bin";
        rig.messages.files = {target.string()};
        w.Button_Download_Nand->click();
        rig.Advance(100);

        switch (c.interrupt) {
        case Interrupt::None:
        case Interrupt::LaterBlockError:
            ASSERT_TRUE(rig.Pump([&] { return w.Upl_Nand->UplNandLabel->text() == c.status; }))
                << w.Upl_Nand->UplNandLabel->text().toStdString() << rig.nandSide.Transcript();
            break;
        case Interrupt::FirstBlockError:
            ASSERT_TRUE(rig.Pump([&] { return rig.messages.Count("box") == 1; })) << rig.nandSide.Transcript();
            break;
        case Interrupt::Cancel:
            // A few blocks in, then the button.
            ASSERT_TRUE(rig.Pump([&] { return rig.nandSide.Count("RX 00 35") >= 3; })) << rig.nandSide.Transcript();
            ASSERT_EQ(w.Upl_Nand->NandOkBtn->text(), "Cancel");
            w.Upl_Nand->NandOkBtn->click();
            ASSERT_EQ(w.Upl_Nand->UplNandLabel->text(), " Download Aborted  ");
            // The transfer stops at its next reply, which refreshes the list.
            rig.Advance(200);
            ASSERT_TRUE(rig.Pump([&] { return w.BitBtn1->isEnabled() && w.ListNand->count() == 1; }))
                << rig.nandSide.Transcript();
            break;
        }

        EXPECT_EQ(fs::exists(target), c.listed);
        const QStringList after = c.listed ? QStringList{"back.bin", "earlier.bin"} : before;
        EXPECT_EQ(w.FileListPc->FileNames(), after) << w.FileListPc->FileNames().join(' ').toStdString();
        EXPECT_EQ(w.FileListPc->Directory().toStdString(), rig.files.Path().string());
        EXPECT_EQ(w.FileListPc->isEnabledTo(&w), pcListEnabled);
        EXPECT_TRUE(w.FileListPc->selectedItems().isEmpty()) << "the NAND list's row stays the choice";
        EXPECT_FALSE(w.Button_Upload_Nand->isEnabledTo(&w));
    }
}

// Closing the main window with the tab open closes the NAND link first.
// A poll's reply waits in the link for the poll's next tick (the window's
// thread wakes once a poll). An upload pressed meanwhile does not wait the
// second it gives the controller to answer: the reply that came is taken as
// the poll stops, and the upload starts with it.
TEST(NandTabWindow, UploadPressedBetweenPollsStartsWithTheReplyThatCame)
{
    NandWindowRig rig;
    ASSERT_TRUE(rig.OnNandTab());
    TForm_Principale& w = rig.W();
    std::ofstream(rig.files / "up.bin") << "to the flash";
    w.QualeDirectory->SetDirectory(QString::fromStdString(rig.files.Path().string()));
    w.QualeDirectoryChange();
    // The first reply wakes the session; the tick after it polls again.
    rig.Advance(100);
    ASSERT_TRUE(rig.Pump([&] { return w.Nand().Link.BytesRead() > 0; }));
    const uint64_t read = w.Nand().Link.BytesRead();
    rig.Advance(100);
    ASSERT_TRUE(rig.Pump([&] { return w.Nand().Link.BytesRead() > read; }));
    ASSERT_TRUE(rig.Pump([&] { return w.Nand().Session.NandSessionState == kNandIdle; }));
    EXPECT_FALSE(w.Nand().Session.NandOnline) << "the poll's reply was handed to the window before the tick";

    ASSERT_TRUE(w.FileListPc->SelectName("up.bin"));
    w.FileListPcClick();
    w.Button_Upload_Nand->click();
    // The clock stands still: only the reply can start the upload, however
    // long a loaded machine takes to hand it over. The upload's first request
    // (create the file) reaching the controller says it started; the
    // session's state would not, as a short upload may run from start to end
    // between two looks.
    EXPECT_TRUE(rig.Pump([&] { return rig.nandSide.Count("RX 00 32 ") >= 1; }))
        << "the upload waited for the second it gives the controller\n"
        << rig.nandSide.Transcript();
    EXPECT_TRUE(rig.Pump([&] { return w.Upl_Nand->UplNandLabel->text() == "Upload Completed"; }))
        << w.Upl_Nand->UplNandLabel->text().toStdString();
}

// The progress window says only what happened: a Cancel while the last
// block's acknowledgement is awaited leaves the aborted text when the
// acknowledgement comes; a download whose file cannot be written leaves
// neither "Downloading.." nor a percentage completed.
TEST(NandTabWindow, ProgressWindowSaysOnlyWhatHappened)
{
    enum class Transfer { UploadCancelledAtItsLastBlock, DownloadNotWritable };
    const struct {
        const char* name;
        Transfer transfer;
        const char* caption;
        const char* status;
        const char* percent;
        const char* speed;
        const char* button;
    } cases[] = {
        {"upload cancelled while its last block is acknowledged", Transfer::UploadCancelledAtItsLastBlock,
         "Uploading..", " Upload Aborted : ", " Please Delete this File from Nand Flash", "", "Close this window"},
        {"download that cannot be written", Transfer::DownloadNotWritable, "Error: unable to write file",
         "Error: unable to write file", " ", " ", "Ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NandWindowRig rig;
        ASSERT_TRUE(rig.OnNandTab());
        TForm_Principale& w = rig.W();
        ASSERT_EQ(rig.nandSide.Control("nand-file 1 600 flash.bin"), "");
        std::ofstream(rig.files / "up.bin") << "one block";
        w.QualeDirectory->SetDirectory(QString::fromStdString(rig.files.Path().string()));
        w.QualeDirectoryChange();
        // A poll answered first: the first reply of the run only wakes the
        // session. Then the list.
        rig.Advance(100);
        ASSERT_TRUE(rig.Pump([&] { return w.Nand().Link.BytesRead() > 0; }));
        rig.Advance(100);
        ASSERT_TRUE(rig.Pump([&] { return w.Nand().Session.NandSessionState == kNandIdle; }));
        w.BitBtn1->click();
        rig.Advance(200);
        ASSERT_TRUE(rig.Pump([&] { return w.BitBtn1->isEnabled() && w.ListNand->count() == 1; }))
            << rig.nandSide.Transcript();

        if (c.transfer == Transfer::UploadCancelledAtItsLastBlock) {
            ASSERT_EQ(rig.nandSide.Control("late-reply 3 1000"), "");
            ASSERT_TRUE(w.FileListPc->SelectName("up.bin"));
            w.FileListPcClick();
            w.Button_Upload_Nand->click();
            rig.Advance(1000);
            ASSERT_TRUE(rig.Pump([&] { return w.Nand().Session.NandSessionState == kNandLastSent; }))
                << rig.nandSide.Transcript();
            ASSERT_EQ(w.Upl_Nand->NandOkBtn->text(), "Cancel");
            w.Upl_Nand->NandOkBtn->click();
            // The acknowledgement comes; the list is read anew.
            ASSERT_TRUE(rig.Pump([&] { return w.Nand().Session.NandSessionState == kNandIdle && w.BitBtn1->isEnabled(); }))
                << rig.nandSide.Transcript();
            ASSERT_EQ(rig.nandSide.Count("file 2 written"), 1u) << rig.nandSide.Transcript();
        } else {
            w.ListNand->setCurrentRow(0);
            w.ListNandClick();
            rig.messages.files = {(rig.files / "no-such-folder" / "back.bin").string()};
            w.Button_Download_Nand->click();
            rig.Advance(100);
            ASSERT_TRUE(rig.Pump([&] { return w.Upl_Nand->NandOkBtn->text() == "Ok"; }))
                << w.Upl_Nand->UplNandLabel->text().toStdString() << rig.nandSide.Transcript();
        }
        EXPECT_EQ(w.Upl_Nand->windowTitle().toStdString(), c.caption);
        EXPECT_EQ(w.Upl_Nand->UplNandLabel->text().toStdString(), c.status);
        EXPECT_EQ(w.Upl_Nand->PercentLabel->text().toStdString(), c.percent);
        EXPECT_EQ(w.Upl_Nand->SpeedLabel->text().toStdString(), c.speed);
        EXPECT_EQ(w.Upl_Nand->NandOkBtn->text().toStdString(), c.button);
    }
}

TEST(NandTabWindow, ClosingTheWindowClosesTheNandLink)
{
    NandWindowRig rig;
    ASSERT_TRUE(rig.OnNandTab());
    TForm_Principale& w = rig.W();
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.Nand().Link.IsOpen());
    EXPECT_FALSE(w.Nand().NandTabActive);
    EXPECT_EQ(rig.endRequests, 1);
}

} // namespace
} // namespace k32::test
