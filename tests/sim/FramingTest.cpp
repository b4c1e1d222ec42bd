// How the controller splits the byte stream into requests.
#include "SimTestSupport.h"

using namespace simtest;
using mtxsim::Direction;

namespace {

size_t CountRx(SimLine& line)
{
    return line.controller.transcript().Frames(Direction::Rx).size();
}

} // namespace

TEST(Framing, RestoreThenPollInOneWriteGetsOneReply)
{
    SimLine line(Config(1));
    EXPECT_EQ(ToHex(line.Exchange(Concat(Frame(1, 'Z'), kPoll1))), "01 55 00 1F 50");
    const auto rx = line.controller.transcript().Frames(Direction::Rx);
    ASSERT_EQ(rx.size(), 2u);
    EXPECT_EQ(ToHex(rx[0]), "01 5A 80 1B");
    EXPECT_EQ(ToHex(rx[1]), "01 55 C0 1F");
}

// Every request is framed by its length (fixed, or from the length field of
// the block writes), so a poll right behind one is found and answered, also
// behind requests the controller does not answer or refuses (the upload
// requests here come without a write session).
TEST(Framing, EveryKnownCommandIsFramedByItsLength)
{
    // Each request is followed at once by a poll; the poll is answered only
    // if the request before it was framed by its length.
    struct Case {
        std::string request;
        size_t replyLength; // the request's own reply before the poll's; 0: not answered
    };
    const Case cases[] = {
        {"01 61 C1 C8", 0},                                                   // 'a' (no file table)
        {"01 45 C1 D3", 5},                                                   // 'E'
        {"01 43 41 D1", 5},                                                   // 'C'
        {"01 41 00 00 3F FA 00 04 FD 25", 10},                                // 'A', 4 bytes
        {"01 42 01 00 00 00 00 04 00 90 89", 1030},                           // 'B', 1024 bytes
        {"01 46 00 00 00 12 00 02 87 C7", 5},                                 // 'F'
        {"01 4B 02 00 00 00 00 00 00 61 23", 12},                             // 'K': no file stored
        {"01 4D 02 00 21 00 00 00 00 5D 0E", 16},                             // 'M': no such log
        {"01 47 00 09 00 00 00 04 DE AD BE EF D6 01", 5},                     // 'G', L = 4
        {"01 47 00 10 00 00 00 00 77 00", 5},                                 // closing 'G', L = 0
        {"01 39 02 00 00 40 00 00 02 12 34 69 DF", 5},                        // '9', L = 2
        {"01 37 00 05 00 00 00 0C 00 00 00 0A 78 9C 63 60 A0 0C 00 00 00 40 00 01 A1 10", 6}, // '7', L = 12
        {"01 37 00 0A FF D8 00 00 00 00 7F FE B4 AC", 5},                     // closing '7'
        {"01 38 04 00 00 00 A1 3F", 6},                                       // closing '8'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SimLine line(Config(1));
        const Bytes reply = line.Exchange(Concat(Hex(c.request), kPoll1), 1000);
        ASSERT_EQ(reply.size(), c.replyLength + 5);
        EXPECT_EQ(ToHex(Bytes(reply.end() - 5, reply.end())), "01 55 00 1F 50");
        const auto rx = line.controller.transcript().Frames(Direction::Rx);
        ASSERT_EQ(rx.size(), 2u);
        EXPECT_EQ(ToHex(rx[0]), c.request);
        if (c.replyLength == 0) {
            EXPECT_TRUE(line.controller.transcript().HasNote("no reply"));
        }
    }
}

TEST(Framing, LongestBlockWriteIsFramed)
{
    // A '7' with 1024 data bytes: 1038 bytes, the largest request.
    Bytes payload = {0x00, 0x05, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0xFE};
    payload.resize(payload.size() + 1024, 0xA5);
    SimLine line(Config(1));
    line.Send(Concat(Frame(1, '7', payload), kPoll1));
    line.clock.Advance(600); // 1042 bytes take 398 ms at 28800 baud
    // Refused (no write session), then the poll's reply.
    EXPECT_EQ(ToHex(line.ReadAll()), "01 B8 07 13 C2 01 55 00 1F 50");
    ASSERT_EQ(CountRx(line), 2u);
    EXPECT_EQ(line.controller.transcript().Frames(Direction::Rx)[0].size(), 1038u);
}

TEST(Framing, RequestSplitOverSeveralWrites)
{
    SimLine line(Config(1));
    const Bytes poll = kPoll1;
    line.Send({poll[0]});
    line.clock.Advance(1);
    line.Send({poll[1], poll[2]});
    line.clock.Advance(2);
    line.Send({poll[3]});
    line.clock.Advance(100);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
}

// After bytes that make no sense the controller drops everything until the
// line has been quiet for a few milliseconds; the next request after the
// quiet is answered, one glued to the garbage is not.
TEST(Framing, ResynchronisesAfterQuietFollowingGarbage)
{
    struct Case {
        const char* what;
        std::string garbage;
        const char* note;
    };
    const Case cases[] = {
        {"unknown command", "01 00 13 37", "unknown command"},
        {"bad CRC", "01 55 C0 1E", "bad CRC"},
        {"length field beyond any request", "01 47 00 00 00 00 FF FF", "longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(Config(1));
        EXPECT_TRUE(line.Exchange(Concat(Hex(c.garbage), kPoll1)).empty());
        EXPECT_TRUE(line.controller.transcript().HasNote(c.note));
        EXPECT_EQ(CountRx(line), 0u);
        // The exchange above waited long enough: the line is quiet.
        EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
        EXPECT_TRUE(line.controller.transcript().HasNote("listening again"));
    }
}

TEST(Framing, BytesCloseBehindGarbageAreDroppedToo)
{
    mtxsim::ControllerConfig config = Config(1);
    config.resyncQuietMs = 5;
    SimLine line(config);
    line.Send(Hex("01 55 C0 1E")); // bad CRC
    // Every 2 ms a byte: the line never falls quiet for 5 ms.
    for (uint8_t b : kPoll1) {
        line.clock.Advance(2);
        line.Send({b});
    }
    line.clock.Advance(6);
    line.Send(kPoll1); // after 6 ms of quiet: heard
    line.clock.Advance(100);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
    EXPECT_EQ(CountRx(line), 1u);
    // The poll that came too close is reported as dropped.
    bool reported = false;
    for (const auto& r : line.controller.transcript().Records())
        if (r.text.find("dropped 4 bytes") != std::string::npos) {
            EXPECT_EQ(r.bytes, kPoll1);
            reported = true;
        }
    EXPECT_TRUE(reported);
}

TEST(Framing, IncompleteRequestIsDroppedAfterQuiet)
{
    SimLine line(Config(1));
    line.Send({0x01, 0x55});
    line.clock.Advance(200);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    EXPECT_TRUE(line.controller.transcript().HasNote("incomplete request"));
}
