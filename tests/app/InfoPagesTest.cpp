// The information pages and the board's tabs, on the real main window
// (offscreen), fed with controller information as the query leaves it.
#include "common/MainWindowRig.h"
#include "link/AreaNames.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

class InfoPages : public ::testing::Test, protected SimulatedWindowRig {
protected:
    // gtest builds a fresh fixture for each test, so every test starts with its own window from
    // the rig and no state carries over between tests.
    InfoPages() : window(MakeWindow()) {}

    // If the page is not in tabs, indexOf gives -1, and Qt reports an invalid index as neither
    // visible nor enabled. So these helpers also return false for a page that belongs to the other
    // tab widget.
    bool TabShown(QTabWidget* tabs, QWidget* page) { return tabs->isTabVisible(tabs->indexOf(page)); }
    bool TabEnabled(QTabWidget* tabs, QWidget* page) { return tabs->isTabEnabled(tabs->indexOf(page)); }

    std::unique_ptr<TForm_Principale> window;
};

// One row per controller: the info to show, then the text expected in each edit of the Hardware
// Information page. logTabs is whether the public-variable and log tabs end up enabled.
struct HardwareCase {
    const char* what;
    ControllerInfo info;
    const char* type;
    const char* model;
    const char* onBoard;
    const char* external;
    const char* ram;
    const char* booting;
    bool logTabs;
};

// fill is a plain function pointer, so the table's lambdas must capture nothing. It runs after the
// board code and controller type are set, so it can override them.
ControllerInfo Info(uint8_t board, uint8_t type, void (*fill)(ControllerInfo&))
{
    ControllerInfo i;
    i.BoardCode = board;
    i.ControllerType = type;
    fill(i);
    return i;
}

TEST_F(InfoPages, HardwarePageTexts)
{
    // Where the expected texts come from: the RAM text is RamText(Record.RamSize), so 0x30000 =
    // 196608 gives "196608 byte (?)". Zero displayed sizes give "0 byte (?)MB" on board and
    // "absent" for external. Record.SizeClass picks Large/Medium/Extra Large, and 7 gives "?". A
    // controller type of 1 takes its name from ModelCodeTypeText(5) = "mTX OEM". ModelCode 2 has
    // no name, so board '1' keeps "mTX1".
    const HardwareCase cases[] = {
        {"odd sizes", Info('3', 3, [](ControllerInfo& i) { i.Record.RamSize = 0x30000; }), "mTX3", "Large",
         "0 byte (?)MB", "absent", "196608 byte (?)", "On Board Flash", false},
        {"key flash swaps the sizes",
         Info('3', 3,
              [](ControllerInfo& i) {
                  // BootDevice 1 gives "Key Flash". The page shows the Displayed sizes (1 MB on
                  // board, 512 KB external), not the Record flash sizes.
                  i.Record.BootDevice = 1;
                  i.Record.Flash2Size = 0x100000;
                  i.Record.OnBoardFlashSize = 0x80000;
                  i.DisplayedOnBoardSize = 0x100000;
                  i.DisplayedExternalSize = 0x80000;
                  i.Record.RamSize = 0x80000;
              }),
         "mTX3", "Large", "1 MB", "512 KB", "512 KB", "Key Flash", false},
        {"expansion memory and log flash",
         Info('<', 2,
              [](ControllerInfo& i) {
                  // The on-board text joins DisplayedOnBoardSize and Flash3Size, 1 MB each, into
                  // "1 + 1 MB".
                  i.Record.SizeClass = 1;
                  i.Record.Flash2Size = 0x200000;
                  i.Record.Flash3Size = 0x100000;
                  i.DisplayedOnBoardSize = 0x100000;
                  i.DisplayedExternalSize = 0x200000;
                  i.Record.RamSize = 0x100000;
              }),
         "mTX\xC2\xB2", "Medium", "1 + 1 MB", "2 MB", "1 MB", "On Board Flash", true},
        {"type 1 named by its model code",
         Info('1', 1,
              [](ControllerInfo& i) {
                  i.Record.ModelCode = 5;
                  i.Record.SizeClass = 3;
                  i.LayoutFlagA = true;
                  i.DisplayedOnBoardSize = 0x200000;
              }),
         "mTX OEM", "Extra Large", "2 MB", "absent", "0 byte (?)", "On Board Flash", true},
        {"model code without a name keeps the board's",
         Info('1', 1, [](ControllerInfo& i) { i.Record.ModelCode = 2; i.Record.SizeClass = 7; }), "mTX1", "?",
         "0 byte (?)MB", "absent", "0 byte (?)", "On Board Flash", false},
    };
    for (const HardwareCase& c : cases) {
        // Cleared before each case so texts and tab states from the previous row cannot satisfy
        // this one. A cleared page hides the RAM edit, and showing hardware info must bring its
        // label back.
        window->ClearInfoPages();
        EXPECT_TRUE(window->Ram_Edit->isHidden());
        window->ShowBootInfo(c.info);
        window->ShowHardwareInfo(c.info);
        EXPECT_FALSE(window->Ram_Label->isHidden()) << c.what;
        // The expected type can hold UTF-8 bytes, so it is decoded with fromUtf8 rather than
        // compared as Latin-1.
        EXPECT_EQ(window->mtx_type_Edit->text(), QString::fromUtf8(c.type)) << c.what;
        EXPECT_EQ(window->mtx_model_Edit->text(), c.model) << c.what;
        EXPECT_EQ(window->On_Board_Flash_Edit->text(), c.onBoard) << c.what;
        EXPECT_EQ(window->Ext_Flash_Edit->text(), c.external) << c.what;
        EXPECT_EQ(window->Ram_Edit->text(), c.ram) << c.what;
        EXPECT_EQ(window->Booting_Device_Edit->text(), c.booting) << c.what;
        // Both log tabs must follow the same flag.
        EXPECT_EQ(TabEnabled(window->PageControl2, window->TabVarPub), c.logTabs) << c.what;
        EXPECT_EQ(TabEnabled(window->PageControl2, window->TabStorici), c.logTabs) << c.what;
    }
}

