// The Upload page of the real main window (offscreen), driven through its
// handlers against the in-process simulated controller in simulated time:
// an upload from every tab ends with the success line and the controller's
// flash holding the file's image; every refusal of the preparation shows its
// line; the file lists, enable boxes, hints, page switches and remembered
// folders.
#include "common/BuildPaths.h"
#include "app/WindowRig.h"
#include "common/CaseName.h"
#include "transfer/FileTableFixtures.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

// The memo is compared line by line with these strings, so their leading and trailing spaces must
// match exactly.
const char* const kSuccess = " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ";
const char* const kAborted = " ### UPLOAD ABORTED ###";

TEST(UploadPage, ClassicApplication_SeveralIupFilesABlbAndADev_ReachTheFlash)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    // The second file is made first, but the list sorts without regard to case, so "First.IUP"
    // comes before "second.iup". The join at 505 follows list order, not the order of selection.
    const Bytes second = Iup(3000, 1), first = Iup(1234, 2);
    const Bytes blb = BlbFile(5000);
    const Bytes dev = ParamFile("DEV", Data(300, 3));
    const std::string p2 = rig.File("second.iup", second), p1 = rig.File("First.IUP", first);
    rig.File("app.blb", blb);
    rig.File("defaults.dev", dev);
    // The DEV box starts unticked, as checked in the enable-box test, so it must be ticked for the
    // DEV to go.
    w.CheckDEV->setChecked(true);
    ASSERT_TRUE(w.QualeIUP->SelectName("second.iup"));
    ASSERT_TRUE(w.QualeIUP->SelectName("First.IUP"));
    ASSERT_TRUE(w.QualeBLB->SelectName("app.blb"));
    ASSERT_TRUE(w.QualeDEV->SelectName("defaults.dev"));
    w.UploadButton->click();

    EXPECT_TRUE(rig.upload->isVisible());
    // While the upload window is up, the main window is disabled. It is enabled again only by the
    // "done" button at 515.
    EXPECT_FALSE(w.isEnabled()) << "the main window waits while the upload window is up";
    ASSERT_TRUE(rig.UploadEnds()) << rig.MemoText();
    const auto memo = rig.Memo();
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), kSuccess) << rig.MemoText();
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + p1)) << rig.MemoText();
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + p2));
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + (rig.files / "app.blb").string()));
    EXPECT_EQ(std::count(memo.begin(), memo.end(), kSuccess), 1) << "one success line after the last file";

    // The files joined in list order, then the BLB, then the parameters in
    // both copies.
    Bytes joined = first;
    // The expected image is first's bytes, then second's. The BLB is compared separately, in its
    // own area.
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_TRUE(rig.Flash(0x90000, 0x70000) == ExpectedImage(joined, 0x70000, 0xFF, 0, 0, false));
    EXPECT_TRUE(rig.Flash(0x50000, 0x40000) == ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false));
    // The same parameter image is expected at both addresses, because the DEV is written in two
    // copies.
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    EXPECT_TRUE(rig.Flash(0x4000, 4096) == parameters);
    EXPECT_TRUE(rig.Flash(0x6000, 4096) == parameters);
    // The joined working file lives in the rig's work folder and is gone after the upload. The
    // user's source files stay.
    EXPECT_FALSE(fs::exists(rig.work / "TEMP.iup")) << "the working file has served";
    EXPECT_TRUE(fs::exists(p1) && fs::exists(p2));

    // "done" closes the window and gives the main window back.
    rig.upload->Done_Btn->click();
    EXPECT_FALSE(rig.upload->isVisible());
    EXPECT_TRUE(w.isEnabled());
}

// Boards with a file table, through the window: the application image built
// from the chosen files (and the folder's graphic-resource archive while the
// box is ticked and enabled) reaches the application area, the DEV file
// follows it; with only the DEV box ticked the DEV goes alone, into T memory
// on boards '2' and '3'. The user's folder is left as it was.
struct FileTableCase {
    const char* what;
    const char* board;
    // With this false, the IUP and BLB boxes are unticked, so only the DEV is sent.
    bool application;      // IUP and BLB ticked and chosen
    bool grpOffered;       // the BIOS takes graphic resources (else the box is disabled)
    bool tMemory;          // the DEV goes to T memory
};

