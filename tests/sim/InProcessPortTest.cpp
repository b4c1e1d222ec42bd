// The in-process port: what the program's link sees of the simulated line.
#include "SimTestSupport.h"

#include <cerrno>

using namespace simtest;
using mtxsim::Direction;

// 4 bytes at 28800 baud take 1.53 ms, the controller waits 3 ms, the 5-byte
// reply takes 1.91 ms: its first byte is in at 4.9 ms, its last at 6.4 ms.
TEST(InProcessPort, ReplyArrivesByteByByteOnTheWire)
{
    SimLine line(Config(1));
    line.Send(kPoll1);
    // Starts at 99 so the test sees that QueryStatus really writes 0.
    uint32_t queued = 99;
    // QueryStatus counts bytes that have arrived: at 4 ms none, at 6 ms some of the five, at 7 ms
    // all.
    line.clock.Advance(4);
    ASSERT_TRUE(line.port.QueryStatus(queued));
    EXPECT_EQ(queued, 0u);
    line.clock.Advance(2);
    ASSERT_TRUE(line.port.QueryStatus(queued));
    EXPECT_GT(queued, 0u);
    EXPECT_LT(queued, 5u);
    line.clock.Advance(1);
    ASSERT_TRUE(line.port.QueryStatus(queued));
    EXPECT_EQ(queued, 5u);
}

TEST(InProcessPort, WithoutWireTimeReplyArrivesAfterTheLatency)
{
    mtxsim::ControllerConfig config = Config(1);
    // Without wire time the reply arrives whole once latencyMs has passed: nothing at 19 ms, all
    // five bytes at 20 ms.
    config.wireTime = false;
    config.latencyMs = 20;
    SimLine line(config);
    line.Send(kPoll1);
    line.clock.Advance(19);
    EXPECT_TRUE(line.ReadAll().empty());
    line.clock.Advance(1);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
}

TEST(InProcessPort, NothingHappensUntilTheClockMoves)
{
    SimLine line(Config(1));
    line.Send(kPoll1);
    // Reads at the same clock time move nothing; bytes travel only when the simulated clock is
    // advanced.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(line.ReadAll().empty());
    EXPECT_TRUE(line.controller.transcript().Records().empty()); // the request is still on the wire
    line.clock.Advance(10);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
}

TEST(InProcessPort, ReadTakesBytesInOrder)
{
    SimLine line(Config(1));
    line.Send(kPoll1);
    line.clock.Advance(10);
    uint8_t first[2];
    // Read returns how many bytes it took, at most the buffer size, and leaves the rest queued:
    // three here.
    ASSERT_EQ(line.port.Read(first, sizeof first), 2);
    EXPECT_EQ(first[0], 0x01);
    EXPECT_EQ(first[1], 0x55);
    uint32_t queued = 0;
    ASSERT_TRUE(line.port.QueryStatus(queued));
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(ToHex(line.ReadAll()), "00 1F 50");
}

TEST(InProcessPort, PurgeDropsWhatArrivedNotWhatIsOnTheWire)
{
    SimLine line(Config(1));
    line.Send(kPoll1);
    line.clock.Advance(6); // part of the reply is in
    uint32_t queued = 0;
    ASSERT_TRUE(line.port.QueryStatus(queued));
    ASSERT_GT(queued, 0u);
    // Only bytes that have arrived are dropped; those still on the wire arrive afterwards.
    ASSERT_TRUE(line.port.PurgeInput());
    ASSERT_TRUE(line.port.QueryStatus(queued));
    EXPECT_EQ(queued, 0u);
    line.clock.Advance(10);
    const Bytes rest = line.ReadAll();
    EXPECT_FALSE(rest.empty());
    EXPECT_LT(rest.size(), 5u);
    // What is read after the purge is the tail of the reply, so it is compared with the last
    // rest.size() bytes of kPollReply1.
    EXPECT_EQ(ToHex(rest), ToHex(Bytes(kPollReply1.end() - static_cast<long>(rest.size()), kPollReply1.end())));
}

