// What the flash is told about an uploaded file: its kind and type code, the
// signatures they rest on, the name buffer, the file number and the header.
#include "nand/NandFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k32 {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(NandFiles, KindIsTheThreeCharactersAfterTheFirstDot)
{
    // Only the three characters after the first dot count, and only in lower case except for dev.
    // a.b.iup yields b.i, a.iupx yields iup, and P.DEV still gives Dev while x.BLB and g.GRT give
    // nothing.
    const std::vector<std::pair<std::string, int>> cases = {
        {"app.iup", kNandKindIup}, {"x.blb", kNandKindBlb}, {"p.dev", kNandKindDev}, {"P.DEV", kNandKindDev},
        {"f.bin", kNandKindBin},   {"g.grp", kNandKindGrp}, {"g.grt", kNandKindGrt}, {"a.b.iup", 0},
        {"Iup.Iup", 0},            {"x.BLB", 0},            {"g.GRT", 0},            {"noext", 0},
        {"a.iupx", kNandKindIup},  {"a.", 0},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(NandFileTypeByExtension(name), kind) << name;
}

// Builds a file of the given size whose first four bytes hold p, high byte first, with the three
// tail characters at p+5 to p+7 when they fit; with p 16 and size 64 they land at 21 to 23.
Bytes BlbWith(uint32_t p, const char tail[3], size_t size)
{
    Bytes b(size, 0);
    b[0] = static_cast<uint8_t>(p >> 24);
    b[1] = static_cast<uint8_t>(p >> 16);
    b[2] = static_cast<uint8_t>(p >> 8);
    b[3] = static_cast<uint8_t>(p);
    if (p + 7 < size) {
        b[p + 5] = static_cast<uint8_t>(tail[0]);
        b[p + 6] = static_cast<uint8_t>(tail[1]);
        b[p + 7] = static_cast<uint8_t>(tail[2]);
    }
    return b;
}

// Builds the table form: 0x17 first, the entry count in byte 1, the table offset high byte first
// in bytes 2 to 5, a '$' at dollarAt followed one byte later by a four-byte pointer, and, if
// asked, Iup one byte past the pointer. Each piece is written only when it fits inside size.
Bytes IupTable(uint32_t tableAt, uint8_t entries, uint32_t dollarAt, uint32_t pointer, size_t size, bool iup)
{
    Bytes b(size, 0);
    b[0] = 0x17;
    b[1] = entries;
    for (int i = 0; i < 4; ++i)
        b[2 + i] = static_cast<uint8_t>(tableAt >> (24 - 8 * i));
    if (dollarAt + 5 < size) {
        b[dollarAt] = '$';
        for (int i = 0; i < 4; ++i)
            b[dollarAt + 2 + i] = static_cast<uint8_t>(pointer >> (24 - 8 * i));
    }
    if (iup && pointer + 3 < size) {
        b[pointer + 1] = 'I';
        b[pointer + 2] = 'u';
        b[pointer + 3] = 'p';
    }
    return b;
}

TEST(NandFiles, TypeCodesByKindAndSignature)
{
    // The plain form: without 0x17 in byte 0, the signature sits at bytes 7 to 9.
    Bytes iup(32, 0);
    iup[7] = 'I';
    iup[8] = 'u';
    iup[9] = 'p';
    // The extension gives the kind and the content must confirm it. A .bin whose tail is Bl2 or
    // Bl3 still counts as Blb, a 3-byte file cannot hold the pointer, and with grpFromGrt set any
    // .grp name, in either case or after several dots, becomes GrpFromGrt.
    const struct {
        std::string name;
        Bytes content;
        bool grpFromGrt;
        uint8_t type;
    } cases[] = {
        {"app.iup", iup, false, nandtype::Iup},
        {"a.b.iup", iup, false, nandtype::Other},
        {"app.iup", Bytes(32, 0), false, nandtype::Other},
        {"app.iup", IupTable(20, 3, 22, 40, 64, true), false, nandtype::Iup},
        {"app.blb", BlbWith(16, "Blb", 64), false, nandtype::Blb},
        {"app.bin", BlbWith(16, "Bl2", 64), false, nandtype::Blb},
        {"app.bin", BlbWith(16, "Bl3", 64), false, nandtype::Blb},
        {"app.blb", BlbWith(16, "Blx", 64), false, nandtype::Other},
        {"app.blb", Bytes(3, 0), false, nandtype::Other},
        {"res.grp", Bytes(10, 0), true, nandtype::GrpFromGrt},
        {"res.grp", Bytes(10, 0), false, nandtype::Other},
        // The file extracted from an archive, by its own extension.
        {"a.b.grp", Bytes(10, 0), true, nandtype::GrpFromGrt},
        {"PANEL.GRP", Bytes(10, 0), true, nandtype::GrpFromGrt},
        {"a.b.grp", Bytes(10, 0), false, nandtype::Other},
        {"p.dev", Bytes(10, 0), false, nandtype::Dev},
        {"notes.txt", Bytes(10, 0), true, nandtype::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NandFileTypeOf(c.name, c.content, c.grpFromGrt), c.type) << c.name;
}

// Every byte the IUP test reads must lie inside the file.
TEST(NandFiles, IupTableThatPointsOutsideTheFileIsNoIup)
{
    // Each case leaves a byte the test needs outside the 64 bytes, or the signature missing, so
    // the answer must be false rather than a read past the end.
    const struct {
        std::string what;
        Bytes content;
    } cases[] = {
        {"table past the end", IupTable(500, 3, 0, 0, 64, false)},
        {"no '$' among the entries", IupTable(20, 2, 30, 40, 64, true)},
        {"'$' whose pointer runs off the end", IupTable(20, 3, 60, 40, 64, false)},
        {"pointer past the end", IupTable(20, 3, 22, 1000, 64, false)},
        {"shorter than 10 bytes", Bytes(9, 0x17)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(NandIsIupImage(c.content)) << c.what;
}

TEST(NandFiles, FileNumberChoice)
{
    // Builds the numbers from and to, both included.
    auto range = [](uint16_t from, uint16_t to) {
        std::vector<uint16_t> v;
        for (uint16_t i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    };
    std::vector<uint16_t> gapAt3 = range(1, 38);
    // Removes the third element, the number 3.
    gapAt3.erase(gapAt3.begin() + 2);
    std::vector<uint16_t> upTo38And50 = range(1, 38);
    upTo38And50.push_back(50);
    // The cases expect one past the highest number while that is at most 38 (1, 2, 5 gives 6);
    // otherwise the lowest number not in use. So a gap at 3 gives 3, 1 to 38 with 50 gives 39, 70
    // and 71 give 1, and nothing is free once 1 to 39 are taken.
    const struct {
        std::string what;
        std::vector<uint16_t> numbers;
        std::optional<uint16_t> chosen;
    } cases[] = {
        {"no files", {}, 1},
        {"1, 2, 5", {1, 2, 5}, 6},
        {"last 37", range(1, 37), 38},
        {"last 38 with a gap at 3", gapAt3, 3},
        {"1 to 38", range(1, 38), 39},
        {"1 to 38 and 50", upTo38And50, 39},
        {"numbers of 70 and more", {70, 71}, 1},
        {"1 to 39", range(1, 39), std::nullopt},
        {"1 to 80", range(1, 80), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NandChooseFileNumber(c.numbers), c.chosen) << c.what;
}

TEST(NandFiles, NameIsTheTextAfterTheLastSlash)
{
    // Only the forward slash separates folders; the text after the last one is the name.
    EXPECT_EQ(NandNameOf("/home/tech/v1.2/app.iup"), "app.iup");
    EXPECT_EQ(NandNameOf("app.iup"), "app.iup");
    // Backslashes are not separators, so the whole text is the name.
    EXPECT_EQ(NandNameOf("C:\\x\\app.iup"), "C:\\x\\app.iup");
}

TEST(NandFiles, NameBufferHasRoomForItsZero)
{
    // The buffer holds the name, a zero after it and 0xFF in every byte left, 256 bytes in all.
    const auto buffer = NandNameBuffer("ab");
    ASSERT_TRUE(buffer);
    EXPECT_EQ((*buffer)[0], 'a');
    EXPECT_EQ((*buffer)[2], 0);
    EXPECT_EQ((*buffer)[3], 0xFF);
    EXPECT_EQ((*buffer)[255], 0xFF);
    // 255 characters still leave byte 255 for the zero; 256 leave none and are refused.
    EXPECT_TRUE(NandNameBuffer(std::string(255, 'n')));
    EXPECT_EQ((*NandNameBuffer(std::string(255, 'n')))[255], 0);
    EXPECT_FALSE(NandNameBuffer(std::string(256, 'n')));
    EXPECT_EQ(NandNameFromBuffer(*buffer), "ab");
    // With no zero in it, the name is taken from the first 256 bytes at most.
    EXPECT_EQ(NandNameFromBuffer(Bytes(300, 'x')), std::string(256, 'x'));
}

TEST(NandFiles, HeaderLayout)
{
    NandNewFile f;
    f.number = 0x0102;
    for (size_t i = 0; i < f.opaque.size(); ++i)
        f.opaque[i] = static_cast<uint8_t>(0xA0 + i);
    f.size = 0x00010203;
    f.crc = 0xBEEF;
    f.type = nandtype::Dev;
    f.name = *NandNameBuffer("p.dev");
    // The header is 513 bytes: a zero, the tag, the number, the 20 opaque bytes, the size, 0xFF
    // fill, the CRC, the type, more fill, then the 256-byte name buffer from byte 257 to the end.
    const Bytes h = NandBuildHeader(f);
    ASSERT_EQ(h.size(), 513u);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(std::string(h.begin() + 1, h.begin() + 11), "NANDMTX300");
    // The number is stored high byte first, like the size at bytes 33 to 36.
    EXPECT_EQ(h[11], 0x01);
    EXPECT_EQ(h[12], 0x02);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(h[13 + i], 0xA0 + i);
    EXPECT_EQ((Bytes{h[33], h[34], h[35], h[36]}), (Bytes{0x00, 0x01, 0x02, 0x03}));
    for (size_t i = 37; i < 151; ++i)
        EXPECT_EQ(h[i], 0xFF) << i;
    EXPECT_EQ(h[151], 0xBE);  // high byte first
    EXPECT_EQ(h[152], 0xEF);
    EXPECT_EQ(h[153], nandtype::Dev);
    for (size_t i = 154; i < 257; ++i)
        EXPECT_EQ(h[i], 0xFF) << i;
    // The name buffer is copied as it is, so its zero and 0xFF fill follow the name.
    EXPECT_EQ(std::string(h.begin() + 257, h.begin() + 262), "p.dev");
    EXPECT_EQ(h[262], 0);
    EXPECT_EQ(h[263], 0xFF);
    EXPECT_EQ(h[512], 0xFF);
}

} // namespace
} // namespace k32