TEST(UploadPage, FileTableBoards_ImageAndParametersFromTheWindow)
{
    const FileTableCase cases[] = {
        {"IUP, BLB, graphic resources, DEV", "ft-gen2", true, true, false},
        {"the box ticked but disabled: no graphic resources", "ft-gen2", true, false, false},
        {"only the DEV", "ft-gen2", false, true, false},
        {"only the DEV, into T memory", "nand", false, true, true},
    };
    for (const FileTableCase& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig(c.board);
        TForm_Principale& w = rig.W();
        ASSERT_TRUE(rig.Ready());
        // The graphic-resource file is 0x2345 bytes of pattern 7. It reaches the controller only
        // by being extracted from Panel.GRT.
        const Bytes iup = FileTableIup(0x3001, 3), blb = FileTableBlb(0x80), grp = Data(0x2345, 7);
        const Bytes dev = ParamFile("DEV", Data(300, 4));
        rig.File("app.iup", iup);
        rig.File("app.blb", blb);
        rig.File("plant.dev", dev);
        // The archive holds PANEL.GRP. A user file named Panel.grp sits beside it, and the
        // unchanged listing at 575 shows that extraction does not touch the user's folder.
        ASSERT_TRUE(PythonZip(rig.files / "Panel.GRT", {{"PANEL.GRP", std::string(grp.begin(), grp.end())}}));
        rig.File("Panel.grp", B("the user's own file"));
        // Disabling and re-enabling the device controls makes the box re-read GraphicsCapable,
        // which disables it.
        if (!c.grpOffered) {
            // As the information query leaves a BIOS that takes none.
            w.Core().Info.GraphicsCapable = false;
            w.DisableDeviceUi();
            w.EnableDeviceUi();
        }
        // The box stays ticked in both cases. Only its enabled state differs, and that alone
        // decides whether the archive is sent.
        ASSERT_TRUE(w.CheckGRP->isChecked());
        ASSERT_EQ(w.CheckGRP->isEnabled(), c.grpOffered);
        if (c.application) {
            ASSERT_TRUE(w.QualeIUP->SelectName("app.iup"));
            ASSERT_TRUE(w.QualeBLB->SelectName("app.blb"));
        } else {
            w.CheckIUP->setChecked(false);
            w.CheckBLB->setChecked(false);
        }
        w.CheckDEV->setChecked(true);
        ASSERT_TRUE(w.QualeDEV->SelectName("plant.dev"));
        const auto before = Listing(rig.files.Path());

        w.UploadButton->click();
        ASSERT_TRUE(rig.UploadEnds()) << rig.MemoText();
        EXPECT_EQ(rig.Memo().back(), kSuccess) << rig.MemoText();
        EXPECT_EQ(Listing(rig.files.Path()), before);

        if (c.application) {
            const bool withGrp = c.grpOffered;
            const Bytes data = withGrp ? Joined({&iup, &blb, &grp}) : Joined({&iup, &blb});
            // When the archive's file is joined, the expected table gains an entry for it.
            const Bytes table = withGrp ? FileTableOf({0}, 0x3001, {}, {}, 0x3081) : FileTableOf({0}, 0x3001);
            uint32_t used = 0;
            const Bytes image = ExpectedFileTableImage(data, table, 0xB0000, used);
            EXPECT_TRUE(rig.Flash(0x50000, 0xB0000) == image)
                << FirstDifference(rig.Flash(0x50000, 0xB0000), image);
            // The checked-file line names the extracted copy under work/grt, and appears only when
            // graphic resources are sent.
            EXPECT_EQ(rig.HasLine(" >>> checked file : " + (rig.work / "grt" / "Panel.grp").string()), withGrp)
                << rig.MemoText();
            // These come from the simulator's write counters: at least one compressed block, and
            // no write to flash that was not erased.
            EXPECT_GT(rig.sim.Writes().counts.compressedBlocks, 0u) << "the board takes compressed writes";
            EXPECT_EQ(rig.sim.Writes().counts.notErased, 0u);
            EXPECT_FALSE(fs::exists(rig.work / "APPLICATION.tmp")) << "the working image has served";
            EXPECT_FALSE(fs::exists(rig.work / "grt")) << "the extracted file is gone";
        } else {
            EXPECT_FALSE(fs::exists(rig.work / "APPLICATION.tmp"));
        }
        // Board "nand" takes the DEV into T memory in two 16384-byte copies. The other cases
        // expect two 4096-byte copies in flash.
        if (c.tMemory) {
            const Bytes parameters = ExpectedImage(dev, 16384, 0x00, 16, 12188, true);
            EXPECT_TRUE(rig.sim.Memory().TMemory().Read(0, 16384) == parameters);
            EXPECT_TRUE(rig.sim.Memory().TMemory().Read(0x4000, 16384) == parameters);
        } else {
            const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
            EXPECT_TRUE(rig.Flash(0x4000, 4096) == parameters);
            EXPECT_TRUE(rig.Flash(0x6000, 4096) == parameters);
        }
        // Closes the upload window before this case's rig is destroyed and the next is built.
        rig.upload->Done_Btn->click();
    }
}

struct PageCase {
    const char* what;
    const char* board;
    // The tab and list are pointers to members, so one parameterised test can reach a different
    // tab and list of the same window class in each case.
    QWidget* TForm_Principale::*tab;
    FileListBox* TForm_Principale::*list;
    const char* name;
    Bytes file;
    // With 0 or more, a flash dialog is expected, and the operator picks this item in it.
    int flashItem;       // the flash dialog's item the operator picks; -1: no dialog expected
    uint32_t address;    // where the image lands
    uint32_t area;
    uint8_t filler;
};

