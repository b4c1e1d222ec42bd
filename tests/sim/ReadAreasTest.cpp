// Reads over every area a board has: its flashes, the T-memory window of
// boards '2' and '3', and P memory, in the blocks a download asks for.
#include "SimTestSupport.h"
#include "sim/BoardImage.h"
#include "sim/Boards.h"

using namespace simtest;

namespace {

constexpr uint32_t kWindow = 0x248A80;
constexpr uint32_t kWindowOffset = 2588;
constexpr uint32_t kWindowLength = 16384 - kWindowOffset;
// What a parameter download of boards '2' and '3' reads.
constexpr uint32_t kTMemoryDownload = 13696;
constexpr uint32_t kPMemory = 0x8000;

mtxsim::ControllerConfig Instant(const mtxsim::BoardProfile& board)
{
    mtxsim::ControllerConfig c = BoardConfig(board);
    c.wireTime = false;
    return c;
}

bool HasWindow(const mtxsim::BoardProfile& board)
{
    return board.boot.boardCode == '2' || board.boot.boardCode == '3';
}

// A download's read block: 500 bytes on generation 3, else 1024.
uint32_t BlockOf(const mtxsim::BoardProfile& board)
{
    return board.map == mtxsim::BankMap::FileTable && board.record.generation == 3 ? 500 : 1024;
}

// The power-up pattern of P and T memory: "PM" or "TM" and the word's own
// offset in each 4-byte word.
uint8_t PatternByte(char first, uint32_t offset)
{
    const uint32_t word = offset & ~3u;
    const uint8_t bytes[] = {static_cast<uint8_t>(first), 'M', static_cast<uint8_t>(word >> 8),
                             static_cast<uint8_t>(word)};
    return bytes[offset & 3];
}

// What the tests write into flash: a byte that tells its address.
uint8_t FlashByte(uint32_t address)
{
    return static_cast<uint8_t>(address ^ (address >> 8) ^ (address >> 16) ^ 0x5A);
}

struct Area {
    uint32_t start;
    uint32_t length;
};

// Reads an area as a download does: blocks of `block` bytes, the last one
// shorter; each reply checked for its count and length.
Bytes ReadArea(SimLine& line, char command, Area area, uint32_t block)
{
    Bytes out;
    for (uint32_t done = 0; done < area.length;) {
        const auto n = static_cast<uint16_t>(std::min(block, area.length - done));
        const uint32_t at = area.start + done;
        const Bytes reply = line.Exchange(command == 'A' ? ReadRequest(1, at, n) : PMemoryRequest(1, at, n), 150);
        EXPECT_TRUE(mtxsim::HasValidCrc(reply));
        if (reply.size() != 6u + n || reply[1] != command || Be16At(reply, 2) != n) {
            ADD_FAILURE() << command << " at " << at << ": " << ToHex(Bytes(reply.begin(), reply.begin() + 4));
            return out;
        }
        out.insert(out.end(), reply.begin() + 4, reply.end() - 2);
        done += n;
    }
    return out;
}

} // namespace

// Every flash of every board, the T-memory window and P memory: the first
// and the last block of each, and blocks across each end. Flash holds a
// pattern the test wrote; the window shows the T memory's main copy from
// 2588 on, over any flash below it; nothing else is there (0xFF).
TEST(ReadAreas, EveryAreaOfEveryBoardReadsWhatItHolds)
{
    for (const mtxsim::BoardProfile& board : mtxsim::Boards()) {
        SCOPED_TRACE(board.name);
        SimLine line(Instant(board));
        const uint32_t block = BlockOf(board);
        const auto& r = board.record;
        std::vector<Area> flashes = {{0, r.onBoardFlashSize}};
        if (r.flash2Size)
            flashes.push_back({0x400000, r.flash2Size});
        if (r.flash3Size)
            flashes.push_back({0x600000, r.flash3Size});
        std::vector<Area> areas = flashes;
        if (HasWindow(board))
            areas.push_back({kWindow, kWindowLength});

        auto inFlash = [&flashes](uint32_t a) {
            return std::any_of(flashes.begin(), flashes.end(),
                               [a](const Area& f) { return a >= f.start && a - f.start < f.length; });
        };
        auto expected = [&](uint32_t a) -> uint8_t {
            if (HasWindow(board) && a - kWindow < kWindowLength)
                return PatternByte('T', kWindowOffset + (a - kWindow));
            return inFlash(a) ? FlashByte(a) : 0xFF;
        };
        for (const Area& area : areas) {
            SCOPED_TRACE(mtxsim::HexAddress(area.start));
            const uint32_t end = area.start + area.length;
            for (uint32_t at : {area.start, end - block, end - block / 2, area.start - block / 2}) {
                Bytes want(block);
                for (uint32_t i = 0; i < block; ++i) {
                    const uint32_t a = at + i;
                    if (inFlash(a)) {
                        ASSERT_TRUE(line.controller.Memory().Write(a, Bytes{FlashByte(a)}));
                    }
                    want[i] = expected(a);
                }
                EXPECT_EQ(ReadArea(line, 'A', {at, block}, block), want) << mtxsim::HexAddress(at);
            }
        }

        // P memory, whole, and across its end.
        Bytes p(kPMemory + block / 2, 0xFF);
        for (uint32_t i = 0; i < kPMemory; ++i)
            p[i] = PatternByte('P', i);
        EXPECT_EQ(ReadArea(line, 'B', {0, kPMemory + block / 2}, block), p);
    }
}

