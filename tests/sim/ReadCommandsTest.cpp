// The reads: 'A' memory, 'B' P memory, 'a' hardware record.
#include "SimTestSupport.h"
#include "sim/BoardImage.h"
#include "sim/Boards.h"

using namespace simtest;
using mtxsim::Direction;

namespace {

// Long enough for a 1500-byte reply at 28800 baud (573 ms).
constexpr uint32_t kLongWait = 1000;

} // namespace

// Each reply is the controller's address 0x01, 0x41, the count as a big-endian 16-bit value, the
// data and a 2-byte CRC, so it is always six bytes longer than the length asked for; a length of 0
// gives a six-byte reply with no data.
TEST(ReadMemory, ReturnsExactlyTheBytesAskedFor)
{
    SimLine line(Config(1));
    ASSERT_TRUE(line.controller.Memory().Write(0x90000, Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    struct Case {
        uint32_t address;
        uint16_t length;
        std::string data;
    };
    const Case cases[] = {
        {0x90000, 4, "DE AD BE EF"},
        {0x8FFFE, 6, ToHex(Concat(line.controller.Memory().Read(0x8FFFE, 2), Hex("DE AD BE EF")))},
        {0x90002, 1, "BE"},
        {0x300000, 4, "FF FF FF FF"},   // no memory there
        {0x248A80, 3, "FF FF FF"},
        {0xFFFFFFFE, 2, "FF FF"},       // 0xFFFFFFFE: outside every flash
        {0x90000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Bytes reply = line.Exchange(ReadRequest(1, c.address, c.length));
        ASSERT_EQ(reply.size(), 6u + c.length);
        EXPECT_TRUE(mtxsim::HasValidCrc(reply));
        EXPECT_EQ(ToHex(Bytes(reply.begin(), reply.begin() + 4)),
                  ToHex(Concat({0x01, 0x41}, mtxsim::Be16Bytes(c.length))));
        EXPECT_EQ(ToHex(Bytes(reply.begin() + 4, reply.end() - 2)), c.data);
    }
}

// The program takes no reply over 1500 bytes; the controller sends none.
TEST(ReadMemory, AReplyOver1500BytesIsNotSent)
{
    // A read of 1494 bytes makes a reply of exactly 1500 bytes (1494 + 6), the largest that is
    // sent; one byte more, or the largest 16-bit length, gets silence and a transcript note. Each
    // case gets a fresh line so that notes do not carry over.
    for (const auto& [length, answered] : {std::pair{1494, true}, std::pair{1495, false}, std::pair{0xFFFF, false}}) {
        SCOPED_TRACE(length);
        SimLine line(Config(1));
        const Bytes reply = line.Exchange(ReadRequest(1, 0x3FFA, static_cast<uint16_t>(length)), kLongWait);
        EXPECT_EQ(reply.size(), answered ? 1500u : 0u);
        EXPECT_EQ(line.controller.transcript().HasNote("more than 1500: no reply"), !answered);
    }
}

TEST(ReadPMemory, ReadsPMemoryNotFlash)
{
    SimLine line(Config(1));
    // After the address and 'B' come a memory-type byte (1 for P memory), a 32-bit address and a
    // 16-bit length, as in the Frame calls below.
    const Bytes reply = line.Exchange(Hex("01 42 01 00 00 00 00 04 00 90 89"), kLongWait); // 1024 bytes at 0
    ASSERT_EQ(reply.size(), 1030u);
    EXPECT_TRUE(mtxsim::HasValidCrc(reply));
    EXPECT_EQ(ToHex(Bytes(reply.begin(), reply.begin() + 4)), "01 42 04 00");
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end() - 2), line.controller.Memory().PMemory().Read(0, 1024));
    // Each 4-byte word of P memory holds "PM" and then its own offset, so the words at 0 and 4
    // differ only in their last two bytes.
    EXPECT_EQ(ToHex(Bytes(reply.begin() + 4, reply.begin() + 12)), "50 4D 00 00 50 4D 00 04");

    // The last word of P memory, then nothing.
    const Bytes end = line.Exchange(Frame(1, 'B', {0x01, 0x00, 0x00, 0x7F, 0xFC, 0x00, 0x08}));
    // The read asks for 8 bytes at 0x7FFC, the last word of the 0x8000-byte P memory; the four
    // bytes past its end read as 0xFF.
    EXPECT_EQ(ToHex(Bytes(end.begin() + 4, end.end() - 2)), "50 4D 7F FC FF FF FF FF");
}

TEST(ReadPMemory, OtherMemoryTypesAndOverlongReadsGetNoReply)
{
    SimLine line(Config(1));
    // Only memory type 1 is served; type 2 is noted in the transcript and left unanswered.
    EXPECT_TRUE(line.Exchange(Frame(1, 'B', {0x02, 0, 0, 0, 0, 0, 4})).empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("memory type 2"));
    // 0x05D7 is 1495, which would make a 1501-byte reply; 0x05D6 (1494) still gets its full 1500
    // bytes.
    EXPECT_TRUE(line.Exchange(Frame(1, 'B', {0x01, 0, 0, 0, 0, 0x05, 0xD7}), kLongWait).empty()); // 1495
    EXPECT_EQ(line.Exchange(Frame(1, 'B', {0x01, 0, 0, 0, 0, 0x05, 0xD6}), kLongWait).size(), 1500u);
}

// The L field and the bytes sent are set apart, so that the program's bounds
// checks can be tried with a record that claims more than it carries, or
// less.
TEST(HardwareRecord, LengthFieldAndBytesSentAreSeparate)
{
    const auto& board = BoardNamed("nand");
    const auto full = mtxsim::EncodeHardwareRecord(board.record);
    struct Case {
        uint16_t lengthField;
        uint16_t bytesSent;
    };
    // The cases cover a field larger than the bytes sent, a smaller one, zero with and without
    // data, and a field of 0xFFFF over 12 bytes.
    for (const Case& c : {Case{70, 70}, Case{56, 70}, Case{70, 40}, Case{0, 0}, Case{70, 0}, Case{39, 36},
                          Case{100, 100}, Case{0xFFFF, 12}}) {
        SCOPED_TRACE(std::to_string(c.lengthField) + "/" + std::to_string(c.bytesSent));
        SimLine line(BoardConfig(board));
        line.controller.Record().lengthField = c.lengthField;
        line.controller.Record().bytesSent = c.bytesSent;
        const Bytes reply = line.Exchange(Frame(1, 'a'));
        // The reply's size follows bytesSent alone, while its L field repeats lengthField
        // unchanged.
        ASSERT_EQ(reply.size(), 6u + c.bytesSent);
        EXPECT_TRUE(mtxsim::HasValidCrc(reply));
        EXPECT_EQ(reply[1], 'a');
        EXPECT_EQ(Be16At(reply, 2), c.lengthField);
        // Bytes sent past the end of the encoded record come as 0.
        for (size_t i = 0; i < c.bytesSent; ++i)
            EXPECT_EQ(reply[4 + i], i < full.size() ? full[i] : 0) << "record byte " << i;
    }
}

TEST(HardwareRecord, GenerationOneCarriesTheModelCodeAt40)
{
    SimLine line(BoardConfig(BoardNamed("ft-gen1")));
    const Bytes reply = line.Exchange(Frame(1, 'a'));
    // 76 bytes are the 4-byte head, 70 record bytes and the CRC; byte 38 is the generation and
    // bytes 40-41 carry the model code, with 32 zero bytes after them up to the CRC.
    ASSERT_EQ(reply.size(), 76u);
    EXPECT_EQ(reply[38], 1);
    EXPECT_EQ(Be16At(reply, 40), 3);
    EXPECT_EQ(Bytes(reply.begin() + 42, reply.end() - 2), Bytes(32, 0x00));
}

TEST(HardwareRecord, BoardsWithoutAFileTableDoNotKnowIt)
{
    for (const char* name : {"classic", "classic-old", "classic-170"}) {
        SCOPED_TRACE(name);
        SimLine line(BoardConfig(BoardNamed(name)));
        // On the serial line these boards leave 'a' unanswered, while over a modem they answer it
        // (see the remote tests).
        EXPECT_TRUE(line.Exchange(Frame(1, 'a')).empty());
        EXPECT_TRUE(line.controller.transcript().HasNote("without a file table: no reply"));
    }
}

TEST(HardwareRecord, TooManyBytesForAReplyGetNoReply)
{
    SimLine line(BoardConfig(BoardNamed("ft-gen2")));
    // At kMaxRecordBytes the reply is 1500 bytes, the largest that is sent; one byte more gets
    // silence.
    line.controller.Record().bytesSent = mtxsim::kMaxRecordBytes + 1;
    EXPECT_TRUE(line.Exchange(Frame(1, 'a'), kLongWait).empty());
    line.controller.Record().bytesSent = mtxsim::kMaxRecordBytes;
    EXPECT_EQ(line.Exchange(Frame(1, 'a'), kLongWait).size(), 1500u);
}

// Faults act on memory reads as on any reply.
TEST(ReadMemory, FaultsApplyToReads)
{
    SimLine line(Config(1));
    // The corruption spoils only the CRC: the reply keeps its 10 bytes.
    line.controller.faults().corruptReplies = 1;
    const Bytes bad = line.Exchange(ReadRequest(1, 0x3FFA, 4));
    ASSERT_EQ(bad.size(), 10u);
    EXPECT_FALSE(mtxsim::HasValidCrc(bad));
    // The dropped request gets no reply, and the next one is answered soundly, so each fault hits
    // once.
    line.controller.faults().dropRequests = 1;
    EXPECT_TRUE(line.Exchange(ReadRequest(1, 0x3FFA, 4)).empty());
    EXPECT_EQ(ToHex(line.Exchange(ReadRequest(1, 0x3FFA, 4))), "01 41 00 04 00 00 3F 00 30 F3");
    // All three requests count among the Rx frames, the dropped one included.
    EXPECT_EQ(line.controller.transcript().Frames(Direction::Rx).size(), 3u);
}