// gtest calls this to print a case in failure messages. It shows only `what`, not the bytes of the
// file.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.what;
}

// The parameterised fixture has no state of its own. Each case builds its own WindowRig in the
// test body.
class UploadFromATab : public ::testing::TestWithParam<PageCase> {};

TEST_P(UploadFromATab, EndsWithTheSuccessLineAndTheImageInTheFlash)
{
    const PageCase& c = GetParam();
    WindowRig rig(c.board);
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    w.PageControl2->setCurrentWidget(w.*c.tab);
    ASSERT_EQ(w.PageControl2->currentWidget(), w.*c.tab);
    const std::string path = rig.File(c.name, c.file);
    // The Boot tab refuses uploads until the password is entered, so it is unlocked the same way
    // as in the refusal test's `unlock` step.
    if (c.tab == &TForm_Principale::TabBOOT) {
        w.Pswd->setText("5807");
        w.PswdButton->click();
    }
    ASSERT_TRUE((w.*c.list)->SelectName(c.name));
    bool dialogShown = false;
    // The zero timer runs in the first event loop that turns. When the flash dialog is shown
    // modally from inside the click, that is the dialog's loop, so dialogShown records that the
    // dialog was up at the time.
    if (c.flashItem >= 0)
        QTimer::singleShot(0, &rig.flash, [&] {
            dialogShown = rig.flash.isVisible();
            rig.flash.RdGrp_QualeFlash->SetItemIndex(c.flashItem);
            rig.flash.Button1->click();
        });
    w.UploadButton->click();
    if (c.flashItem >= 0) {
        EXPECT_TRUE(dialogShown) << "the operator chooses the flash";
        // The scheduler's choice is the dialog item plus 2: item 0 gives 2 and item 1 gives 3.
        EXPECT_EQ(rig.window->Core().Scheduler->WhichFlashChoice, c.flashItem + 2);
    }
    ASSERT_TRUE(rig.UploadEnds()) << rig.MemoText();
    EXPECT_EQ(rig.Memo().back(), kSuccess) << rig.MemoText();
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + path)) << rig.MemoText();
    // The file is expected at the start of the area, with the rest of the area filled with the
    // case's filler byte (0xFF or 0x00).
    EXPECT_TRUE(rig.Flash(c.address, c.area) == ExpectedImage(c.file, c.area, c.filler, 0, 0, false))
        << FirstDifference(rig.Flash(c.address, c.area), ExpectedImage(c.file, c.area, c.filler, 0, 0, false));
    EXPECT_TRUE(fs::exists(path)) << "a user's file is never deleted";
}

using P = TForm_Principale;
// NamedByWhat derives each instance's name from the case's `what`.
INSTANTIATE_TEST_SUITE_P(
    Tabs, UploadFromATab,
    ::testing::Values(
        PageCase{"BIOS of a classic board", "classic", &P::TabBIOS, &P::QualeBIOS, "bios_new.bin",
                 BiosFile('1', "02", "40", 0x20000), -1, 0x10000, 0x40000, 0xFF},
        PageCase{"BOOT of a classic board", "classic", &P::TabBOOT, &P::QualeBOOT, "boot_new.bin",
                 BootFile('1', "02", "10"), -1, 0x8000, 0x4000, 0xFF},
        PageCase{"public variables of a classic board", "classic", &P::TabVarPub, &P::QualeVarPub, "plant.pvt",
                 LogFile("VARP", 700), -1, 0x4F0000, 0x10000, 0x00},
        PageCase{"log project of a classic board", "classic", &P::TabStorici, &P::QualeStorico, "plant.LCT",
                 LogFile("STP2", 900), -1, 0x410000, 0x10000, 0xFF},
        PageCase{"public variables into the external flash", "ft-gen2", &P::TabVarPub, &P::QualeVarPub, "p.PVT",
                 LogFile("VARP", 500), 0, 0x4F0000, 0x10000, 0x00},
        PageCase{"log project into the internal flash", "ft-gen2", &P::TabStorici, &P::QualeStorico, "logs.st2",
                 LogFile("STP2", 600), 1, 0x600000, 0x10000, 0xFF}),
    NamedByWhat());

// A window whose controller is known but not connected: the preparation
// refuses before anything reaches the link.
struct RefusalCase {
    const char* what;
    std::function<void(WindowRig&)> setUp;  // after EnableDeviceUi
    // The special text "open" is replaced, in the loop, by the unable-to-open line for the rig's
    // a.iup.
    std::string line;                       // "" and the path of a file: see `pathLine`
};

