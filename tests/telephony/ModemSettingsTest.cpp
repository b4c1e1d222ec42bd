// The modem lines and settings read from the program's settings file.
#include "common/CaseName.h"
#include "common/TempFolder.h"
#include "telephony/ModemSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace k32::tapi;

// "Empty=" gives no line, "USB modem" keeps its blank, and LineName belongs to another section, so
// only two lines remain. The file uses CRLF line ends.
TEST(ModemLines, AreTheKeysOfTheirSectionInFileOrder)
{
    k32::test::TempFolder folder;
    const auto cfg = folder / "Kastrel32.cfg";
    k32::test::WriteWholeFile(cfg, "[MODEM LINES]\r\nOffice=COM3\r\nEmpty=\r\nUSB modem=/dev/ttyACM0\r\n"
                                   "[MODEM]\r\nLineName=Office\r\n");
    const auto lines = ReadModemLines(k32::IniFile(cfg));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Office");
    EXPECT_EQ(lines[0].value, "COM3");
    EXPECT_EQ(lines[1].name, "USB modem");
    EXPECT_EQ(lines[1].value, "/dev/ttyACM0");
}

// "com4" matches without regard to case and resolves to its entry in the ports map under the
// folder. "COM2" has no entry and falls back to /dev/ttyS1, one below its number. Absolute paths
// pass unchanged; COM0, COM100, a non-numeric or missing number and relative paths give no device.
TEST(ModemLines, ComNumbersGoThroughThePortMapAndPathsMustBeAbsolute)
{
    k32::test::TempFolder folder;
    std::filesystem::create_directories(folder / "ports");
    std::filesystem::create_symlink("/dev/ttyUSB7", folder / "ports" / "COM4");
    EXPECT_EQ(LineDevice("com4", folder.Path()), std::filesystem::path(folder / "ports" / "COM4"));
    EXPECT_EQ(LineDevice("COM2", folder.Path()), std::filesystem::path("/dev/ttyS1"));
    EXPECT_EQ(LineDevice("/dev/ttyACM0", folder.Path()), std::filesystem::path("/dev/ttyACM0"));
    for (const char* bad : {"COM0", "COM100", "COMx", "ttyACM0", "dev/ttyACM0", "COM"})
        EXPECT_FALSE(LineDevice(bad, folder.Path())) << bad;
}

// The expected values after reading; usable means no problem was reported.
struct SettingsCase {
    const char* section;   // the MODEM section's lines
    bool usable;
    uint32_t speed;
    bool rtsCts;
    const char* init;
    const char* dial;
    uint32_t answerTimeoutS;
};

class ModemSettingsRead : public ::testing::TestWithParam<SettingsCase> {};

// Each value that cannot be used keeps its default and sets problem, while the other keys are
// still read.
TEST_P(ModemSettingsRead, TakesWhatCanBeUsedAndSaysWhatCannot)
{
    const SettingsCase& c = GetParam();
    k32::test::TempFolder folder;
    const auto cfg = folder / "Kastrel32.cfg";
    // This section uses LF line ends only.
    k32::test::WriteWholeFile(cfg, std::string("[MODEM]\n") + c.section);
    std::string problem;
    const ModemSettings s = ReadModemSettings(k32::IniFile(cfg), problem);
    EXPECT_EQ(problem.empty(), c.usable) << problem;
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ(s.rtsCts, c.rtsCts);
    EXPECT_EQ(s.initString, c.init);
    EXPECT_EQ(s.dialCommand, c.dial);
    EXPECT_EQ(s.answerTimeoutS, c.answerTimeoutS);
}

constexpr const char* kInit = "AT&FE0V1Q0&C1&D2";

// The empty section gives the defaults: 115200, RTS/CTS on, kInit, ATDT and 60 s. Each later
// refused value leaves its default. In the last case AnswerTimeout=256 is refused but Speed=9600
// is still taken. Test names are built from the index.
INSTANTIATE_TEST_SUITE_P(
    Sections, ModemSettingsRead,
    ::testing::Values(
        SettingsCase{"", true, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"Speed=57600\nRtsCts=0\nInitString=ATZ\nDialCommand=ATX3DP\nAnswerTimeout=90\n", true, 57600,
                     false, "ATZ", "ATX3DP", 90},
        SettingsCase{"Speed=28800\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"Speed=fast\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"RtsCts=yes\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"InitString=\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"InitString=&F E0\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"DialCommand=ATH0\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"DialCommand=ATZ;DT\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"AnswerTimeout=0\n", false, 115200, true, kInit, "ATDT", 60},
        SettingsCase{"AnswerTimeout=256\nSpeed=9600\n", false, 9600, true, kInit, "ATDT", 60}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