TEST(InProcessPort, WritesFollowEachOtherOnTheLine)
{
    // Two writes in the same millisecond: the second starts when the first
    // has left, and the controller sees two requests.
    SimLine line(Config(1));
    // Both writes are made at the same clock time; the second is queued behind the first.
    line.Send(Frame(1, 'Z'));
    line.Send(kPoll1);
    line.clock.Advance(20);
    EXPECT_EQ(ToHex(line.ReadAll()), "01 55 00 1F 50");
    EXPECT_EQ(line.controller.transcript().Frames(Direction::Rx).size(), 2u);
}

TEST(InProcessPort, WorksAcrossTheTickWrap)
{
    // The clock starts 16 ticks before the 32-bit tick counter wraps; three 10 ms exchanges take
    // it past the wrap, to 14.
    k32::SimulatedTickClock clock(0xFFFFFFF0u);
    mtxsim::Controller controller(clock, Config(1));
    mtxsim::InProcessPort port(controller, clock);
    size_t written = 0;
    for (int i = 0; i < 3; ++i) {
        // Drops the previous reply so queued counts only this exchange's five bytes.
        port.PurgeInput();
        ASSERT_EQ(port.Write(kPoll1.data(), kPoll1.size(), written), 0);
        clock.Advance(10);
        uint32_t queued = 0;
        ASSERT_TRUE(port.QueryStatus(queued));
        EXPECT_EQ(queued, 5u) << "exchange " << i;
    }
    EXPECT_LT(clock.Now(), 0x100u);
}

TEST(InProcessPort, DeviceGoneFailsEveryCall)
{
    SimLine line(Config(1));
    // Once the device is gone every call fails: false from QueryStatus and PurgeInput, -1 from
    // Read, EIO from Write.
    line.port.SetDeviceGone(true);
    uint32_t queued = 0;
    EXPECT_FALSE(line.port.QueryStatus(queued));
    uint8_t b[4];
    EXPECT_EQ(line.port.Read(b, sizeof b), -1);
    // Starts at 7 so the test sees Write reset it to 0 on failure.
    size_t written = 7;
    EXPECT_EQ(line.port.Write(kPoll1.data(), kPoll1.size(), written), EIO);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(line.port.PurgeInput());
}

TEST(InProcessPort, FailedWriteReachesNothing)
{
    SimLine line(Config(1));
    // The configured error is returned instead of writing; nothing reaches the controller until it
    // is set back to 0.
    line.port.SetWriteError(EAGAIN);
    size_t written = 7;
    EXPECT_EQ(line.port.Write(kPoll1.data(), kPoll1.size(), written), EAGAIN);
    EXPECT_EQ(written, 0u);
    line.clock.Advance(100);
    EXPECT_TRUE(line.ReadAll().empty());
    EXPECT_TRUE(line.controller.transcript().Records().empty());
    line.port.SetWriteError(0);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
}

TEST(InProcessPort, ClosedPortRefusesAndLosesTheReply)
{
    k32::SimulatedTickClock clock;
    mtxsim::Controller controller(clock, Config(1));
    // Held by unique_ptr so the port can be closed and a second one made over the same controller
    // and clock.
    auto port = std::make_unique<mtxsim::InProcessPort>(controller, clock);
    size_t written = 0;
    ASSERT_EQ(port->Write(kPoll1.data(), kPoll1.size(), written), 0);
    port->Close();
    EXPECT_EQ(port->Write(kPoll1.data(), kPoll1.size(), written), EBADF);
    uint32_t queued = 0;
    EXPECT_FALSE(port->QueryStatus(queued));
    // The controller still answers the first poll (one Tx frame), but the reply is lost.
    clock.Advance(100);
    // The reply went out while no port was open: a new port does not get it.
    mtxsim::InProcessPort reopened(controller, clock);
    ASSERT_TRUE(reopened.QueryStatus(queued));
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(controller.transcript().Frames(Direction::Tx).size(), 1u);
}

