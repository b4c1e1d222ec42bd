// A call end to end: the main window, created in the test process on the
// offscreen platform with its connect dialog and remote link window, binds
// the telephony library it finds beside the programs, dials mtxsim's
// simulated modem on one pseudo-terminal and talks to its controller behind
// it, while a second mtxsim is the controller on the serial link (COM2).
#include "app/LogDownloadWiring.h"
#include "app/Macchina_Dwl_Storici.h"
#include "common/CallWindowRig.h"
#include "common/Screenshot.h"
#include "common/SimulatorProcess.h"
#include "platform/ProtectedPassword.h"
#include "platform/TickClock.h"
#include "common/MemoLines.h"
#include "transfer/FileTableFixtures.h"
#include "transfer/SchedulerRig.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// A 5 ms timer on the window's thread that notes how late it fires: how long
// the window's events were held up.
class LatenessProbe {
public:
    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, (now - last_) / 1e6 - 5.0);
            last_ = now;
            ++firings_;
        });
        clock_.start();
        timer_.start();
    }
    // The worst lateness so far, in ms.
    double Worst() const { return worst_; }
    int Firings() const { return firings_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0;
    int firings_ = 0;
};

// How late the probe may fire here. The window's own work during a call
// takes well under a millisecond a tick; what a loaded machine adds (the
// suite runs many tests at once, under the sanitizers too) has been seen near
// 200 ms, while a wait on the line costs seconds. The figures of the window's
// timeliness come from remote_bench on a quiet machine, not from here.
constexpr double kProbeBoundMs = 400;

class RemoteEndToEnd : public ::testing::Test, protected CallWindowRig {
protected:
    void SetUp() override
    {
        // The serial controller is a NAND board: its tab is offered on the
        // serial link only.
        ASSERT_TRUE(serial.Start(home.Path(), 2, {"--board", "nand"})) << serial.error;
        ASSERT_TRUE(modem.Start(home / "modem", 1,
                                {"--modem", "--board", "ft-gen2", "--address", "1", "--remote-password", "4321",
                                 "--log-demo", "2"}))
            << modem.error;
        WriteWholeFile(home / "Kastrel32.cfg", "[COMMUNICATION]\nCOMM=2\nADDR=0\n\n[MODEM LINES]\nSimulated modem=" +
                                                   modem.Link().string() +
                                                   "\n\n[MODEM]\nAnswerTimeout=20\n\n[REMOTE]\nnumber=0471 99\n"
                                                   "psw=4321\nident=1\n\n[DIRECTORY]\nAPPL=" +
                                                   (home / "files").string() + "\n");
        std::filesystem::create_directories(home / "files");
        services.workFolder = home / "work";
        std::filesystem::create_directories(home / "work");
        MakeCallWindows();
        // The log download window as the program joins it.
        logPorts = std::make_unique<LogDownloadPorts>(*window, *remote, *dialog);
        logWindow = std::make_unique<TMacchina_Dwl_Storici_Form>(logPorts->Port(), messages, clock, localClock,
                                                                 window->Lock());
        ConnectLogDownloadWindow(*window, *logWindow, batch, false);
        logPorts->Connect(*logWindow);
        window->show();
        ASSERT_TRUE(window->TelephonyLoaded()) << "libVeskoTapi.so is built beside the programs";
        ASSERT_TRUE(WaitFor([&] { return Panel0() == "ON LINE" && NandTabShown(); }, 10000)) << serial.Transcript();
    }
    void TearDown() override
    {
        window->EndProgram();
        logWindow.reset();
        logPorts.reset();
        window.reset();
        remote.reset();
        dialog.reset();
    }

    RemoteLink& Link() { return remote->Link(); }