TEST(UploadPage, EveryRefusalShowsItsLineThenTheAbort)
{
    // Gives every case a known board '1' with the default map and a flash 2, without a live
    // connection.
    auto classic = [](ControllerInfo& i) {
        i.BoardCode = '1';
        i.Map.SetDefault();
        i.Record.Flash2Size = 0x100000;
    };
    // Switches the main page control to the given tab, reached through a pointer to member.
    auto tab = [](WindowRig& r, QWidget* TForm_Principale::*t) { r.W().PageControl2->setCurrentWidget(r.W().*t); };
    auto unlock = [](WindowRig& r) {
        r.W().Pswd->setText("5807");
        r.W().PswdButtonClick();
    };
    // Each setUp changes the info or the files after EnableDeviceUi. The expected text is the line
    // just before the abort.
    std::vector<RefusalCase> cases = {
        {"application on board 2", [](WindowRig& r) {
             r.W().Core().Info.BoardCode = '2';
             r.File("a.iup", Iup(100, 1));
             r.W().QualeIUP->SelectName("a.iup");
         }, " ### YOU CANNOT UPLOAD THIS FILE ###"},
        {"no IUP file chosen", [](WindowRig& r) { r.File("a.iup", Iup(100, 1)); }, " ### FILE iup NOT SELECTED ###"},
        {"IUP chosen and unchosen", [](WindowRig& r) {
             r.File("a.iup", Iup(100, 1));
             r.W().QualeIUP->SelectName("a.iup");
             // The file was chosen and then unchosen, so the IUP list is left with no checked
             // file.
             r.W().QualeIUP->clearSelection();
         }, " ### ERROR ### no iup files checked"},
        {"IUP in table form", [](WindowRig& r) {
             r.File("t.iup", IupTableFile());
             r.W().QualeIUP->SelectName("t.iup");
         }, " ### NO IUP FILE ###"},
        {"IUP files too large together", [](WindowRig& r) {
             // Each file alone is accepted. Together they are rejected, because the sizes are
             // added.
             r.File("a.iup", Iup(0x40000, 1));
             r.File("b.iup", Iup(0x30001, 2));
             r.W().QualeIUP->SelectName("a.iup");
             r.W().QualeIUP->SelectName("b.iup");
         }, " ### TOO MUCH IUP FILES ###"},
        {"IUP file gone since it was listed", [](WindowRig& r) {
             const std::string p = r.File("a.iup", Iup(100, 1));
             r.W().QualeIUP->SelectName("a.iup");
             // The file is listed and chosen, then deleted before Upload, so the open fails and
             // names the file's path.
             fs::remove(p);
         }, "open"},
        {"BLB ticked, none chosen", [](WindowRig& r) {
             r.File("a.iup", Iup(100, 1));
             r.W().QualeIUP->SelectName("a.iup");
         }, " ### FILE blb NOT SELECTED ###"},
        {"DEV ticked, none chosen", [](WindowRig& r) {
             r.W().CheckIUP->setChecked(false);
             r.W().CheckBLB->setChecked(false);
             r.W().CheckDEV->setChecked(true);
         }, " ### FILE dev NOT SELECTED ###"},
        {"a board with a file table, only the BLB ticked", [](WindowRig& r) {
             // On a board with a file table, a ticked BLB without an IUP is refused as a missing
             // IUP.
             r.W().Core().Info.FileTableBoard = true;
             r.W().Core().Info.Layout.Usable = true;
             r.W().CheckIUP->setChecked(false);
         }, " ### FILE iup NOT SELECTED ###"},
        {"a board with a file table, two graphic-resource archives", [](WindowRig& r) {
             ControllerInfo& i = r.W().Core().Info;
             // The chained assignment sets all three flags to true.
             i.FileTableBoard = i.GraphicsCapable = i.Layout.Usable = true;
             r.File("x.GRT", B("x"));
             r.File("y.grt", B("y"));
             // The device controls are enabled again after the two archives are written, so the
             // box sees them. The refusal comes from there being two archives.
             r.W().EnableDeviceUi();
             r.File("a.iup", FileTableIup(100));
             r.File("b.blb", FileTableBlb(100));
             r.W().QualeIUP->SelectName("a.iup");
             r.W().QualeBLB->SelectName("b.blb");
         }, " >>> too many GRT files present"},
        {"a board with a file table whose application start bank leaves no room", [](WindowRig& r) {
             r.W().Core().Info.FileTableBoard = true;
             // With the layout marked unusable, the line quotes the start bank, 16.
             r.W().Core().Info.Record.ApplicationStartBank = 16;
             r.W().Core().Info.Layout.Usable = false;
         }, " ### ERROR ###  APPLICATION START BANK 16 OF THE DEVICE CONNECTED IS NOT VALID"},
        {"BIOS not chosen", [&](WindowRig& r) { tab(r, &P::TabBIOS); }, " ### FILE BIOS NOT SELECTED ###"},
        {"BIOS on generation 3", [&](WindowRig& r) {
             r.W().Core().Info.Record.ControllerGeneration = 3;
             tab(r, &P::TabBIOS);
             r.File("bios.bin", BiosFile());
             r.W().QualeBIOS->SelectName("bios.bin");
         }, " ### BIOS UPLOAD NOT AVAILABLE ON THIS CONNECTION ###"},
        {"BIOS on board 2", [&](WindowRig& r) {
             r.W().Core().Info.BoardCode = '2';
             tab(r, &P::TabBIOS);
             r.File("bios.bin", BiosFile());
             r.W().QualeBIOS->SelectName("bios.bin");
         }, " ### YOU CANNOT UPLOAD THIS FILE ###"},
        {"Boot still locked", [&](WindowRig& r) {
             tab(r, &P::TabBOOT);
             r.File("boot.bin", BootFile());
             r.W().QualeBOOT->SelectName("boot.bin");
         }, " ### PLEASE ENTER PASSWORD ###"},
        {"Boot not chosen", [&](WindowRig& r) {
             tab(r, &P::TabBOOT);
             unlock(r);
         }, " ### FILE BOOT NOT SELECTED ###"},
        {"Boot on generation 3", [&](WindowRig& r) {
             r.W().Core().Info.Record.ControllerGeneration = 3;
             tab(r, &P::TabBOOT);
             unlock(r);
             r.File("boot.bin", BootFile());
             r.W().QualeBOOT->SelectName("boot.bin");
         }, " ### BOOT UPLOAD NOT AVAILABLE ON THIS CONNECTION ###"},
        {"Boot on board 2", [&](WindowRig& r) {
             r.W().Core().Info.BoardCode = '2';
             tab(r, &P::TabBOOT);
             unlock(r);
             r.File("boot.bin", BootFile());
             r.W().QualeBOOT->SelectName("boot.bin");
         }, " ### YOU CANNOT UPLOAD THIS FILE ###"},
        {"no flash chosen in the dialog", [&](WindowRig& r) {
             ControllerInfo& i = r.W().Core().Info;
             i.FileTableBoard = true;
             i.Record.Flash3Size = 0x100000;
             tab(r, &P::TabVarPub);
             r.File("v.pvt", LogFile("VARP"));
             r.W().QualeVarPub->SelectName("v.pvt");
             // Item -1 leaves no flash chosen. The timer then presses OK in the dialog the upload
             // opens.
             r.flash.RdGrp_QualeFlash->SetItemIndex(-1);
             QTimer::singleShot(0, &r.flash, [&r] { r.flash.Button1->click(); });
         }, " ### FLASH NOT SELECTED ###"},
        {"public variables not chosen", [&](WindowRig& r) { tab(r, &P::TabVarPub); },
         " ### FILE PUBLIC VARIABLES NOT SELECTED ###"},
        {"log project not chosen", [&](WindowRig& r) { tab(r, &P::TabStorici); },
         " ### FILE LOG CONFIGURATION TABLE NOT SELECTED ###"},
        {"flash 2 of a controller booting from a key", [&](WindowRig& r) {
             r.W().Core().Info.Record.BootDevice = 1;
             tab(r, &P::TabStorici);
             r.File("l.lct", LogFile("STP2"));
             r.W().QualeStorico->SelectName("l.lct");
         }, " ### BOOTING DEVICE : KEY ###"},
    };
    // Each case gets a new rig, so one case's info, files or tab never leak into the next.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig("classic");
        TForm_Principale& w = rig.W();
        classic(w.Core().Info);
        w.EnableDeviceUi();
        c.setUp(rig);
        const std::string iup = (rig.files / "a.iup").string();
        // Builds the expected open-failure line from the path of a.iup in this rig's files folder.
        const std::string line = c.line == "open" ? " ### ERROR ### unable to open file : " + iup : c.line;
        w.UploadButton->click();
        const auto memo = rig.Memo();
        ASSERT_GE(memo.size(), 2u) << rig.MemoText();
        // The refusal must be the second-to-last line, directly before the abort line.
        EXPECT_EQ(memo[memo.size() - 2], line) << rig.MemoText();
        EXPECT_EQ(memo.back(), kAborted);
        EXPECT_EQ(rig.upload->Done_Btn->text(), "done");
        // A refusal leaves nothing queued and no upload pending.
        EXPECT_TRUE(w.Core().Queue.UploadFileList.empty());
        EXPECT_FALSE(w.Core().Queue.UploadPending);
        rig.upload->Done_Btn->click();
        EXPECT_TRUE(w.isEnabled());
    }
}

