// The main window's NAND Flash tab end to end: the window in the test's
// process on the offscreen platform, mtxsim with a NAND board as a process
// of its own on a pseudo-terminal, every port counting as the known
// converter, real time throughout.
#include "app/Principale.h"
#include "batch/BatchRun.h"
#include "common/BinDir.h"
#include "common/Screenshot.h"
#include "common/SimulatorProcess.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"
#include "sim/NandStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>

namespace k32::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class NandEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        WriteBytes(home / "Kastrel32.cfg", {});
        std::ofstream(home / "Kastrel32.cfg") << "[COMMUNICATION]\nCONVERTER=*\n";
        ASSERT_TRUE(sim.Start(home.Path(), 2, {"--board", "nand"})) << sim.error;
        services.clock = &clock;
        services.ports = &ports;
        services.messages = &messages;
        services.batch = &batch;
        services.programFolder = home.Path();
        services.executableFolder = BinDir();
        services.workFolder = work.Path();
        services.endProgram = [this] { ++endRequests; };
        w = std::make_unique<TForm_Principale>(services);
        w->ApplyCommandLine({});
        w->show();
    }
    bool WaitFor(const std::function<bool()>& pred, int ms)
    {
        return SimulatorProcess::WaitFor(pred, std::chrono::milliseconds(ms),
                                         [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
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
        SimulatorProcess::WaitFor([&] { return fs::exists(file); }, std::chrono::seconds(5));
        return ReadBytes(file);
    }
    std::string Status() const { return w->Upl_Nand->UplNandLabel->text().toStdString(); }

    TempFolder home, files, work;
    SimulatorProcess sim;
    SystemTickClock clock;
    PosixPortProvider ports{home.Path()};
    RecordingMessageService messages;
    BatchRun batch;
    AppServices services;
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

} // namespace
} // namespace k32::test
