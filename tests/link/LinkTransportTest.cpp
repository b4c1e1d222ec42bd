// The transport of the controller link: frames byte for byte, the time-out
// and resend limit of each command, and the receivers' idea of a good reply.
#include "common/CaseName.h"
#include "common/RecordingMessageService.h"
#include "common/WithCrc.h"
#include "link/Crc16.h"
#include "link/LinkCommand.h"
#include "link/LinkTransport.h"
#include "link/Recorders.h"
#include "link/ScriptedPort.h"

#include <gtest/gtest.h>

#include <numeric>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A request carrying data.
LinkRequest DataRequest(uint8_t address, uint8_t command, uint32_t value, uint32_t length, const Bytes& data)
{
    // Request fills in the header fields; the payload is attached afterwards.
    LinkRequest r = Request(address, command, value, length);
    r.data = data;
    return r;
}

// Members are constructed in declaration order, so the clock, provider, message service and batch
// all exist before `transport`, which takes references to them.
class TransportTest : public ::testing::Test {
protected:
    TransportTest() : provider(clock), transport(clock, provider, messages, batch)
    {
        transport.ComPortNumber = 2;
        // The port number has to be set before opening. Open on ScriptedProvider records the new
        // port in `last`, which the next line keeps for the test to script.
        EXPECT_TRUE(transport.OpenSerialPort(false));
        port = provider.last;
    }

    // Steps the clock in 1 ms ticks until the receiver has an answer.
    ReceiveResult Receive(uint32_t maxMs = 20000)
    {
        // Advances the clock 1 ms before each poll, so a reply that arrives after 5 ms is seen on
        // the fifth poll. After maxMs polls with no answer, it gives None.
        for (uint32_t i = 0; i < maxMs; ++i) {
            clock.Advance(1);
            const ReceiveResult r = transport.PollReply();
            if (r != ReceiveResult::None)
                return r;
        }
        return ReceiveResult::None;
    }

    SimulatedTickClock clock;
    ScriptedProvider provider;
    RecordingMessageService messages;
    RecordingBatch batch;
    LinkTransport transport;
    ScriptedPort* port = nullptr;
};

TEST(Crc16, CheckValueOfTheStandardString)
{
    const std::string s = "123456789";
    // The check value expected when this CRC runs over the nine ASCII digits "123456789".
    EXPECT_EQ(LinkCrc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0x4B37);
}

struct FrameCase {
    const char* what;
    uint8_t address;
    uint8_t command;
    uint32_t value;
    uint32_t length;
    Bytes data;        // the data of data frames
    // The whole frame on the wire, with its two CRC bytes at the end.
    Bytes expected;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.what;
}

class FrameTest : public TransportTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, RequestGoesOutByteForByte)
{
    const FrameCase& c = GetParam();
    LinkRequest r = DataRequest(c.address, c.command, c.value, c.length, c.data);
    // Only some commands carry this byte. In the expected frames it shows up as the 0x02 third
    // byte of '9', 'K', 'M' and 'N', while short frames such as "poll to 0" are just address,
    // command and CRC.
    r.typeByte = 2;  // T-memory mode 2, logs in flash 2
    ASSERT_EQ(transport.SendRequest(r), kSendOk);
    ASSERT_FALSE(port->writes.empty());
    EXPECT_EQ(port->writes.back().bytes, c.expected) << c.what;
}