// What a download of each area of the program's list reads, in its blocks,
// is the board's memory there.
TEST(ReadAreas, DownloadAreasReadAsTheBoardsMemory)
{
    struct Case {
        const char* board;
        std::vector<Area> areas;
    };
    const Case cases[] = {
        // Default map: parameters bank 1 (4096), BOOT, BIOS, BLB, application.
        {"classic", {{0x4000, 4096}, {0, 0x4000}, {0x10000, 0x40000}, {0x50000, 0x40000}, {0x90000, 0x70000}}},
        // Initial map: parameters 2048, BIOS 0x30000, BLB bank 7, application bank 9.
        {"classic-old", {{0x4000, 2048}, {0, 0x4000}, {0x10000, 0x30000}, {0x40000, 0x20000}, {0x60000, 0x40000}}},
        // Board '3', generation 3, 2 MB: T memory, BIOS of 5 banks, the
        // application area from 0x60000 to 2 MB.
        {"ft-gen3", {{kWindow, kTMemoryDownload}, {0, 0x4000}, {0x10000, 0x50000}, {0x60000, 0x1A0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        const mtxsim::BoardProfile& board = BoardNamed(c.board);
        SimLine line(Instant(board));
        for (const Area& area : c.areas) {
            SCOPED_TRACE(mtxsim::HexAddress(area.start));
            const Bytes read = ReadArea(line, 'A', area, BlockOf(board));
            EXPECT_EQ(read.size(), area.length);
            EXPECT_EQ(read, line.controller.Memory().Read(area.start, area.length));
        }
        EXPECT_EQ(ReadArea(line, 'B', {0, kPMemory}, BlockOf(board)), line.controller.Memory().PMemory().Read(0, kPMemory));
    }
    // The boot header pointer at the end of the boot area is there to read.
    SimLine classic(Instant(BoardNamed("classic")));
    EXPECT_EQ(ToHex(ReadArea(classic, 'A', {0x3FFA, 4}, 1024)), "00 00 3F 00");
}

// The window shows the main copy of T memory from 2588 on, as '9' wrote it:
// a parameter download gets back what the upload put there.
TEST(TMemoryWindow, ShowsWhatTheTMemoryWriteStored)
{
    for (const char* name : {"ft-gen3", "zentrel", "nand"}) {
        SCOPED_TRACE(name);
        const mtxsim::BoardProfile& board = BoardNamed(name);
        SimLine line(Instant(board));
        line.Exchange(Frame(1, 'E'));
        const Bytes data = HalfRandom(300, 7);
        const Bytes backup(300, 0x42);
        EXPECT_EQ(line.Exchange(TMemoryRequest(1, kWindowOffset, data)), Frame(1, 0xC7, {0x05}));
        line.Exchange(TMemoryRequest(1, 0x4000 + kWindowOffset, backup)); // the backup copy is not seen

        const Bytes download = ReadArea(line, 'A', {kWindow, kTMemoryDownload}, BlockOf(board));
        ASSERT_EQ(download.size(), kTMemoryDownload);
        EXPECT_EQ(Bytes(download.begin(), download.begin() + 300), data);
        EXPECT_EQ(download, line.controller.Memory().TMemory().Read(kWindowOffset, kTMemoryDownload));

        // The window ends with the main copy; below it and past it, nothing.
        const Bytes edges = ReadArea(line, 'A', {kWindow + kWindowLength - 4, 8}, 8);
        EXPECT_EQ(ToHex(edges), "54 4D 3F FC FF FF FF FF");
        EXPECT_EQ(ToHex(ReadArea(line, 'A', {kWindow - 2, 4}, 4)),
                  ToHex(Concat({0xFF, 0xFF}, Bytes(data.begin(), data.begin() + 2))));
    }
}

TEST(TMemoryWindow, OnlyBoardsTwoAndThreeHaveIt)
{
    for (const mtxsim::BoardProfile& board : mtxsim::Boards()) {
        SCOPED_TRACE(board.name);
        SimLine line(Instant(board));
        const bool window = line.controller.Memory().HasTMemoryWindow();
        EXPECT_EQ(window, HasWindow(board));
        // bench-4mb's on-board flash reaches past the window: the window hides it.
        if (line.controller.Memory().FlashAt(kWindow)) {
            ASSERT_TRUE(line.controller.Memory().Write(kWindow, Bytes{0x12, 0x34}));
        }
        EXPECT_EQ(ToHex(ReadArea(line, 'A', {kWindow, 2}, 2)),
                  window ? "54 4D" : (line.controller.Memory().FlashAt(kWindow) ? "12 34" : "FF FF"));
    }
    SimLine bench(Instant(BoardNamed("bench-4mb")));
    ASSERT_TRUE(bench.controller.Memory().Write(kWindow - 2, Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(ToHex(ReadArea(bench, 'A', {kWindow - 2, 4}, 4)), "12 34 54 4D");
    EXPECT_EQ(ToHex(*bench.controller.Memory().ReadFlash(mtxsim::FlashId::OnBoard, kWindow - 2, 4)), "12 34 56 78");
}
