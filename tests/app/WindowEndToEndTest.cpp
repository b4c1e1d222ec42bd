// The main window, created in the test process on the offscreen platform,
// talks over a real pseudo-terminal to mtxsim running as a separate process.
#include "app/ConfSto.h"
#include "app/Mask_upload.h"
#include "app/Principale.h"
#include "app/Quale_Flash.h"
#include "app/Richiesta_Psw.h"
#include "common/MainWindowRig.h"
#include "common/SimulatorProcess.h"
#include "logs/LogTestData.h"
#include "transfer/FileTableFixtures.h"
#include "transfer/SchedulerRig.h"

#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

// Each test starts its own simulator in SetUp. Subclasses change only the simulator's arguments,
// by overriding SimulatorArguments.
class WindowEndToEnd : public ::testing::Test, protected ProcessWindowRig {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        // An ASSERT failing in SetUp skips the test body, and sim.error says why the simulator did
        // not start.
        ASSERT_TRUE(sim.Start(home.Path(), 2, SimulatorArguments())) << sim.error;
    }
    // This is called from SetUp, not from a constructor, so a subclass override is the one that
    // runs.
    virtual std::vector<std::string> SimulatorArguments() const { return {}; }

    SimulatorProcess sim;
};

TEST_F(WindowEndToEnd, GoesOnLineFallsOffLineWhenTheControllerIsSilentAndComesBack)
{
    auto w = MakeWindow();
    // On line, the controller identified, idle polling.
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE" && w->Core().Link.LinkState == 4; }, 8000))
        << "status: " << w->StatusPanels[0]->text().toStdString() << "\n" << sim.Transcript();
    // The transcript shows the poll request reached the simulator. Only its presence is checked,
    // not how many times it came.
    EXPECT_NE(sim.Transcript().find("RX 00 55 C1 8F"), std::string::npos);
    // The port has been opened exactly once so far; the silence below must raise this count.
    EXPECT_EQ(sim.Count("line opened"), 1u);

    // Silence: the link resends, gives up, closes and reopens the port.
    ASSERT_TRUE(sim.Control("silent on"));
    // A second "line opened" is the sign that the link gave up and reopened the port. The status
    // is read only after that.
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line opened") >= 2; }, 5000)) << sim.Transcript();
    EXPECT_EQ(w->StatusPanels[0]->text(), "OFF LINE");

    ASSERT_TRUE(sim.Control("silent off"));
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE"; }, 5000)) << sim.Transcript();

    // No converter is configured: the converter warning came once, at the
    // first opening only.
    EXPECT_EQ(messages.CountNumbered(94), 1);
    // No "COMM port not available" message (number 90, as the missing-port test shows): the port
    // was there each time.
    EXPECT_EQ(messages.CountNumbered(90), 0);
}

TEST_F(WindowEndToEnd, TheLogsEditorClosesTheLineUntilItClosesItself)
{
    // These folders are local to the test. services.workFolder is set before MakeWindow, so the
    // window is created with it.
    TempFolder work, dir;
    logtest::WriteLogFixtureFiles(dir.Path());
    services.workFolder = work.Path();
    auto w = MakeWindow();
    PublicVariables varp(messages);
    TForm_Conf_Sto editor(varp, messages, work.Path(), w.get());
    // This callback is how the window learns the editor has closed, and the reopening checked
    // below depends on it.
    editor.OnClosed = [&] { w->LogsEditorClosed(); };
    w->SetLogsEditor(&editor);
    w->show();
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE"; }, 8000)) << sim.Transcript();
    ASSERT_EQ(sim.Count("line opened"), 1u);

    // Opening the logs editor makes the window close the line; the wait confirms the close reached
    // the simulator.
    w->Storici1->trigger();
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line closed") == 1; }, 3000)) << sim.Transcript();
    // While the editor is up nothing is sent.
    const size_t requests = sim.Count("RX ");
    // A predicate that is never true makes WaitFor simply wait the whole 500 ms. That gives the
    // window time in which a request could be sent.
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(sim.Count("RX "), requests);
    EXPECT_EQ(sim.Count("line opened"), 1u);

    // A project opened and the editor closed with its close box.
    messages.files = {(dir / "six.pvt").string(), (dir / "DEMO_1MB.LCT").string()};
    // The two paths answer the editor's file requests for the project; two rows show both logs
    // were loaded.
    editor.Mnu_Conf_Sto_APRI_STPJ->trigger();
    ASSERT_EQ(editor.List_storici_STPJ->rowCount(), 2);
    // Closing the editor fires OnClosed. The main window must stay visible and go back on line.
    editor.close();
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line opened") == 2 && w->StatusPanels[0]->text() == "ON LINE"; },
                        8000))
        << sim.Transcript();
    // More requests after the reopening show that polling resumed, not just that the port opened.
    EXPECT_GT(sim.Count("RX "), requests);
}

