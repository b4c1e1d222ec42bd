// The BIOS and BOOT checks against the connected controller, the version
// text of a BIOS, and the image format's CRC and parameter checksum.
#include "transfer/Fixtures.h"
#include "transfer/ImageBuilder.h"
#include "transfer/UploadChecks.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

struct BoardCase {
    // The board code the controller reported. ram is the reported RAM size, which matters only for
    // the '1' and '4' pairing.
    uint8_t board;      // connected
    uint32_t ram;
    uint8_t header;     // in the image
    bool bios, boot;    // IsBiosForDevice, IsBootForDevice
};

TEST(UploadChecks, BoardCodeOfTheImage_AgainstTheConnectedBoard)
{
    // Board codes 1 and '<' accept each other's images. An image coded '1' is refused on board '1'
    // when its header carries the numeric 1. A '4' BIOS fits a '1' board only at exactly 0x80000
    // bytes of RAM (0x7FFFF and 0x100000 are both refused). A '4' boot never fits there.
    const BoardCase cases[] = {
        {1, 0, 1, true, true},          {1, 0, '<', true, true},       {'<', 0, 1, true, true},
        {'<', 0, '<', true, true},      {'<', 0, '1', false, false},   {'1', 0, '1', true, true},
        {'1', 0x80000, '4', true, false}, {'1', 0x7FFFF, '4', false, false}, {'1', 0x100000, '4', false, false},
        {'1', 0, 1, false, false},      {'2', 0, '2', true, true},     {'2', 0, '1', false, false},
        {'3', 0, '3', true, true},      {'3', 0, '2', false, false},   {'4', 0, '4', false, false},
        {0, 0, 0, false, false},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.board) + " / " + std::to_string(c.header));
        ControllerInfo info;
        info.BoardCode = c.board;
        info.Record.RamSize = c.ram;
        const UploadChecks checks(info);
        EXPECT_EQ(checks.IsBiosForDevice(BiosFile(c.header)), c.bios);
        EXPECT_EQ(checks.IsBootForDevice(BootFile(c.header)), c.boot);
    }
}

TEST(UploadChecks, HeaderMustLieWhollyInsideTheFile)
{
    ControllerInfo info;
    info.BoardCode = '1';
    info.Record.ModelCode = 0;
    const UploadChecks checks(info);
    // Header at size - 31: its board code is the file's last byte.
    for (const auto& [h, inside] : {std::pair<size_t, bool>{0x100 - 31, true}, {0x100 - 30, false}}) {
        SCOPED_TRACE(h);
        // With a 0x100-byte file, h = 0x100 - 31 = 225, which puts the board code at 225 + 30 =
        // 255, the last byte. 0x100 - 30 puts it one byte past the end.
        Bytes boot = BootFile('1', "03", "05", 0x100, h);
        EXPECT_EQ(checks.IsBootForDevice(boot), inside);
        EXPECT_EQ(checks.IsBootReleaseValid(boot), inside);
        Bytes bios = boot;
        // A BIOS stores its header pointer big-endian at size - 6 as header offset plus 0x10000.
        // Rewriting it this way turns the boot image into a BIOS with the same header.
        PutBe32(bios, bios.size() - 6, static_cast<uint32_t>(h + 0x10000));
        EXPECT_EQ(checks.IsBiosForDevice(bios), inside);
        EXPECT_EQ(checks.IsBiosReleaseValid(bios), inside);
    }
    // Pointers outside the file.
    Bytes far = BootFile();
    // 0x4000 lies far beyond a 0x100-byte file.
    PutBe32(far, far.size() - 6, 0x4000);
    EXPECT_FALSE(checks.IsBootForDevice(far));
    EXPECT_FALSE(checks.IsBiosForDevice(BootFile()));  // 0x100 - 0x10000 wraps
    // Five bytes cannot even hold the pointer at size - 6.
    EXPECT_FALSE(checks.IsBootForDevice(B("short")));
}

TEST(UploadChecks, NoChk_LetsEveryCheckPass)
{
    ControllerInfo info;
    info.BoardCode = '3';
    info.Record.ModelCode = 99;
    UploadChecks checks(info);
    // With NoCheck set, all four checks accept 15 bytes of plain text.
    checks.NoCheck = true;
    const Bytes garbage = B("no image at all");
    EXPECT_TRUE(checks.IsBiosForDevice(garbage));
    EXPECT_TRUE(checks.IsBootForDevice(garbage));
    EXPECT_TRUE(checks.IsBootReleaseValid(garbage));
    EXPECT_TRUE(checks.IsBiosReleaseValid(garbage));
}

