// The controller's memory: sparse flashes in one address space, 0xFF where
// nothing is, and P and T memory beside it.
#include "SimTestSupport.h"
#include "sim/Memory.h"

using namespace simtest;
using mtxsim::ControllerMemory;
using mtxsim::Flash;
using mtxsim::FlashId;
using mtxsim::Range;
using mtxsim::SectorGeometry;

namespace {

// Reads length bytes at offset and records a test failure if the read is refused. The result is
// still returned, so a refused read shows up as zeros rather than as erased 0xFF bytes.
Bytes ReadFlash(const Flash& f, uint32_t offset, size_t length)
{
    Bytes out(length, 0x00);
    EXPECT_TRUE(f.Read(offset, out));
    return out;
}

// A 1 MB on-board flash, a 1 MB expansion flash and a 2 MB log flash. The tests below expect them
// at bases 0, 0x400000 and 0x600000.
mtxsim::MemoryShape OneMegabyteWithFlash2And3()
{
    mtxsim::MemoryShape s;
    s.onBoardSize = 0x100000;
    s.expansionSize = 0x100000;
    s.logSize = 0x200000;
    return s;
}

} // namespace

TEST(Flash, WritesReadBackAcrossPagesAndTheRestReadsErased)
{
    Flash f(FlashId::OnBoard, 0, 0x200000, SectorGeometry::Boot);
    EXPECT_EQ(ToHex(ReadFlash(f, 0x1234, 3)), "FF FF FF");
    const Bytes data = {1, 2, 3, 4, 5, 6};
    // The write covers 0xFFFD to 0x10002, so it touches the pages on both sides of 0x10000. That
    // makes two pages, while the erased byte on each side still reads 0xFF.
    ASSERT_TRUE(f.Write(0xFFFD, data)); // three bytes each side of a page boundary
    EXPECT_EQ(ToHex(ReadFlash(f, 0xFFFC, 8)), "FF 01 02 03 04 05 06 FF");
    EXPECT_EQ(f.PagesInUse(), 2u);
    // The last byte can be written; one more cannot, and the refusal writes nothing.
    EXPECT_TRUE(f.Write(0x1FFFFF, Bytes{0x42}));
    // 0x1FFFFF plus two bytes ends one byte past the 0x200000 size. The next check shows the
    // in-range first byte was left as 0x42.
    EXPECT_FALSE(f.Write(0x1FFFFF, Bytes{0x43, 0x44}));
    EXPECT_EQ(ToHex(ReadFlash(f, 0x1FFFFF, 1)), "42");
    Bytes past(2);
    EXPECT_FALSE(f.Read(0x1FFFFF, past));
    EXPECT_FALSE(f.Write(0xFFFFFFFF, Bytes{1, 2})) << "an offset that wraps is outside too";
}

TEST(Flash, EraseClearsBytesAndDropsWholePages)
{
    Flash f(FlashId::OnBoard, 0, 0x100000, SectorGeometry::Boot);
    // 0x20000 zero bytes from 0x10000 fill exactly the two pages starting at 0x10000 and 0x20000.
    ASSERT_TRUE(f.Write(0x10000, Bytes(0x20000, 0x00)));
    EXPECT_EQ(f.PagesInUse(), 2u);
    // Erases 0x1FFF0 through 0x2000F. The reads on either side show the bytes just outside the
    // range stay 0x00.
    ASSERT_TRUE(f.Erase(0x1FFF0, 0x20)); // the end of one page, the start of the next
    EXPECT_EQ(ToHex(ReadFlash(f, 0x1FFEF, 3)), "00 FF FF");
    EXPECT_EQ(ToHex(ReadFlash(f, 0x2000F, 2)), "FF 00");
    // Erasing all of a page drops it from PagesInUse, not just refills it with 0xFF.
    ASSERT_TRUE(f.Erase(0x10000, 0x10000));
    EXPECT_EQ(f.PagesInUse(), 1u);
    EXPECT_EQ(ReadFlash(f, 0x10000, 0x10000), Bytes(0x10000, 0xFF));
    // 0xF0000 plus 0x10001 ends at 0x100001, one byte past this flash.
    EXPECT_FALSE(f.Erase(0xF0000, 0x10001));
    f.EraseAll();
    EXPECT_EQ(f.PagesInUse(), 0u);
}