TEST_F(WindowEndToEnd, MissingPortEntryTargetIsNotAvailable)
{
    // The simulator is stopped so its port entry can be replaced by a link to a path that does not
    // exist.
    sim.Stop();
    std::filesystem::remove(home / "ports/COM2");
    std::filesystem::create_symlink(home / "no-such-device", home / "ports/COM2");
    auto w = MakeWindow();
    ASSERT_TRUE(WaitFor([&] { return messages.CountNumbered(90) == 1; }, 3000));
    // The wait above guaranteed one entry numbered 90, so it is not end() here.
    const auto it = std::find_if(messages.entries.begin(), messages.entries.end(),
                                 [](const auto& e) { return e.number == 90; });
    EXPECT_EQ(it->text, "COMM port not available");
    // The detail must name the missing link target, so a user can tell which device is absent.
    EXPECT_NE(it->detail.find("no-such-device"), std::string::npos) << it->detail;
    EXPECT_EQ(w->StatusPanels[0]->text(), "OFF LINE");
}

// Three IUP files joined, a BLB and a DEV file, chosen and uploaded from the
// window; the controller's flash is then read out through mtxsim's control
// channel ("dump") and compared with the images the files must become.
TEST_F(WindowEndToEnd, ClassicApplicationUploadedFromTheWindow_IsInTheControllersFlash)
{
    TempFolder files, work;
    // Each IUP file gets its own size and seed, so the contents differ and a join in the wrong
    // order shows in the flash.
    auto iup = [](size_t size, uint8_t seed) {
        Bytes b = Data(size, seed);
        Put(b, 7, "Iup");
        return b;
    };
    const Bytes a = iup(2500, 1), b = iup(6000, 2), c = iup(777, 3);
    const Bytes blb = BlbFile(3000);
    const Bytes dev = ParamFile("DEV", Data(1000, 4));
    WriteBytes(files / "c.iup", c);
    WriteBytes(files / "B_IUP.DWL", b);
    WriteBytes(files / "a.IUP", a);
    // This file is in the folder but never selected; it must not reach the application image.
    WriteBytes(files / "unused.iup", iup(100, 5));
    WriteBytes(files / "plant.blb", blb);
    WriteBytes(files / "plant.dev", dev);
    // The settings point the application folder at files, which is where the upload lists take
    // their names from.
    WriteWholeFile(home / "Kastrel32.cfg", "[DIRECTORY]\nAPPL=" + files.Path().string() + "\n");
    services.workFolder = work.Path();
    auto w = MakeWindow();
    TForm_Quale_Flash flash;
    TMask_Upload_Form upload(w->Lock(), w.get());
    w->SetSharedWindows(&flash, &upload, nullptr);
    w->show();
    // Uploading is attempted only once the button is enabled and the transfer engine is back to
    // idle polling.
    ASSERT_TRUE(WaitFor([&] { return w->UploadButton->isEnabled() && w->Core().Engine.TransferState == kIdlePoll; },
                        10000))
        << sim.Transcript();

    w->CheckDEV->setChecked(true);
    // The names are selected in the order c, a, B, yet the join below is a, B, c. Selection order
    // therefore does not decide the join.
    for (const char* name : {"c.iup", "a.IUP", "B_IUP.DWL"})
        ASSERT_TRUE(w->QualeIUP->SelectName(name)) << name;
    ASSERT_TRUE(w->QualeBLB->SelectName("plant.blb"));
    ASSERT_TRUE(w->QualeDEV->SelectName("plant.dev"));
    w->UploadButton->click();
    ASSERT_TRUE(WaitFor([&] { return upload.Mode() == OperationMode::Ended; }, 60000)) << sim.Transcript();
    const QStringList memo = upload.Operazioni_Memo->toPlainText().split('\n');
    EXPECT_EQ(memo.back().toStdString(), " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ")
        << upload.Operazioni_Memo->toPlainText().toStdString();

    // Joined in list order: a, B, c.
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    // The main and backup parameter areas both get this one image.
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    const struct {
        const char* name;
        uint32_t address;
        Bytes image;
    } areas[] = {
        {"application", 0x90000, ExpectedImage(joined, 0x70000, 0xFF, 0, 0, false)},
        {"BLB", 0x50000, ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false)},
        {"parameters", 0x4000, parameters},
        {"parameters-backup", 0x6000, parameters},
    };
    // Each area is dumped by the simulator to a file, and the wait covers the dump being written.
    // The file is then compared byte for byte, with FirstDifference naming where it first departs.
    for (const auto& area : areas) {
        const fs::path dump = work / (std::string(area.name) + ".bin");
        ASSERT_TRUE(sim.Control("dump " + std::to_string(area.address) + " " + std::to_string(area.image.size()) +
                                " " + dump.string()));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dump); }, 5000)) << area.name << "\n" << sim.Transcript();
        EXPECT_TRUE(ReadBytes(dump) == area.image) << area.name << ": " << FirstDifference(ReadBytes(dump), area.image);
    }
    // The upload's temporary file must be gone from the work folder once it ends.
    EXPECT_FALSE(fs::exists(work / "TEMP.iup"));
    upload.Done_Btn->click();
}

