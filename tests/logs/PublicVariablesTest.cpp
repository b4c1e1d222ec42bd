// The binary-file helpers and the public-variables file: the six-row file,
// the lookups and their bounds, languages, and files that are refused or cut
// short without a read outside them.
#include "common/RecordingMessageService.h"
#include "logs/BinaryFile.h"
#include "logs/PublicVariables.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace k32 {
namespace {

using namespace logtest;

TEST(BinaryFile, ReadsBigEndianNumbersAndRefusesFieldsOutsideTheFile)
{
    const BinaryFile f(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(f.LeggiWord(0), 0x1234);
    // Offset 3 takes bytes 3 and 4, the last whole word of the five bytes; offset 4 would need a
    // sixth byte, so it throws MalformedFile instead of reading past the end.
    EXPECT_EQ(f.LeggiWord(3), 0x789A);
    // Four bytes from offset 1 are bytes 1 to 4, read high byte first; offset 2 would need byte 5.
    EXPECT_EQ(f.LeggiDouble(1), 0x3456789Au);
    EXPECT_THROW(f.LeggiWord(4), MalformedFile);
    EXPECT_THROW(f.LeggiDouble(2), MalformedFile);
    // An offset at the top of the 64-bit range, where offset plus length wraps round to a small
    // number, must still be refused.
    EXPECT_THROW(f.LeggiWord(0xFFFFFFFFFFFFFFFFull), MalformedFile);
    // A four-byte text at offset 2 would end at byte 5, one past the end, so a text is
    // bounds-checked like any other field, not cut to what is left.
    EXPECT_THROW(f.LeggiStringa(2, 4), MalformedFile);
    // Holds answers false instead of throwing, and a length near the 64-bit limit must not wrap
    // the sum back into range.
    EXPECT_FALSE(f.Holds(1, 0xFFFFFFFFFFFFFFFFull));
    // An empty field starting exactly at the end is held: only offset plus length must not pass
    // the size.
    EXPECT_TRUE(f.Holds(5, 0));
    // Three bytes from offset 3 would reach byte 5, so the comparison answers false rather than
    // throwing.
    EXPECT_FALSE(f.BytesEqual(3, "xyz"));
}

// A text field is read with the length asked for, its bytes kept raw, and cut only at a zero
// inside that length.
TEST(BinaryFile, TextsKeepTheirLengthAndBytesAndEndAtTheirFirstZero)
{
    Bytes b(100, 'a');
    b[60] = 0xE9;   // kept as it is
    b[80] = 0;
    const BinaryFile f(b);
    // Bytes 0 to 74 hold no zero, so all 75 come back, with byte 60 unchanged.
    const std::string text = f.LeggiStringa(0, 75);
    EXPECT_EQ(text.size(), 75u) << "no cut at 49 characters";
    EXPECT_EQ(static_cast<uint8_t>(text[60]), 0xE9);
    // Bytes 70 to 99 contain the zero at 80, so the text ends after the ten bytes 70 to 79.
    EXPECT_EQ(f.LeggiStringa(70, 30), std::string(10, 'a'));
    // A zero-length text at the last byte is in bounds and gives the empty string.
    EXPECT_EQ(f.LeggiStringa(99, 0), "");
}

TEST(BinaryFile, SwapHelpersOfTheWriters)
{
    uint16_t w = 0x1234;
    GiraWord(w);
    EXPECT_EQ(w, 0x3412);
    uint32_t d = 0x12345678;
    GiraDouble(d);
    EXPECT_EQ(d, 0x78563412u);
    // The release "0001": the number 1 as four stored bytes, each made a digit.
    const uint8_t stored[4] = {0, 0, 0, 1};
    // The bytes are copied in and memory is compared afterwards, so the check does not depend on
    // the host's byte order.
    std::memcpy(&d, stored, 4);
    ASCII_Double(d);
    EXPECT_EQ(std::memcmp(&d, "0001", 4), 0);
}

TEST(PublicVariables, TheSixRowFileGivesItsRowsTextsAndLookups)
{
    LoadedVariables v;
    // The file is decoded from its dump and read from memory through FileOf, with no path
    // involved.
    ASSERT_EQ(v.varp.ReadFrom(FileOf(FromDump(kSixRowPvt))), PublicVariablesStatus::Ok);
    EXPECT_TRUE(v.varp.VarpLoaded);
    EXPECT_EQ(v.varp.nome_applicativo(), "DEMO APP");
    EXPECT_EQ(v.varp.release_applicativo(), "0301");
    EXPECT_EQ(v.varp.release_VARP(), "0102");
    ASSERT_EQ(v.varp.LanguageCodes().size(), 1u);
    EXPECT_EQ(LanguageName(v.varp.LanguageCodes()[0]), "Inglese");
    EXPECT_EQ(v.varp.TotalCount(), 6);

    struct Row {
        const char* description;
        uint16_t code;
        uint32_t address;
    };
    // Codes carry their group in the top bits: 16385 is 0x4001 and 8193 is 0x2001, the first
    // variable of their groups. Rows keep the order of the file, not the order of the codes.
    const Row rows[] = {{"Temp in", 1, 0x100},      {"Temp out", 2, 0x102},     {"Pressure", 3, 0x104},
                        {"Count A", 16385, 0x200}, {"Count B", 16386, 0x202}, {"Pump on", 8193, 0x300}};
    ASSERT_EQ(v.varp.RowCount(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v.varp.RowDescription(i), rows[i].description) << i;
        EXPECT_EQ(v.varp.Row(i).Code, rows[i].code) << i;
        EXPECT_EQ(v.varp.Row(i).Address, rows[i].address) << i;
    }

    // A found code answers 0 and leaves its description in LookupText; 0x4002 is the second of the
    // two 0x4000 rows, Count B.
    EXPECT_EQ(v.varp.Descrizione_Variabile(0x4002), 0);
    EXPECT_EQ(v.varp.LookupText, "Count B");
    // Beyond its group, the index 0, and the empty groups: not in the file;
    // the text found last stays.
    for (uint16_t code : {0x4003, 0x4000, 0x0000, 0x2002, 0x8001, 0xC001, 0xA001, 0xE001}) {
        // 0x4003 lies past the two rows of its group, index 0 names no row in 0x4000 or 0x0000,
        // and the other groups hold none. Each answers 2, and the CSV cell carries the fixed
        // not-found text.
        EXPECT_EQ(v.varp.Descrizione_Variabile(code), 2) << std::hex << code;
        EXPECT_EQ(v.varp.NameCell(code), "VARIABLE NOT IN PVT-file") << std::hex << code;
    }
    EXPECT_EQ(v.varp.LookupText, "Count B");

    struct Position {
        uint16_t code;
        uint32_t row;
    };
    // The position is the 1-based row number, so 0x4001, the fourth row, gives 4, and 0 means not
    // found; 0x0004 is one past the three rows of group 0.
    const Position positions[] = {{0x0001, 1}, {0x0003, 3}, {0x4001, 4}, {0x4002, 5}, {0x2001, 6},
                                  {0x0004, 0}, {0x2002, 0}, {0x0000, 0}, {0xA001, 0}, {0x6001, 0}};
    for (const Position& p : positions)
        EXPECT_EQ(v.varp.Posizione_Variabile(p.code), p.row) << std::hex << p.code;
}

TEST(PublicVariables, FurtherGroupsHaveTheirOwnRowsAndDescriptions)
{
    // Groups: AC 1, AS 0, IC 0, IS 1, D 0, group 6 0, group 7 2, group 8 1.
    const Bytes file = PvtFile({{"ac"}, {}, {}, {"is"}, {}, {}, {"g7 one", ""}, {"g8"}}, {"IT", "EN"});
    LoadedVariables v;
    ASSERT_EQ(v.varp.ReadFrom(FileOf(file)), PublicVariablesStatus::Ok);
    ASSERT_EQ(v.varp.RowCount(), 5u);
    // The seventh group's codes carry 0x6000 and the eighth's 0xE000, counted from 1 within each
    // group.
    EXPECT_EQ(v.varp.Row(2).Code, 0x6001);
    EXPECT_EQ(v.varp.Row(3).Code, 0x6002);
    EXPECT_EQ(v.varp.Row(4).Code, 0xE001);
    EXPECT_EQ(v.varp.Row(4).Address, 0x1004u);
    EXPECT_EQ(v.varp.RowDescription(2), "g7 one");
    EXPECT_EQ(v.varp.RowDescription(4), "g8");
    // The descriptions are the first language's.
    EXPECT_EQ(LanguageName(v.varp.LanguageCodes()[0]), "Italiano");
    EXPECT_EQ(LanguageName(v.varp.LanguageCodes()[1]), "Inglese");
    // The fourth group's first variable is 0xC001.
    EXPECT_EQ(v.varp.Descrizione_Variabile(0xC001), 0);
    EXPECT_EQ(v.varp.LookupText, "is");
    // An empty description: found, answer 1, and the CSV cell says so.
    EXPECT_EQ(v.varp.Descrizione_Variabile(0x6002), 1);
    EXPECT_EQ(v.varp.LookupText, "");
    EXPECT_EQ(v.varp.NameCell(0x6002), "VARIABLE NOT IN PVT-file");
    // The position lookup answers 0 for 0x6001 although row 2 carries that code, while 0xC001, the
    // second row, gives 2.
    EXPECT_EQ(v.varp.Posizione_Variabile(0x6001), 0u);
    EXPECT_EQ(v.varp.Posizione_Variabile(0xC001), 2u);
    // A language code packs its two letters high byte first; DE is not among the names known.
    EXPECT_EQ(LanguageName(('D' << 8) | 'E'), "Language Unknown");
}

TEST(PublicVariables, VersionsOneAndTwoAreReadAndOthersRefused)
{
    const std::vector<std::vector<std::string>> groups = {{"a", "b"}};
    // Only versions 1 and 2 are accepted; for every other value the read answers UnknownVersion
    // and the table stays unloaded.
    for (uint16_t version : {0, 1, 2, 3, 0x100, 0xFFFF}) {
        LoadedVariables v;
        const PublicVariablesStatus s = v.varp.ReadFrom(FileOf(PvtFile(groups, {"EN"}, version)));
        if (version == 1 || version == 2) {
            EXPECT_EQ(s, PublicVariablesStatus::Ok) << version;
            EXPECT_EQ(v.varp.RowCount(), 2u);
        } else {
            EXPECT_EQ(s, PublicVariablesStatus::UnknownVersion) << version;
            EXPECT_FALSE(v.varp.VarpLoaded);
        }
    }
}

TEST(PublicVariables, LongAndZeroEndedDescriptionsAreKeptWhole)
{
    const std::string longText(300, 'x');
    // The length argument keeps the zero and the letters after it inside the std::string, so the
    // file itself carries them.
    const std::string withZero("abc\0def", 7);
    LoadedVariables v;
    ASSERT_EQ(v.varp.ReadFrom(FileOf(PvtFile({{longText, withZero, "\xB0" "C"}}, {"EN"}))),
              PublicVariablesStatus::Ok);
    // 300 characters come back whole, the second description stops at its zero, and the byte 0xB0
    // stays a single raw byte.
    EXPECT_EQ(v.varp.RowDescription(0), longText);
    EXPECT_EQ(v.varp.RowDescription(1), "abc");
    EXPECT_EQ(v.varp.RowDescription(2), "\xB0" "C");
}

TEST(PublicVariables, AFileCutShortOrPointingOutsideItselfIsRefusedWhole)
{
    const Bytes whole = FromDump(kSixRowPvt);
    ASSERT_EQ(whole.size(), 218u);
    // Every prefix from 0 to 217 bytes must be refused as a whole, with no partial table and no
    // read past the cut.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(ParsePublicVariables(FileOf(Prefix(whole, n))).Status, PublicVariablesStatus::NotPublicVariables) << n;
    // Each entry names the damage, the offset of the field changed and the value written into it,
    // plus a flag passed on to Damaged.
    const Damage damages[] = {
        {"count beyond the address table", 58, 0xFFFF, true},
        {"address table outside", 60, 0xFFFFFFF0, false},
        {"language table outside", 54, 218, false},
        {"no language", 0x82, 0, true},
        {"language block outside", 0x86, 0x10000, false},
        {"description beyond the end", 0x8A, 0x0100, true},
        {"description offset outside", 0x8C, 0xFFFFFFFF, false},
    };
    for (const Damage& d : damages) {
        const Bytes b = Damaged(whole, d);
        const PublicVariablesParse p = ParsePublicVariables(FileOf(b));
        EXPECT_EQ(p.Status, PublicVariablesStatus::NotPublicVariables) << d.what;
        // The refusal must come with a reason text, whichever field was spoiled.
        EXPECT_FALSE(p.Reason.empty()) << d.what;
    }
}

TEST(PublicVariables, ReadingShowsMessagesWithThePathAndKeepsTheTableOnFailure)
{
    test::TempFolder dir;
    const auto good = dir / "plant.pvt";
    const auto other = dir / "other.pvt";
    const auto version9 = dir / "v9.pvt";
    // The dump's 218 bytes are written unchanged; the cast only lets std::string carry them.
    test::WriteWholeFile(good, std::string(reinterpret_cast<const char*>(FromDump(kSixRowPvt).data()), 218));
    test::WriteWholeFile(other, "STP2 is not a public-variables file");
    const Bytes v9 = PvtFile({{"a"}}, {"EN"}, 9);
    test::WriteWholeFile(version9, std::string(v9.begin(), v9.end()));
    const auto cut = dir / "cut.pvt";
    // 200 of the 218 bytes: a file cut short inside its data.
    const Bytes cutShort = Prefix(FromDump(kSixRowPvt), 200);
    test::WriteWholeFile(cut, std::string(cutShort.begin(), cutShort.end()));

    RecordingMessageService messages;
    PublicVariables varp(messages);
    int changes = 0;
    // Counts each announced change of the table; after the good read it is 1, and no failure below
    // may raise it.
    varp.OnChanged = [&] { ++changes; };
    varp.VarpPath = good.string();
    // Leggi_VARP reads from VarpPath and reports through the message service instead of returning
    // a status.
    varp.Leggi_VARP();
    ASSERT_TRUE(varp.VarpLoaded);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(messages.entries.empty());

    struct Case {
        std::string path;
        int message;
    };
    // Message 1 is for a path that cannot be opened as a file, whether missing or a folder, and
    // carries the system's reason as detail. Message 2 is for a file that opens but is refused:
    // foreign, version 9, or cut short.
    const Case cases[] = {{(dir / "missing.pvt").string(), 1}, {dir.Path().string(), 1}, {other.string(), 2},
                          {version9.string(), 2}, {cut.string(), 2}};
    for (const Case& c : cases) {
        messages.entries.clear();
        varp.VarpPath = c.path;
        varp.Leggi_VARP();
        ASSERT_EQ(messages.entries.size(), 1u) << c.path;
        EXPECT_EQ(messages.entries[0].number, c.message) << c.path;
        // The recorded text must be the one NumberedMessage builds for the same number and path.
        EXPECT_EQ(messages.entries[0].text, NumberedMessage(c.message, c.path).whatHappened);
        if (c.message == 1) {
            EXPECT_FALSE(messages.entries[0].detail.empty()) << "the system's reason";
        }
        // The table read before stays.
        EXPECT_EQ(varp.RowCount(), 6u);
        EXPECT_EQ(varp.nome_applicativo(), "DEMO APP");
        EXPECT_EQ(changes, 1);
    }
}

} // namespace
} // namespace k32
