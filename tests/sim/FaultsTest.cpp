// Each injected fault does what it says, and only that.
#include "SimTestSupport.h"

using namespace simtest;
using mtxsim::Direction;

TEST(Faults, DroppedRequestsGetNoReply)
{
    SimLine line(Config(1));
    line.controller.faults().dropRequests = 2;
    EXPECT_TRUE(line.Exchange(kPoll1).empty());
    EXPECT_TRUE(line.Exchange(kPoll1).empty());
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    // The requests were on the line all the same.
    EXPECT_EQ(line.controller.transcript().Frames(Direction::Rx).size(), 3u);
}

TEST(Faults, DroppedPasswordRequestIsNotRecorded)
{
    SimLine line(Config(1, 1234));
    line.controller.faults().dropRequests = 1;
    line.Exchange(Hex("01 60 00 04 03 25 04 D2 83 13"));
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 01 DE 90");
}

TEST(Faults, CorruptedRepliesHaveABadCrc)
{
    SimLine line(Config(1));
    line.controller.faults().corruptReplies = 1;
    const Bytes bad = line.Exchange(kPoll1);
    ASSERT_EQ(bad.size(), 5u);
    EXPECT_EQ(ToHex(Bytes(bad.begin(), bad.begin() + 3)), "01 55 00");
    EXPECT_FALSE(mtxsim::HasValidCrc(bad));
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}

TEST(Faults, CorruptedSpeedReplyStillSwitches)
{
    // The reply is lost on the line; the controller switched all the same.
    SimLine line(Config(1));
    line.controller.faults().corruptReplies = 1;
    EXPECT_FALSE(mtxsim::HasValidCrc(line.Exchange(Hex("01 70 0B 00 07 33"))));
    EXPECT_EQ(line.controller.Baud(), 115200u);
}

TEST(Faults, SilentUntilToldOtherwise)
{
    SimLine line(Config(1, 1234));
    line.controller.faults().SetSilent(true);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(line.Exchange(kPoll1, 350).empty());
    // A silent controller hears nothing: the password is not taken either.
    line.Exchange(Hex("01 60 00 04 03 25 04 D2 83 13"));
    line.controller.faults().SetSilent(false);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 01 DE 90");
}

TEST(Faults, SilentForAWhile)
{
    SimLine line(Config(1));
    line.controller.faults().SilentFor(1000);
    EXPECT_TRUE(line.Exchange(kPoll1, 350).empty());
    EXPECT_TRUE(line.Exchange(kPoll1, 350).empty());
    EXPECT_TRUE(line.Exchange(kPoll1, 350).empty()); // sent at 700 ms: still silent
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    EXPECT_TRUE(line.controller.transcript().HasNote("silence over"));
}

// A late reply misses the program's window and lands in the next exchange.
TEST(Faults, LateReplyLandsInTheNextExchange)
{
    SimLine line(Config(1));
    line.controller.faults().lateMs = 400;
    EXPECT_TRUE(line.Exchange(kPoll1, 350).empty());
    line.port.PurgeInput();
    line.Send(kPoll1);
    line.clock.Advance(30);
    EXPECT_TRUE(line.ReadAll().empty());
    line.clock.Advance(30);
    // 60 ms into the second exchange: the first reply, not the second.
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
    EXPECT_EQ(line.controller.transcript().Frames(Direction::Tx).size(), 1u);
    line.controller.faults().lateMs = 0;
    line.clock.Advance(400);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50"); // the second one, late too
}

// Only the replies to the command named are late, and only as many as asked.
TEST(Faults, LateRepliesToOneCommand)
{
    SimLine line(Config(1));
    line.controller.faults().lateReplies = {'U', 400, 1};
    Bytes pollBeforeTransfer = {0x01, 'D'};
    mtxsim::AppendCrc(pollBeforeTransfer);
    EXPECT_EQ(line.Exchange(pollBeforeTransfer).size(), 5u) << "another command is answered on time";
    EXPECT_TRUE(line.Exchange(kPoll1, 350).empty());
    line.clock.Advance(100);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50") << "the next one is on time";
    EXPECT_TRUE(line.controller.transcript().HasNote("fault: reply to 'U' (0x55) late by 400 ms"));
}

TEST(Faults, RawRepliesAreSentAsGivenInOneBurst)
{
    // Frames the program must refuse (4 and 1501 bytes) or accept (1500).
    auto withCrc = [](size_t length) {
        Bytes b(length - 2);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 7);
        b[0] = 0x01;
        b[1] = 'U';
        mtxsim::AppendCrc(b);
        return b;
    };
    const Bytes raws[] = {Hex("01 55 00 1F"), withCrc(1500), withCrc(1501)};
    for (const Bytes& raw : raws) {
        SCOPED_TRACE(raw.size());
        SimLine line(Config(1));
        line.controller.faults().rawReplies.push_back(raw);
        EXPECT_TRUE(line.Exchange(Frame(1, 'Z')).empty()); // no reply to replace
        EXPECT_EQ(line.Exchange(kPoll1, 1000), raw);
        const auto tx = line.controller.transcript().Frames(Direction::Tx);
        ASSERT_EQ(tx.size(), 1u);
        EXPECT_EQ(tx[0], raw);
        EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    }
}

TEST(Faults, SilenceComesBeforeDropping)
{
    SimLine line(Config(1));
    line.controller.faults().dropRequests = 1;
    line.controller.faults().SetSilent(true);
    line.Exchange(kPoll1);
    line.controller.faults().SetSilent(false);
    EXPECT_TRUE(line.Exchange(kPoll1).empty()); // the drop is still due
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}
