// Texts of the Hardware Information page.
#include "app/InfoTexts.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

TEST(InfoTexts, Ram)
{
    // Only 64 KB to 2 MB powers of two get a unit. Any other size, zero included, is printed in
    // decimal bytes with "(?)", so 0x30000 gives "196608 byte (?)".
    const std::pair<uint32_t, const char*> cases[] = {
        {0x10000, "64 KB"}, {0x20000, "128 KB"}, {0x40000, "256 KB"},         {0x80000, "512 KB"},
        {0x100000, "1 MB"}, {0x200000, "2 MB"},  {0x30000, "196608 byte (?)"}, {0, "0 byte (?)"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(RamText(size), text) << size;
}

TEST(InfoTexts, OnBoardFlashPieces)
{
    struct Case {
        uint32_t onBoard, flash3;
        const char* text;
    };
    // Whole megabytes appear as bare numbers followed by one "MB", and other sizes keep their own
    // unit, so 0x80000 alone gives "512 KB MB". A non-zero flash3 adds " + " and its size, except
    // the odd 0x12345 = 74565, which follows with only a space.
    const Case cases[] = {
        {0x100000, 0x100000, "1 + 1 MB"},     {0x200000, 0, "2 MB"},         {0x80000, 0, "512 KB MB"},
        {0x80000, 0x80000, "512 KB + 512 KB MB"}, {0, 0, "0 byte (?)MB"},    {0x600000, 0x300000, "6 + 3 MB"},
        {0x700000, 0, "7340032 byte (?)MB"},  {0x100000, 0x12345, "1 74565 byte (?)MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnBoardFlashText(c.onBoard, c.flash3), c.text) << c.onBoard << "/" << c.flash3;
}

TEST(InfoTexts, ExternalFlash)
{
    // Zero is "absent". 0x600000 is named "6 MB", but 0x700000 = 7340032 is not.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "absent"}, {0x80000, "512 KB"}, {0x100000, "1 MB"}, {0x600000, "6 MB"}, {0x700000, "7340032 byte (?)"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(ExternalFlashText(size), text) << size;
}

TEST(InfoTexts, TypesModelsAndBootDevice)
{
    // Board code 1 and '<' share one name. Unknown board or model codes yield an empty result
    // rather than a text. Size classes above 3 give "?". Boot devices 1 and 3 both read "Key
    // Flash", and 2 reads "On Board Flash".
    EXPECT_EQ(*BoardTypeText(1), "mTX\xC2\xB2");
    EXPECT_EQ(*BoardTypeText('<'), "mTX\xC2\xB2");
    EXPECT_EQ(*BoardTypeText('1'), "mTX1");
    EXPECT_EQ(*BoardTypeText('2'), "Zentrel");
    EXPECT_EQ(*BoardTypeText('3'), "mTX3");
    EXPECT_FALSE(BoardTypeText('9'));
    EXPECT_EQ(*ModelCodeTypeText(3), "mTXC");
    EXPECT_EQ(*ModelCodeTypeText(4), "mTXXS");
    EXPECT_EQ(*ModelCodeTypeText(5), "mTX OEM");
    EXPECT_EQ(*ModelCodeTypeText(6), "Zentrel");
    EXPECT_FALSE(ModelCodeTypeText(2));
    EXPECT_EQ(SizeClassText(0), "Large");
    EXPECT_EQ(SizeClassText(1), "Medium");
    EXPECT_EQ(SizeClassText(2), "Small");
    EXPECT_EQ(SizeClassText(3), "Extra Large");
    EXPECT_EQ(SizeClassText(4), "?");
    EXPECT_EQ(BootDeviceText(1), "Key Flash");
    EXPECT_EQ(BootDeviceText(3), "Key Flash");
    EXPECT_EQ(BootDeviceText(2), "On Board Flash");
    EXPECT_EQ(VersionMajorText("BOOT  03.10 "), "03");
    EXPECT_EQ(VersionMinorText("BOOT  03.10 "), "10");
}

} // namespace
} // namespace k32::test