    // The menu, the dialog, Connect: until the call is on line and the
    // controller's system information shown.
    void CallOnLine()
    {
        ASSERT_TRUE(window->Mnu_Remoto->menuAction()->isVisible());
        window->Mnu_Connect->trigger();
        ASSERT_TRUE(dialog->isVisible());
        ASSERT_EQ(dialog->Combo_Modem->count(), 1);
        EXPECT_EQ(dialog->Combo_Modem->currentText(), "Simulated modem");
        EXPECT_EQ(dialog->Edit_Num->text(), "0471 99");
        ASSERT_TRUE(WaitFor([&] { return serial.Count("line closed") == 1; }, 5000)) << "the serial link stopped";
        // Leaving the NAND tab would start the serial link during the call.
        EXPECT_FALSE(NandTabShown());
        QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
        // The dialog with the modem's progress, for a person to look at.
        WaitFor([&] { return dialog->Memo_Connect->toPlainText().contains("Dialing"); }, 5000);
        dialog->grab().save(ScreenshotPath("remote-connect-dialog"));
        ASSERT_TRUE(WaitFor([&] { return window->Core().Link.RemoteSession == 1; }, 20000))
            << dialog->Memo_Connect->toPlainText().toStdString() << "\n" << modem.Transcript();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(window->Mnu_Connect->text(), "Hang up");
        ASSERT_TRUE(WaitFor([&] { return Link().Fields().RemoteLinkState == kRemoteOnLine && !window->BootDate->text().isEmpty(); },
                            20000))
            << modem.Transcript();
        EXPECT_EQ(Panel0(), "ON LINE");
        EXPECT_FALSE(NandTabShown());
    }

    SimulatorProcess serial;
    SimulatorProcess modem;
    SystemLocalClock localClock;
    std::unique_ptr<LogDownloadPorts> logPorts;
    std::unique_ptr<TMacchina_Dwl_Storici_Form> logWindow;
};

TEST_F(RemoteEndToEnd, DialLogInSystemInformationThenHangUpFromTheMenu)
{
    CallOnLine();
    // The controller's system information, over the modem.
    EXPECT_EQ(window->BootVers_HI->text(), "03");
    EXPECT_EQ(window->BootVers_LOW->text(), "10");
    EXPECT_EQ(window->BiosVers_LOW->text(), "62");
    EXPECT_EQ(window->mtx_model_Edit->text(), "Large");
    EXPECT_TRUE(window->UploadButton->isEnabled()) << "BIOS 3.62 takes uploads over the modem";
    window->PageControl1->setCurrentWidget(window->TabSheetInfo);
    window->grab().save(ScreenshotPath("remote-call-information"));
    EXPECT_GE(modem.Count("password frame #1: right, logged in"), 1u);
    EXPECT_GE(modem.Count("RX 01 61 C1 C8"), 1u);
    // The password went into the settings protected.
    const std::string stored = IniFile(home / "Kastrel32.cfg").ReadString("REMOTE", "psw", "");
    EXPECT_FALSE(ProtectedPassword::IsClearPassword(stored));
    EXPECT_EQ(stored.find("4321"), std::string::npos);

    // Hang up from the menu: it returns at once, the window shows the call
    // ending while the library drops DTR on the call's thread, then the
    // call's end, and the serial link comes back.
    LatenessProbe probe;
    window->Mnu_Connect->trigger();
    EXPECT_EQ(window->Core().Link.RemoteSession, 1) << "the menu did not wait for the hang-up";
    EXPECT_FALSE(window->Mnu_Connect->isEnabled()) << "the call is ending";
    EXPECT_TRUE(WaitFor([&] { return window->StatusPanels[1]->text() == "    Please wait ..."; }, 5000))
        << window->StatusPanels[1]->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return modem.Count("on hook (DTR dropped: speed 0)") == 1; }, 5000)) << modem.Transcript();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Link.RemoteSession == 0; }, 5000));
    EXPECT_EQ(window->StatusPanels[1]->text().toStdString(), "   Disconnected: the call was hung up");
    EXPECT_LT(probe.Worst(), kProbeBoundMs * TimeScale()) << "the window's events waited during the hang-up";
    std::printf("hang-up: worst lateness of the 5 ms probe %.1f ms over %d firings\n", probe.Worst(),
                probe.Firings());
    EXPECT_TRUE(window->Mnu_Connect->isEnabled());
    EXPECT_EQ(window->Mnu_Connect->text(), "Connect");
    EXPECT_FALSE(remote->Tmr_Remoto->isActive());
    ASSERT_TRUE(WaitFor([&] { return serial.Count("line opened") == 2 && Panel0() == "ON LINE"; }, 15000))
        << serial.Transcript();
    EXPECT_TRUE(WaitFor([&] { return NandTabShown(); }, 10000)) << "the serial controller's NAND tab is back";
}