// "read 4 at 0x3FFA" shows the layout: 01 address, 41 'A', then the value 0x3FFA as 00 00 3F FA,
// the length 4 as 00 04, and the CRC FD 25.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{"poll to 0", 0, 'U', 0, 0, {}, {0x00, 0x55, 0xC1, 0x8F}},
        FrameCase{"hardware record to 1", 1, 'a', 0, 0, {}, {0x01, 0x61, 0xC1, 0xC8}},
        FrameCase{"poll to 1", 1, 'U', 0, 0, {}, {0x01, 0x55, 0xC0, 0x1F}},
        FrameCase{"restore to 1", 1, 'Z', 0, 0, {}, {0x01, 0x5A, 0x80, 0x1B}},
        FrameCase{"password 1234", 1, 0x60, 1234, 0, {}, {0x01, 0x60, 0x00, 0x04, 0x03, 0x25, 0x04, 0xD2, 0x83, 0x13}},
        FrameCase{"read 4 at 0x3FFA", 1, 'A', 0x3FFA, 4, {}, {0x01, 0x41, 0x00, 0x00, 0x3F, 0xFA, 0x00, 0x04, 0xFD, 0x25}},
        FrameCase{"P memory 1024 at 0", 1, 'B', 0, 1024, {},
                  {0x01, 0x42, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x90, 0x89}},
        FrameCase{"erase bank 12 flash 0", 1, 'F', 12, 0, {},
                  {0x01, 0x46, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x66, 0x00}},
        FrameCase{"erase bank 18 flash 2", 1, 'F', 18, 2, {},
                  {0x01, 0x46, 0x00, 0x00, 0x00, 0x12, 0x00, 0x02, 0x87, 0xC7}},
        FrameCase{"write block", 1, 'G', 0x90000, 4, {0xDE, 0xAD, 0xBE, 0xEF},
                  {0x01, 0x47, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF, 0xD6, 0x01}},
        FrameCase{"closing write block", 1, 'G', 0x100000, 0, {},
                  {0x01, 0x47, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x77, 0x00}},
        FrameCase{"T memory write", 1, '9', 0x4000, 2, {0x12, 0x34},
                  {0x01, 0x39, 0x02, 0x00, 0x00, 0x40, 0x00, 0x00, 0x02, 0x12, 0x34, 0x69, 0xDF}},
        FrameCase{"public variables packet 0", 1, 'K', 0, 0, {},
                  {0x01, 0x4B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x23}},
        FrameCase{"log data, first request", 1, 'M', 0, 0x21, {},
                  {0x01, 0x4D, 0x02, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x5D, 0x0E}},
        FrameCase{"stop sending, logs in flash 2", 1, 'N', 0, 0, {},
                  {0x01, 0x4E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1, 0x1C}},
        FrameCase{"speed change to 115200", 1, 'p', 11, 0, {}, {0x01, 0x70, 0x0B, 0x00, 0x07, 0x33}},
        FrameCase{"speed change to 28800", 1, 'p', 6, 0, {}, {0x01, 0x70, 0x06, 0x00, 0x03, 0xA3}}),
    NamedByWhat());

TEST_F(TransportTest, BroadcastsGoOutWithQuietAroundThem)
{
    const uint32_t start = clock.Now();
    // Broadcasts go to address 0 and wait on the simulated clock. The two together advance it by
    // 200 ms.
    transport.WriteShortRequestBlocking(0, 'Z');
    transport.WriteShortRequestBlocking(0, '[');
    ASSERT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(port->writes[0].bytes, (Bytes{0x00, 0x5A, 0x81, 0x8B}));
    EXPECT_EQ(port->writes[1].bytes, (Bytes{0x00, 0x5B, 0x40, 0x4B}));
    EXPECT_EQ(TickClock::Elapsed(clock.Now(), start), 200u);
    // A broadcast leaves the request to resend untouched.
    transport.SendRequest(1, 'U', 0, 0);
    transport.WriteShortRequestBlocking(0, '[');
    EXPECT_EQ(transport.LastRequest().command, 'U');
}

TEST_F(TransportTest, CompressedBlockCarriesItsLengthLessTwo)
{
    // 12 bytes of payload, matching the length 12 and compressedLength 12 given below.
    const Bytes compressed = {0x78, 0x9C, 0x63, 0x60, 0xA0, 0x0C, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01};
    LinkRequest block = DataRequest(1, '7', 0x50000, 12, compressed);
    block.compressedLength = 12;
    transport.SendRequest(block);
    // After 00 05 00 00 (value 0x50000) and 00 0C (length 12), the frame carries 00 00 00 0A,
    // which is compressedLength 12 less two, and only then the data.
    EXPECT_EQ(port->writes.back().bytes,
              (Bytes{0x01, 0x37, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0A, 0x78, 0x9C, 0x63,
                     0x60, 0xA0, 0x0C, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0xA1, 0x10}));
    LinkRequest closing = Request(1, '7', 0xAFFD8, 0);
    // A closing block with no data still carries compressedLength less two: 0x8000 gives 7F FE.
    closing.compressedLength = 0x8000;
    transport.SendRequest(closing);
    EXPECT_EQ(port->writes.back().bytes,
              (Bytes{0x01, 0x37, 0x00, 0x0A, 0xFF, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFE, 0xB4, 0xAC}));
    transport.SendRequest(1, '8', 1024, 0);
    EXPECT_EQ(port->writes.back().bytes, (Bytes{0x01, 0x38, 0x04, 0x00, 0x00, 0x00, 0xA1, 0x3F}));
}