TEST(UploadPage, TempIupThatCannotBeCreated_NamesTheWorkingFile)
{
    // With false, the rig's working folder path runs through "gone". The line must name TEMP.iup
    // there.
    WindowRig rig("classic", false);
    TForm_Principale& w = rig.W();
    w.Core().Info.Map.SetDefault();
    w.EnableDeviceUi();
    // Only the IUP is wanted, so the refusal comes from creating the working file and not from a
    // missing BLB.
    w.CheckBLB->setChecked(false);
    rig.File("a.iup", Iup(100, 1));
    w.QualeIUP->SelectName("a.iup");
    w.UploadButton->click();
    EXPECT_TRUE(rig.HasLine(" ### ERROR ### unable to create file : " + (rig.work / "gone" / "TEMP.iup").string()))
        << rig.MemoText();
    EXPECT_EQ(rig.Memo().back(), kAborted);
}

// IUP and BLB are unticked, and DEV starts unticked. With no box ticked, the click opens no upload
// window and writes no memo line.
TEST(UploadPage, NoEnableBoxTicked_UploadDoesNothing)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    w.EnableDeviceUi();
    w.CheckIUP->setChecked(false);
    w.CheckBLB->setChecked(false);
    w.UploadButton->click();
    EXPECT_FALSE(rig.upload->isVisible());
    EXPECT_TRUE(rig.Memo().empty());
    EXPECT_TRUE(w.isEnabled());
}