// The modem holds CTS low while the call is on line: the polls cannot leave
// the computer's port. The window goes on as before (its 5 ms probe keeps
// time), the polls count as unanswered, and Hang up ends the call.
TEST_F(RemoteEndToEnd, ALineTheModemHoldsNeitherFreezesTheWindowNorStopsTheHangUp)
{
    CallOnLine();
    ASSERT_TRUE(modem.Control("hold-cts"));
    ASSERT_TRUE(WaitFor([&] { return modem.Count("modem: CTS held low") == 1; }, 5000)) << modem.Transcript();
    LatenessProbe probe;
    ASSERT_TRUE(WaitFor([&] { return Link().Fields().RemoteRetryCount >= 1; }, 20000))
        << "a poll that cannot go out is not answered\n" << modem.Transcript();
    EXPECT_GT(Link().OutputWaiting(), 0u) << "the poll waits in the link, not in a write";
    EXPECT_EQ(Link().Fields().RemoteLinkState, kRemoteOnLine);
    EXPECT_EQ(window->StatusPanels[3]->text(), QString::number(Link().Fields().RemoteRetryCount));
    const double held = probe.Worst();
    std::printf("line held: worst lateness of the 5 ms probe %.1f ms over %d firings\n", held, probe.Firings());
    EXPECT_LT(held, kProbeBoundMs * TimeScale()) << "the window's events waited for the line";

    window->Mnu_Connect->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Link.RemoteSession == 0; }, 10000)) << modem.Transcript();
    EXPECT_LT(probe.Worst(), kProbeBoundMs * TimeScale());
    EXPECT_EQ(window->Mnu_Connect->text(), "Connect");
    EXPECT_FALSE(Link().HasLine());
    EXPECT_TRUE(WaitFor([&] { return modem.Count("modem: on hook") == 1; }, 5000)) << modem.Transcript();
    ASSERT_TRUE(WaitFor([&] { return serial.Count("line opened") == 2 && Panel0() == "ON LINE"; }, 15000))
        << serial.Transcript();
}

TEST_F(RemoteEndToEnd, AFarEndHangUpEndsTheCall)
{
    CallOnLine();
    ASSERT_TRUE(modem.Control("hangup"));
    ASSERT_TRUE(WaitFor([&] { return window->Core().Link.RemoteSession == 0; }, 10000)) << modem.Transcript();
    EXPECT_EQ(Panel0(), "OFF LINE");
    EXPECT_EQ(window->Mnu_Connect->text(), "Connect");
    EXPECT_FALSE(Link().HasLine());
    EXPECT_FALSE(remote->Tmr_Remoto->isActive());
    EXPECT_FALSE(window->UploadButton->isEnabled());
    // The menu opens the dialog again; its Close gives the serial link back.
    window->Mnu_Connect->trigger();
    ASSERT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->Btn_Close, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return serial.Count("line opened") == 2 && Panel0() == "ON LINE"; }, 15000))
        << serial.Transcript();
}

TEST_F(RemoteEndToEnd, ClosingTheMainWindowDuringACallHangsUp)
{
    CallOnLine();
    window->close();
    EXPECT_TRUE(window->Closed());
    EXPECT_TRUE(WaitFor([&] { return modem.Count("on hook (DTR dropped: speed 0)") == 1; }, 5000))
        << modem.Transcript();
}