// Sectors are the banks of the erase request.
TEST(Flash, SectorsFollowTheGeometry)
{
    struct Case {
        SectorGeometry geometry;
        uint32_t size;
        uint32_t sector;
        std::optional<std::pair<uint32_t, uint32_t>> range;
    };
    // Boot geometry starts with sectors of 16K, 8K, 8K and 32K, then 64K sectors. So sector n from
    // 4 on starts at (n - 3) * 0x10000. DualBank starts with eight 8K sectors, so sector n from 8
    // on starts at (n - 7) * 0x10000. The first number past the size has no sector.
    const Case cases[] = {
        {SectorGeometry::Boot, 0x100000, 0, {{0x0000, 0x4000}}},
        {SectorGeometry::Boot, 0x100000, 1, {{0x4000, 0x2000}}},
        {SectorGeometry::Boot, 0x100000, 2, {{0x6000, 0x2000}}},
        {SectorGeometry::Boot, 0x100000, 3, {{0x8000, 0x8000}}},
        {SectorGeometry::Boot, 0x100000, 4, {{0x10000, 0x10000}}},
        {SectorGeometry::Boot, 0x100000, 18, {{0xF0000, 0x10000}}},
        {SectorGeometry::Boot, 0x100000, 19, std::nullopt},
        {SectorGeometry::Boot, 0x200000, 34, {{0x1F0000, 0x10000}}}, // flash 2 bank 34: 0x5F0000
        {SectorGeometry::DualBank, 0x200000, 0, {{0x0000, 0x2000}}},
        {SectorGeometry::DualBank, 0x200000, 7, {{0xE000, 0x2000}}},
        {SectorGeometry::DualBank, 0x200000, 8, {{0x10000, 0x10000}}},
        {SectorGeometry::DualBank, 0x200000, 38, {{0x1F0000, 0x10000}}}, // flash 3 bank 38: 0x7F0000
        {SectorGeometry::DualBank, 0x200000, 39, std::nullopt},
        {SectorGeometry::DualBank, 0x200000, 0xFFFFFFFF, std::nullopt},
        {SectorGeometry::Boot, 0x200000, 0x10003, std::nullopt}, // would wrap to 0 in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + (c.geometry == SectorGeometry::Boot ? " boot" : " dual"));
        Flash f(FlashId::OnBoard, 0, c.size, c.geometry);
        const auto sector = f.Sector(c.sector);
        ASSERT_EQ(sector.has_value(), c.range.has_value());
        if (c.range) {
            EXPECT_EQ(sector->offset, c.range->first);
            EXPECT_EQ(sector->length, c.range->second);
        }
    }
}

TEST(Flash, EraseSectorErasesThatSectorOnly)
{
    // The log flash sits at base 0x600000, but Write and EraseSector take offsets from the flash's
    // own start.
    Flash f(FlashId::Log, 0x600000, 0x200000, SectorGeometry::DualBank);
    ASSERT_TRUE(f.Write(0, Bytes(0x20000, 0x11)));
    ASSERT_TRUE(f.EraseSector(1)); // 0x2000-0x3FFF
    EXPECT_EQ(ToHex(ReadFlash(f, 0x1FFF, 1)), "11");
    EXPECT_EQ(ReadFlash(f, 0x2000, 0x2000), Bytes(0x2000, 0xFF));
    EXPECT_EQ(ToHex(ReadFlash(f, 0x4000, 1)), "11");
    // In this 2 MB DualBank flash, sector 38 is the last one, so 39 is refused.
    EXPECT_FALSE(f.EraseSector(39));
}

// Programming is NOR flash's: each byte is ANDed into what is there.
TEST(Flash, ProgramOnlyClearsBits)
{
    Flash f(FlashId::OnBoard, 0, 0x100000, SectorGeometry::Boot);
    size_t notTaken = 99;
    // notTaken starts at 99 so the check shows Program sets it rather than leaving it alone.
    ASSERT_TRUE(f.Program(0x1000, Hex("F0 0F FF 00"), notTaken));
    EXPECT_EQ(notTaken, 0u);
    // Result per byte: F0&3C=30, 0F&3C=0C, FF&3C=3C, 00&3C=00. Three of the four requested bytes
    // asked for a 1 bit over a 0 bit, so notTaken is 3. The FF byte took 3C fully.
    ASSERT_TRUE(f.Program(0x1000, Hex("3C 3C 3C 3C"), notTaken));
    EXPECT_EQ(ToHex(ReadFlash(f, 0x1000, 4)), "30 0C 3C 00");
    EXPECT_EQ(notTaken, 3u);
    // Every requested bit now matches what is stored, so no byte is counted as not taken.
    ASSERT_TRUE(f.Program(0x1000, Hex("30 0C 3C 00"), notTaken)); // the same again
    EXPECT_EQ(notTaken, 0u);
    // Three successful Program calls have been made so far.
    EXPECT_EQ(f.WriteCount(), 3u);

    // 0xFF programs nothing and costs no page.
    ASSERT_TRUE(f.Program(0x20000, Bytes(0x10000, 0xFF), notTaken));
    EXPECT_EQ(f.PagesInUse(), 1u);
    // The range runs one byte past the 1 MB end. The next read shows the in-range byte was not
    // programmed.
    EXPECT_FALSE(f.Program(0xFFFFF, Bytes{1, 2}, notTaken));
    EXPECT_EQ(ToHex(ReadFlash(f, 0xFFFFF, 1)), "FF");
}

