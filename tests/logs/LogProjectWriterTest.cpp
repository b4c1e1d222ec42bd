// The log project writer: files built from the working file's sections,
// compared byte for byte with files laid out field by field, and the fields
// whose offsets and RAM numbers a controller relies on.
#include "logs/LogProjectBytes.h"
#include "logs/LogProjectWriter.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

using namespace logtest;

uint16_t WordAt(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

uint32_t DoubleAt(const Bytes& b, size_t at)
{
    return uint32_t{WordAt(b, at)} << 16 | WordAt(b, at + 2);
}

class Writer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(v.varp.ReadFrom(FileOf(FromDump(kSixRowPvt))), PublicVariablesStatus::Ok); }
    LogProjectImage Build(const ProjectLayout& layout)
    {
        LogWorkFile work({});
        FillWorkFile(work, layout);
        uint16_t events = 0, frequency = 0;
        for (const ProjectLog& l : layout.logs)
            ++(l.kind ? frequency : events);
        return BuildLogProject(work, v.varp, events, frequency);
    }
    LoadedVariables v;
};

TEST_F(Writer, TheTwoLogFixtureIsWrittenByteForByte)
{
    const LogProjectImage image = Build(TwoLogLayout());
    EXPECT_EQ(image.Bytes, FromDump(kTwoLogProject));
    EXPECT_EQ(image.Bytes, ProjectBytes(TwoLogLayout()));
    EXPECT_EQ(image.RamCounter, 18u);
    using Sizes = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(image.DescriptorSizes, (Sizes{{"STEV_1", 64}, {"STFV_1", 56}}));
}

TEST_F(Writer, OneEventLogPutsItsTableAt92AndTheLanguagesAt96)
{
    ProjectLayout layout;
    layout.logs.push_back({0, "TEMP", 1, 1, 2, 1000, {0x0001, 0x2001}, {0x0002, 0x0003, 0x4001}});
    const LogProjectImage image = Build(layout);
    const Bytes& b = image.Bytes;
    EXPECT_EQ(b, ProjectBytes(layout));
    EXPECT_EQ(WordAt(b, 66), 1);  // event logs
    EXPECT_EQ(WordAt(b, 72), 0);
    EXPECT_EQ(WordAt(b, 78), 0);
    EXPECT_EQ(WordAt(b, 84), 0);
    EXPECT_EQ(DoubleAt(b, 68), 92u);
    EXPECT_EQ(DoubleAt(b, 80), 0u);
    EXPECT_EQ(DoubleAt(b, 62), 96u);  // language table
    const uint32_t d = DoubleAt(b, 92);
    EXPECT_EQ(image.DescriptorSizes.at(0).second, 64u);
    EXPECT_EQ(b.size(), d + 64);
    EXPECT_EQ(DoubleAt(b, d + 8), 0u);
    EXPECT_EQ(DoubleAt(b, d + 12), 2u);
    EXPECT_EQ(DoubleAt(b, d + 36 + 2), 4u);      // first event item
    EXPECT_EQ(DoubleAt(b, d + 36 + 8 + 2), 6u);  // second
    EXPECT_EQ(image.RamCounter, 8u);
}

TEST_F(Writer, FrequencyLogsNumberTheirTimerAndStopVariable)
{
    struct Case {
        const char* what;
        uint16_t stop;
        uint32_t timer, stopOffset, counter;
    };
    for (const Case& c : {Case{"with a stop variable", 0x2001, 12, 16, 18}, Case{"without one", 0, 12, 0, 16}}) {
        SCOPED_TRACE(c.what);
        ProjectLayout layout = TwoLogLayout();
        layout.logs[1].stop = c.stop;
        const LogProjectImage image = Build(layout);
        const Bytes& b = image.Bytes;
        EXPECT_EQ(b, ProjectBytes(layout));
        const uint32_t f = DoubleAt(b, 96);  // the frequency table follows the event table
        EXPECT_EQ(DoubleAt(b, f + 8), 8u);
        EXPECT_EQ(DoubleAt(b, f + 12), 10u);
        EXPECT_EQ(DoubleAt(b, f + 26), c.timer);
        EXPECT_EQ(WordAt(b, f + 42), c.stop);
        EXPECT_EQ(DoubleAt(b, f + 44), c.stopOffset);
        EXPECT_EQ(image.RamCounter, c.counter);
    }
}

