// The information query against each board of the simulated controller, in
// simulated time: what the program finds out is compared with what the
// board's profile makes it find, worked out by hand.
#include "common/CaseName.h"
#include "engine/EngineRig.h"
#include "link/AreaNames.h"
#include "link/LinkCommand.h"
#include "link/Recorders.h"
#include "sim/Boards.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace k32::test {
namespace {

using Texts = std::vector<std::string>;

const std::string T = "Permanent Memory ( T memory ) ";
const std::string P = "Extended Permanent Memory ( P memory )";
const std::string Exp = "LOG DATA ON EXPANSION MEMORY";
const std::string OnBoard = "LOG DATA ON BOARD MEMORY";
const std::string NoOnBoard = "- NO LOG DATA ON BOARD MEMORY -";

// The core against a board, with the download list as the window fills it
// with the word "download".
struct QueryRig : EngineRig {
    // Built with the rig's simulated controller configured for the same address the view is given,
    // so controller and window agree. DownloadWord is set and Fill called before any query, so
    // each test starts from the list the window would fill.
    explicit QueryRig(std::string_view board, uint8_t address = 0) : EngineRig(board, AtAddress(address))
    {
        view.address = address;
        core.Choices.DownloadWord = true;
        core.Choices.Fill();
    }
    // Static because it runs in the mem-initializer, before the rig's base or members exist; only
    // the address differs from a default ControllerConfig.
    static mtxsim::ControllerConfig AtAddress(uint8_t address)
    {
        mtxsim::ControllerConfig c;
        c.address = address;
        return c;
    }
    // Connects and runs the query to its end (the link back in READY).
    bool Query()
    {
        // Counting the requests first lets the predicate demand at least one new one. Otherwise a
        // rig whose earlier query already ended in this same state would satisfy it at once,
        // before the new query ran.
        const size_t reads = Asked().size();
        // Stops when the link is READY, the engine is back to idle polling, the newest request is
        // a poll ('U') and InfoStep has reached 7. Returns false if RunUntil's bound of 20000
        // passes first.
        return RunUntil(
            [&] {
                return core.Link.LinkState == kReady && core.Engine.TransferState == kIdlePoll &&
                       Asked().size() > reads && Asked().back().command == 'U' && core.Query.InfoStep == 7;
            },
            20000);
    }
    // One decoded request. The defaulted == lets EXPECT_EQ compare whole vectors of them element
    // by element.
    struct Request {
        uint8_t command;
        uint32_t address;
        uint32_t length;
        bool operator==(const Request&) const = default;
    };
    // The reads ('A'), record requests ('a') and polls the controller received.
    std::vector<Request> Asked()
    {
        // Byte 1 of each frame is the command. For 'A', bytes 2 to 5 are a big-endian address and
        // bytes 6 to 7 a big-endian length: 00 05 01 04 00 32 gives address 0x50104, length 50.
        // f[2] is cast before the 24-bit shift so the top byte lands in an unsigned value. 'a' and
        // 'U' keep address and length 0, and any other command is dropped.
        std::vector<Request> out;
        for (const Bytes& f : Requests()) {
            if (f[1] == 'A')
                out.push_back({'A', (uint32_t(f[2]) << 24) | (f[3] << 16) | (f[4] << 8) | f[5],
                               uint32_t((f[6] << 8) | f[7])});
            else if (f[1] == 'a' || f[1] == 'U')
                out.push_back({f[1], 0, 0});
        }
        return out;
    }
    // Leaves out the polls, so the expected read lists do not depend on how many polls the run
    // happened to interleave; the record request 'a' stays.
    std::vector<Request> Reads()
    {
        std::vector<Request> r;
        for (const Request& q : Asked())
            if (q.command != 'U')
                r.push_back(q);
        return r;
    }
};

// What the query must find on a board.
struct Expected {
    // The board name is passed to QueryRig, FindBoard and the expected-list lookups, so it must
    // match a simulator profile name exactly.
    const char* board;
    uint8_t type;
    uint32_t bootMajor, bootMinor, biosMajor, biosMinor;
    bool fileTable, graphics;
    uint32_t imageFlash;
    std::string blbVersion, iupVersion;
    uint8_t generation;
    bool flagA, flagB, compression;
    uint32_t blockSize;
    uint32_t blbBank, applicationBank;  // flash addresses of the two header banks
    // Area layout (file-table boards): BIOS first bank, application address,
    // last on-board bank, application area length, 1 MB application length.
    uint32_t biosFirstBank, applicationAddress, lastOnBoardBank, areaLength, oneMbLength;
    // Download list texts in row order, as Choices.Texts() returns them after the query.
    Texts choices;
    // Whether the display recorder is expected to have shown the NAND information.
    bool nandShown;
};

// GoogleTest calls this to print a parameter in failure messages; only the board name is printed,
// to keep them short.
void PrintTo(const Expected& e, std::ostream* os)
{
    *os << e.board;
}

// One row per board profile, with positional initializers in the member order of Expected, so the
// two must change together. Boards without a file table carry zeros in the five layout fields.
// Where one board's list has fewer rows than another's (zentrel's is only {Exp}), the
// DownloadChoice cases below depend on these lists.
const Expected kExpected[] = {
    {"classic", 1, 2, 10, 2, 40, false, true, 1, "02.15", "03.07", 0, false, false, false, 1024, 0x50000, 0x90000,
     0, 0, 0, 0, 0, {T, "---", "BOOT", "BIOS", "BLK", "VELTO FACE"}, false},
    {"classic-old", 1, 1, 65, 1, 52, false, false, 1, "01.08", "02.11", 0, false, false, false, 1024, 0x40000,
     0x60000, 0, 0, 0, 0, 0, {T, "---", "BOOT", "BIOS", "BLK", "VELTO FACE"}, false},
    {"classic-170", 2, 1, 70, 2, 20, false, false, 1, "01.90", "02.40", 0, false, false, false, 1024, 0x50000,
     0x90000, 0, 0, 0, 0, 0, {T, "---", "BOOT", "BIOS", "BLK", "VELTO FACE"}, false},
    {"ft-gen1", 2, 3, 5, 3, 40, true, true, 1, "03.01", "04.02", 1, false, false, false, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, "---", "BOOT", "BIOS", "APPLICATION", "---"}, false},
    {"ft-gen2", 1, 3, 10, 3, 62, true, true, 1, "03.12", "05.20", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp}, false},
    {"ft-gen3", 3, 4, 1, 4, 3, true, true, 2, "04.00", "06.01", 3, false, false, false, 500, 0x50000, 0x90000, 4,
     0x60000, 34, 0x1A0000, 0xA0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp, OnBoard}, false},
    {"dual-2mb", 2, 3, 20, 3, 70, true, true, 2, "03.30", "05.31", 2, true, false, true, 1024, 0x10000, 0x50000, 8,
     0x50000, 38, 0x1B0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", NoOnBoard}, false},
    {"dual-4mb", 1, 3, 30, 3, 75, true, true, 2, "03.40", "05.40", 2, false, true, true, 1024, 0x10000, 0x50000, 8,
     0x50000, 38, 0x1B0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp, OnBoard}, false},
    {"dual-2mb-underscore", 2, 3, 30, 3, 72, true, true, 2, "03.35", "05.35", 2, true, false, true, 1024, 0x10000,
     0x50000, 8, 0x50000, 38, 0x1B0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp, NoOnBoard}, false},
    {"nand", 3, 3, 40, 3, 61, true, true, 1, "03.50", "06.10", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, "---", "BOOT", "BIOS", "APPLICATION", "---", Exp, OnBoard}, true},
    {"no-expansion", 1, 3, 15, 3, 65, true, true, 1, "03.20", "05.25", 2, false, false, false, 1024, 0x50000, 0x90000,
     4, 0x50000, 34, 0x1B0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---"}, false},
    {"zentrel", 1, 3, 12, 3, 64, true, true, 1, "03.14", "05.10", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {Exp}, false},
    {"key-flash", 1, 3, 35, 3, 80, true, true, 1, "03.45", "05.50", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---", NoOnBoard}, false},
    {"ft-blank", 1, 3, 50, 3, 90, true, true, 1, "-----", "-----", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---"}, false},
    {"bench-4mb", 3, 3, 60, 3, 95, true, true, 1, "03.60", "06.30", 2, false, false, true, 1024, 0x50000, 0x90000, 4,
     0x50000, 18, 0xB0000, 0xB0000, {T, P, "BOOT", "BIOS", "APPLICATION", "---"}, false},
};

// Each Expected row becomes one instance of FindsWhatTheBoardHolds.
class InfoQueryBoards : public ::testing::TestWithParam<Expected> {};

TEST_P(InfoQueryBoards, FindsWhatTheBoardHolds)
{
    const Expected& e = GetParam();
    QueryRig rig(e.board);
    // On failure the message prints InfoStep, showing how far the query got before the bound ran
    // out.
    ASSERT_TRUE(rig.Query()) << "query did not end; step " << int(rig.core.Query.InfoStep);
    const ControllerInfo& i = rig.core.Info;
    EXPECT_EQ(i.ControllerType, e.type);
    EXPECT_EQ(i.BootMajor, e.bootMajor);
    EXPECT_EQ(i.BootMinor, e.bootMinor);
    EXPECT_EQ(i.BiosMajor, e.biosMajor);
    EXPECT_EQ(i.BiosMinor, e.biosMinor);
    EXPECT_EQ(i.FileTableBoard, e.fileTable);
    EXPECT_EQ(i.GraphicsCapable, e.graphics);
    EXPECT_EQ(i.FileSystemImageFlash, e.imageFlash);
    // The version texts are checked on the display recorder, not in ControllerInfo, because that
    // is where the query puts them.
    EXPECT_EQ(rig.display.blbVersion, e.blbVersion);
    EXPECT_EQ(rig.display.iupVersion, e.iupVersion);
    EXPECT_EQ(i.Record.ControllerGeneration, e.generation);
    EXPECT_EQ(i.LayoutFlagA, e.flagA);
    EXPECT_EQ(i.LayoutFlagB, e.flagB);
    EXPECT_EQ(i.CompressionUsable, e.compression);
    // Compression must be both usable in ControllerInfo and offered on the display, and the two
    // must agree.
    EXPECT_EQ(rig.display.compressionOffered, e.compression);
    // Both block sizes are expected equal on every board: 500 on ft-gen3, 1024 elsewhere.
    EXPECT_EQ(i.WriteBlockSize, e.blockSize);
    EXPECT_EQ(i.ReadBlockSize, e.blockSize);
    // Banks is indexed by the bank numbers the map holds, so this checks both the map and the
    // table.
    EXPECT_EQ(i.Banks[i.Map.BlbBank], e.blbBank);
    EXPECT_EQ(i.Banks[i.Map.ApplicationBank], e.applicationBank);
    // Checks both directions: the table must be the second layout exactly when a layout flag is
    // set, and must not be when neither is.
    EXPECT_EQ(i.Banks == SecondLayoutBankTable(), e.flagA || e.flagB);
    EXPECT_EQ(i.Layout.BiosFirstBank, e.biosFirstBank);
    EXPECT_EQ(i.Layout.ApplicationAddress, e.applicationAddress);
    EXPECT_EQ(i.Layout.LastOnBoardBank, e.lastOnBoardBank);
    EXPECT_EQ(i.Layout.ApplicationAreaLength, e.areaLength);
    EXPECT_EQ(i.Layout.OneMbApplicationLength, e.oneMbLength);
    EXPECT_EQ(rig.core.Choices.Texts(), e.choices);
    EXPECT_EQ(rig.display.nandShown, e.nandShown);
    // The profile's record came through field by field (file-table boards).
    if (e.fileTable) {
        const auto& r = mtxsim::FindBoard(e.board)->record;
        EXPECT_EQ(i.Record.OnBoardFlashSize, r.onBoardFlashSize);
        EXPECT_EQ(i.Record.RamSize, r.ramSize);
        EXPECT_EQ(i.Record.Flash2Size, r.flash2Size);
        EXPECT_EQ(i.Record.Flash3Size, r.flash3Size);
        EXPECT_EQ(i.Record.ModelCode, r.modelCode);
        EXPECT_EQ(i.Record.ApplicationStartBank, r.applicationStartBank);
        // The CRCs, area code, compression block size and NAND count are checked only from
        // generation 2 on.
        if (e.generation >= 2) {
            EXPECT_EQ(i.Record.Flash2PvtCrc, r.flash2PvtCrc);
            EXPECT_EQ(i.Record.Flash3LctCrc, r.flash3LctCrc);
            EXPECT_EQ(i.Record.ExtendedAreaCode, r.extendedAreaCode);
            EXPECT_EQ(i.Record.CompressionBlockSize, r.compressionBlockSize);
            EXPECT_EQ(i.Record.NandCount, r.nandCount);
        }
    }
    // The link polls on, READY.
    const size_t polls = rig.Asked().size();
    rig.Run(1000);
    EXPECT_GT(rig.Asked().size(), polls + 4);
    EXPECT_EQ(rig.core.Link.LinkState, kReady);
    // The view counts enables; at least one must have happened by the end of the query.
    EXPECT_GE(rig.view.enables, 1) << "the controls come back when the query ends";
}

// GoogleTest names may hold only letters, digits and underscores, so "dual-2mb-underscore" becomes
// "dual_2mb_underscore". The cast to unsigned char keeps isalnum defined for every char value.
INSTANTIATE_TEST_SUITE_P(Boards, InfoQueryBoards, ::testing::ValuesIn(kExpected),
                         [](const auto& info) {
                             std::string n = info.param.board;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(InfoQuery, EveryBoardHasItsExpectation)
{
    // Every board the simulator lists must have a row in kExpected, so a new profile cannot slip
    // past the parameterised test.
    for (const mtxsim::BoardProfile& b : mtxsim::Boards()) {
        const bool listed = std::any_of(std::begin(kExpected), std::end(kExpected),
                                        [&](const Expected& e) { return e.board == b.name; });
        EXPECT_TRUE(listed) << b.name;
    }
}

// The order of the reads, as the query's steps give it.
TEST(InfoQuery, ReadsOfABoardWithoutAFileTable)
{
    QueryRig rig("classic");
    ASSERT_TRUE(rig.Query());
    using R = QueryRig::Request;
    // Twelve reads with no 'a' request, since a board without a file table gets no hardware record
    // request. Each erased image pointer is followed by a 6-byte read at 0xFFFFFFFF.
    const std::vector<R> expected = {
        {'A', 0x3FFA, 4},     // boot pointer
        {'A', 0x3F02, 30},    // boot header at P + 2
        {'A', 0x4FFFA, 4},    // BIOS pointer: BIOS bank + BIOS length - 6 (default map)
        {'A', 0x10202, 30},   // BIOS header
        {'A', 0x1FFFFA, 4},   // image pointer, second megabyte (erased: 0xFFFFFFFF)
        {'A', 0xFFFFFFFF, 6}, // no image there
        {'A', 0x50000, 4},    // a BLB pointer read whose reply is not used
        {'A', 0xFFFFA, 4},    // image pointer, first megabyte
        {'A', 0xFFFFFFFF, 6}, // no image there either
        {'A', 0x50000, 4},    // BLB pointer
        {'A', 0x50104, 50},   // BLB header at bank + P + 4
        {'A', 0x90000, 60},   // application header
    };
    EXPECT_EQ(rig.Reads(), expected);
}

TEST(InfoQuery, ReadsOfAnOldBoardFollowTheInitialMap)
{
    QueryRig rig("classic-old");
    ASSERT_TRUE(rig.Query());
    const auto reads = rig.Reads();
    // Same twelve-read order as the classic board, so index 2 is the BIOS pointer, 10 the BLB
    // header and 11 the application header.
    ASSERT_EQ(reads.size(), 12u);
    EXPECT_EQ(reads[2].address, 0x3FFFAu) << "BIOS length 0x30000 on the initial map";
    EXPECT_EQ(reads[10].address, 0x40084u) << "BLB bank 7";
    EXPECT_EQ(reads[11].address, 0x60000u) << "application bank 9";
}

TEST(InfoQuery, ReadsOfAFileTableBoardWithTheImageInTheSecondMegabyte)
{
    QueryRig rig("ft-gen3");
    ASSERT_TRUE(rig.Query());
    using R = QueryRig::Request;
    // Ten reads. The record request 'a' comes between the boot header and the BIOS pointer. Only
    // the second-megabyte image pointer is read, because an image is found there and the first
    // megabyte is never tried.
    const std::vector<R> expected = {
        {'A', 0x3FFA, 4},     {'A', 0x3F02, 30},
        {'a', 0, 0},          // hardware record
        {'A', 0x5FFFA, 4},    // BIOS pointer: 0x10000 + 5 banks - 6
        {'A', 0x10202, 30},   {'A', 0x1FFFFA, 4},
        {'A', 0x98000, 6},    // application address 0x60000 + T: "MTXFAT"
        {'A', 0x50000, 4},    {'A', 0x50104, 50}, {'A', 0x90000, 60},
    };
    EXPECT_EQ(rig.Reads(), expected);
}

TEST(InfoQuery, DualBankBoardReadsTheBiosHeaderThroughTheSecondLayout)
{
    QueryRig rig("dual-2mb");
    ASSERT_TRUE(rig.Query());
    const auto reads = rig.Reads();
    ASSERT_GE(reads.size(), 5u);
    // Index 2 is the record request on a file-table board, so 3 and 4 are the BIOS pointer and
    // BIOS header.
    EXPECT_EQ(reads[3].address, 0x4FFFAu);
    EXPECT_EQ(reads[4].address, 0x10202u) << "bank 8 of the second layout is 0x10000";
}

TEST(InfoQuery, CompressionIsOfferedButNotTickedInABatchRun)
{
    QueryRig rig("ft-gen2");
    // Set before the query, so the batch flag is in force when the compression choice is shown.
    rig.batch.batch = true;
    ASSERT_TRUE(rig.Query());
    EXPECT_TRUE(rig.core.Info.CompressionUsable);
    EXPECT_TRUE(rig.display.compressionOffered);
    EXPECT_FALSE(rig.display.compressionTicked);
}

TEST(InfoQuery, NothingOfAnEarlierControllerSurvivesTheNextQuery)
{
    // A dual-bank board of generation 3 with compression...
    mtxsim::BoardProfile first = *mtxsim::FindBoard("dual-2mb");
    // Generation 3 and NAND type 0 make this dual-bank profile give layout flag A, compression and
    // a 500-byte block. The rig is built as "classic" but this board is loaded before the first
    // query.
    first.record.generation = 3;
    first.record.nandType = 0;
    QueryRig rig("classic");
    rig.sim.LoadBoard(first);
    ASSERT_TRUE(rig.Query());
    ASSERT_TRUE(rig.core.Info.LayoutFlagA);
    ASSERT_TRUE(rig.core.Info.CompressionUsable);
    ASSERT_EQ(rig.core.Info.WriteBlockSize, 500u);
    // Set by hand to a non-zero value, so the second query must be the thing that clears it.
    rig.core.Info.TMemoryOffset = 0x4000;
    // ... then a board without a file table; the link reopens as a change
    // of the address makes it.
    rig.sim.LoadBoard(*mtxsim::FindBoard("classic"));
    // Clearing the transcript leaves only the second query's requests, so Reads().back() is the
    // classic board's application header read.
    rig.sim.transcript().Clear();
    rig.core.Link.ReopenLink();
    ASSERT_TRUE(rig.Query());
    const ControllerInfo& i = rig.core.Info;
    // Each value set for the first board must be back at its default: the default bank table, no
    // flags, no compression, 1024-byte blocks and a zeroed record.
    EXPECT_EQ(i.Banks, DefaultBankTable());
    EXPECT_FALSE(i.LayoutFlagA);
    EXPECT_FALSE(i.LayoutFlagB);
    EXPECT_FALSE(i.CompressionUsable);
    EXPECT_EQ(i.WriteBlockSize, 1024u);
    EXPECT_EQ(i.ReadBlockSize, 1024u);
    EXPECT_EQ(i.Record.ControllerGeneration, 0);
    EXPECT_EQ(i.Record.ApplicationStartBank, 0);
    EXPECT_EQ(i.TMemoryOffset, 0u);
    EXPECT_EQ(i.Record.CompressionBlockSize, 0u);
    EXPECT_EQ(i.Banks[i.Map.ApplicationBank], 0x90000u) << "the classic board's application is read where it is";
    EXPECT_EQ(rig.Reads().back().address, 0x90000u);
}

// A batch run waits for the boot and BIOS texts of the query that follows a
// transfer: until the new query has read them they are empty, as the
// window's pages are.
TEST(InfoQuery, HeaderTextsAreEmptyFromTheStartOfAQueryUntilRead)
{
    QueryRig rig("classic");
    ASSERT_TRUE(rig.Query());
    ControllerInfo& i = rig.core.Info;
    // The literals keep their trailing spaces; the texts are compared exactly as read from the
    // headers.
    ASSERT_EQ(i.BootHeaderDate, "Mar 15 2011 ");
    ASSERT_EQ(i.BiosHeaderVersion, "BIOS  02.40 ");
    // StartInfoQuery alone, with no simulated time run, must already have emptied all four texts.
    rig.core.Query.StartInfoQuery();
    for (const std::string* text : {&i.BootHeaderDate, &i.BootHeaderVersion, &i.BiosHeaderDate, &i.BiosHeaderVersion})
        EXPECT_TRUE(text->empty()) << *text;
}

TEST(InfoQuery, SecondQueryOfAClassicBoardKeepsThePMemoryItem)
{
    QueryRig rig("classic");
    ASSERT_TRUE(rig.Query());
    // A reconnect of the same classic board must give the same six-row list again.
    rig.core.Link.ReconnectLink();
    ASSERT_TRUE(rig.Query());
    EXPECT_EQ(rig.core.Choices.Texts(), (Texts{T, "---", "BOOT", "BIOS", "BLK", "VELTO FACE"}));
    // A file-table board after it: the list is built anew, with its own names.
    rig.sim.LoadBoard(*mtxsim::FindBoard("ft-gen2"));
    rig.core.Link.ReconnectLink();
    ASSERT_TRUE(rig.Query());
    EXPECT_EQ(rig.core.Choices.Texts(), (Texts{T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp}));
}

// Every query starts from the list the window fills, so what one board did
// to it never reaches the next: each board of the sequence finds the list
// its query alone makes of it.
TEST(InfoQuery, EachControllerFindsTheDownloadListItsOwnQueryMakes)
{
    QueryRig rig("classic");
    // Repeats zentrel and classic in between other boards, so any leftover from an earlier board
    // would show as a difference.
    const char* const sequence[] = {"zentrel", "classic", "ft-gen2", "zentrel", "dual-4mb", "ft-gen1", "ft-gen3"};
    for (const char* board : sequence) {
        rig.sim.LoadBoard(*mtxsim::FindBoard(board));
        rig.core.Link.ReconnectLink();
        ASSERT_TRUE(rig.Query()) << board;
        // The expected list is looked up by name. ASSERT_NE stops the test before dereferencing
        // the end iterator if a name is missing.
        const Expected* e = std::find_if(std::begin(kExpected), std::end(kExpected),
                                         [&](const Expected& x) { return std::string(x.board) == board; });
        ASSERT_NE(e, std::end(kExpected));
        EXPECT_EQ(rig.core.Choices.Texts(), e->choices) << board;
    }
}

TEST(InfoQuery, WithoutTheWordDownloadTheListHoldsTheMemoriesOnly)
{
    QueryRig rig("ft-gen2");
    // Fill is called again after clearing DownloadWord, so the query starts from the list without
    // the word.
    rig.core.Choices.DownloadWord = false;
    rig.core.Choices.Fill();
    ASSERT_TRUE(rig.Query());
    // Compared with kExpected, only the memory rows remain: ft-gen2 keeps T, P and Exp, and
    // classic keeps T and the "---" in P's row.
    EXPECT_EQ(rig.core.Choices.Texts(), (Texts{T, P, Exp}));
    rig.sim.LoadBoard(*mtxsim::FindBoard("classic"));
    rig.core.Link.ReconnectLink();
    ASSERT_TRUE(rig.Query());
    EXPECT_EQ(rig.core.Choices.Texts(), (Texts{T, "---"}));
}

// The operator's choice survives a query only where the rebuilt list shows
// the same text in the same row.
struct ChoiceCase {
    const char* what;
    // The row is the index into Choices.Texts(). chosenAfter is the row expected chosen after the
    // second board's query.
    const char* first;    // board the choice is made on
    int row;
    const char* second;   // board queried next
    int chosenAfter;      // -1: nothing chosen
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.what;
}

class DownloadChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DownloadChoice, StaysOnlyOnTheSameTextInTheSameRow)
{
    const ChoiceCase& c = GetParam();
    QueryRig rig(c.first);
    ASSERT_TRUE(rig.Query());
    // The ASSERT confirms the row was taken on the first board before the list is rebuilt.
    rig.core.Choices.Choose(c.row);
    ASSERT_EQ(rig.core.Choices.ChosenRow(), c.row);
    rig.sim.LoadBoard(*mtxsim::FindBoard(c.second));
    rig.core.Link.ReconnectLink();
    ASSERT_TRUE(rig.Query());
    // MemoText of the rebuilt list is printed on failure, to show what each row held.
    EXPECT_EQ(rig.core.Choices.ChosenRow(), c.chosenAfter) << MemoText(rig.core.Choices.Texts());
    // A later query that shows the text again there does not bring it back.
    if (c.chosenAfter < 0) {
        rig.sim.LoadBoard(*mtxsim::FindBoard(c.first));
        rig.core.Link.ReconnectLink();
        ASSERT_TRUE(rig.Query());
        EXPECT_EQ(rig.core.Choices.ChosenRow(), -1);
    }
}

// Traced through kExpected. Row 0 is T on both ft-gen2 and classic. ft-gen2 row 1 is P where
// classic's is "---", and ft-gen2 row 4 is APPLICATION where classic's is BLK. dual-4mb row 7 is
// past ft-gen2's seven rows (0 to 6). Row 6 is Exp on both ft-gen2 and dual-4mb. zentrel's list
// holds only Exp, so row 2 is gone.
INSTANTIATE_TEST_SUITE_P(
    Boards, DownloadChoice,
    ::testing::Values(ChoiceCase{"same board, application", "ft-gen2", 4, "ft-gen2", 4},
                      ChoiceCase{"T memory on any board", "ft-gen2", 0, "classic", 0},
                      ChoiceCase{"P memory becomes ---", "ft-gen2", 1, "classic", -1},
                      ChoiceCase{"APPLICATION becomes BLK", "ft-gen2", 4, "classic", -1},
                      ChoiceCase{"log item past the end of the list", "dual-4mb", 7, "ft-gen2", -1},
                      ChoiceCase{"log item in the same row", "ft-gen2", 6, "dual-4mb", 6},
                      ChoiceCase{"emptied list", "ft-gen2", 2, "zentrel", -1}),
    NamedByWhat());

TEST(InfoQuery, LogItemsOfAnEarlierQueryAreRemoved)
{
    QueryRig rig("dual-4mb");
    ASSERT_TRUE(rig.Query());
    // The first query of dual-4mb gives eight rows. The second must give the same eight, not
    // another Exp and OnBoard added after them.
    ASSERT_EQ(rig.core.Choices.Texts().size(), 8u);
    rig.core.Link.ReconnectLink();
    ASSERT_TRUE(rig.Query());
    EXPECT_EQ(rig.core.Choices.Texts(), (Texts{T, P, "BOOT", "BIOS", "APPLICATION", "---", Exp, OnBoard}));
}

// A hardware record that is shorter than its length field says, or whose
// length field does not cover a field: the field keeps its cleared value.
struct RecordCase {
    const char* what;
    // lengthField is what the record claims and bytesSent how many record bytes the simulator
    // actually sends. The four flags say which groups of fields must come out non-zero.
    uint16_t lengthField;
    uint16_t bytesSent;
    bool crcsRead, modelCodeRead, compressionRead, nandRead;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.what;
}

class ShortRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ShortRecords, FieldsOutsideTheRecordAreNotRead)
{
    const RecordCase& c = GetParam();
    // The nand profile is used because its record fills every group. The test counts a field as
    // read when it is non-zero, so it relies on that profile's values being non-zero.
    mtxsim::BoardProfile board = *mtxsim::FindBoard("nand");
    board.record.lengthField = c.lengthField;
    board.record.bytesSent = c.bytesSent;
    QueryRig rig("classic");
    rig.sim.LoadBoard(board);
    ASSERT_TRUE(rig.Query());
    const HardwareRecord& r = rig.core.Info.Record;
    // The generation is read in every case, even with 40 bytes sent or a length of 39.
    EXPECT_EQ(r.ControllerGeneration, 2);
    EXPECT_EQ(r.Flash2PvtCrc != 0, c.crcsRead);
    EXPECT_EQ(r.ModelCode != 0, c.modelCodeRead);
    EXPECT_EQ(r.CompressionBlockSize != 0, c.compressionRead);
    EXPECT_EQ(rig.core.Info.CompressionUsable, c.compressionRead);
    EXPECT_EQ(r.NandCount != 0, c.nandRead);
}

// From the table: a length of 56 or 60 leaves the compression sizes unread, and 61 reads them. The
// NAND count needs the whole 70. Sending only 50 bytes keeps the CRCs but loses the model code,
// and 40 bytes or a length of 39 keeps none.
INSTANTIATE_TEST_SUITE_P(
    Records, ShortRecords,
    ::testing::Values(RecordCase{"whole record", 70, 70, true, true, true, true},
                      RecordCase{"length 56: no compression sizes", 56, 70, true, true, false, false},
                      RecordCase{"length 60: compression sizes not covered", 60, 70, true, true, false, false},
                      RecordCase{"length 61: compression covered", 61, 70, true, true, true, false},
                      RecordCase{"length 70, only 50 record bytes sent", 70, 50, true, false, false, false},
                      RecordCase{"length 70, only 40 record bytes sent", 70, 40, false, false, false, false},
                      RecordCase{"length 39", 39, 70, false, false, false, false}),
    NamedByWhat());

// An application start bank that leaves no bank to the BIOS or to the
// application: the layout is marked unusable and no length wraps.
struct StartBankCase {
    // The profile whose record is changed; ft-gen2 gives the OneMb test names and every other
    // board TwoMb.
    const char* board;
    uint8_t n;
    bool usable;
    uint32_t areaLength;    // application area length
    uint32_t oneMbLength;   // the 1 MB application length
};

void PrintTo(const StartBankCase& c, std::ostream* os)
{
    *os << c.board << " N=" << int(c.n);
}

class StartBanks : public ::testing::TestWithParam<StartBankCase> {};

TEST_P(StartBanks, LayoutIsUsableOnlyWithRoomForBiosAndApplication)
{
    const StartBankCase& c = GetParam();
    mtxsim::BoardProfile board = *mtxsim::FindBoard(c.board);
    // Only the start bank the controller reports is changed; the rest of the profile stays as
    // listed.
    board.record.reportedApplicationStartBank = c.n;
    QueryRig rig("classic");
    rig.sim.LoadBoard(board);
    ASSERT_TRUE(rig.Query());
    const AreaLayout& a = rig.core.Info.Layout;
    // The record shows the bank exactly as read, even when the layout built from it is unusable.
    EXPECT_EQ(rig.core.Info.Record.ApplicationStartBank, c.n) << "shown as read";
    EXPECT_EQ(a.Usable, c.usable);
    EXPECT_EQ(a.ApplicationAreaLength, c.areaLength);
    EXPECT_EQ(a.OneMbApplicationLength, c.oneMbLength);
    if (c.usable) {
        // With n = 4 this gives first bank 8 and address 0x10000 + 4 × 0x10000 = 0x50000, the
        // application address kExpected lists for ft-gen2.
        EXPECT_EQ(a.ApplicationFirstBank, 4u + c.n);
        EXPECT_EQ(a.ApplicationAddress, 0x10000u + c.n * 0x10000u);
    }
}

// Each step of n takes 0x10000 off both lengths. On ft-gen2, n = 4 gives 0xB0000 and n = 14 gives
// 0x10000, and n = 15 leaves nothing, so the layout is unusable. On no-expansion the 1 MB length
// reaches 0 at n = 15 while the area, 0x100000, stays usable. n = 0 and n = 200 are unusable on
// both boards.
INSTANTIATE_TEST_SUITE_P(
    Records, StartBanks,
    ::testing::Values(StartBankCase{"ft-gen2", 0, false, 0, 0},
                      StartBankCase{"ft-gen2", 4, true, 0xB0000, 0xB0000},
                      StartBankCase{"ft-gen2", 14, true, 0x10000, 0x10000},
                      StartBankCase{"ft-gen2", 15, false, 0, 0},
                      StartBankCase{"ft-gen2", 16, false, 0, 0},
                      StartBankCase{"ft-gen2", 200, false, 0, 0},
                      StartBankCase{"no-expansion", 0, false, 0, 0},
                      StartBankCase{"no-expansion", 4, true, 0x1B0000, 0xB0000},
                      StartBankCase{"no-expansion", 14, true, 0x110000, 0x10000},
                      StartBankCase{"no-expansion", 15, true, 0x100000, 0},
                      StartBankCase{"no-expansion", 16, true, 0xF0000, 0},
                      StartBankCase{"no-expansion", 200, false, 0, 0}),
    [](const auto& info) {
        // Names such as "OneMbN4" or "TwoMbN15" give each case a name of its board kind and its n.
        return std::string(info.param.board == std::string("ft-gen2") ? "OneMb" : "TwoMb") + "N" +
               std::to_string(info.param.n);
    });

} // namespace
} // namespace k32::test