TEST_F(TransportTest, DataFrameNeverReadsPastItsBuffer)
{
    const Bytes two = {1, 2};
    // The request claims 4 data bytes but carries only 2, so it gets kSendNoFrame and nothing
    // reaches the port.
    EXPECT_EQ(transport.SendRequest(DataRequest(1, 'G', 0, 4, two)), kSendNoFrame);
    EXPECT_TRUE(port->writes.empty());
    // A frame larger than the frame buffer is refused too.
    const Bytes big(2000, 0x55);
    EXPECT_EQ(transport.SendRequest(DataRequest(1, 'G', 0, 1495, big)), kSendNoFrame);
    EXPECT_TRUE(port->writes.empty());
}

struct TimingCase {
    uint8_t command;
    uint32_t length;
    uint32_t replyTimeout;
    uint16_t retryLimit;
};

TEST_F(TransportTest, EachCommandHasItsTimeoutAndResendLimit)
{
    const Bytes data(1024, 0);
    // Every request carries 1024 data bytes, so each listed length has enough data behind it.
    // stepCount, compressionBlockSize and compressedLength feed the waits of the commands that use
    // them.
    auto request = [&](uint8_t command, uint32_t length) {
        LinkRequest r = DataRequest(1, command, 0, length, data);
        r.stepCount = 3;
        r.compressionBlockSize = 0x8000;
        r.compressedLength = 100;
        return r;
    };
    // '7' waits compressionBlockSize + compressedLength + 5001 = 0x8000 + 100 + 5001. The listed
    // waits for 'G', '9' and '8' with data fit 3001 plus the length: 1024 gives 4025, 512 gives
    // 3513, 100 gives 3101. '8' with length 0 gets the same wait as '7'.
    const TimingCase cases[] = {
        {'U', 0, 200, 1},        {'Z', 0, 200, 1},        {'[', 0, 200, 1},       {'a', 0, 10000, 1},
        {'C', 0, 200, 200},      {'D', 0, 200, 200},      {'E', 0, 1200, 200},    {'f', 0, 200, 200},
        {'A', 6, 5000, 6},       {'B', 6, 5000, 6},       {'F', 0, 48000, 7},     {'G', 1024, 4025, 10},
        {'9', 512, 3513, 10},    {'K', 0, 10000, 6},      {'L', 0, 10000, 6},     {'M', 0, 10000, 6},
        {0x60, 0, 200, 4},       {'p', 0, 5001, 5},       {'7', 100, 0x8000 + 100 + 5001, 10},
        {'8', 100, 3101, 10},    {'8', 0, 0x8000 + 100 + 5001, 10},
    };
    for (const TimingCase& c : cases) {
        transport.SendRequest(request(c.command, c.length));
        EXPECT_EQ(transport.Timing().replyTimeout, c.replyTimeout) << "command " << c.command;
        EXPECT_EQ(transport.Timing().retryLimit, c.retryLimit) << "command " << c.command;
        EXPECT_EQ(transport.Timing().firstByteWait, 100u);
        EXPECT_EQ(transport.Timing().quietGap, 50u);
    }
    // Compressed writes that the controller accepts use short waits.
    transport.CompressedWaits = [] { return true; };
    transport.SendRequest(request('7', 10));
    EXPECT_EQ(transport.Timing().firstByteWait, 0u);
    EXPECT_EQ(transport.Timing().quietGap, 2u);
    transport.SendRequest(request('G', 10));
    EXPECT_EQ(transport.Timing().firstByteWait, 100u);
}

TEST_F(TransportTest, ResendKeepsTheCountAndTheFrame)
{
    transport.SendRequest(1, 'A', 0x3FFA, 4);
    // Three time-outs of the request.
    for (int i = 0; i < 3; ++i)
        transport.CountTimeout();
    // A resend repeats the previous frame byte for byte and keeps its time-out count of 3. The
    // next new request starts counting again from 0.
    transport.SendRequest(0, cmd::Resend, 0, 0);
    EXPECT_EQ(transport.RetryCount(), 3);
    EXPECT_EQ(port->writes[0].bytes, port->writes[1].bytes);
    transport.SendRequest(1, 'U', 0, 0);
    EXPECT_EQ(transport.RetryCount(), 0);
}