TEST_F(Writer, CountsComeFromTheItemsWritten)
{
    // Keys beyond the public variables (AC 9 of three), of value 0, or of a
    // name that is no item are left out, and the counts follow; the items
    // stand in group order whatever the order of their keys.
    LogWorkFile work({});
    FillWorkFile(work, TwoLogLayout());
    work.EraseSection("STFV_1");
    work.WriteInteger("STEV_1", "EV_AC_9", 9);
    work.WriteInteger("STEV_1", "VAR_IC_2", 0);
    work.WriteInteger("STEV_1", "VAR_XY_1", 1);
    work.WriteInteger("STEV_1", "QUANTI_EVENTI", 7);
    work.WriteInteger("STEV_1", "QUANTE_VARIABILI", 9);
    work.EraseSection("STEV_2");
    FillWorkFile(work, ProjectLayout{.logs = {{0, "SORT", 2, 3, 4, 5, {0x2001, 0x4002, 0x0002}, {}}}});
    const LogProjectImage image = BuildLogProject(work, v.varp, 2, 0);

    ProjectLayout expected;
    expected.logs.push_back(TwoLogLayout().logs[0]);
    expected.logs.push_back({0, "SORT", 2, 3, 4, 5, {0x0002, 0x4002, 0x2001}, {}});
    EXPECT_EQ(image.Bytes, ProjectBytes(expected));
}

TEST_F(Writer, NamesAndReleasesFillTheirFields)
{
    // A short application name is followed by zero bytes; a release of the
    // public variables shorter than four characters too.
    LoadedVariables other;
    ASSERT_EQ(other.varp.ReadFrom(FileOf(PvtFile({{"a"}}, {"EN"}, 1, "X", "07", "1"))), PublicVariablesStatus::Ok);
    LogWorkFile work({});
    const LogProjectImage image = BuildLogProject(work, other.varp, 0, 0);
    ProjectLayout layout;
    layout.app = "X";
    layout.appRelease = "07";
    layout.pvtRelease = "1";
    EXPECT_EQ(image.Bytes, ProjectBytes(layout));
    EXPECT_EQ(image.Bytes.size(), 240u);  // header, language and the display texts
}

TEST(ItemKeys, NamesAndParsing)
{
    EXPECT_EQ(ItemKeyName(true, 0x2007), "EV_D_7");
    EXPECT_EQ(ItemKeyName(false, 0xC00C), "VAR_IS_12");
    EXPECT_EQ(ItemKeyName(false, 0x8003), "VAR_AS_3");
    EXPECT_EQ(ItemKeyName(true, 0x6001), "");  // a group that cannot be logged
    EXPECT_EQ(ItemKeyName(true, 0x4000), "");  // index 0
    const auto k = ParseItemKey("ev_is_12");
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->Event);
    EXPECT_EQ(k->Group, 3);
    EXPECT_EQ(k->Index, 12);
    for (const char* bad : {"EV_AC_012", "EV_AC_", "EV_XX_1", "VAR_D", "QUANTI_EVENTI", "EV_D_1x", "EV_D_9999"})
        EXPECT_FALSE(ParseItemKey(bad)) << bad;
    EXPECT_EQ(LogSectionName(3), "STEV_3");
    EXPECT_EQ(LogSectionName(33), "STFV_1");
    EXPECT_EQ(LogSectionName(65), "STES_1");
    EXPECT_EQ(LogSectionName(97), "STFS_1");
    EXPECT_EQ(LogSectionName(129), "XXXX");
}

} // namespace
} // namespace k32
