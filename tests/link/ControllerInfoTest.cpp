// Version codes, the bank tables and the download list's items.
#include "link/AreaNames.h"
#include "link/ControllerInfo.h"
#include "link/DownloadChoices.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// Each case pairs a code with the value VersionCodeValue must return; a failing code is printed in
// quotes so that an empty or space-padded code shows plainly.
TEST(VersionCodeValue, TableOfCodes)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"12", 12}, {"0A", 10}, {"A5", 105}, {"T0", 500}, {"1Z", 60}, {"9x", 1000}, {"-1", 1},
        {"f9", 159}, {"zz", 550}, {"00", 0},  {"1 ", 1000}, {"", 1000},
    };
    for (const auto& [code, value] : cases)
        EXPECT_EQ(VersionCodeValue(std::string(code)), value) << '"' << code << '"';
}

// Indexes up to 39 are read, so a BankTable holds at least 40 bank start addresses.
TEST(BankTable, DefaultAndSecondLayout)
{
    const BankTable d = DefaultBankTable();
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 0x4000u);
    EXPECT_EQ(d[2], 0x6000u);
    EXPECT_EQ(d[3], 0x8000u);
    EXPECT_EQ(d[4], 0x10000u);
    EXPECT_EQ(d[12], 0x90000u);
    EXPECT_EQ(d[18], 0xF0000u);
    EXPECT_EQ(d[19], 0x400000u);
    EXPECT_EQ(d[34], 0x4F0000u);
    EXPECT_EQ(d[35], 0x600000u);
    // Banks past 35 are unused in the default layout and read zero.
    for (int b = 36; b < 40; ++b)
        EXPECT_EQ(d[b], 0u);

    const BankTable s = SecondLayoutBankTable();
    // The second layout starts with banks in steps of 0x2000: for example, bank 3 starts at
    // 0x6000.
    for (int b = 0; b <= 7; ++b)
        EXPECT_EQ(s[b], 0x2000u * b) << b;
    // Banks 8 to 18 hold what banks 4 to 14 held.
    for (int b = 8; b <= 18; ++b)
        EXPECT_EQ(s[b], d[b - 4]) << b;
    // From bank 19 on, the two layouts agree.
    for (int b = 19; b < 40; ++b)
        EXPECT_EQ(s[b], d[b]) << b;
}

TEST(BankMap, InitialKeepsWhatOnlyTheDefaultSets)
{
    BankMap m;
    m.SetDefault();
    EXPECT_EQ(m.ApplicationBank, 12u);
    EXPECT_EQ(m.BlbBank, 8u);
    // LoadInitial runs after SetDefault and overwrites some entries, so any entry it does not set
    // keeps its default value.
    m.LoadInitial();
    EXPECT_EQ(m.ApplicationBank, 9u);
    EXPECT_EQ(m.BlbBank, 7u);
    EXPECT_EQ(m.BiosLength, 0x30000u);
    EXPECT_EQ(m.ParamLength, 2048u);
    // Entries the initial map leaves alone.
    EXPECT_EQ(m.BootAddress, 0x8000u);
    EXPECT_EQ(m.TMemoryDownloadLength, 13696u);
    EXPECT_EQ(m.PMemoryLength, 0x8000u);
}

// Rename finds an item by its area, not by its current text, so an item that already reads "---"
// can still be renamed by a later call.
TEST(DownloadChoices, RenamesFollowTheItemNotItsText)
{
    DownloadChoices c;
    for (int a : {kAreaTMemory, kAreaPMemory, kAreaBoot, kAreaBios, kAreaBlk, kAreaVeltoFace})
        c.Add(a);
    // A board without a file table: P memory reads "---"...
    c.Rename(kAreaBlk, kAreaBlk);
    c.Rename(kAreaVeltoFace, kAreaVeltoFace);
    c.Rename(kAreaPMemory, kAreaNone);
    // ... and a second query of it renames the VELTO FACE item only.
    c.Rename(kAreaBlk, kAreaBlk);
    c.Rename(kAreaVeltoFace, kAreaVeltoFace);
    c.Rename(kAreaPMemory, kAreaNone);
    // The rows keep the order of the Add calls, so row 4 is BLK and row 5 is VELTO FACE.
    EXPECT_EQ(c.Texts(), (std::vector<std::string>{"Permanent Memory ( T memory ) ", "---", "BOOT", "BIOS", "BLK",
                                                   "VELTO FACE"}));
    // A file-table board: BLK reads APPLICATION and VELTO FACE reads "---".
    c.Rename(kAreaBlk, kAreaApplication);
    c.Rename(kAreaVeltoFace, kAreaNone);
    EXPECT_EQ(c.Items()[4].text, "APPLICATION");
    EXPECT_EQ(c.Items()[5].text, "---");
    // Renaming changes only the text; the item keeps its area.
    EXPECT_EQ(c.Items()[5].area, kAreaVeltoFace);
}

TEST(DownloadChoices, FillStartsAgainFromTheWindowsItems)
{
    DownloadChoices c;
    c.Fill();
    c.Add(kAreaLogDataExpansion);
    c.Add(kAreaLogDataOnBoard);
    c.Rename(kAreaLogDataOnBoard, kAreaNoLogDataOnBoard);
    c.Rename(kAreaPMemory, kAreaNone);
    // Fill drops the added items and renames and rebuilds its own rows, which are only the two
    // memory rows while DownloadWord is false.
    c.Fill();
    EXPECT_EQ(c.Texts(), (std::vector<std::string>{"Permanent Memory ( T memory ) ",
                                                   "Extended Permanent Memory ( P memory )"}));
    c.Clear();
    c.DownloadWord = true;
    // With DownloadWord set, Fill adds BOOT, BIOS, BLK and VELTO FACE after the memory rows.
    c.Fill();
    EXPECT_EQ(c.Texts(), (std::vector<std::string>{"Permanent Memory ( T memory ) ",
                                                   "Extended Permanent Memory ( P memory )", "BOOT", "BIOS", "BLK",
                                                   "VELTO FACE"}));
}

// ChosenRow gives the chosen row only while that row shows its area's own text, and -1 otherwise;
// KeepChoiceIfShown forgets a choice whose row is not showing it at that moment.
TEST(DownloadChoices, ChoiceIsShownOnlyWhileItsRowShowsItsText)
{
    DownloadChoices c;
    c.DownloadWord = true;
    c.Fill();
    c.Choose(4);  // BLK
    EXPECT_EQ(c.ChosenRow(), 4);
    c.Rename(kAreaBlk, kAreaApplication);
    EXPECT_EQ(c.ChosenRow(), -1) << "another text in the row";
    c.Rename(kAreaBlk, kAreaBlk);
    EXPECT_EQ(c.ChosenRow(), 4) << "the list is not complete yet: the choice waits";
    c.Rename(kAreaBlk, kAreaApplication);
    c.KeepChoiceIfShown();
    c.Rename(kAreaBlk, kAreaBlk);
    EXPECT_EQ(c.ChosenRow(), -1) << "forgotten once a complete list did not show it";
    // Row 99 lies past the six rows, so no row counts as chosen.
    c.Choose(99);
    EXPECT_EQ(c.ChosenRow(), -1);
}

} // namespace
} // namespace k32::test