struct ReleaseCase {
    uint16_t model;
    bool flagA, flagB;
    const char* major;
    const char* minor;
    bool valid;
};

TEST(UploadChecks, BootRelease_ByModelCode)
{
    // Models 0 to 3 accept any boot. Model 4 needs 3.03, and 3.05 once layout flag A or B is set
    // (3.04 is refused with either flag). Model 5 needs 3.04 but refuses it with flag B. Model 6
    // needs 3.05. Model 7 refuses 2.50 and takes 4.00. Model 8 refuses 9.99.
    const ReleaseCase cases[] = {
        {0, false, false, "01", "00", true}, {3, false, false, "00", "00", true},
        {4, false, false, "02", "99", false}, {4, false, false, "03", "02", false}, {4, false, false, "03", "03", true},
        {4, true, false, "03", "04", false}, {4, false, true, "03", "04", false}, {4, true, false, "03", "05", true},
        {4, true, false, "04", "00", true},  {5, false, false, "03", "03", false}, {5, false, false, "03", "04", true},
        {5, false, true, "03", "04", false}, {6, false, false, "03", "04", false}, {6, false, false, "03", "05", true},
        {7, false, false, "02", "50", false}, {7, false, false, "04", "00", true},  {8, false, false, "09", "99", false},
        // Version codes: "T0" is worth 500, a bad second character 1000.
        {4, false, false, "T0", "00", true}, {6, false, false, "03", "9x", true},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.major + "." + c.minor + (c.flagA ? " A" : "") +
                     (c.flagB ? " B" : ""));
        ControllerInfo info;
        info.BoardCode = '1';
        info.Record.ModelCode = c.model;
        info.LayoutFlagA = c.flagA;
        info.LayoutFlagB = c.flagB;
        EXPECT_EQ(UploadChecks(info).IsBootReleaseValid(BootFile('1', c.major, c.minor)), c.valid);
    }
}