TEST(Flash, SectorsCoveringARange)
{
    struct Case {
        SectorGeometry geometry;
        Range range;
        std::optional<std::pair<uint32_t, uint32_t>> span; // first, count
    };
    // A span is a first sector and a count covering every byte of the range. A range that crosses
    // one byte into the next sector, such as 0x3FFF+2, takes both sectors. An empty range has no
    // span.
    const Case cases[] = {
        {SectorGeometry::Boot, {0x0000, 1}, {{0, 1}}},
        {SectorGeometry::Boot, {0x3FFF, 2}, {{0, 2}}},
        {SectorGeometry::Boot, {0x4000, 0x10000}, {{1, 4}}},     // 0x4000-0x13FFF: 8K, 8K, 32K, 64K
        {SectorGeometry::Boot, {0x10000, 0x40000}, {{4, 4}}},
        {SectorGeometry::Boot, {0xF0000, 0x10000}, {{18, 1}}},
        {SectorGeometry::DualBank, {0x0000, 0x10000}, {{0, 8}}},
        {SectorGeometry::DualBank, {0xFFFF, 2}, {{7, 2}}},
        {SectorGeometry::Boot, {0xF0000, 0x10001}, std::nullopt}, // past the end
        {SectorGeometry::Boot, {0x1000, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.offset) + "+" + std::to_string(c.range.length));
        Flash f(FlashId::OnBoard, 0, 0x100000, c.geometry);
        const auto span = f.SectorsCovering(c.range);
        ASSERT_EQ(span.has_value(), c.span.has_value());
        if (span) {
            EXPECT_EQ(span->first, c.span->first);
            EXPECT_EQ(span->count, c.span->second);
        }
    }
}