TEST(UploadPage, ListsShowTheMaskedFilesWithoutRegardToCase_SortedWithoutRegardToCase)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    for (const char* name : {"b.IUP", "A.iup", "c_iup.dwl", "d.Iup", "e_IUP.txt", "x.KME", "boot_x.one", "BOOT.bin",
                             "other.bin", "Bios7.BIN", "p.pvt", "s.ST2", "t.lct"})
        WriteWholeFile(rig.files / name, "x");
    // The files are written after the window lists its folder, so the lists are reread here.
    w.QualeDirectoryChange();
    EXPECT_EQ(w.QualeIUP->FileNames(), (QStringList{"A.iup", "b.IUP", "c_iup.dwl", "d.Iup"}));
    EXPECT_EQ(w.QualeKME->FileNames(), QStringList{"x.KME"});
    EXPECT_EQ(w.QualeBLB->FileNames(), (QStringList{"Bios7.BIN", "BOOT.bin", "other.bin"}));
    w.PageControl2->setCurrentWidget(w.TabBIOS);
    EXPECT_EQ(w.QualeBIOS->FileNames(), QStringList{"Bios7.BIN"});
    w.PageControl2->setCurrentWidget(w.TabBOOT);
    // The sort ignores case, and '.' sorts before '_', so "BOOT.bin" comes ahead of "boot_x.one".
    EXPECT_EQ(w.QualeBOOT->FileNames(), (QStringList{"BOOT.bin", "boot_x.one"}));
    w.PageControl2->setCurrentWidget(w.TabVarPub);
    EXPECT_EQ(w.QualeVarPub->FileNames(), QStringList{"p.pvt"});
    w.PageControl2->setCurrentWidget(w.TabStorici);
    EXPECT_EQ(w.QualeStorico->FileNames(), (QStringList{"s.ST2", "t.lct"}));
}

TEST(UploadPage, EnableBoxes_GreyTheirLists_AndUntickingIupForgetsItsSelection)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    w.EnableDeviceUi();
    for (const char* name : {"a.iup", "b.iup", "x.blb", "y.dev"})
        WriteWholeFile(rig.files / name, "x");
    w.QualeDirectoryChange();
    w.QualeIUP->SelectName("a.iup");
    w.QualeIUP->SelectName("b.iup");
    // IUP starts ticked, so this click unticks it. The list greys, disables and drops its current
    // row.
    w.CheckIUP->click();
    EXPECT_TRUE(w.QualeIUP->Greyed());
    EXPECT_FALSE(w.QualeIUP->isEnabled());
    EXPECT_EQ(w.QualeIUP->currentRow(), -1);
    w.CheckIUP->click();
    EXPECT_FALSE(w.QualeIUP->Greyed());
    EXPECT_TRUE(w.QualeIUP->isEnabled());
    // The two files chosen before unticking are not restored when the box is ticked again.
    EXPECT_TRUE(w.QualeIUP->SelectedPaths().isEmpty()) << "ticking again brings no file back";

    EXPECT_TRUE(w.QualeDEV->Greyed()) << "DEV starts unticked";
    w.CheckDEV->click();
    EXPECT_FALSE(w.QualeDEV->Greyed());
    EXPECT_TRUE(w.QualeDEV->isEnabled());

    // The lists of one file: unticked, the choice is gone, also when the box
    // is ticked again.
    const std::tuple<FileListBox*, QCheckBox*, const char*> singles[] = {{w.QualeBLB, w.CheckBLB, "x.blb"},
                                                                          {w.QualeDEV, w.CheckDEV, "y.dev"}};
    for (const auto& [list, box, name] : singles) {
        ASSERT_TRUE(list->SelectName(name));
        box->click();
        EXPECT_TRUE(list->Greyed()) << name;
        EXPECT_FALSE(list->isEnabled()) << name;
        EXPECT_EQ(list->currentRow(), -1) << name;
        box->click();
        EXPECT_FALSE(list->Greyed()) << name;
        EXPECT_TRUE(list->SelectedPaths().isEmpty()) << name << ": ticking again brings no file back";
        // The list's state keeps no chosen file either. That state, not only the visible
        // selection, is what is checked.
        EXPECT_EQ(list->State().ChosenFile(), "") << name;
    }
}