// The versions are cut from header strings such as "BOOT  03.10 ": "03" before the dot and "10"
// after it. The date is shown as given, trailing space included.
TEST_F(InfoPages, BootAndBiosVersionsAndDates)
{
    ControllerInfo i;
    i.BoardCode = '3';
    i.BootHeaderDate = "Mar 15 2011 ";
    i.BootHeaderVersion = "BOOT  03.10 ";
    i.BiosHeaderDate = "02 JUN-2014 ";
    i.BiosHeaderVersion = "BIOS  03.65 ";
    window->ShowBootInfo(i);
    window->ShowBiosInfo(i);
    EXPECT_EQ(window->BootVers_HI->text(), "03");
    EXPECT_EQ(window->BootVers_LOW->text(), "10");
    EXPECT_EQ(window->BootDate->text(), "Mar 15 2011 ");
    EXPECT_EQ(window->BiosVers_HI->text(), "03");
    EXPECT_EQ(window->BiosVers_LOW->text(), "65");
    // One clear empties both the boot texts and the hardware texts.
    window->ClearInfoPages();
    EXPECT_TRUE(window->BootVers_HI->text().isEmpty());
    EXPECT_TRUE(window->mtx_type_Edit->text().isEmpty());
}

// override2 goes into Record.Board2Override. biosBoot is whether the BIOS and BOOT tabs show.
// caption is the address label's text.
struct TabsCase {
    const char* what;
    uint8_t board;
    uint8_t generation;
    uint8_t override2;
    bool biosBoot;
    bool board2Pages;  // Application tab, both information pages
    const char* caption;
};

TEST_F(InfoPages, TabsAndAddressCaptionByGenerationAndBoard)
{
    // Generation 3 hides BIOS and BOOT. Board '2' at generation 2 or 3 also hides the Application
    // tab and both information pages and renames the address caption. Generation 1 or an override
    // of 1 brings back the usual layout on board '2'.
    const TabsCase cases[] = {
        {"generation 1", '1', 1, 0, true, true, "mTX address"},
        {"generation 2", '3', 2, 0, true, true, "mTX address"},
        {"generation 3", '3', 3, 0, false, true, "mTX address"},
        {"unknown generation", '3', 0, 0, true, true, "mTX address"},
        {"board 2, generation 2", '2', 2, 0, false, false, "Zentrel addr"},
        {"board 2, generation 3", '2', 3, 0, false, false, "Zentrel addr"},
        {"board 2 with override", '2', 2, 1, true, true, "mTX address"},
        {"board 2, generation 1", '2', 1, 0, true, true, "mTX address"},
    };
    for (const TabsCase& c : cases) {
        // EnableDeviceUi takes no argument, so each case is written into the core's Info, reset
        // first so the previous row's fields do not leak.
        ControllerInfo& info = window->Core().Info;
        info = ControllerInfo{};
        info.BoardCode = c.board;
        info.Record.ControllerGeneration = c.generation;
        info.Record.Board2Override = c.override2;
        window->EnableDeviceUi();
        EXPECT_EQ(TabShown(window->PageControl2, window->TabBIOS), c.biosBoot) << c.what;
        EXPECT_EQ(TabShown(window->PageControl2, window->TabBOOT), c.biosBoot) << c.what;
        EXPECT_EQ(TabShown(window->PageControl2, window->TabAPPL), c.board2Pages) << c.what;
        EXPECT_EQ(TabShown(window->PageControl1, window->TabSheetInfo), c.board2Pages) << c.what;
        EXPECT_EQ(TabShown(window->PageControl1, window->TabSheetHardInfo), c.board2Pages) << c.what;
        EXPECT_EQ(window->Lbl_mtx_addr->text(), c.caption) << c.what;
    }
}

