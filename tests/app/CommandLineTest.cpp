// The program's switches, read in argument order.
#include "link/AreaNames.h"
#include "app/CommandLine.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace k32::test {
namespace {

// Checks how ParseCommandLine and ParseExtraSwitches turn an argument list into switch settings,
// with a callback standing in for the check that a folder exists. Each Case row gives the
// arguments and the expected batch flags, batch folder, password, link speed, 28800 force, online
// wait and whether a conversion error is reported, and one parameterised test compares them all.
// Further tests cover the bare words, the text of a conversion error, each entry of the switch
// word table and the area name texts.
struct Case {
    const char* what;
    std::vector<std::string> args;
    bool batch;
    bool showMain;
    std::string directory;
    // Only the first five digits after PSW_ are read and the value is cut to 16 bits: "PSW_123456"
    // gives 12345, and "PSW_99999" gives 99999 - 65536 = 34463.
    uint16_t password;
    // 28800 unless a BAUDRATE_ word says otherwise; only six characters are read, so
    // "BAUDRATE_1152000" gives 115200.
    uint32_t baud;
    bool force28800;
    // 1 by default; only one character is read, so "MAX_WAIT_ONLINE_15" keeps 1, and 0 is raised
    // to 1.
    uint16_t maxWait;
    bool conversionError;
};

// Lets gtest print a failing case by its description instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, SwitchesAreReadInOrder)
{
    const Case& c = GetParam();
    // Only these two names count as existing folders, so "/missing" is passed over and leaves
    // batch mode off.
    const std::set<std::string> folders = {"/batch", "/other"};
    const CommandLineSwitches s =
        ParseCommandLine(c.args, [&](const std::string& a) { return folders.count(a) > 0; });
    EXPECT_EQ(s.BatchMode, c.batch) << c.what;
    // A pending batch start is expected in exactly the rows that turn batch mode on.
    EXPECT_EQ(s.BatchStartPending, c.batch) << c.what;
    EXPECT_EQ(s.ShowMainForm, c.showMain) << c.what;
    EXPECT_EQ(s.BatchDirectory, c.directory) << c.what;
    EXPECT_EQ(s.ControllerPassword, c.password) << c.what;
    EXPECT_EQ(s.LinkBaudRate, c.baud) << c.what;
    EXPECT_EQ(s.Force28800, c.force28800) << c.what;
    EXPECT_EQ(s.MaxWaitOnline, c.maxWait) << c.what;
    EXPECT_EQ(s.ConversionError.has_value(), c.conversionError) << c.what;
}

// The rows show that a later NO_VELTO cancels batch mode but keeps the folder, that a folder after
// it turns batch mode on again, and that the last folder wins; NamedByWhat names each instance
// from its description.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Case{"nothing", {}, false, true, "", 0, 28800, false, 1, false},
        Case{"a folder starts a batch run", {"/batch"}, true, false, "/batch", 0, 28800, false, 1, false},
        Case{"a later NO_VELTO cancels it but keeps the folder", {"/batch", "NO_VELTO"}, false, true, "/batch", 0,
             28800, false, 1, false},
        Case{"a folder after NO_VELTO starts one", {"NO_VELTO", "/batch"}, true, false, "/batch", 0, 28800, false,
             1, false},
        Case{"the last folder is the batch folder", {"/batch", "/other"}, true, false, "/other", 0, 28800, false, 1,
             false},
        Case{"a name that is no folder", {"/missing"}, false, true, "", 0, 28800, false, 1, false},
        Case{"password", {"PSW_1234"}, false, true, "", 1234, 28800, false, 1, false},
        Case{"password: five characters at most", {"PSW_123456"}, false, true, "", 12345, 28800, false, 1, false},
        Case{"password: low 16 bits", {"PSW_99999"}, false, true, "", 99999 & 0xFFFF, 28800, false, 1, false},
        Case{"password without digits", {"PSW_"}, false, true, "", 0, 28800, false, 1, true},
        Case{"115200 does not force", {"BAUDRATE_115200"}, false, true, "", 0, 115200, false, 1, false},
        Case{"28800 forces", {"BAUDRATE_28800"}, false, true, "", 0, 28800, true, 1, false},
        Case{"speed: six characters at most", {"BAUDRATE_1152000"}, false, true, "", 0, 115200, false, 1, false},
        Case{"speed in letters", {"BAUDRATE_fast"}, false, true, "", 0, 28800, false, 1, true},
        Case{"wait 0 becomes 1", {"MAX_WAIT_ONLINE_0"}, false, true, "", 0, 28800, false, 1, false},
        Case{"wait: one character", {"MAX_WAIT_ONLINE_15"}, false, true, "", 0, 28800, false, 1, false},
        Case{"wait 7", {"MAX_WAIT_ONLINE_7"}, false, true, "", 0, 28800, false, 7, false},
        Case{"wait in letters", {"MAX_WAIT_ONLINE_x"}, false, true, "", 0, 28800, false, 1, true},
        Case{"everything", {"/batch", "PSW_42", "BAUDRATE_115200", "MAX_WAIT_ONLINE_3", "NO_MONITOR"}, true, false,
             "/batch", 42, 115200, false, 3, false}),
    NamedByWhat());

