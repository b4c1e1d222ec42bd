// The upload requests seen from the controller: write enables, erases, block
// and T-memory writes, and what ends up in the flash.
#include "SimTestSupport.h"
#include "sim/Boards.h"

using namespace simtest;
using mtxsim::Direction;
using mtxsim::FlashId;
using mtxsim::FindBoard;

namespace {

const std::string kEnabled = "01 C5 05 B3 53";
const std::string kBootEnabled = "01 C3 05 B0 F3";
const std::string kErased = "01 C6 05 B3 A3";
const std::string kWritten = "01 C7 05 B2 33";
const std::string kWriteFailed = "01 C7 08 73 F6";
const std::string kBiosAllWritten = "01 C7 09 00 00 F4 B6";

std::string EraseFailed()
{
    return ToHex(Frame(1, 0xC6, {8}));
}

// A line to one of the boards, address 1.
struct Board : SimLine {
    explicit Board(const char* name) : SimLine(BoardConfig(*FindBoard(name))) {}

    Bytes Read(uint32_t address, size_t length) { return controller.Memory().Read(address, length); }
    void Fill(uint32_t address, size_t length, uint8_t value)
    {
        ASSERT_TRUE(controller.Memory().Write(address, Bytes(length, value)));
    }
};

Bytes Pattern(size_t length, uint8_t seed)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 37);
    return b;
}

} // namespace

// The replies of the known vectors, on a file-table board (its BIOS area is
// 0x10000-0x4FFFF, the application from 0x50000).
TEST(WriteReplies, MatchKnownVectors)
{
    Board b("ft-gen2");
    EXPECT_EQ(ToHex(b.Ask(kEnable)), kEnabled);
    EXPECT_EQ(ToHex(b.Ask(Hex("01 46 00 00 00 0C 00 00 66 00"))), kErased); // bank 12, flash 0
    EXPECT_EQ(ToHex(b.Ask(Hex("01 47 00 09 00 00 00 04 DE AD BE EF D6 01"))), kWritten);
    EXPECT_EQ(ToHex(b.Read(0x90000, 5)), "DE AD BE EF FF");
    EXPECT_EQ(ToHex(b.Ask(Hex("01 47 00 10 00 00 00 00 77 00"))), kAllWritten); // closing, at 0x100000
    EXPECT_EQ(ToHex(b.Ask(Hex("01 46 00 00 00 12 00 02 87 C7"))), kErased);   // bank 18, flash 2
    EXPECT_EQ(ToHex(b.Ask(Hex("01 39 02 00 00 40 00 00 02 12 34 69 DF"))), kWritten);
    EXPECT_EQ(ToHex(b.controller.Memory().TMemory().Read(0x4000, 3)), "12 34 40"); // the pattern goes on after it
    EXPECT_EQ(ToHex(b.Ask(kBootEnable)), kBootEnabled);

    // Each reply went out in one burst.
    for (const auto& tx : b.controller.transcript().Frames(Direction::Tx))
        EXPECT_EQ(tx.size(), 5u) << ToHex(tx);
}

// The BIOS upload to a file-table board waits for a 7-byte answer to its
// closing block. The controller gives it to the closing 'G' of a session
// that erased the start of the BIOS area, and only there.
TEST(WriteReplies, ClosingBlockAfterABiosEraseGetsTheLongReply)
{
    struct Case {
        const char* board;
        std::vector<uint32_t> banks; // erased on flash 0 before the closing block
        uint32_t closingAt;
        std::string reply;
    };
    const Case cases[] = {
        {"ft-gen2", {4, 5, 6, 7}, 0x50000, kBiosAllWritten},          // BIOS, 4 banks
        {"ft-gen2", {4}, 0x20000, kBiosAllWritten},                   // a shorter BIOS
        {"dual-4mb", {8, 9, 10, 11}, 0x50000, kBiosAllWritten},       // 8 KB sectors first: bank 8 is 0x10000
        {"ft-gen2", {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 0x100000, kAllWritten}, // application
        {"dual-4mb", {4, 5, 6, 7}, 0x10000, kAllWritten},             // boot staging area 0x8000-0xFFFF
        {"ft-gen2", {}, 0x50000, kAllWritten},
        {"classic", {4}, 0x50000, kAllWritten},                       // no file table: no such job
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " closing at " + std::to_string(c.closingAt));
        Board b(c.board);
        ASSERT_EQ(ToHex(b.Ask(kEnable)), kEnabled);
        for (uint32_t bank : c.banks)
            ASSERT_EQ(ToHex(b.Ask(EraseRequest(1, bank, 0))), kErased) << "bank " << bank;
        EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, c.closingAt, {}))), c.reply);
        // A resent closing block gets the same answer.
        EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, c.closingAt, {}))), c.reply);
    }
    // A new session forgets the BIOS erase.
    Board b("ft-gen2");
    b.Ask(kEnable);
    b.Ask(EraseRequest(1, 4, 0));
    b.Ask(kEnable);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x50000, {}))), kAllWritten);
}

