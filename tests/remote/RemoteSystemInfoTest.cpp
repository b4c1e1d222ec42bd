// The system information over the modem, as one table: each row a board the
// simulated controller is, a call up to polling, and what the program then
// knows of the controller.
#include "RemoteRig.h"

#include <functional>
#include <string>

namespace {

using namespace k32;
using namespace k32::test;

// `profile` changes the board before the rig exists, and `record` changes the running controller's
// hardware record before the call.
struct InfoCase {
    const char* name;
    const char* board;
    std::function<void(mtxsim::BoardProfile&)> profile;
    std::function<void(mtxsim::HardwareRecord&)> record;
    // Expected.
    bool textsRead;
    bool flagA;
    bool flagB;
    bool fileTable;
    uint32_t applicationBank;   // the bank map's
    uint32_t biosFirstBank;     // the area layout's
    bool uploads;
    bool tMemoryItem;
    bool compression;
};

// Lets gtest print a case by its name.
void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteSystemInformation : public ::testing::TestWithParam<InfoCase> {};

TEST_P(RemoteSystemInformation, FillsTheControllerInformation)
{
    const InfoCase& c = GetParam();
    // The profile edits this copy of the config, because the controller takes its config when the
    // rig constructs it.
    mtxsim::ControllerConfig config = ModemController(c.board);
    if (c.profile)
        c.profile(config.board);
    RemoteRig rig(config);
    if (c.record)
        c.record(rig.controller.Record());
    rig.CallUntilOnLine();
    const ControllerInfo& info = rig.info;
    const mtxsim::BoardProfile& board = rig.controller.Board();

    if (c.textsRead) {
        EXPECT_EQ(info.BootHeaderVersion, board.boot.version);
        // The expected date is the board's date with the character at index 3 replaced by a space.
        std::string date(board.boot.date);
        date[3] = ' ';
        EXPECT_EQ(info.BootHeaderDate, date);
        EXPECT_EQ(info.BiosHeaderVersion, board.bios.version);
        EXPECT_EQ(info.BoardCode, static_cast<uint8_t>(board.boot.boardCode));
        // Both texts are shown, boot first and then BIOS, and nothing else.
        EXPECT_EQ(rig.display.calls, (std::vector<std::string>{"ShowBootInfo", "ShowBiosInfo"}));
    } else {
        EXPECT_EQ(info.BootHeaderVersion, "");
        EXPECT_EQ(info.BiosHeaderVersion, "");
        EXPECT_EQ(info.BoardCode, 0);
        EXPECT_TRUE(rig.display.calls.empty());
    }
    // The layout flags are checked in the link's fields and in the controller information, so the
    // two must agree.
    EXPECT_EQ(rig.link.Fields().Values.RemoteLayoutFlagA, c.flagA);
    EXPECT_EQ(rig.link.Fields().Values.RemoteLayoutFlagB, c.flagB);
    EXPECT_EQ(info.LayoutFlagA, c.flagA);
    EXPECT_EQ(info.LayoutFlagB, c.flagB);
    EXPECT_EQ(info.FileTableBoard, c.fileTable);
    EXPECT_EQ(info.Map.ApplicationBank, c.applicationBank);
    EXPECT_EQ(info.Layout.BiosFirstBank, c.biosFirstBank);
    EXPECT_EQ(rig.host.offer.uploads, c.uploads);
    const std::vector<std::string> items = rig.choices.Texts();
    // The T memory item must appear exactly once, or not at all.
    EXPECT_EQ(std::count(items.begin(), items.end(), AreaNameText(kAreaTMemory)), c.tMemoryItem ? 1 : 0);
    EXPECT_EQ(rig.link.Fields().Values.RemoteCompressionUsable, c.compression);
    EXPECT_EQ(rig.host.compressionOffers, c.compression ? 1 : 0);
    // Every row expects 500-byte read and write blocks and exactly one hardware page.
    EXPECT_EQ(info.WriteBlockSize, 500u);
    EXPECT_EQ(info.ReadBlockSize, 500u);
    EXPECT_EQ(rig.host.hardwarePages, 1);
}

// Sets the record's model character and its flash 3 size.
void Model(mtxsim::HardwareRecord& r, char model, uint32_t flash3)
{
    r.modelChar = model;
    r.flash3Size = flash3;
}

// Rows read as follows: boot 1.69 gives application bank 9, while 1.70 and above give 12. BIOS
// 3.35 and 2.40 take no uploads, while 3.36 and 4.00 do. A compressed block of 0 or over 0x10000
// leaves compression unusable, while 0x10000 keeps it. Model '5', and '_' without flash 3, set
// flag A; '_', ']' and 'N' with flash 3 set flag B. Every model row has BIOS first bank 8.
INSTANTIATE_TEST_SUITE_P(
    Boards, RemoteSystemInformation,
    ::testing::Values(
        // L of 108: everything; boot 3.10 keeps a file table; BIOS 3.62 takes uploads.
        InfoCase{"L108", "ft-gen2", {}, {}, true, false, false, true, 12, 4, true, true, true},
        // L of 39: no texts and no compression sizes; the version values stay 0.
        InfoCase{"L39", "ft-gen2", {}, [](auto& r) { r.lengthField = 39; r.bytesSent = 36; },
                 false, false, false, true, 12, 4, true, true, false},
        InfoCase{"Model5", "ft-gen2", {}, [](auto& r) { Model(r, '5', 0); }, true, true, false, true, 12, 8, true,
                 true, true},
        InfoCase{"ModelUnderscoreWithFlash3", "ft-gen2", {}, [](auto& r) { Model(r, '_', 0x100000); }, true, false,
                 true, true, 12, 8, true, true, true},
        InfoCase{"ModelUnderscoreWithoutFlash3", "ft-gen2", {}, [](auto& r) { Model(r, '_', 0); }, true, true, false,
                 true, 12, 8, true, true, true},
        InfoCase{"ModelBracketWithFlash3", "ft-gen2", {}, [](auto& r) { Model(r, ']', 0x100000); }, true, false, true,
                 true, 12, 8, true, true, true},
        InfoCase{"ModelNWithFlash3", "ft-gen2", {}, [](auto& r) { Model(r, 'N', 0x200000); }, true, false, true, true,
                 12, 8, true, true, true},
        InfoCase{"Boot169", "ft-gen2", [](auto& b) { b.boot.version = "BOOT  01.69 "; }, {}, true, false, false,
                 false, 9, 4, true, true, true},
        InfoCase{"Boot170", "ft-gen2", [](auto& b) { b.boot.version = "BOOT  01.70 "; }, {}, true, false, false,
                 false, 12, 4, true, true, true},
        InfoCase{"Boot210", "ft-gen2", [](auto& b) { b.boot.version = "BOOT  02.10 "; }, {}, true, false, false,
                 false, 12, 4, true, true, true},
        InfoCase{"BootUnreadable", "ft-gen2", [](auto& b) { b.boot.version = "BOOT  0x.1? "; }, {}, true, false,
                 false, true, 12, 4, true, true, true},
        InfoCase{"Bios335", "ft-gen2", [](auto& b) { b.bios.version = "BIOS  03.35 "; }, {}, true, false, false,
                 true, 12, 4, false, false, true},
        InfoCase{"Bios336", "ft-gen2", [](auto& b) { b.bios.version = "BIOS  03.36 "; }, {}, true, false, false,
                 true, 12, 4, true, true, true},
        InfoCase{"Bios240", "ft-gen2", [](auto& b) { b.bios.version = "BIOS  02.40 "; }, {}, true, false, false,
                 true, 12, 4, false, false, true},
        InfoCase{"Bios400", "ft-gen2", [](auto& b) { b.bios.version = "BIOS  04.00 "; }, {}, true, false, false,
                 true, 12, 4, true, true, true},
        InfoCase{"CompressionSizeZero", "ft-gen2", {}, [](auto& r) { r.maxCompressedBlock = 0; }, true, false, false,
                 true, 12, 4, true, true, false},
        InfoCase{"CompressionBlock64KiB", "ft-gen2", {}, [](auto& r) { r.maxCompressedBlock = 0x10000; }, true,
                 false, false, true, 12, 4, true, true, true},
        InfoCase{"CompressionBlockOver64KiB", "ft-gen2", {}, [](auto& r) { r.maxCompressedBlock = 0x10001; }, true,
                 false, false, true, 12, 4, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteSystemInformationChoices, LogItemsFollowTheLogMarks)
{
    struct Case {
        std::array<uint8_t, 2> flash2Marks, flash3Marks;
        uint32_t flash3Size;
        char model;
        std::vector<int> items;
    };
    // Per row: flash 2 marks 1,1 add the expansion log; flash 2 marks 1,0 with flash 3 marks 1,1
    // add the on-board log; no flash 3 leaves only T memory, unless the model is '5'.
    const Case cases[] = {
        {{1, 1}, {0, 0}, 0x100000, 'A', {kAreaLogDataExpansion, kAreaTMemory}},
        {{1, 0}, {1, 1}, 0x100000, 'A', {kAreaLogDataOnBoard, kAreaTMemory}},
        {{0, 0}, {1, 1}, 0, 'A', {kAreaTMemory}},
        {{0, 0}, {1, 1}, 0, '5', {kAreaLogDataOnBoard, kAreaTMemory}},
    };
    for (const Case& c : cases) {
        // A fresh rig for each row, so the record and the download choices start over.
        RemoteRig rig;
        auto& r = rig.controller.Record();
        r.flash2LogMarks = c.flash2Marks;
        r.flash3LogMarks = c.flash3Marks;
        r.flash3Size = c.flash3Size;
        r.modelChar = c.model;
        rig.CallUntilOnLine();
        std::vector<int> areas;
        for (const auto& item : rig.choices.Items())
            areas.push_back(item.area);
        EXPECT_EQ(areas, c.items) << c.model << " " << c.flash3Size;
    }
}

TEST(RemoteSystemInformationUploads, BoardTwoGetsNoBlbOrDevAndTheLogListsFollowTheMemories)
{
    mtxsim::ControllerConfig config = ModemController("ft-gen2");
    // Board code '2' still gets uploads and log lists, but no BLB or DEV.
    config.board.boot.boardCode = '2';
    RemoteRig rig(config);
    rig.CallUntilOnLine();
    EXPECT_TRUE(rig.host.offer.uploads);
    EXPECT_FALSE(rig.host.offer.blbAndDev);
    EXPECT_TRUE(rig.host.offer.logLists);

    // A board named no-expansion with both flash sizes set to 0 must offer no log lists.
    RemoteRig plain(ModemController("no-expansion"));
    plain.controller.Record().flash3Size = 0;
    plain.controller.Record().flash2Size = 0;
    plain.CallUntilOnLine();
    EXPECT_EQ(plain.host.offer.logLists, false);
}

} // namespace