// The graphic-resource box: its caption says whether the library is there;
// it is ticked when the folder holds an archive, but only with the library,
// and offered only when the BIOS takes graphic resources.
TEST(UploadPage, GraphicResourceBox_FollowsTheLibraryTheArchivesAndTheBios)
{
    // An empty folder, passed as the library folder in the no-library case.
    TempFolder noLibrary;
    struct Case {
        const char* what;
        bool withLibrary;
        bool archive;
        bool graphicsCapable;
        bool ticked, enabled;
    };
    const Case cases[] = {
        {"library, an archive, a BIOS for graphics", true, true, true, true, true},
        {"library, no archive", true, false, true, false, true},
        {"library, an archive, a BIOS without graphics", true, true, false, true, false},
        {"no library, an archive", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fourth argument is the folder the resource library is looked for in. The build's
        // binary folder is used for the cases with the library.
        WindowRig rig("classic", true, {}, c.withLibrary ? fs::path(k32::test::BuildBinDir()) : noLibrary.Path());
        TForm_Principale& w = rig.W();
        EXPECT_EQ(w.ResourceDllBound, c.withLibrary);
        EXPECT_EQ(w.CheckGRP->text(), c.withLibrary
                                          ? " Upload Graphic Resources - file.GRT "
                                          : " Upload Graphic Resources DISABLED - file Respak.dll NOT PRESENT ");
        w.Core().Info.GraphicsCapable = c.graphicsCapable;
        // The archive is written before EnableDeviceUi, which decides whether the box is ticked
        // and enabled.
        if (c.archive)
            rig.File("screens.grt", B("x"));
        w.EnableDeviceUi();
        EXPECT_EQ(w.CheckGRP->isChecked(), c.ticked);
        EXPECT_EQ(w.CheckGRP->isEnabled(), c.enabled);
        // Another folder without archives: the box follows the list.
        TempFolder empty;
        // Changing to an empty folder unticks the box, whatever the case set before.
        ASSERT_TRUE(w.QualeDirectory->SetDirectory(QString::fromStdString(empty.Path().string())));
        w.QualeDirectoryChange();
        EXPECT_FALSE(w.CheckGRP->isChecked());
    }
}

TEST(UploadPage, HintShowsTheEntryUnderThePointer)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    w.EnableDeviceUi();
    WriteWholeFile(rig.files / "a_program_with_a_name_too_long_for_its_list.iup", "x");
    w.QualeDirectoryChange();
    QApplication::processEvents();
    // visualItemRect gives the first row in the list's viewport coordinates, which is where the
    // mouse-move handler reads the point.
    const QRect first = w.QualeIUP->visualItemRect(w.QualeIUP->item(0));
    w.QualeIUPMouseMove(first.center());
    EXPECT_EQ(w.QualeIUP->toolTip(), "a_program_with_a_name_too_long_for_its_list.iup");
    // With one file listed, 40 px below the first row there is no entry, so the hint is cleared.
    w.QualeIUPMouseMove(QPoint(first.center().x(), first.bottom() + 40));
    EXPECT_TRUE(w.QualeIUP->toolTip().isEmpty());
    const QRect folder = w.QualeDirectory->visualItemRect(w.QualeDirectory->item(0));
    w.QualeDirectoryMouseMove(folder.center());
    // The folder list's first row is the root, and its hint is "/".
    EXPECT_EQ(w.QualeDirectory->toolTip(), "/");
}