// Flash is programmed as NOR flash: without an erase, data comes out as the
// AND of the old and the new bytes, and the comparison with the image shows
// it. The reply still says "written", as the flash does not check.
TEST(FlashWrites, BitsOnlyGoFromOneToZeroUntilErased)
{
    Board b("ft-gen2");
    b.Fill(0x90000, 4, 0xF0);
    b.Ask(kEnable);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, Hex("3C 3C FF 00")))), kWritten);
    EXPECT_EQ(ToHex(b.Read(0x90000, 4)), "30 30 F0 00");
    EXPECT_EQ(b.controller.Writes().counts.notErased, 1u);
    EXPECT_TRUE(b.controller.transcript().HasNote("3 of 4 bytes not as sent (the flash was not erased there)"));

    // The same data again changes nothing: resends are harmless.
    b.Ask(WriteRequest(1, 0x90000, Hex("3C 3C FF 00")));
    EXPECT_EQ(ToHex(b.Read(0x90000, 4)), "30 30 F0 00");

    ASSERT_EQ(ToHex(b.Ask(EraseRequest(1, 12, 0))), kErased);
    EXPECT_EQ(b.Read(0x90000, 0x10000), Bytes(0x10000, 0xFF));
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, Hex("3C 3C FF 00")))), kWritten);
    EXPECT_EQ(ToHex(b.Read(0x90000, 4)), "3C 3C FF 00");
    EXPECT_EQ(b.controller.Writes().counts.blocks, 3u);
    EXPECT_EQ(b.controller.Memory().FlashOf(FlashId::OnBoard)->WriteCount(), 3u);
}

TEST(FlashWrites, BlocksLandAtTheirFlashAddress)
{
    struct Case {
        uint32_t address;
        FlashId flash;
        uint32_t offset;
    };
    const Case cases[] = {
        {0x0F0000, FlashId::OnBoard, 0x0F0000},
        {0x400000, FlashId::Expansion, 0x000000},
        {0x4FFC00, FlashId::Expansion, 0x0FFC00}, // the last 1024 bytes of flash 2
        {0x600010, FlashId::Log, 0x000010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Board b("ft-gen2");
        b.Ask(kEnable);
        const Bytes data = Pattern(1024, static_cast<uint8_t>(c.address >> 16));
        EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, c.address, data))), kWritten);
        EXPECT_EQ(b.controller.Memory().ReadFlash(c.flash, c.offset, data.size()), data);
    }
}

// What no flash holds, or only a 'C' session may write, is refused with 8
// and left as it was.
TEST(FlashWrites, RefusedWritesChangeNothing)
{
    struct Case {
        const char* what;
        bool bootSession;
        uint32_t address;
        size_t length;
    };
    const Case cases[] = {
        {"past the on-board flash", false, 0x100000, 4},
        {"across the end of flash 2", false, 0x4FFFFE, 4},
        {"between flashes", false, 0x500000, 4},
        {"the T-memory download window", false, 0x248A80, 4},
        {"the boot area after 'E'", false, 0x3FFA, 6},
        {"the boot area's first byte after 'E'", false, 0x0000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b("ft-gen2");
        const Bytes before = b.Read(c.address, c.length);
        b.Ask(c.bootSession ? kBootEnable : kEnable);
        EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, c.address, Bytes(c.length, 0x00)))), kWriteFailed);
        EXPECT_EQ(b.Read(c.address, c.length), before);
        EXPECT_EQ(b.controller.Writes().counts.refused, 1u);
    }
}

