// The modem's result lines as the dialling thread reads them, a byte at a time.
#include "telephony/ModemReplies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k32::tapi::ClassifyModemLine;
using k32::tapi::ModemLineReader;
using k32::tapi::ModemResult;

// One table row: a raw result line and the classification it must get.
struct LineCase {
    const char* line;
    ModemResult result;
};

class ModemLine : public ::testing::TestWithParam<LineCase> {};

// Case and surrounding blanks are ignored (" ok " is Ok, "connect/REL" is Connect), and CONNECT
// may be followed by a blank or a slash. "CONNECTED", "OKAY" and lines that only contain a result,
// such as the echoed "ATDT0471OK", are Other. Both spellings of the dial-tone reply give
// NoDialtone, and an empty line is Other.
TEST_P(ModemLine, IsClassified)
{
    EXPECT_EQ(ClassifyModemLine(GetParam().line), GetParam().result) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ModemLine,
    ::testing::Values(LineCase{"OK", ModemResult::Ok}, LineCase{" ok ", ModemResult::Ok},
                      LineCase{"CONNECT", ModemResult::Connect}, LineCase{"CONNECT 33600", ModemResult::Connect},
                      LineCase{"CONNECT 9600/ARQ/V32", ModemResult::Connect},
                      LineCase{"connect/REL", ModemResult::Connect}, LineCase{"CONNECTED", ModemResult::Other},
                      LineCase{"RING", ModemResult::Ring}, LineCase{"NO CARRIER", ModemResult::NoCarrier},
                      LineCase{"ERROR", ModemResult::Error}, LineCase{"NO DIALTONE", ModemResult::NoDialtone},
                      LineCase{"NO DIAL TONE", ModemResult::NoDialtone}, LineCase{"BUSY", ModemResult::Busy},
                      LineCase{"NO ANSWER", ModemResult::NoAnswer}, LineCase{"OKAY", ModemResult::Other},
                      LineCase{"ATDT0471OK", ModemResult::Other}, LineCase{"AT&FE0V1Q0&C1&D2", ModemResult::Other},
                      LineCase{"0", ModemResult::Other}, LineCase{"", ModemResult::Other}));

// Pushes the bytes one at a time and keeps each line that Push completes; a part line at the end
// stays buffered in the reader for the next call.
std::vector<std::string> Lines(ModemLineReader& reader, const std::string& bytes)
{
    std::vector<std::string> lines;
    for (const char c : bytes)
        if (auto line = reader.Push(static_cast<uint8_t>(c)))
            lines.push_back(*line);
    return lines;
}

// "AT&F\r\r\n" shows that every CR is dropped, and the blank "\r\n" between OK and CONNECT gives
// no line at all.
TEST(ModemLineReader, SplitsAtLfDropsCrAndSkipsEmptyLines)
{
    ModemLineReader reader;
    EXPECT_EQ(Lines(reader, "AT&F\r\r\nOK\r\n\r\nCONNECT 33600\r\n"),
              (std::vector<std::string>{"AT&F", "OK", "CONNECT 33600"}));
}

// Push returns nothing up to and including the CR, so the result arrives exactly with its LF and
// the thread can stop reading there.
TEST(ModemLineReader, TheLfAfterTheResultGivesItSoNothingAfterItIsRead)
{
    ModemLineReader reader;
    for (const char c : std::string("\r\nCONNECT 33600\r"))
        EXPECT_FALSE(reader.Push(static_cast<uint8_t>(c)));
    EXPECT_EQ(reader.Push('\n'), "CONNECT 33600");
}

// The kMaxLine + 5 'x' bytes and the following "OK" make one over-long line up to the first LF,
// dropped whole; only the second "OK" comes through.
TEST(ModemLineReader, ALineTooLongForAResultIsDroppedWhole)
{
    ModemLineReader reader;
    const std::string noise(ModemLineReader::kMaxLine + 5, 'x');
    EXPECT_EQ(Lines(reader, noise + "OK\r\nOK\r\n"), (std::vector<std::string>{"OK"}));
}

// Without Clear, the buffered "NO CAR" would join the next bytes into the line "NO CAROK".
TEST(ModemLineReader, ClearForgetsAPartLine)
{
    ModemLineReader reader;
    Lines(reader, "NO CAR");
    reader.Clear();
    EXPECT_EQ(Lines(reader, "OK\r\n"), (std::vector<std::string>{"OK"}));
}

} // namespace
