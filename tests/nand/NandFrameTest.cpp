// The NAND protocol's frames: requests byte for byte, and the reply parser
// over good, damaged and hostile byte streams.
#include "common/WithCrc.h"
#include "nand/NandFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k32 {
namespace {

using Bytes = std::vector<uint8_t>;

using test::WithCrc;

// A reply with the length field.
Bytes Reply(uint8_t address, uint8_t command, const Bytes& payload)
{
    // A reply frame is the address, the command, the payload length as two bytes high first, then
    // the payload, all passed through WithCrc.
    Bytes b{address, command, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    b.insert(b.end(), payload.begin(), payload.end());
    return WithCrc(b);
}

struct RequestCase {
    std::string name;
    Bytes frame;
    Bytes expected;
};

TEST(NandFrame, RequestsAreTheProtocolsBytes)
{
    // The two bytes of the file-information request's payload.
    const uint8_t info[] = {0x00, 0x07};
    // The poll is four bytes in all; requests built by NandRequestFrame carry a two-byte length
    // after the command, 00 00 when there is no payload.
    const std::vector<RequestCase> cases = {
        {"poll to address 0", NandPollFrame(0), {0x00, 0x55, 0xC1, 0x8F}},
        {"poll to address 1", NandPollFrame(1), {0x01, 0x55, 0xC0, 0x1F}},
        {"115200 baud", NandBaudFrame(0, kNandBaudIndex115200), {0x00, 0x70, 0x0B, 0x00, 0x06, 0xCF}},
        {"28800 baud", NandBaudFrame(0, kNandBaudIndex28800), {0x00, 0x70, 0x06, 0x00, 0x02, 0x5F}},
        {"list", NandRequestFrame(0, nandcmd::ListFiles, {}), {0x00, 0x31, 0x00, 0x00, 0x51, 0xEB}},
        {"free space", NandRequestFrame(0, nandcmd::FreeSpace, {}), {0x00, 0x20, 0x00, 0x00, 0x01, 0xEE}},
        {"file information", NandRequestFrame(3, nandcmd::FileInfo, info), WithCrc({0x03, 0x34, 0x00, 0x02, 0x00, 0x07})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.frame, c.expected) << c.name;
}

TEST(NandFrame, BaudTableHoldsTheControllersSpeeds)
{
    EXPECT_EQ(NandBaudTable[kNandBaudIndex28800], 28800u);
    EXPECT_EQ(NandBaudTable[kNandBaudIndex115200], 115200u);
    EXPECT_EQ(NandBaudTable[8], 54211u);
    EXPECT_EQ(NandBaudTable[10], 83781u);
    EXPECT_EQ(NandBaudTable[13], 460800u);
}

// Feeds bytes; the replies completed, in order.
std::vector<NandReply> Parse(NandParser& p, const Bytes& bytes)
{
    // ParseByte answers true on the byte that completes a frame; the reply is taken at once,
    // before the next byte can change the parser.
    std::vector<NandReply> out;
    for (uint8_t b : bytes)
        if (p.ParseByte(b))
            out.push_back(p.Reply());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A byte stream and the replies it must yield, given by raw command byte and payload length.
struct StreamCase {
    std::string name;
    Bytes stream;
    std::vector<uint8_t> commands;      // raw command bytes of the replies, in order
    std::vector<size_t> payloadSizes;
};

TEST(NandParser, TakesGoodRepliesAndDropsTheRest)
{
    // Command '1' with a five-byte payload.
    const Bytes list = Reply(0, '1', {0, 0, 1, 0, 2});
    Bytes badCrc = list;
    // Flips the lowest bit of the last byte so the frame no longer checks.
    badCrc.back() ^= 0x01;
    // 1040 payload bytes are the most a reply may carry; one more makes the length itself invalid.
    const Bytes longest = Reply(0, '5', Bytes(1040, 0x33));
    Bytes tooLong = Reply(0, '5', Bytes(1041, 0x33));
    // A poll reply has no length field: the address, 0x55, one byte and the check bytes make five.
    const Bytes poll = WithCrc({0x00, 0x55, 0x00});
    const std::vector<StreamCase> cases = {
        {"a list", list, {'1'}, {5}},
        {"length 1040 is taken", longest, {'5'}, {1040}},
        {"length 1041 is dropped at its length bytes; the reply after it is taken", Concat({tooLong, list}), {'1'}, {5}},
        {"length 0: six bytes", Reply(0, '6', {}), {'6'}, {0}},
        {"a poll reply: five bytes", poll, {0x55}, {1}},
        {"the other one-byte replies", Concat({WithCrc({0x00, 0x29, 0x07}), WithCrc({0x00, 0x70, 0x05})}), {0x29, 0x70}, {1, 1}},
        {"garbage before a reply is skipped", Concat({{0x17, 0x99, 0x05}, list}), {'1'}, {5}},
        {"another address", Concat({Reply(1, '1', {0}), list}), {'1'}, {5}},
        {"a bad CRC drops the frame; the next is collected from the start", Concat({badCrc, list}), {'1'}, {5}},
        {"an unknown command does not start a frame", Concat({{0x00, 0x37}, list}), {'1'}, {5}},
        {"an error reply keeps its byte and the layout of its command", Reply(0, 0xB5, {1}), {0xB5}, {1}},
        {"two replies in one read", Concat({poll, list}), {0x55, '1'}, {1, 5}},
    };
    for (const auto& c : cases) {
        // Each stream gets a fresh parser for address 0, so replies from address 1 are skipped.
        NandParser parser(0);
        const auto replies = Parse(parser, c.stream);
        ASSERT_EQ(replies.size(), c.commands.size()) << c.name;
        for (size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].rawCommand, c.commands[i]) << c.name;
            EXPECT_EQ(replies[i].payload.size(), c.payloadSizes[i]) << c.name;
        }
        // Whatever the stream, the parser must end idle at position 0, with no half frame left.
        EXPECT_EQ(parser.State(), 0) << c.name;
        EXPECT_EQ(parser.Position(), 0u) << c.name;
    }
}

TEST(NandParser, PayloadLiesAtByteFourOfTheBuffer)
{
    NandParser parser(0);
    const Bytes list = Reply(0, '1', {0, 0x12, 0x34});
    // The two bytes 0x42 before the frame are garbage; the buffer still starts at the frame's
    // address, so the payload sits at bytes 4 to 6.
    Parse(parser, Concat({{0x42, 0x42}, list}));
    EXPECT_EQ(parser.Buffer()[4], 0x00);
    EXPECT_EQ(parser.Buffer()[5], 0x12);
    EXPECT_EQ(parser.Buffer()[6], 0x34);
    // 0xC2 is 'B' with the top bit set; the reply reports the command 'B' and flags the error.
    const Bytes eeprom = Reply(0, 0xC2, {7, 8});
    const auto replies = Parse(parser, eeprom);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Command(), 'B');
    EXPECT_TRUE(replies[0].Error());
    EXPECT_EQ(replies[0].payload, (Bytes{7, 8}));
}

// A restart in the middle of a frame: what came before is not part of the
// next frame, so a frame can never pass its CRC with its bytes misplaced.
TEST(NandParser, RestartMidFrameStartsAfresh)
{
    NandParser parser(0);
    const Bytes list = Reply(0, '1', {0, 0, 5});
    // The first four bytes, address to length, leave the parser in state 4.
    Parse(parser, Bytes(list.begin(), list.begin() + 4));
    EXPECT_EQ(parser.State(), 4);
    parser.Restart();
    const auto replies = Parse(parser, list);
    ASSERT_EQ(replies.size(), 1u);
    // Payload bytes 1 and 2 are 0 and 5, so the reply was built from the full frame alone.
    EXPECT_EQ(replies[0].U16(1), 5u);
}

TEST(NandReply, FieldsPastThePayloadReadZero)
{
    NandReply r;
    r.payload = {1, 2, 3};
    // Bytes 1 and 2 give 0x0203. At offset 2 only byte 3 exists, and the missing low byte reads 0,
    // giving 0x0300. At offset 10 every byte is missing.
    EXPECT_EQ(r.U16(1), 0x0203u);
    EXPECT_EQ(r.U16(2), 0x0300u);
    EXPECT_EQ(r.U32(10), 0u);
}

} // namespace
} // namespace k32