// A session opened with 'C' may write the boot area; one opened with 'E' may
// not, which also keeps an image meant for a bank that maps to address 0
// (bank 36 on a board without a file table) out of it.
TEST(FlashWrites, BootAreaNeedsABootWriteSession)
{
    Board b("classic");
    const Bytes boot = b.Read(0x0000, 0x4000);
    b.Ask(kEnable);
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 36, 0))), EraseFailed());
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 0, 0))), EraseFailed());
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x0000, Bytes(1024, 0x00)))), kWriteFailed);
    EXPECT_EQ(b.Read(0x0000, 0x4000), boot);
    EXPECT_TRUE(b.controller.transcript().HasNote("would erase the boot area, in a session not opened with 'C'"));

    // 0x4000 on is not the boot area.
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 1, 0))), kErased);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x4000, Bytes(16, 0x00)))), kWritten);

    EXPECT_EQ(ToHex(b.Ask(kBootEnable)), kBootEnabled);
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 0, 0))), kErased);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x0000, Hex("12 34")))), kWritten);
    EXPECT_EQ(ToHex(b.Read(0x0000, 3)), "12 34 FF");
}

// Erase and write requests need a session, which the next poll or read ends
// (the program ends every job with a poll). A restore request between two
// blocks does not.
TEST(WriteSession, OpensWithAnEnableAndEndsWithAPollOrARead)
{
    Board b("ft-gen2");
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 12, 0))), EraseFailed());
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, Hex("00")))), kWriteFailed);
    EXPECT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0, Hex("00")))), kWriteFailed);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, {}))), kWriteFailed);
    EXPECT_FALSE(b.controller.Writes().IsOpen());

    b.Ask(kEnable);
    b.Ask(Frame(1, 'Z'));
    EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, 12, 0))), kErased);

    for (const Bytes& ender : {kPoll1, Frame(1, 'D'), Frame(1, 'f'), ReadRequest(1, 0x3FFA, 4),
                               Frame(1, 'B', {0x01, 0, 0, 0, 0, 0, 4}), Frame(1, 'a')}) {
        SCOPED_TRACE(ToHex(ender));
        ASSERT_EQ(ToHex(b.Ask(kEnable)), kEnabled);
        b.Ask(ender);
        EXPECT_FALSE(b.controller.Writes().IsOpen());
        EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, Hex("00")))), kWriteFailed);
    }
    EXPECT_TRUE(b.controller.transcript().HasNote("write session ended by 'U'"));
}

