// The main window's NAND Flash tab end to end: the window in the test's
// process on the offscreen platform, mtxsim with a NAND board as a process
// of its own on a pseudo-terminal, every port counting as the known
// converter, real time throughout.
#include "app/Principale.h"
#include "app/Messaggio.h"
#include "app/QtMessageService.h"
#include "common/MainWindowRig.h"
#include "common/Screenshot.h"
#include "common/SimulatorProcess.h"
#include "common/WholeFile.h"
#include "sim/NandStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class NandEndToEnd : public ::testing::Test, protected ProcessWindowRig {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        WriteWholeFile(home / "Kastrel32.cfg", "[COMMUNICATION]\nCONVERTER=*\n");
        ASSERT_TRUE(sim.Start(home.Path(), 2, {"--board", "nand"})) << sim.error;
        services.messages = dialogs;
        services.workFolder = work.Path();
        services.endProgram = [this] { ++endRequests; };
        w = MakeWindow();
        w->show();
    }
    bool OnLine()
    {
        return WaitFor(
            [&] {
                return w->StatusPanels[0]->text() == "ON LINE" && w->Core().Link.LinkState == 4 &&
                       w->PageControl2->isTabVisible(w->PageControl2->indexOf(w->TNand_flash));
            },
            15000);
    }
    // Enters the tab, and shows the files' folder in its PC list.
    bool Enter()
    {
        w->PageControl2->setCurrentWidget(w->TNand_flash);
        if (!WaitFor([&] { return w->TimerPolNand->isActive(); }, 3000))
            return false;
        w->QualeDirectory->SetDirectory(QString::fromStdString(files.Path().string()));
        w->QualeDirectoryChange();
        return true;
    }
    bool Refreshed()
    {
        return WaitFor([&] { return w->BitBtn1->isEnabledTo(w.get()) && w->TimerPolNand->isActive(); }, 10000);
    }
    void ChoosePcFile(const std::string& name)
    {
        ASSERT_TRUE(w->FileListPc->SelectName(QString::fromStdString(name)));
        w->FileListPcClick();
    }
    Bytes Dump(int number)
    {
        const fs::path file = work / ("nand-" + std::to_string(number));
        if (!sim.Control("nand-dump " + std::to_string(number) + " " + file.string()))
            return {};
        k32::test::WaitFor([&] { return fs::exists(file); }, std::chrono::seconds(5));
        return ReadBytes(file);
    }
    std::string Status() const { return w->Upl_Nand->UplNandLabel->text().toStdString(); }

    TempFolder files, work;
    SimulatorProcess sim;
    // The dialogs the window asks through.
    MessageService* dialogs = &messages;
    std::unique_ptr<TForm_Principale> w;
    int endRequests = 0;
};

// Enter, refresh, upload, download, delete, leave.
TEST_F(NandEndToEnd, EnterRefreshUploadDownloadDeleteLeave)
{
    ASSERT_TRUE(OnLine()) << sim.Transcript();
    ASSERT_TRUE(Enter()) << sim.Transcript();
    // The known converter: 'p' 11, and after 500 ms the line at 115200, 8N1.
    EXPECT_EQ(sim.Count("RX 00 70 0B 00 06 CF"), 1u);
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line 115200 baud, 8N1") >= 1; }, 3000)) << sim.Transcript();
    // Polls answered: the session woken by a first reply, and a later tick
    // that took the last poll's reply shows it.
    ASSERT_TRUE(WaitFor([&] {
        const NandTab& tab = w->Nand();
        return w->StatusPanels[0]->text() == "ON LINE" && tab.Session.NandSessionState == kNandIdle &&
               tab.Link.LastSend() >= 3;
    }, 3000));

    w->BitBtn1->click();
    ASSERT_TRUE(Refreshed()) << sim.Transcript();
    EXPECT_EQ(w->ListNand->count(), 0);
    EXPECT_TRUE(w->Labelnandfree->text().endsWith(" Bytes free"));

    const Bytes content = mtxsim::NandPattern(3000, 8);
    WriteBytes(files / "panel.bin", content);
    w->QualeDirectoryChange();
    ChoosePcFile("panel.bin");
    ASSERT_TRUE(w->Button_Upload_Nand->isEnabled());
    w->Button_Upload_Nand->click();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Upload Completed"; }, 15000)) << Status() << sim.Transcript();
    EXPECT_FALSE(w->isEnabled()) << "held by the progress window";
    ASSERT_TRUE(Refreshed());
    // Pictures for a person to look at.
    w->grab().save(ScreenshotPath("nand_tab"));
    w->Upl_Nand->grab().save(ScreenshotPath("nand_progress"));
    w->Upl_Nand->NandOkBtn->click();
    EXPECT_TRUE(w->isEnabled());
    ASSERT_EQ(w->ListNand->count(), 1);
    EXPECT_EQ(w->ListNand->item(0)->text(), "panel.bin");
    EXPECT_EQ(Dump(1), content);

    w->ListNand->setCurrentRow(0);
    w->ListNandClick();
    const fs::path target = files / "back.bin";
    messages.files = {target.string()};
    w->Button_Download_Nand->click();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Download Completed"; }, 15000)) << Status() << sim.Transcript();
    EXPECT_EQ(ReadBytes(target), content);
    w->Upl_Nand->NandOkBtn->click();

    w->ListNand->setCurrentRow(0);
    w->ListNandClick();
    w->Button7->click();
    ASSERT_TRUE(WaitFor([&] { return w->ListNand->count() == 0 && w->BitBtn1->isEnabled(); }, 10000))
        << sim.Transcript();
    EXPECT_EQ(sim.Count("file 1 deleted"), 1u);

    // Back to the Application tab: 28800 asked for, and the serial link on
    // line again at its own settings.
    w->PageControl2->setCurrentWidget(w->TabAPPL);
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line 28800 baud, 8N2") >= 2 && w->StatusPanels[0]->text() == "ON LINE" &&
                                     w->Core().Link.LinkState == 4; },
                        15000))
        << sim.Transcript();
    EXPECT_EQ(sim.Count("RX 00 70 06 00 02 5F"), 1u);
    EXPECT_FALSE(w->Nand().Link.IsOpen());
}