TEST(UploadPage, TabsRememberTheirFolders_PublicVariablesRemembersNone)
{
    TempFolder other;
    fs::create_directory(other / "bios");
    std::string settings;
    {
        // The rig lives in this block. Its settings are read after close() and before the rig is
        // destroyed.
        WindowRig rig("classic");
        TForm_Principale& w = rig.W();
        const QString files = QString::fromStdString(rig.files.Path().string());
        const QString bios = QString::fromStdString((other / "bios").string());
        w.PageControl2->setCurrentWidget(w.TabBIOS);
        ASSERT_TRUE(w.QualeDirectory->SetDirectory(bios));
        w.QualeDirectoryChange();
        EXPECT_EQ(w.QualeBIOS->Directory(), bios);
        w.PageControl2->setCurrentWidget(w.TabVarPub);
        // The public-variables tab is pointed at `other` here. The check at 1012 shows that this
        // folder is not written as APPL.
        ASSERT_TRUE(w.QualeDirectory->SetDirectory(QString::fromStdString(other.Path().string())));
        w.QualeDirectoryChange();
        EXPECT_EQ(w.QualeVarPub->Directory().toStdString(), other.Path().string());
        // Back on the Application and Bios tabs, each shows its own folder.
        w.PageControl2->setCurrentWidget(w.TabAPPL);
        EXPECT_EQ(w.QualeDirectory->Directory(), files);
        EXPECT_EQ(w.QualeIUP->Directory(), files);
        w.PageControl2->setCurrentWidget(w.TabBIOS);
        EXPECT_EQ(w.QualeDirectory->Directory(), bios);
        // close() writes the settings file that is read on the next line.
        w.close();
        settings = ReadWholeFile(rig.home / "Kastrel32.cfg");
    }
    EXPECT_NE(settings.find("BIOS=" + (other / "bios").string() + "\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("APPL=" + other.Path().string() + "\n"), std::string::npos) << settings;
}

TEST(UploadPage, VolumeBoxFollowsTheFolderListAndLeadsIt)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    // At least two volume roots are expected, with "/" second and present only once.
    const QStringList roots = VolumeRoots();
    ASSERT_GE(roots.size(), 2);
    EXPECT_EQ(roots[1], "/");
    EXPECT_EQ(roots.count("/"), 1);
    const QString folder = w.QualeDirectory->Directory();
    const QString root = w.QualeDrive->Root();
    // The drive box shows a root the current folder lies under, or "/" itself.
    EXPECT_TRUE(root == "/" || folder.startsWith(root + "/")) << root.toStdString();
    // The drive change leads the folder list: both the folder list and the IUP list move to the
    // new root's absolute path.
    w.QualeDriveChange(roots[0]);
    EXPECT_EQ(w.QualeDirectory->Directory(), QDir(roots[0]).absolutePath());
    EXPECT_EQ(w.QualeIUP->Directory(), QDir(roots[0]).absolutePath());
    EXPECT_EQ(w.QualeDrive->Root(), roots[0]);
}

TEST(UploadPage, ChoosingTheDownloadPage_ClearsTheChosenArea)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    // The download choices are filled and one is picked before the page switch, which must clear
    // the choice and disable the button.
    w.FillDownloadChoices();
    w.RadioGroupDWLFiles->SetItemIndex(1);
    w.ButtonDWL->setEnabled(true);
    w.PageControl1->setCurrentWidget(w.TabSheetDWL);
    EXPECT_EQ(w.RadioGroupDWLFiles->ItemIndex(), -1);
    EXPECT_FALSE(w.ButtonDWL->isEnabled());
}

// The operator's download choice, through the window, across queries of
// other controllers: it stays only where the rebuilt list shows its text in
// its row.
TEST(DownloadPage, ChosenAreaStaysOnlyOnTheSameTextInTheSameRow)
{
    WindowRig rig("ft-gen2");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    // The radio button is found by its text and clicked as a user would. A text not shown clicks
    // nothing.
    auto click = [&](const QString& text) {
        for (QRadioButton* b : w.RadioGroupDWLFiles->findChildren<QRadioButton*>())
            if (b->text() == text)
                b->click();
    };
    // Loads the named simulated board and reconnects the link. A failed query fails the ASSERT at
    // each call.
    auto query = [&](const char* board) {
        rig.sim.LoadBoard(*mtxsim::FindBoard(board));
        w.Core().Link.ReconnectLink();
        return rig.Ready();
    };
    const QString pMemory = "Extended Permanent Memory ( P memory )";
    ASSERT_EQ(w.RadioGroupDWLFiles->Item(1), pMemory);
    click(pMemory);
    ASSERT_EQ(w.RadioGroupDWLFiles->ItemIndex(), 1);
    ASSERT_TRUE(query("ft-gen2"));
    EXPECT_EQ(w.RadioGroupDWLFiles->ItemIndex(), 1) << "the same text in the same row";
    // The classic board shows "---" in row 1, so the P-memory choice is dropped.
    ASSERT_TRUE(query("classic"));
    EXPECT_EQ(w.RadioGroupDWLFiles->Item(1), "---");
    EXPECT_EQ(w.RadioGroupDWLFiles->ItemIndex(), -1);
    ASSERT_TRUE(query("ft-gen2"));
    EXPECT_EQ(w.RadioGroupDWLFiles->Item(1), pMemory) << "the list is built anew for every controller";
    // Going back to ft-gen2 shows the same text in row 1 again, yet the choice is not restored.
    EXPECT_EQ(w.RadioGroupDWLFiles->ItemIndex(), -1) << "a dropped choice does not come back";
}

} // namespace
} // namespace k32::test