class PasswordEndToEnd : public WindowEndToEnd {
protected:
    // The simulated controller asks for the password 1234.
    std::vector<std::string> SimulatorArguments() const override { return {"--password", "1234"}; }
};

TEST_F(PasswordEndToEnd, DialogKeepsWhatIsTypedWhileTheLinkRetriesAndTheRightPasswordConnects)
{
    auto w = MakeWindow();
    TForm_Richiesta_Psw* dialog = w->PasswordDialog();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }, 5000)) << sim.Transcript();
    EXPECT_FALSE(w->isEnabled()) << "the main window is disabled while the dialog is up";
    // A partial password is typed; the test then checks it survives the link's retries.
    dialog->Edit_Psw->setText("12");
    // The controller keeps refusing the old password; the dialog stays.
    const size_t refusals = sim.Count("TX 00 55 02");
    // Three further refusals show the link kept retrying while the dialog stayed up, without
    // clearing what was typed.
    ASSERT_TRUE(WaitFor([&] { return sim.Count("TX 00 55 02") >= refusals + 3; }, 5000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Edit_Psw->text(), "12");
    dialog->Edit_Psw->setText("1234");
    dialog->Btn_Psw_Ok->click();
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE" && w->Core().Link.LinkState == 4; },
                        5000))
        << sim.Transcript();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(w->isEnabled());
    // The accepted password is kept by the link as the number 1234.
    EXPECT_EQ(w->Core().Link.ControllerPassword, 1234);
}

class BoardEndToEnd : public WindowEndToEnd {
protected:
    // The simulator plays the ft-gen3 board.
    std::vector<std::string> SimulatorArguments() const override { return {"--board", "ft-gen3"}; }
};

TEST_F(BoardEndToEnd, HardwarePageShowsTheBoardAndTheLinkKeepsPolling)
{
    auto w = MakeWindow();
    ASSERT_TRUE(WaitFor([&] { return w->Core().Link.LinkState == 4 && w->StatusPanels[0]->text() == "ON LINE"; },
                        10000))
        << sim.Transcript();
    EXPECT_EQ(w->mtx_type_Edit->text(), "mTX3");
    EXPECT_EQ(w->On_Board_Flash_Edit->text(), "2 + 1 MB");
    EXPECT_EQ(w->Ext_Flash_Edit->text(), "1 MB");
    EXPECT_EQ(w->Ram_Edit->text(), "1 MB");
    EXPECT_EQ(w->mtx_model_Edit->text(), "Extra Large");
    EXPECT_EQ(w->BiosVers_HI->text(), "04");
    EXPECT_EQ(w->BiosVers_LOW->text(), "03");
    // The BIOS tab is hidden for this board, as the message notes.
    EXPECT_FALSE(w->PageControl2->isTabVisible(w->PageControl2->indexOf(w->TabBIOS))) << "generation 3";
    const size_t polls = sim.Count("RX 00 55 C1 8F");
    // Five more polls within 5 s show the link keeps polling after identifying the board.
    ASSERT_TRUE(WaitFor([&] { return sim.Count("RX 00 55 C1 8F") >= polls + 5; }, 5000));
    EXPECT_EQ(w->Core().Link.LinkState, 4);
}