TEST(CommandLine, WordsWithoutArguments)
{
    const auto none = [](const std::string&) { return false; };
    // The apostrophe is part of the word: "USE_DONT_RESTORE" further down sets nothing.
    const CommandLineSwitches s = ParseCommandLine({"NO_MONITOR", "USE_DON'T_RESTORE"}, none);
    EXPECT_TRUE(s.NoMonitor);
    EXPECT_TRUE(s.UseDontRestore);
    const CommandLineSwitches t = ParseCommandLine({"no_monitor", "USE_DONT_RESTORE"}, none);
    EXPECT_FALSE(t.NoMonitor) << "words match exactly, case and all";
    EXPECT_FALSE(t.UseDontRestore);
}

TEST(CommandLine, ConversionErrorNamesTheText)
{
    const CommandLineSwitches s = ParseCommandLine({"BAUDRATE_abc"}, [](const std::string&) { return false; });
    ASSERT_TRUE(s.ConversionError);
    // The message quotes only the text after the BAUDRATE_ prefix.
    EXPECT_EQ(*s.ConversionError, "'abc' is not a valid integer value");
}

TEST(SwitchFlags, EachWordSetsItsFlagOnlyOnAnExactMatch)
{
    const auto none = [](const std::string&) { return false; };
    // The leading "x" matches no word, so for each w only flag w may be set and all the others
    // must stay clear.
    for (int w = 0; w < kSwitchWordCount; ++w) {
        const SwitchFlagSet s = ParseExtraSwitches({"x", kSwitchWordTexts[w]}, none);
        for (int v = 0; v < kSwitchWordCount; ++v)
            EXPECT_EQ(s.flags[v], v == w) << kSwitchWordTexts[w] << " / " << kSwitchWordTexts[v];
    }
    // The download word is matched in lower case only, so "DOWNLOAD" sets nothing.
    EXPECT_FALSE(ParseExtraSwitches({"DOWNLOAD"}, none)[kSwDownload]);
    EXPECT_TRUE(ParseExtraSwitches({"download"}, none)[kSwDownload]);
    EXPECT_TRUE(ParseExtraSwitches({"/x"}, [](const std::string& a) { return a == "/x"; }).FolderGiven);
}

TEST(AreaNames, TextsAreExact)
{
    // The trailing space is part of the expected text.
    EXPECT_EQ(AreaNameText(kAreaTMemory), "Permanent Memory ( T memory ) ");
    EXPECT_EQ(AreaNameText(kAreaPMemory), "Extended Permanent Memory ( P memory )");
    EXPECT_EQ(AreaNameText(kAreaNone), "---");
    EXPECT_EQ(AreaNameText(kAreaNoLogDataOnBoard), "- NO LOG DATA ON BOARD MEMORY -");
}

} // namespace
} // namespace k32::test