TEST_F(NandEndToEnd, ClosingTheWindowWithTheTabOpen)
{
    ASSERT_TRUE(OnLine()) << sim.Transcript();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(WaitFor([&] { return sim.Count("RX 00 55") >= 3; }, 3000));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->Nand().Link.IsOpen());
    EXPECT_EQ(endRequests, 1);
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line closed") >= 2; }, 3000)) << sim.Transcript();
    const size_t requests = sim.Count("RX ");
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(sim.Count("RX "), requests) << "nothing is sent after the close";
}

// Cancel on an upload whose data block was lost, then another tab before
// the link would give the block up: the upload ends with the leaving and
// nothing more is sent for it; back on the tab the polls are answered (no
// OFF LINE, no leaving by itself) and a refresh reads the list to its end.
TEST_F(NandEndToEnd, LeavingDuringAStalledUploadEndsIt)
{
    ASSERT_TRUE(OnLine()) << sim.Transcript();
    ASSERT_TRUE(Enter());
    w->BitBtn1->click();
    ASSERT_TRUE(Refreshed()) << sim.Transcript();
    WriteBytes(files / "stall.bin", mtxsim::NandPattern(5000, 2));
    w->QualeDirectoryChange();
    ChoosePcFile("stall.bin");
    ASSERT_TRUE(sim.Control("nand-lose 3"));
    w->Button_Upload_Nand->click();
    ASSERT_TRUE(WaitFor([&] { return sim.Count("fault: request lost") == 1; }, 10000)) << sim.Transcript();
    ASSERT_EQ(w->Upl_Nand->NandOkBtn->text(), "Cancel");
    w->Upl_Nand->NandOkBtn->click();
    ASSERT_EQ(Status(), " Upload Aborted : ");
    const size_t lists = sim.Count("RX 00 31");
    const size_t blocks = sim.Count("RX 00 33");

    w->PageControl2->setCurrentWidget(w->TabAPPL);
    ASSERT_TRUE(WaitFor([&] { return !w->Nand().Link.IsOpen() && w->Core().Link.LinkState == 4; }, 15000))
        << sim.Transcript();
    EXPECT_EQ(w->Nand().Session.NandSessionState, kNandIdle);
    EXPECT_EQ(Status(), " Upload Aborted : ");
    EXPECT_EQ(w->Upl_Nand->PercentLabel->text(), " Please Delete this File from Nand Flash");
    EXPECT_EQ(w->Upl_Nand->NandOkBtn->text(), "Close this window");
    w->Upl_Nand->NandOkBtn->click();

    w->PageControl2->setCurrentWidget(w->TNand_flash);
    ASSERT_TRUE(WaitFor([&] { return w->TimerPolNand->isActive(); }, 3000));
    const uint32_t sent = w->Nand().Link.LastSend();
    const uint16_t misses = w->Nand().NandPollMisses;
    ASSERT_TRUE(WaitFor([&] { return w->Nand().Link.LastSend() >= sent + 10; }, 5000)) << sim.Transcript();
    EXPECT_EQ(w->StatusPanels[0]->text(), "ON LINE");
    EXPECT_LE(w->Nand().NandPollMisses, misses + 1) << "the polls go unanswered";
    w->BitBtn1->click();
    ASSERT_TRUE(Refreshed()) << sim.Transcript();
    EXPECT_EQ(sim.Count("RX 00 33"), blocks) << "no data block after the leaving";
    EXPECT_EQ(sim.Count("RX 00 31"), lists + 1) << "only the refresh's list";
    EXPECT_EQ(w->ListNand->count(), 1) << "the partly written file";
}

