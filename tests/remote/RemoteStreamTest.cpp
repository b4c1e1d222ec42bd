// The reader of streamed log packets, byte by byte: packets that fit, and
// each way a packet can fail to fit.
#include "common/CaseName.h"
#include "common/WithCrc.h"
#include "remote/RemoteStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace k32 {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low `width` bytes of v, most significant first; for example v = 0x0102 with width 2
// gives 01 02, and any bits above width × 8 are dropped.
void PutBe(Bytes& b, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A packet as the controller sends it; `edit` changes it before its CRC.
Bytes MakePacket(char echo, uint32_t number, uint32_t to, uint8_t last, const Bytes& data,
                 const std::function<void(Bytes&)>& edit = {})
{
    // The header is address 1, the echo, log flash 2, a 4-byte number, a 2-byte data length and
    // the last flag at index 9. That makes 10 bytes, or 14 when an 'M' adds its 4-byte TO, which
    // is what the test's `head` relies on.
    Bytes b{1, static_cast<uint8_t>(echo), 2};
    PutBe(b, number, 4);
    PutBe(b, static_cast<uint32_t>(data.size()), 2);
    b.push_back(last);
    if (echo == 'M')
        PutBe(b, to, 4);
    b.insert(b.end(), data.begin(), data.end());
    // The edit runs before the CRC is appended, so the CRC still fits the changed bytes and the
    // parser has to reject the packet on the changed field itself.
    if (edit)
        edit(b);
    return test::WithCrc(b);
}

struct ParserCase {
    const char* what;
    char echo;
    uint32_t expected;  // packet number or FROM the parser waits for
    Bytes packet;
    // True when the whole packet must come back as Packet; false when Error must turn up at some
    // byte.
    bool good;
};

std::ostream& operator<<(std::ostream& out, const ParserCase& c) { return out << c.what; }

class StreamParser : public ::testing::TestWithParam<ParserCase> {};

TEST_P(StreamParser, TakesAPacketOnlyWhenEveryFieldFits)
{
    const ParserCase& c = GetParam();
    RemoteStreamParser parser;
    // These are the same address, log flash and echo that MakePacket writes, unless a case's edit
    // changes them.
    parser.Begin(1, static_cast<uint8_t>(c.echo), 2);
    parser.Expect(c.expected);
    RemoteStreamParser::Result result = RemoteStreamParser::Result::More;
    size_t used = 0;
    // Feeds one byte at a time and stops at the first result other than More. `used` then shows
    // that a good packet completes exactly on its last CRC byte and not earlier.
    for (uint8_t byte : c.packet) {
        ++used;
        result = parser.Push(byte);
        if (result != RemoteStreamParser::Result::More)
            break;
    }
    // A bad case passes only on Error; a packet that just runs out leaves More and fails here.
    if (!c.good) {
        EXPECT_EQ(result, RemoteStreamParser::Result::Error);
        return;
    }
    ASSERT_EQ(result, RemoteStreamParser::Result::Packet);
    EXPECT_EQ(used, c.packet.size());
    const StreamPacket p = parser.Packet();
    // The data sits between the header and the two CRC bytes; a 'K' with 7 data bytes is 10 + 7 +
    // 2 = 19 bytes, with data at 10 to 16.
    const size_t head = c.echo == 'M' ? 14 : 10;
    EXPECT_EQ(Bytes(p.Data.begin(), p.Data.end()), Bytes(c.packet.begin() + head, c.packet.end() - 2));
    EXPECT_EQ(p.Number, c.expected);
    EXPECT_EQ(p.Last, c.packet[9] == 1);
}

const Bytes kData{10, 20, 30, 40, 50, 60, 70};

// Boundaries in the rows: 511 data bytes pass and 512 fail, and a last flag of 2 fails despite a
// fitting CRC. An 'M' with TO below FROM passes only without data.
INSTANTIATE_TEST_SUITE_P(
    Packets, StreamParser,
    ::testing::Values(
        ParserCase{"K packet 0", 'K', 0, MakePacket('K', 0, 0, 0, kData), true},
        ParserCase{"L last packet 3", 'L', 3, MakePacket('L', 3, 0, 1, kData), true},
        ParserCase{"K without data, last", 'K', 2, MakePacket('K', 2, 0, 1, {}), true},
        ParserCase{"K of 511 bytes", 'K', 0, MakePacket('K', 0, 0, 0, Bytes(511, 0x5A)), true},
        ParserCase{"M records 1 to 4", 'M', 1, MakePacket('M', 1, 4, 0, kData), true},
        ParserCase{"M one record", 'M', 5, MakePacket('M', 5, 5, 1, kData), true},
        ParserCase{"M without data, TO below FROM", 'M', 5, MakePacket('M', 5, 0, 1, {}), true},
        ParserCase{"K numbered 1 when 0 is due", 'K', 0, MakePacket('K', 1, 0, 0, kData), false},
        ParserCase{"M FROM past the one due", 'M', 1, MakePacket('M', 2, 4, 0, kData), false},
        ParserCase{"another address", 'K', 0,
                   MakePacket('K', 0, 0, 0, kData, [](Bytes& b) { b[0] = 2; }), false},
        ParserCase{"another echo", 'K', 0, MakePacket('L', 0, 0, 0, kData), false},
        ParserCase{"another log flash", 'K', 0,
                   MakePacket('K', 0, 0, 0, kData, [](Bytes& b) { b[2] = 3; }), false},
        ParserCase{"N 512", 'K', 0, MakePacket('K', 0, 0, 0, Bytes(512, 0x5A)), false},
        ParserCase{"last flag 2 with a good CRC", 'K', 0, MakePacket('K', 0, 0, 2, kData), false},
        ParserCase{"M with data, TO below FROM", 'M', 5, MakePacket('M', 5, 4, 0, kData), false},
        ParserCase{"CRC low byte wrong", 'K', 0,
                   [] { Bytes b = MakePacket('K', 0, 0, 0, kData); b[b.size() - 2] ^= 1; return b; }(), false},
        ParserCase{"CRC high byte wrong", 'M', 1,
                   [] { Bytes b = MakePacket('M', 1, 2, 0, kData); b.back() ^= 0x80; return b; }(), false}),
    k32::test::NamedByWhat());

// Two packets in a row, and a good packet after a broken one: the parser
// starts each packet afresh at its address byte.
TEST(StreamParserRun, PacketsFollowOneAnotherAndABrokenOneIsLeftBehind)
{
    RemoteStreamParser parser;
    parser.Begin(1, 'K', 2);
    Bytes line = MakePacket('K', 0, 0, 0, kData);
    Bytes broken = MakePacket('K', 1, 0, 0, kData);
    // Index 12 is the third data byte, behind the 10-byte 'K' header.
    broken[12] ^= 0xFF;  // a data byte changed on the line: the CRC no longer fits
    const Bytes second = MakePacket('K', 1, 0, 1, {1, 2});
    line.insert(line.end(), broken.begin(), broken.end());
    std::vector<uint32_t> numbers;
    int errors = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto r = parser.Push(line[i]);
        if (r == RemoteStreamParser::Result::Packet) {
            numbers.push_back(parser.Packet().Number);
            // Moving the expectation to 1 means the broken packet's number fits, so only its CRC
            // can fail it.
            parser.Expect(1);
        } else if (r == RemoteStreamParser::Result::Error) {
            ++errors;
            break;  // the link purges the rest and asks again
        }
    }
    // After an Error the parser is restarted, and the number it waits for stays 1 for `second`.
    parser.Restart();
    for (uint8_t b : second)
        if (parser.Push(b) == RemoteStreamParser::Result::Packet)
            numbers.push_back(parser.Packet().Number);
    // The 1 here comes from `second`; the broken packet adds nothing.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(errors, 1);
}

} // namespace
} // namespace k32