// A log pass over the call: the controller's public variables, log project
// and logs streamed into a new archive, its CSVs written.
TEST_F(RemoteEndToEnd, ALogPassIntoANewArchive)
{
    CallOnLine();
    LogDownloadMachine& logs = logWindow->Machine();
    logs.LogFlash = kLogFlashExpansion;
    logs.FormShow();
    EXPECT_EQ(logWindow->Num_Tel_Edit->text(), "0471 99");
    EXPECT_EQ(logWindow->ID_mtx_Edit->text(), "1");
    const TempFolder archive;
    messages.files = {(archive / "site.txt").string()};
    logs.Dwl_sto_new_BTNClick();
    ASSERT_TRUE(WaitFor([&] { return !logs.PassRunning(); }, 120000)) << modem.Transcript();
    const QStringList memo = logWindow->Operazioni_Memo->toPlainText().split('\n');
    EXPECT_EQ(memo.back().toStdString(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")
        << logWindow->Operazioni_Memo->toPlainText().toStdString();
    const std::string index = ReadWholeFile(archive / "site_ARCHIVE.txt");
    EXPECT_NE(index.find("[TEMP]\nDownloads Counter=1\nLast=4\n"), std::string::npos) << index;
    EXPECT_NE(index.find("[FREQ LOG]\nDownloads Counter=1\nLast=3\n"), std::string::npos) << index;
    EXPECT_FALSE(ReadWholeFile(archive / (logs.ArchiveNumber() + " TEMP.csv")).empty());
    EXPECT_GE(modem.Count("RX 01 4B 02"), 1u) << "'K' for flash 2";
    EXPECT_GE(modem.Count("RX 01 4D 02"), 1u) << "'M' for flash 2";
    logWindow->grab().save(ScreenshotPath("remote-log-pass"));
    logs.Done_BtnClick();
    EXPECT_TRUE(WaitFor([&] { return Link().CanTakeJob(); }, 10000));
}

// A small application uploaded compressed over the call: the flash holds
// the image the files must become.
TEST_F(RemoteEndToEnd, ACompressedApplicationUploadLandsInTheFlash)
{
    const Bytes iup = FileTableIup(0x3001, 3), blb = FileTableBlb(0x80);
    WriteBytes(home / "files" / "plant.iup", iup);
    WriteBytes(home / "files" / "plant.blb", blb);
    // The lists read the folder again, as when it is chosen.
    for (FileListBox* list : {window->QualeIUP, window->QualeBLB})
        ASSERT_TRUE(list->SetDirectory(QString::fromStdString((home / "files").string())));
    CallOnLine();
    ASSERT_TRUE(window->UploadButton->isEnabled());
    ASSERT_TRUE(window->CheckCompression->isChecked()) << "the controller takes compressed blocks";
    window->CheckDEV->setChecked(false);
    ASSERT_TRUE(window->QualeIUP->SelectName("plant.iup"));
    ASSERT_TRUE(window->QualeBLB->SelectName("plant.blb"));
    window->UploadButton->click();
    ASSERT_TRUE(WaitFor([&] { return upload.Mode() == OperationMode::Ended; }, 240000)) << modem.Transcript();
    EXPECT_TRUE(HasLine(upload.memo, " >>> Application Uploading - DONE <<< ")) << MemoText(upload.memo);
    EXPECT_FALSE(HasLine(upload.memo, " ### OFF LINE : UPLOAD ABORTED ###")) << MemoText(upload.memo);

    uint32_t used = 0;
    const Bytes image = ExpectedFileTableImage(Joined({&iup, &blb}), FileTableOf({0}, 0x3001), 0xB0000, used);
    const std::filesystem::path dump = home / "work" / "application.bin";
    ASSERT_TRUE(modem.Control("dump " + std::to_string(0x50000) + " " + std::to_string(image.size()) + " " +
                              dump.string()));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump) && std::filesystem::file_size(dump) == image.size(); },
                        5000));
    const Bytes flashed = ReadBytes(dump);
    EXPECT_TRUE(flashed == image) << FirstDifference(flashed, image);
    EXPECT_GT(modem.Count("RX 01 37 "), 0u) << "written compressed";
    EXPECT_EQ(modem.Count("RX 01 47 "), 0u) << "no plain block";
}

} // namespace
} // namespace k32::test