TEST(UploadChecks, BiosRelease_LimitsOfThe3xxReleases)
{
    struct Case {
        uint8_t board;
        uint8_t sizeClass;
        char modelChar;
        bool flagA;
        const char* major;
        const char* minor;
        bool valid;
    };
    // The limits apply only within 3.xx. A board '1' with model 'A' needs 3.58 once flag A is set.
    // Board '<' needs 3.62 with model '_', and 3.57 at size class 3. Numeric board 1 at size class
    // 3 refuses 3.56. 2.40, 4.00 and 5.00 all pass.
    const Case cases[] = {
        {'1', 0, 'A', false, "03", "00", true},  {'1', 0, 'A', true, "03", "57", false},
        {'1', 0, 'A', true, "03", "58", true},   {'<', 0, '_', false, "03", "61", false},
        {'<', 0, '_', false, "03", "62", true},  {'<', 3, 'A', false, "03", "56", false},
        {1, 3, 'A', false, "03", "56", false},   {'<', 3, 'A', false, "03", "57", true},
        {'1', 3, 'A', false, "03", "10", true},  {'<', 2, 'A', false, "03", "10", true},
        {'<', 3, '_', true, "04", "00", true},   {'1', 0, 'A', true, "02", "40", true},
        {'1', 0, '_', true, "05", "00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.major) + "." + c.minor + " board " + std::to_string(c.board));
        ControllerInfo info;
        info.BoardCode = c.board;
        info.Record.SizeClass = c.sizeClass;
        info.Record.ModelChar = static_cast<uint8_t>(c.modelChar);
        info.LayoutFlagA = c.flagA;
        EXPECT_EQ(UploadChecks(info).IsBiosReleaseValid(BiosFile(c.board, c.major, c.minor)), c.valid);
    }
}

TEST(BiosVersionText, MajorValueDotMinorAsStored)
{
    EXPECT_EQ(BiosVersionText(BiosFile('1', "03", "58")), "3.58");
    // The major field becomes a number ("A5" gives 105) and the minor field is kept as stored
    // text, "x7" included.
    EXPECT_EQ(BiosVersionText(BiosFile('1', "A5", "x7")), "105.x7");
    // In a 0x200-byte file the header pointer no longer lands on a header, so no version can be
    // read.
    EXPECT_EQ(BiosVersionText(BiosFile('1', "03", "58", 0x200)), "unknown version");
    EXPECT_EQ(BiosVersionText(B("12345")), "unknown version");
}

TEST(ImageCrc16, IsTheModbusCrc)
{
    const Bytes check = B("123456789");
    // 0x4B37 is the well-known CRC-16/MODBUS check value for "123456789". The table-driven result
    // must also equal the bit-by-bit one over 5000 bytes.
    EXPECT_EQ(ImageCrc16(check.data(), check.size()), 0x4B37);
    const Bytes data = Data(5000);
    EXPECT_EQ(ImageCrc16(data.data(), data.size()), BitwiseCrc16(data.data(), data.size()));
    // No data leaves the initial value 0xFFFF.
    EXPECT_EQ(ImageCrc16(nullptr, 0), 0xFFFF);
}

TEST(ImageCrc16, TrailerIsStoredHighByteFirst)
{
    Bytes image = B("123456789..");
    // The CRC covers all bytes except the last two, here the nine digits. It goes into bytes 9 and
    // 10. An image shorter than two bytes is left untouched.
    WriteImageCrcTrailer(image);
    EXPECT_EQ(image[9], 0x4B);
    EXPECT_EQ(image[10], 0x37);
    Bytes tiny = {0xAA};
    WriteImageCrcTrailer(tiny);
    EXPECT_EQ(tiny, Bytes{0xAA});
}

TEST(ParametersChecksum, BigEndianWordSumXorMask)
{
    struct Case {
        Bytes data;
        uint16_t mask;
        uint16_t sum;
    };
    // Worked examples: 0x1234 + 0x5678 = 0x68AC. XOR with 0x5A5A gives 0x32F6. 0xFFFF + 0x0002
    // keeps only 0x0001. 0xFFF0 XOR 0x000F, like 0 XOR 0xFFFF, reaches 0xFFFF and is stored as 1.
    const Case cases[] = {
        {{}, 0x0000, 0x0000},
        {{0x12, 0x34, 0x56, 0x78}, 0x0000, 0x68AC},
        {{0x12, 0x34, 0x56, 0x78}, 0x5A5A, 0x32F6},
        // Odd length: the last byte is a word's high byte, its low byte 0.
        {{0x12, 0x34, 0x56}, 0x0000, 0x6834},
        // The sum wraps at 0x10000.
        {{0xFF, 0xFF, 0x00, 0x02}, 0x0000, 0x0001},
        // 0xFFFF is never stored: it becomes 1.
        {{0xFF, 0xF0}, 0x000F, 0x0001},
        {{}, 0xFFFF, 0x0001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParametersChecksum(c.data, c.mask), c.sum) << c.data.size() << " bytes, mask " << c.mask;
}

TEST(ParamChecksumMask, ReadFromTheSettingsFileInHexadecimal)
{
    // Up to four hex digits are accepted, with an optional 0x or 0X prefix and surrounding spaces.
    // An empty value, a bare prefix, five digits, a non-hex character, a sign and a '$' prefix are
    // all refused.
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"5A3C", 0x5A3C}, {"0x5a3c", 0x5A3C}, {" 0X00ff ", 0x00FF}, {"0", 0},     {"FFFF", 0xFFFF},
        {"", std::nullopt}, {"0x", std::nullopt}, {"12345", std::nullopt}, {"G1", std::nullopt}, {"-1", std::nullopt},
        {"$5A", std::nullopt},
    };
    for (const auto& [text, mask] : cases)
        EXPECT_EQ(ParseParamChecksumMask(text), mask) << text;

    TempFolder tmp;
    IniFile cfg(tmp / "Kastrel32.cfg");
    // No settings file yet, so no mask.
    EXPECT_FALSE(ReadParamChecksumMask(cfg));
    // CRLF lines and spaces around '=' are accepted.
    WriteWholeFile(cfg.Path(), "[communication]\r\nCOMM=1\r\nparam_checksum_mask = 0xA55A\r\n");
    EXPECT_EQ(ReadParamChecksumMask(cfg), 0xA55A);
    // Section and key match regardless of case, but an empty value gives no mask.
    WriteWholeFile(cfg.Path(), "[COMMUNICATION]\nPARAM_CHECKSUM_MASK=\n");
    EXPECT_FALSE(ReadParamChecksumMask(cfg));
}

} // namespace
} // namespace k32::test