// A signal during an upload: the window cannot be closed while the progress
// window holds it, but the program ends all the same, the NAND link first.
TEST_F(NandEndToEnd, ProgramEndsDuringATransfer)
{
    ASSERT_TRUE(OnLine()) << sim.Transcript();
    ASSERT_TRUE(Enter());
    w->BitBtn1->click();
    ASSERT_TRUE(Refreshed());
    WriteBytes(files / "big.bin", mtxsim::NandPattern(400000, 1));
    w->QualeDirectoryChange();
    ChoosePcFile("big.bin");
    w->Button_Upload_Nand->click();
    ASSERT_TRUE(WaitFor([&] { return sim.Count("RX 00 33") >= 20; }, 10000)) << sim.Transcript();
    EXPECT_FALSE(w->close()) << "held by the progress window";
    w->EndProgram();
    EXPECT_EQ(endRequests, 1);
    EXPECT_FALSE(w->Nand().Link.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line closed") >= 2; }, 3000)) << sim.Transcript();
    const size_t blocks = sim.Count("RX 00 33");
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(sim.Count("RX 00 33"), blocks);
}

// The real file dialogs and message boxes, answered as an operator who
// takes what they propose.
class NandEndToEndRealDialogs : public NandEndToEnd {
protected:
    NandEndToEndRealDialogs()
    {
        dialogs = &qtDialogs;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* d = qobject_cast<QFileDialog*>(modal)) {
                saveDialogFolders.push_back(d->directory().absolutePath().toStdString());
                static_cast<QDialog*>(d)->accept();
            } else if (auto* b = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back(b->text().toStdString());
                b->accept();
            }
        });
        answer.start();
    }
    QtMessageService qtDialogs{false, false};
    QTimer answer;
    std::vector<std::string> saveDialogFolders;
    std::vector<std::string> boxes;
};

// The save dialog opens in the folder the tab shows and proposes only the
// last part of the name the controller lists: the file lands there, never
// above it nor in a folder the name spells; a name with no file name in it
// is refused with the read failure's message, before anything is asked.
TEST_F(NandEndToEndRealDialogs, ListedNamesLandInTheFolderShown)
{
    const fs::path shown = files / "shown";
    const fs::path elsewhere = files / "elsewhere";
    fs::create_directories(shown);
    fs::create_directories(elsewhere);
    ASSERT_TRUE(sim.Control("nand-file 1 700 ../evil.bin"));
    ASSERT_TRUE(sim.Control("nand-file 2 900 " + (elsewhere / "spelled.bin").string()));
    ASSERT_TRUE(sim.Control("nand-file 3 300 .."));
    ASSERT_TRUE(OnLine()) << sim.Transcript();
    ASSERT_TRUE(Enter());
    w->QualeDirectory->SetDirectory(QString::fromStdString(shown.string()));
    w->QualeDirectoryChange();
    w->BitBtn1->click();
    ASSERT_TRUE(Refreshed()) << sim.Transcript();
    ASSERT_EQ(w->ListNand->count(), 3);

    const struct {
        int row;
        const char* lands;  // the file in the folder shown; nothing when refused
        uint32_t size;
    } cases[] = {{0, "evil.bin", 700}, {1, "spelled.bin", 900}, {2, nullptr, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(w->ListNand->item(c.row)->text().toStdString());
        const size_t folders = saveDialogFolders.size();
        const size_t reads = sim.Count("RX 00 35");
        w->ListNand->setCurrentRow(c.row);
        w->ListNandClick();
        w->Button_Download_Nand->click();
        if (!c.lands) {
            ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }, 5000));
            EXPECT_EQ(boxes.back(), "Reading Error");
            EXPECT_EQ(saveDialogFolders.size(), folders) << "no save dialog";
            EXPECT_EQ(sim.Count("RX 00 35"), reads) << "nothing asked for";
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return saveDialogFolders.size() == folders + 1 && Status() == "Download Completed"; },
                            15000))
            << Status() << sim.Transcript();
        EXPECT_EQ(saveDialogFolders.back(), shown.string());
        EXPECT_EQ(ReadBytes(shown / c.lands), mtxsim::NandPattern(c.size, static_cast<uint32_t>(c.row + 1)));
        w->Upl_Nand->NandOkBtn->click();
        ASSERT_TRUE(WaitFor([&] { return w->BitBtn1->isEnabledTo(w.get()); }, 5000));
    }
    EXPECT_FALSE(fs::exists(files / "evil.bin"));
    EXPECT_FALSE(fs::exists(elsewhere / "spelled.bin"));
    EXPECT_EQ(w->FileListPc->Directory().toStdString(), shown.string());
}

} // namespace
} // namespace k32::test