TEST_F(TransportTest, PasswordIsResentAsThePoll)
{
    transport.SendRequest(PasswordRequest(1, 1234, 'U'));
    transport.SendRequest(0, cmd::Resend, 0, 0);
    // These are the bytes of "poll to 1", and the resend limit is that of 'U', not the one for
    // 0x60.
    EXPECT_EQ(port->writes.back().bytes, (Bytes{0x01, 0x55, 0xC0, 0x1F}));
    EXPECT_EQ(transport.Timing().retryLimit, 1);
}

TEST_F(TransportTest, SpeedChangeLadderAcrossResends)
{
    transport.SendRequest(1, 'p', kSpeedCode115200, 0);
    for (uint16_t retry = 1; retry <= 5; ++retry) {
        // The request's time-out number `retry`.
        transport.CountTimeout();
        transport.SendRequest(0, cmd::Resend, 0, 0);
    }
    ASSERT_EQ(port->writes.size(), 6u);
    // The first send and the first resend go out at 28800 with code 11. The second resend goes out
    // at 115200. The last three fall back to 28800 carrying code 6.
    const uint32_t bauds[] = {28800, 28800, 115200, 28800, 28800, 28800};
    const uint8_t codes[] = {11, 11, 11, 6, 6, 6};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(port->writes[i].baud, bauds[i]) << "send " << i + 1;
        EXPECT_EQ(port->writes[i].bytes[2], codes[i]) << "send " << i + 1;
    }
    EXPECT_EQ(transport.RequestedBaudRate(), 28800u);
    EXPECT_EQ(transport.PortBaudRate(), 28800u);
}

TEST_F(TransportTest, SendLetsThePreviousFrameLeaveBeforePurgingInput)
{
    transport.SendRequest(1, 'U', 0, 0);
    transport.SendRequest(1, 'U', 0, 0);
    // Drain, then purge input only, then write — for every send.
    const std::vector<std::string> once = {"drain", "purge-input", "write"};
    std::vector<std::string> expected;
    expected.insert(expected.end(), once.begin(), once.end());
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(port->calls, expected);
}

TEST_F(TransportTest, PortThatFailedSendsNothing)
{
    // failStatus only makes QueryStatus fail, so this shows the transport asks for the port's
    // status before sending and refuses to send when that fails.
    port->failStatus = true;
    EXPECT_EQ(transport.SendRequest(1, 'U', 0, 0), kSendPortError);
    EXPECT_TRUE(port->writes.empty());
}

struct ReplyCase {
    const char* what;
    size_t length;    // total frame length with CRC
    bool validCrc;
    ReceiveResult expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.what;
}

class ReplyLengthTest : public TransportTest, public ::testing::WithParamInterface<ReplyCase> {};