// One erase request clears one sector of the named flash; on a board without
// a file table it clears the whole area that starts at the bank.
TEST(Erase, ClearsTheSectorsOfTheBank)
{
    struct Case {
        const char* board;
        uint32_t bank;
        uint16_t flash;
        uint32_t start;
        uint32_t end;       // one past the last byte erased
        unsigned sectors;   // erase counts go up by one in each
    };
    const Case cases[] = {
        // File table, boot-block layout: 16K 8K 8K 32K, then 64K.
        {"ft-gen2", 1, 0, 0x4000, 0x6000, 1},
        {"ft-gen2", 3, 0, 0x8000, 0x10000, 1},
        {"ft-gen2", 4, 0, 0x10000, 0x20000, 1},
        {"ft-gen2", 18, 0, 0xF0000, 0x100000, 1},
        {"ft-gen2", 0, 2, 0x400000, 0x404000, 1},
        {"ft-gen2", 18, 2, 0x4F0000, 0x500000, 1},
        {"ft-gen2", 18, 3, 0x6F0000, 0x700000, 1},
        // Dual-bank flash: eight 8K sectors first, on board and in flash 3.
        {"dual-4mb", 2, 0, 0x4000, 0x6000, 1},
        {"dual-4mb", 7, 0, 0xE000, 0x10000, 1},
        {"dual-4mb", 8, 0, 0x10000, 0x20000, 1},
        {"dual-4mb", 38, 0, 0x1F0000, 0x200000, 1},
        {"dual-4mb", 0, 3, 0x600000, 0x602000, 1},
        {"dual-4mb", 38, 3, 0x7F0000, 0x800000, 1},
        {"dual-4mb", 34, 2, 0x5F0000, 0x600000, 1},
        // No file table: the bank table and its areas.
        {"classic", 1, 0, 0x4000, 0x6000, 1},
        {"classic", 3, 0, 0x8000, 0x10000, 1},
        {"classic", 4, 0, 0x10000, 0x50000, 4},      // BIOS
        {"classic", 8, 0, 0x50000, 0x90000, 4},      // BLB
        {"classic", 12, 0, 0x90000, 0x100000, 7},    // application
        {"classic", 14, 0, 0xB0000, 0xC0000, 1},     // inside the application area: one bank
        {"classic", 19, 0, 0x400000, 0x410000, 4},   // flash 2's small sectors
        {"classic", 20, 0, 0x410000, 0x420000, 1},   // log project
        {"classic", 34, 0, 0x4F0000, 0x500000, 1},   // public variables
        {"classic-old", 4, 0, 0x10000, 0x40000, 3},  // initial map: BIOS of 3 banks
        {"classic-old", 7, 0, 0x40000, 0x60000, 2},  // BLB
        {"classic-old", 9, 0, 0x60000, 0xA0000, 4},  // application
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " bank " + std::to_string(c.bank) + " flash " + std::to_string(c.flash));
        Board b(c.board);
        // Written around and inside the range, so that both edges show.
        const auto* flash = b.controller.Memory().FlashAt(c.start);
        ASSERT_NE(flash, nullptr);
        const uint32_t from = c.start > flash->Base() ? c.start - 16 : c.start;
        const uint32_t to = std::min<uint32_t>(c.end + 16, flash->Base() + flash->Size());
        b.Fill(from, to - from, 0x00);

        b.Ask(kEnable);
        ASSERT_EQ(ToHex(b.Ask(EraseRequest(1, c.bank, c.flash))), kErased);
        EXPECT_EQ(b.Read(c.start, c.end - c.start), Bytes(c.end - c.start, 0xFF));
        EXPECT_EQ(b.Read(from, c.start - from), Bytes(c.start - from, 0x00));
        EXPECT_EQ(b.Read(c.end, to - c.end), Bytes(to - c.end, 0x00));

        unsigned counted = 0;
        for (uint32_t n = 0; n < 64; ++n)
            counted += flash->EraseCount(n);
        EXPECT_EQ(counted, c.sectors);
        EXPECT_EQ(b.controller.Writes().counts.erases, 1u);
    }
}

TEST(Erase, CountsEachEraseOfASector)
{
    Board b("ft-gen2");
    b.Ask(kEnable);
    b.Ask(EraseRequest(1, 12, 0));
    b.Ask(EraseRequest(1, 12, 0)); // a resend erases again
    b.Ask(EraseRequest(1, 13, 0));
    const auto* flash = b.controller.Memory().FlashOf(FlashId::OnBoard);
    EXPECT_EQ(flash->EraseCount(12), 2u);
    EXPECT_EQ(flash->EraseCount(13), 1u);
    EXPECT_EQ(flash->EraseCount(14), 0u);
    EXPECT_EQ(b.controller.Memory().FlashOf(FlashId::Expansion)->EraseCount(12), 0u);
}