class FileTableEndToEnd : public WindowEndToEnd {
protected:
    // The simulator plays the ft-gen2 board, which has a file table.
    std::vector<std::string> SimulatorArguments() const override { return {"--board", "ft-gen2"}; }

    // The controller's memory from address, read out through mtxsim's
    // control channel.
    Bytes Dump(const fs::path& folder, const std::string& name, uint32_t address, uint32_t length)
    {
        const fs::path dump = folder / (name + ".bin");
        EXPECT_TRUE(sim.Control("dump " + std::to_string(address) + " " + std::to_string(length) + " " +
                                dump.string()));
        EXPECT_TRUE(WaitFor([&] { return fs::exists(dump); }, 5000)) << name << "\n" << sim.Transcript();
        return ReadBytes(dump);
    }
};

// A board with a file table, from the window with the graphic-resource
// library bound and the words TEST_FILE and KEY_MAP_EXCHANGE given: the
// application image (IUP, BLB, test, key-map and graphic-resource files)
// goes compressed into the application area, the DEV file after it; then a
// second press of Upload with only the DEV box ticked sends new parameters
// alone. The user's folder is the same before and after, the user's own
// Panel.grp beside Panel.GRT included.
TEST_F(FileTableEndToEnd, ApplicationWithGraphicResourcesThenTheParameters_AreInTheControllersFlash)
{
    TempFolder files, work;
    const Bytes iup = FileTableIup(0x3001, 3), blb = FileTableBlb(0x80), test = Data(5, 5), keyMap = Data(3, 6),
                grp = Data(0x2345, 7);
    const Bytes dev = ParamFile("DEV", Data(1000, 4)), later = ParamFile("DEV", Data(700, 8));
    WriteBytes(files / "plant.iup", iup);
    WriteBytes(files / "plant.blb", blb);
    WriteBytes(files / "plant.TST", test);
    WriteBytes(files / "plant.kme", keyMap);
    WriteBytes(files / "plant.dev", dev);
    WriteBytes(files / "later.dev", later);
    // The archive holds PANEL.GRP and a picture; only the graphic-resource entry belongs in the
    // image.
    ASSERT_TRUE(PythonZip(files / "Panel.GRT",
                          {{"PANEL.GRP", std::string(grp.begin(), grp.end())}, {"Panel.bmp", "a picture"}}));
    WriteBytes(files / "Panel.grp", B("the user's own graphic resources"));
    // Removed before the listing is taken, so the before-and-after comparison covers only the
    // test's own files.
    fs::remove(files / "make_zip.py");
    WriteWholeFile(home / "Kastrel32.cfg", "[DIRECTORY]\nAPPL=" + files.Path().string() + "\n");
    services.workFolder = work.Path();
    // The words TEST_FILE and KEY_MAP_EXCHANGE are given to the window as program arguments.
    services.arguments = {"TEST_FILE", "KEY_MAP_EXCHANGE"};
    // The folder listing is taken before any window exists, so anything the upload leaves behind
    // shows at the end.
    const auto before = Listing(files.Path());

    auto w = MakeWindow();
    TForm_Quale_Flash flash;
    TMask_Upload_Form upload(w->Lock(), w.get());
    w->SetSharedWindows(&flash, &upload, nullptr);
    w->show();
    // Without the resource library the graphic-resource box could not be relied on, so the test
    // stops here.
    ASSERT_TRUE(w->ResourceDllBound) << "libRespak.so is beside the program";
    ASSERT_TRUE(WaitFor([&] { return w->UploadButton->isEnabled() && w->Core().Engine.TransferState == kIdlePoll; },
                        10000))
        << sim.Transcript();
    ASSERT_TRUE(w->CheckGRP->isChecked() && w->CheckGRP->isEnabled()) << "a BIOS 3.62 takes graphic resources";
    ASSERT_TRUE(w->CheckCompression->isChecked());

    w->CheckDEV->setChecked(true);
    ASSERT_TRUE(w->QualeIUP->SelectName("plant.iup"));
    ASSERT_TRUE(w->QualeBLB->SelectName("plant.blb"));
    ASSERT_TRUE(w->QualeDEV->SelectName("plant.dev"));
    w->UploadButton->click();
    ASSERT_TRUE(WaitFor([&] { return upload.Mode() == OperationMode::Ended; }, 60000)) << sim.Transcript();
    EXPECT_EQ(upload.Operazioni_Memo->toPlainText().split('\n').back().toStdString(),
              " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ")
        << upload.Operazioni_Memo->toPlainText().toStdString();

    // The test file padded to an even length, the odd key-map file, the
    // graphic-resource file last.
    Bytes paddedTest = test;
    paddedTest.push_back(0x00);
    const Bytes table = FileTableOf({0}, 0x3001, {{0x3081, 5}}, 0x3087, 0x308A);
    uint32_t used = 0;
    // used is an out parameter that the comparisons below do not read.
    const Bytes image =
        ExpectedFileTableImage(Joined({&iup, &blb, &paddedTest, &keyMap, &grp}), table, 0xB0000, used);
    const Bytes flashed = Dump(home.Path(), "application", 0x50000, 0xB0000);
    EXPECT_TRUE(flashed == image) << FirstDifference(flashed, image);
    EXPECT_GT(sim.Count("RX 00 37 "), 0u) << "written compressed";
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    EXPECT_TRUE(Dump(home.Path(), "parameters", 0x4000, 4096) == parameters);
    EXPECT_TRUE(Dump(home.Path(), "backup", 0x6000, 4096) == parameters);
    EXPECT_FALSE(fs::exists(work / "APPLICATION.tmp"));
    upload.Done_Btn->click();

    // Once more, only the DEV box ticked: the parameters alone.
    ASSERT_TRUE(WaitFor([&] { return w->UploadButton->isEnabled() && w->Core().Engine.TransferState == kIdlePoll; },
                        10000))
        << sim.Transcript();
    // DEV is cleared and then set again. Qt's setChecked emits no toggle when the state does not
    // change, so this makes the box really change state before later.dev is chosen.
    w->CheckIUP->setChecked(false);
    w->CheckBLB->setChecked(false);
    w->CheckDEV->setChecked(false);
    w->CheckDEV->setChecked(true);
    ASSERT_TRUE(w->QualeDEV->SelectName("later.dev"));
    // The compressed-write count before the second upload; a parameters-only upload must not raise
    // it.
    const size_t compressed = sim.Count("RX 00 37 ");
    w->UploadButton->click();
    ASSERT_TRUE(WaitFor([&] { return upload.Mode() == OperationMode::Ended; }, 60000)) << sim.Transcript();
    EXPECT_EQ(upload.Operazioni_Memo->toPlainText().split('\n').back().toStdString(),
              " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ")
        << upload.Operazioni_Memo->toPlainText().toStdString();
    EXPECT_EQ(sim.Count("RX 00 37 "), compressed) << "no application this time";
    EXPECT_TRUE(Dump(home.Path(), "later", 0x4000, 4096) == ExpectedImage(later, 4096, 0x00, 16, 0, false));
    // The second upload writes only the parameters, so the application area must still hold the
    // first image.
    EXPECT_TRUE(Dump(home.Path(), "application-after", 0x50000, 0xB0000) == image) << "the application stays";
    upload.Done_Btn->click();

    // The user's folder listing matches the one taken before the window was made: no files were
    // added, removed or left behind.
    EXPECT_EQ(Listing(files.Path()), before);
    EXPECT_EQ(ReadWholeFile(files / "Panel.grp"), "the user's own graphic resources");
}

} // namespace
} // namespace k32::test