// The body counts 1, 2, 3 and so on, except that its first two bytes are set to address 1 and 'A'
// to match the request. WithCrc then adds the two CRC bytes, which is why the body is two bytes
// shorter than the case's length. 4 bytes is too short and 1501 too long; 5 and 1500 are taken.
TEST_P(ReplyLengthTest, ReceiverJudgesLengthAndCrc)
{
    const ReplyCase& c = GetParam();
    transport.SendRequest(1, 'A', 0, 16);
    Bytes body(c.length - 2);
    std::iota(body.begin(), body.end(), 1);
    body[0] = 1;
    body[1] = 'A';
    Bytes frame = WithCrc(body);
    if (!c.validCrc)
        frame.back() ^= 0xFF;
    port->Arrive(frame, 5);
    EXPECT_EQ(Receive(), c.expected) << c.what;
    if (c.expected == ReceiveResult::Good) {
        EXPECT_EQ(transport.Received().length, c.length);
        EXPECT_EQ(transport.Received().bytes[1], 'A');
    } else {
        // Checks byte 1 and not the length, because a rejected frame leaves byte 1 as zero.
        EXPECT_EQ(transport.Received().bytes[1], 0) << "a bad frame leaves the buffer cleared";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyLengthTest,
                         ::testing::Values(ReplyCase{"4 bytes", 4, true, ReceiveResult::Bad},
                                           ReplyCase{"5 bytes", 5, true, ReceiveResult::Good},
                                           ReplyCase{"bad CRC", 10, false, ReceiveResult::Bad},
                                           ReplyCase{"1500 bytes", 1500, true, ReceiveResult::Good},
                                           ReplyCase{"1501 bytes", 1501, true, ReceiveResult::Bad}),
                         NamedByWhat());

TEST_F(TransportTest, ReplyInTwoPiecesWithinTheQuietGapIsOneReply)
{
    transport.SendRequest(1, 'U', 0, 0);
    const Bytes reply = WithCrc({0x01, 0x55, 0x00});
    // The second piece arrives 40 ms after the first, inside the 50 ms quiet gap.
    port->Arrive({reply.begin(), reply.begin() + 3}, 10);
    port->Arrive({reply.begin() + 3, reply.end()}, 50);
    EXPECT_EQ(Receive(), ReceiveResult::Good);
}

TEST_F(TransportTest, ReplyBrokenByALongPauseIsBad)
{
    transport.SendRequest(1, 'U', 0, 0);
    const Bytes reply = WithCrc({0x01, 0x55, 0x00});
    port->Arrive({reply.begin(), reply.begin() + 3}, 10);
    // Here the gap is 190 ms, well past the quiet gap, so the first piece ends as a short, bad
    // frame.
    port->Arrive({reply.begin() + 3, reply.end()}, 200);
    EXPECT_EQ(Receive(), ReceiveResult::Bad);
}

TEST_F(TransportTest, PortIsNotLookedAtBeforeTheFirstByteWait)
{
    transport.SendRequest(1, 'U', 0, 0);
    port->Arrive(WithCrc({0x01, 0x55, 0x00}), 0);
    // The reply is already queued, but for the 100 ms first-byte wait every poll still returns
    // None.
    for (int i = 0; i < 100; ++i) {
        clock.Advance(1);
        EXPECT_EQ(transport.PollReply(), ReceiveResult::None);
    }
    EXPECT_TRUE(transport.AwaitingFirstByte());
}

TEST_F(TransportTest, BytesWhileNoReplyIsExpectedAreABadFrame)
{
    transport.SendRequest(1, 'U', 0, 0);
    port->Arrive(WithCrc({0x01, 0x55, 0x00}), 5);
    ASSERT_EQ(Receive(), ReceiveResult::Good);
    // Once a good reply has been taken, a stray byte on the line counts as a bad frame rather than
    // being ignored.
    port->Arrive({0x42}, 1);
    EXPECT_EQ(Receive(), ReceiveResult::Bad);
}

// --- Receivers of the write replies ---

ReceiveResult RunShort(LinkTransport& transport, SimulatedTickClock& clock, bool bios,
                       uint32_t maxMs = 10000)
{
    for (uint32_t i = 0; i < maxMs; ++i) {
        clock.Advance(1);
        // Polls the BIOS-write receiver or the plain short one, again one simulated ms per poll.
        const ReceiveResult r = bios ? transport.BiosWriteReplyReceiver() : transport.ShortReplyReceiver();
        if (r != ReceiveResult::None)
            return r;
    }
    return ReceiveResult::None;
}

TEST_F(TransportTest, ShortReplyOfSevenBytesInTwoBurstsIsNotSplit)
{
    transport.SendRequest(DataRequest(1, '7', 0x50000, 10, Bytes(10, 0)));
    // Status 7 with its cause byte: a burst of five, the rest a few ms later.
    const Bytes reply = WithCrc({0x01, 0xB7, 0x07, 0x01});
    ASSERT_EQ(reply.size(), 6u);
    port->Arrive({reply.begin(), reply.begin() + 5}, 3);
    // Five bytes arrive at 3 ms and the sixth at 12 ms. The result shows the receiver did not end
    // the reply at the first five.
    port->Arrive({reply.begin() + 5, reply.end()}, 12);
    EXPECT_EQ(RunShort(transport, clock, false), ReceiveResult::Good);
    EXPECT_EQ(transport.Received().length, 6u);
    EXPECT_EQ(transport.Received().bytes[3], 0x01);
}

TEST_F(TransportTest, ShortReplyOfFiveBytesWithItsCrcIsTakenAtOnce)
{
    transport.SendRequest(DataRequest(1, '8', 0, 10, Bytes(10, 0)));
    port->Arrive(WithCrc({0x01, 0xB8, 0x05}), 3);
    const uint32_t start = clock.Now();
    EXPECT_EQ(RunShort(transport, clock, false), ReceiveResult::Good);
    // Elapsed is 3 ms, so the receiver took the reply on the very tick its five bytes arrived,
    // without waiting for a quiet gap.
    EXPECT_EQ(TickClock::Elapsed(clock.Now(), start), 3u);
}

TEST_F(TransportTest, ShortReplyWhoseFirstFiveBytesFailTheCrcWaitsForTheRest)
{
    transport.SendRequest(DataRequest(1, 'G', 0, 10, Bytes(10, 0)));
    // The 7-byte final reply of a BIOS write, read by the plain receiver.
    const Bytes reply = {0x01, 0xC7, 0x09, 0x00, 0x00, 0xF4, 0xB6};
    // These five bytes alone do not pass the CRC, so the receiver keeps reading and returns the
    // whole 7-byte frame.
    port->Arrive({reply.begin(), reply.begin() + 5}, 3);
    port->Arrive({reply.begin() + 5, reply.end()}, 15);
    EXPECT_EQ(RunShort(transport, clock, false), ReceiveResult::Good);
    EXPECT_EQ(transport.Received().length, 7u);
}

TEST_F(TransportTest, ShortReceiverDropsEightBytesAndWaitsOn)
{
    transport.SendRequest(DataRequest(1, '7', 0, 10, Bytes(10, 0)));
    // Six bytes plus CRC make eight, which the short receiver neither accepts nor rejects.
    port->Arrive(WithCrc({0x01, 0xB7, 0x05, 0, 0, 0}), 3);
    EXPECT_EQ(RunShort(transport, clock, false, 100), ReceiveResult::None);
    // Starts at 1 so that a QueryStatus that failed to set it could not pass.
    uint32_t queued = 1;
    port->QueryStatus(queued);
    EXPECT_EQ(queued, 0u) << "the long reply is taken off the line";
    // Nothing more comes: after its 7 s wait the receiver calls it bad.
    EXPECT_EQ(RunShort(transport, clock, false, 8000), ReceiveResult::Bad);
}

TEST_F(TransportTest, ShortReceiverGivesUpAfterSevenSeconds)
{
    transport.SendRequest(DataRequest(1, '7', 0, 10, Bytes(10, 0)));
    port->Arrive({0x01, 0xB7}, 3);
    const uint32_t start = clock.Now();
    EXPECT_EQ(RunShort(transport, clock, false), ReceiveResult::Bad);
    // Only a partial frame arrives, and the short receiver gives up after 7001 ms.
    EXPECT_EQ(TickClock::Elapsed(clock.Now(), start), 7001u);
}

TEST_F(TransportTest, FinalBiosBlockWantsExactlySevenBytes)
{
    LinkRequest finalBlock = DataRequest(1, 'G', 0, 0, Bytes(10, 0));
    finalBlock.finalBiosBlock = true;
    transport.SendRequest(finalBlock);
    port->Arrive(WithCrc({0x01, 0xC7, 0x09}), 3);
    // A 5-byte reply with a good CRC is still bad for the final BIOS block, and the flag stays set
    // for the resend.
    EXPECT_EQ(RunShort(transport, clock, true), ReceiveResult::Bad);
    EXPECT_TRUE(transport.FinalBiosBlock());

    transport.Resend();
    port->Arrive({0x01, 0xC7, 0x09, 0x00, 0x00, 0xF4, 0xB6}, 3);
    const uint32_t start = clock.Now();
    EXPECT_EQ(RunShort(transport, clock, true), ReceiveResult::Good);
    // Once the 7-byte reply is taken, the flag is cleared and the whole exchange takes under 10
    // ms.
    EXPECT_FALSE(transport.FinalBiosBlock());
    EXPECT_LT(TickClock::Elapsed(clock.Now(), start), 10u);
}

TEST_F(TransportTest, BiosWriteReceiverWaitsOneSecond)
{
    transport.SendRequest(1, 'G', 0, 0);
    const uint32_t start = clock.Now();
    EXPECT_EQ(RunShort(transport, clock, true), ReceiveResult::Bad);
    // With nothing arriving, the BIOS-write receiver gives up after 1001 ms, far sooner than the
    // short receiver's 7001.
    EXPECT_EQ(TickClock::Elapsed(clock.Now(), start), 1001u);
}

TEST_F(TransportTest, BlockHasDataLooksOnlyAtTheBlock)
{
    Bytes image(100, 0xFF);
    // Every byte is 0xFF except the zero at index 50.
    image[50] = 0;
    // Only the first 50 bytes are checked, and all of them are 0xFF. A count of 5000, past the
    // image's 100 bytes, still finds the zero.
    EXPECT_FALSE(BlockHasData(image, 50));
    EXPECT_TRUE(BlockHasData(image, 51));
    EXPECT_TRUE(BlockHasData(image, 5000));
}

} // namespace
} // namespace k32::test