TEST_F(InfoPages, LogTabsOnlyWithLogMemory)
{
    // With all-default info neither log tab shows. Each fill below sets one field alone and must
    // be enough to show the public-variable tab with its list enabled and not greyed.
    ControllerInfo& info = window->Core().Info;
    info = ControllerInfo{};
    window->EnableDeviceUi();
    EXPECT_FALSE(TabShown(window->PageControl2, window->TabVarPub));
    EXPECT_FALSE(TabShown(window->PageControl2, window->TabStorici));
    // The unary + turns each captureless lambda into a function pointer, giving the initializer
    // list a single element type.
    for (auto fill : {+[](ControllerInfo& i) { i.Record.Flash2Size = 0x100000; },
                      +[](ControllerInfo& i) { i.Record.Flash3Size = 0x100000; },
                      +[](ControllerInfo& i) { i.LayoutFlagA = true; }}) {
        info = ControllerInfo{};
        fill(info);
        window->EnableDeviceUi();
        EXPECT_TRUE(TabShown(window->PageControl2, window->TabVarPub));
        EXPECT_TRUE(window->QualeVarPub->isEnabled());
        EXPECT_FALSE(window->QualeVarPub->Greyed());
    }
}

// Only the first row shows the tab: board '3', generation 2, NAND type 3 and a non-zero count.
// Each other row changes exactly one of these.
TEST_F(InfoPages, NandTabOnlyForAGenerationTwoBoardThreeWithNand)
{
    struct Case {
        uint8_t board, generation;
        uint16_t type, count;
        bool shown;
    };
    const Case cases[] = {{'3', 2, 3, 1, true}, {'3', 3, 3, 1, false}, {'3', 2, 2, 1, false},
                          {'3', 2, 3, 0, false}, {'<', 2, 3, 1, false}};
    for (const Case& c : cases) {
        // Hidden before each row so a tab shown by an earlier row cannot pass for this one.
        window->HideNandTab();
        ControllerInfo info;
        info.BoardCode = c.board;
        info.Record.ControllerGeneration = c.generation;
        info.Record.NandType = c.type;
        info.Record.NandCount = c.count;
        window->ApplyBoardTabs(info);
        EXPECT_EQ(TabShown(window->PageControl2, window->TNand_flash), c.shown);
    }
}

TEST_F(InfoPages, EnableDeviceUiBringsTheUploadPageToTheFront)
{
    // Both tab widgets start away from their defaults, and only PageControl1 is checked to come
    // back to the upload page.
    window->PageControl2->setCurrentWidget(window->TabAPPL);
    window->PageControl1->setCurrentWidget(window->TabSheetHardInfo);
    window->EnableDeviceUi();
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheetUPL);
}

TEST_F(InfoPages, DisableDeviceUiAlwaysDisablesTheIupBox)
{
    window->EnableDeviceUi();
    // The IUP list is pointed at the source tree's tests folder, so it has a real directory to
    // list.
    window->QualeIUP->SetDirectory(QString::fromStdString(std::string(k32::test::SourceDir()) + "/tests"));
    window->CheckIUP->setChecked(false);
    window->QualeIUP->SetGreyed(true);  // as its unticked box leaves it
    // Disabling must turn off the IUP box even when its list was already greyed, and a second call
    // must keep it off.
    window->DisableDeviceUi();
    EXPECT_FALSE(window->CheckIUP->isEnabled()) << "even while the list was already grey";
    EXPECT_FALSE(window->UploadButton->isEnabled());
    EXPECT_FALSE(window->RadioGroupDWLFiles->isEnabled());
    EXPECT_TRUE(window->QualeBOOT->Greyed());
    window->DisableDeviceUi();
    EXPECT_FALSE(window->CheckIUP->isEnabled());
    // With the box ticked, enabling brings the IUP list back live. The boot list stays disabled.
    window->CheckIUP->setChecked(true);
    window->EnableDeviceUi();
    EXPECT_TRUE(window->QualeIUP->isEnabled());
    EXPECT_FALSE(window->QualeIUP->Greyed());
    EXPECT_FALSE(window->QualeBOOT->isEnabled()) << "the boot list waits for its access code";
}

TEST_F(InfoPages, CompressionIsOfferedAndTickedOutsideABatchRun)
{
    // The box starts disabled. The argument to OfferCompression only decides whether it is ticked;
    // either call enables it.
    EXPECT_FALSE(window->CheckCompression->isEnabled());
    window->OfferCompression(false);
    EXPECT_TRUE(window->CheckCompression->isEnabled());
    EXPECT_FALSE(window->CheckCompression->isChecked());
    window->OfferCompression(true);
    EXPECT_TRUE(window->CheckCompression->isChecked());
}

} // namespace
} // namespace k32::test
