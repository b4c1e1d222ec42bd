// The 'p' speed change, and what a speed mismatch does to the traffic.
#include "SimTestSupport.h"

using namespace simtest;
using mtxsim::Direction;

namespace {

const Bytes kTo115200 = Hex("01 70 0B 00 07 33");
const Bytes kTo28800 = Hex("01 70 06 00 03 A3");

} // namespace

TEST(SpeedCodes, IndexIntoTheSpeedTable)
{
    const uint32_t expected[] = {0,     1200,  2400,  4800,   9600,   19200,  28800,
                                 38400, 54211, 57600, 83781, 115200, 230400, 460800};
    EXPECT_FALSE(mtxsim::BaudOfSpeedCode(0));
    for (unsigned code = 1; code < 14; ++code)
        EXPECT_EQ(mtxsim::BaudOfSpeedCode(code), expected[code]) << "code " << code;
    EXPECT_FALSE(mtxsim::BaudOfSpeedCode(14));
    EXPECT_FALSE(mtxsim::BaudOfSpeedCode(255));
}

TEST(SpeedChange, ReplyAtOldSpeedThenControllerSwitches)
{
    SimLine line(Config(1));
    line.Send(kTo115200);
    // The request is in after 1.5 ms; the reply starts 3 ms later and takes
    // 1.9 ms: until then the controller stays at 28800.
    line.clock.Advance(5);
    line.port.Sync();
    EXPECT_EQ(line.controller.Baud(), 28800u);
    line.clock.Advance(95);
    // The reply was sent at 28800, so the port at 28800 reads it intact.
    EXPECT_EQ(ToHex(line.ReadAll()), "01 70 05 C5 C3");
    EXPECT_EQ(line.controller.Baud(), 115200u);

    // A poll at the old speed is garbage to the controller now.
    EXPECT_TRUE(line.Exchange(kPoll1).empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("not understood: sent at 28800 baud, controller at 115200"));

    ASSERT_TRUE(line.port.SetBaudRate(115200));
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    const auto& records = line.controller.transcript().Records();
    EXPECT_EQ(records.back().direction, Direction::Tx);
    EXPECT_EQ(records.back().baud, 115200u);

    // And back down.
    EXPECT_EQ(ToHex(line.Exchange(kTo28800)), "01 70 05 C5 C3");
    ASSERT_TRUE(line.port.SetBaudRate(28800));
    EXPECT_EQ(line.controller.Baud(), 28800u);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}

TEST(SpeedChange, RefusedCodesLeaveTheSpeed)
{
    struct Case {
        const char* what;
        uint8_t code;
        bool refuseFault;
    };
    const Case cases[] = {
        {"refusal fault", 11, true},
        {"code 0", 0, false},
        {"code past the table", 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(Config(1));
        line.controller.faults().refuseSpeedChange = c.refuseFault;
        EXPECT_EQ(ToHex(line.Exchange(Frame(1, 'p', {c.code, 0x00}))), "01 70 07 44 02");
        EXPECT_EQ(line.controller.Baud(), 28800u);
        EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    }
}

// The program switches its port before the reply arrives (as it does before
// a log download): the reply, sent at 28800, arrives as garbage.
TEST(SpeedChange, ReplyAtAnotherSpeedArrivesGarbled)
{
    SimLine line(Config(1));
    line.port.PurgeInput();
    line.Send(kTo115200);
    ASSERT_TRUE(line.port.SetBaudRate(115200));
    line.clock.Advance(100);
    const Bytes reply = line.ReadAll();
    EXPECT_EQ(reply.size(), 5u);
    EXPECT_FALSE(mtxsim::HasValidCrc(reply));
    EXPECT_TRUE(line.controller.transcript().HasNote("not understood by the port"));
    // Both ends are at 115200 now.
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}

// The program's resend ladder: code 11 twice at 28800, once at 115200, then
// code 6 at 28800. The transcript keeps the speed of every write.
TEST(SpeedChange, TranscriptShowsTheSpeedOfEachWrite)
{
    SimLine line(Config(1));
    line.controller.faults().SetSilent(true); // every reply lost
    line.Exchange(kTo115200, 350);
    line.Exchange(kTo115200, 350);
    line.port.SetBaudRate(115200);
    line.Exchange(kTo115200, 350);
    line.port.SetBaudRate(28800);
    line.Exchange(kTo28800, 350);

    std::vector<std::pair<uint32_t, std::string>> seen;
    for (const auto& r : line.controller.transcript().Records())
        if (r.direction == Direction::Rx || (r.direction == Direction::Note && r.baud != 0))
            seen.emplace_back(r.baud, ToHex(r.bytes));
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {28800, "01 70 0B 00 07 33"},
        {28800, "01 70 0B 00 07 33"},
        {115200, "01 70 0B 00 07 33"}, // not understood: the note keeps the bytes as sent
        {28800, "01 70 06 00 03 A3"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(line.controller.Baud(), 28800u);
}

TEST(SpeedChange, FallsBackTo28800AfterSilenceWhenConfigured)
{
    mtxsim::ControllerConfig config = Config(1);
    config.fallbackMs = 2000;
    SimLine line(config);
    // The controller switches 6.4 ms after the request was sent.
    EXPECT_EQ(ToHex(line.Exchange(kTo115200, 10)), "01 70 05 C5 C3");
    line.clock.Advance(1990); // 1993.6 ms after the switch
    line.port.Sync();
    EXPECT_EQ(line.controller.Baud(), 115200u);
    line.clock.Advance(10);
    line.port.Sync();
    EXPECT_EQ(line.controller.Baud(), 28800u);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}

TEST(SpeedChange, ValidRequestsKeepTheNewSpeed)
{
    mtxsim::ControllerConfig config = Config(1);
    config.fallbackMs = 2000;
    SimLine line(config, 115200);
    line.controller.SetBaud(115200, "test starts at 115200");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ToHex(line.Exchange(kPoll1, 500)), "01 55 00 1F 50");
    EXPECT_EQ(line.controller.Baud(), 115200u);
}

TEST(SpeedChange, NoFallBackByDefault)
{
    SimLine line(Config(1));
    line.Exchange(kTo115200);
    line.clock.Advance(60000);
    line.port.Sync();
    EXPECT_EQ(line.controller.Baud(), 115200u);
}

TEST(SpeedChange, RequestAtTooHighSpeedIsNotUnderstood)
{
    SimLine line(Config(1), 115200);
    EXPECT_TRUE(line.Exchange(kPoll1).empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("not understood: sent at 115200 baud, controller at 28800"));
    EXPECT_TRUE(line.controller.transcript().Frames(Direction::Rx).empty());
}