TEST(ControllerMemory, FlashesSitAtTheirAddressesAndGapsReadErased)
{
    ControllerMemory m(OneMegabyteWithFlash2And3());
    struct Case {
        uint32_t address;
        FlashId flash;
    };
    // Each case checks the first and last byte of one flash, found through its absolute address.
    for (const Case& c : {Case{0x000000, FlashId::OnBoard}, Case{0x0FFFFF, FlashId::OnBoard},
                          Case{0x400000, FlashId::Expansion}, Case{0x4FFFFF, FlashId::Expansion},
                          Case{0x600000, FlashId::Log}, Case{0x7FFFFF, FlashId::Log}}) {
        SCOPED_TRACE(c.address);
        ASSERT_NE(m.FlashAt(c.address), nullptr);
        EXPECT_EQ(m.FlashAt(c.address)->Id(), c.flash);
        ASSERT_TRUE(m.Write(c.address, Bytes{0x5A}));
        EXPECT_EQ(ToHex(m.Read(c.address, 1)), "5A");
    }
    // The gaps are addresses between and after the flashes, up to the top of the 32-bit space.
    // Writes there fail, and reads return 0xFF.
    for (uint32_t gap : {0x100000u, 0x248A80u, 0x3FFFFFu, 0x500000u, 0x800000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(gap);
        EXPECT_EQ(m.FlashAt(gap), nullptr);
        EXPECT_FALSE(m.Write(gap, Bytes{0x00}));
        EXPECT_EQ(ToHex(m.Read(gap, 1)), "FF");
    }
    EXPECT_EQ(m.FlashOf(FlashId::Expansion)->Base(), 0x400000u);
    EXPECT_EQ(m.FlashOf(FlashId::Log)->Base(), 0x600000u);
}

TEST(ControllerMemory, ReadsRunAcrossFlashEndsAndAddressWrap)
{
    ControllerMemory m(OneMegabyteWithFlash2And3());
    ASSERT_TRUE(m.Write(0, Bytes{0xA0, 0xA1}));
    ASSERT_TRUE(m.Write(0xFFFFE, Bytes{0xB0, 0xB1}));
    ASSERT_TRUE(m.Write(0x400000, Bytes{0xC0}));
    // The read starts inside the on-board flash and continues into the unbacked gap that follows
    // it, which reads 0xFF.
    EXPECT_EQ(ToHex(m.Read(0xFFFFD, 5)), "FF B0 B1 FF FF");          // past the on-board flash
    EXPECT_EQ(ToHex(m.Read(0x3FFFFE, 3)), "FF FF C0");               // into flash 2
    // The address wraps from 0xFFFFFFFF to 0, so the last two bytes come from the on-board flash
    // start.
    EXPECT_EQ(ToHex(m.Read(0xFFFFFFFE, 4)), "FF FF A0 A1");          // past 0xFFFFFFFF to 0
    EXPECT_EQ(m.Read(0x200000, 1494), Bytes(1494, 0xFF));
    // 0xFFFFF is the on-board flash's last byte. The following read shows the refused write did
    // not change it.
    EXPECT_FALSE(m.Write(0xFFFFF, Bytes{1, 2})) << "a write that leaves the flash";
    EXPECT_EQ(ToHex(m.Read(0xFFFFF, 1)), "B1");
}

// A 4 MB board with nothing written costs no pages.
TEST(ControllerMemory, ReadFlashReadsOneFlashByOffset)
{
    ControllerMemory m(OneMegabyteWithFlash2And3());
    ASSERT_TRUE(m.Write(0x400010, Bytes{0x42}));
    // ReadFlash returns an optional. Offset 0x10 within the expansion flash is absolute address
    // 0x400010.
    EXPECT_EQ(ToHex(*m.ReadFlash(FlashId::Expansion, 0x10, 2)), "42 FF");
    EXPECT_FALSE(m.ReadFlash(FlashId::Expansion, 0xFFFFF, 2)) << "past its end";
    // Only the on-board size is set, so the shape has no log flash.
    ControllerMemory small{mtxsim::MemoryShape{.onBoardSize = 0x100000}};
    EXPECT_FALSE(small.ReadFlash(FlashId::Log, 0, 1)) << "no such flash";
}

TEST(ControllerMemory, LargeFlashesCostOnlyWhatIsWritten)
{
    mtxsim::MemoryShape s;
    s.onBoardSize = 0x400000;
    s.expansionSize = 0x200000;
    s.logSize = 0x200000;
    ControllerMemory m(s);
    EXPECT_EQ(m.PagesInUse(), 0u);
    // The six bytes end at 0x3FFFFF, so they fall inside a single page.
    m.Write(0x3FFFFA, Bytes(6, 0));
    EXPECT_EQ(m.PagesInUse(), 1u);
}

TEST(ControllerMemory, PAndTMemoryHoldTheirPatterns)
{
    ControllerMemory m;
    ASSERT_EQ(m.PMemory().Size(), 0x8000u);
    ASSERT_EQ(m.TMemory().Size(), 0x8000u);
    // Each four-byte word holds two pattern bytes followed by its own offset as two big-endian
    // bytes. The word at 4 ends in 00 04.
    EXPECT_EQ(ToHex(m.PMemory().Read(0, 8)), "50 4D 00 00 50 4D 00 04");    // "PM" and the offset
    // The read starts one byte into the word at 0x1234 and runs into the next word at 0x1238.
    EXPECT_EQ(ToHex(m.PMemory().Read(0x1235, 6)), "4D 12 34 50 4D 12");
    EXPECT_EQ(ToHex(m.TMemory().Read(0x7FFC, 6)), "54 4D 7F FC FF FF");     // past the end: 0xFF
    EXPECT_EQ(ToHex(m.PMemory().Read(0xFFFFFFFF, 2)), "FF FF");
    EXPECT_TRUE(m.TMemory().Write(0x4000, Bytes{0x12, 0x34}));
    // Byte 0x3FFF is the last byte of the pattern word at 0x3FFC.
    EXPECT_EQ(ToHex(m.TMemory().Read(0x3FFF, 3)), "FC 12 34");
    // The write would run one byte past the 0x8000 size. The next read shows the pattern byte at
    // 0x7FFF is unchanged.
    EXPECT_FALSE(m.TMemory().Write(0x7FFF, Bytes{1, 2}));
    EXPECT_EQ(ToHex(m.TMemory().Read(0x7FFF, 1)), "FC");
}