TEST(InProcessPort, LineControlsAreConfigurable)
{
    SimLine line(Config(1));
    // Defaults: RS-485 off, an empty USB id; SetBaudRate refuses 0 and keeps a valid rate.
    EXPECT_FALSE(line.port.Rs485Enabled());
    EXPECT_EQ(line.port.UsbId(), "");
    line.port.SetRs485Enabled(true);
    line.port.SetUsbId("0403:6001");
    EXPECT_TRUE(line.port.Rs485Enabled());
    EXPECT_EQ(line.port.UsbId(), "0403:6001");
    EXPECT_TRUE(line.port.DrainOutput());
    EXPECT_FALSE(line.port.SetBaudRate(0));
    EXPECT_TRUE(line.port.SetBaudRate(115200));
    EXPECT_EQ(line.port.BaudRate(), 115200u);
}

// Each test gets a fresh clock, controller and provider; failure is filled in by each Open that
// fails.
class InProcessProvider : public ::testing::Test {
protected:
    k32::SimulatedTickClock clock;
    mtxsim::Controller controller{clock, Config(1)};
    mtxsim::InProcessPortProvider provider{controller, clock};
    k32::PortOpenFailure failure;
};

TEST_F(InProcessProvider, OpensAnyPortByDefaultAtTheGivenSpeed)
{
    auto port = provider.Open(7, 115200, failure);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->BaudRate(), 115200u);
    // The name is sim:COM followed by the port number given to Open.
    EXPECT_EQ(port->Name(), "sim:COM7");
    EXPECT_EQ(provider.CurrentPort(), port.get());
    EXPECT_EQ(provider.OpenCount(), 1u);
}

TEST_F(InProcessProvider, PortThatDoesNotExistFailsWithEnoent)
{
    // Only the listed numbers open; for any other, failure gets ENOENT, the device name and the
    // available ports in its reason.
    provider.SetAvailablePorts({1, 3});
    EXPECT_NE(provider.Open(3, 28800, failure), nullptr);
    EXPECT_EQ(provider.Open(2, 28800, failure), nullptr);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.device, "sim:COM2");
    EXPECT_NE(failure.reason.find("COM1, COM3"), std::string::npos) << failure.reason;
}

TEST_F(InProcessProvider, ConfiguredFailureUntilCleared)
{
    // The failure holds for every Open until cleared; an Open that then succeeds sets
    // failure.error back to 0.
    provider.SetOpenFailure(EACCES, "permission denied: your user must be in the group 'dialout'");
    EXPECT_EQ(provider.Open(1, 28800, failure), nullptr);
    EXPECT_EQ(failure.error, EACCES);
    EXPECT_NE(failure.reason.find("dialout"), std::string::npos);
    provider.ClearOpenFailure();
    EXPECT_NE(provider.Open(1, 28800, failure), nullptr);
    EXPECT_EQ(failure.error, 0);
}

TEST_F(InProcessProvider, PortIsExclusiveUntilClosed)
{
    // One open port at a time: a second Open gives EBUSY until the first is closed.
    auto first = provider.Open(1, 28800, failure);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(provider.Open(1, 28800, failure), nullptr);
    EXPECT_EQ(failure.error, EBUSY);
    first->Close();
    EXPECT_EQ(provider.CurrentPort(), nullptr);
    auto second = provider.Open(1, 28800, failure);
    ASSERT_NE(second, nullptr);
    // Destroying the old, already closed port leaves the newer one current; destroying an open
    // port closes it and frees the provider for the next Open.
    first.reset(); // destroying the old, closed port changes nothing
    EXPECT_EQ(provider.CurrentPort(), second.get());
    second.reset(); // destroying an open port closes it
    EXPECT_NE(provider.Open(1, 28800, failure), nullptr);
}

TEST_F(InProcessProvider, NewPortsTakeTheConfiguredLineControls)
{
    // These settings are given to each port as it is opened.
    provider.SetRs485Enabled(true);
    provider.SetUsbId("0403:6001");
    auto port = provider.Open(1, 28800, failure);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Rs485Enabled());
    EXPECT_EQ(port->UsbId(), "0403:6001");
}

TEST_F(InProcessProvider, TestCanFailTheOpenPort)
{
    auto port = provider.Open(1, 28800, failure);
    ASSERT_NE(port, nullptr);
    // CurrentPort is the same object the test holds, so a fault set through the provider shows in
    // the test's port.
    provider.CurrentPort()->SetDeviceGone(true);
    uint32_t queued = 0;
    EXPECT_FALSE(port->QueryStatus(queued));
}