TEST(Erase, BanksThatNameNoFlashAreRefused)
{
    struct Case {
        const char* board;
        uint32_t bank;
        uint16_t flash;
        const char* note;
    };
    const Case cases[] = {
        {"ft-gen2", 19, 0, "lies past the end of the on-board flash"},
        {"ft-gen2", 0xFFFFFFFF, 2, "lies past the end of flash 2"},
        {"ft-gen2", 4, 1, "flash number 1 is none of 0, 2 and 3"},
        {"no-expansion", 4, 2, "the board has no flash 2"},
        {"ft-gen1", 0, 3, "the board has no flash 3"},
        {"classic", 35, 0, "where the board has no flash"},
        {"classic", 40, 0, "is not in the bank table"},
        {"classic-old", 19, 0, "where the board has no flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " bank " + std::to_string(c.bank) + " flash " + std::to_string(c.flash));
        Board b(c.board);
        b.Ask(kEnable);
        EXPECT_EQ(ToHex(b.Ask(EraseRequest(1, c.bank, c.flash))), EraseFailed());
        EXPECT_TRUE(b.controller.transcript().HasNote(c.note));
        EXPECT_EQ(b.controller.Writes().counts.erases, 0u);
    }
}

// T memory takes what it is sent, without an erase: the main copy at 0, the
// backup at 0x4000, each closed by a '9' of length 0 at its end.
TEST(TMemoryWrites, BothCopiesAndTheirClosingRequests)
{
    Board b("nand");
    const Bytes image = Pattern(0x4000, 3);
    const Bytes flashBefore = b.Read(0x0000, 0x8000);
    b.Ask(kEnable);
    for (uint32_t copy : {0u, 0x4000u}) {
        for (uint32_t at = 0; at < image.size(); at += 1024) {
            const Bytes block(image.begin() + at, image.begin() + at + 1024);
            ASSERT_EQ(ToHex(b.Ask(TMemoryRequest(1, copy + at, block))), kWritten);
        }
        EXPECT_EQ(ToHex(b.Ask(TMemoryRequest(1, copy + 0x4000, {}))), kAllWritten);
    }
    EXPECT_EQ(b.controller.Memory().TMemory().Read(0, 0x4000), image);
    EXPECT_EQ(b.controller.Memory().TMemory().Read(0x4000, 0x4000), image);
    EXPECT_EQ(b.controller.Writes().counts.tMemoryBlocks, 32u);
    EXPECT_EQ(b.controller.Writes().counts.closings, 2u);

    // Not flash: bytes are replaced, not ANDed.
    ASSERT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0, Hex("00")))), kWritten);
    ASSERT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0, Hex("A5")))), kWritten);
    EXPECT_EQ(ToHex(b.controller.Memory().TMemory().Read(0, 1)), "A5");
    // The flash at the same addresses is untouched.
    EXPECT_EQ(b.Read(0x0000, 0x8000), flashBefore);
}

TEST(TMemoryWrites, OtherTypesAndWritesPastTheEndAreRefused)
{
    Board b("nand");
    const Bytes before = b.controller.Memory().TMemory().Read(0x7FFE, 2);
    b.Ask(kEnable);
    EXPECT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0, Hex("00"), 1))), kWriteFailed);
    EXPECT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0x7FFE, Hex("00 00 00")))), kWriteFailed);
    EXPECT_EQ(b.controller.Memory().TMemory().Read(0x7FFE, 2), before);
    EXPECT_EQ(ToHex(b.Ask(TMemoryRequest(1, 0x7FFE, Hex("00 00")))), kWritten);
}

// A speed change between two blocks: the program raises the line to 115200
// after its poll and drops it back after the closing block.
TEST(WriteSession, SpeedChangesBetweenBlocks)
{
    Board b("nand");
    ASSERT_EQ(ToHex(b.Ask(Frame(1, 'D'))), "01 44 00 13 00");
    ASSERT_EQ(ToHex(b.Ask(Hex("01 70 0B 00 07 33"))), "01 70 05 C5 C3");
    ASSERT_TRUE(b.port.SetBaudRate(115200));
    ASSERT_EQ(ToHex(b.Ask(kEnable)), kEnabled);
    ASSERT_EQ(ToHex(b.Ask(EraseRequest(1, 12, 0))), kErased);
    const Bytes first = Pattern(1024, 1), second = Pattern(1024, 2);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90000, first))), kWritten);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90400, second))), kWritten);
    EXPECT_EQ(ToHex(b.Ask(WriteRequest(1, 0x90800, {}))), kAllWritten);
    ASSERT_EQ(ToHex(b.Ask(Hex("01 70 06 00 03 A3"))), "01 70 05 C5 C3");
    ASSERT_TRUE(b.port.SetBaudRate(28800));
    EXPECT_EQ(ToHex(b.Ask(kPoll1)), "01 55 00 1F 50");

    EXPECT_EQ(b.Read(0x90000, 1024), first);
    EXPECT_EQ(b.Read(0x90400, 1024), second);
    size_t at115200 = 0;
    for (const auto& r : b.controller.transcript().Records())
        if (r.direction == Direction::Rx && r.baud == 115200)
            ++at115200;
    EXPECT_EQ(at115200, 6u); // 'E', 'F', three 'G' and the 'p' back
}
