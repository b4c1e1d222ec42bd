// The NAND link's threads over a pseudo-terminal against the simulated
// controller, with the retransmission timed on a simulated clock.
#include "nand/NandRig.h"

#include <atomic>
#include <thread>

namespace k32::test {
namespace {

constexpr NandRetransmitPolicy kTimed10s{NandRetransmitMode::Timed, 10000, 4};
constexpr NandRetransmitPolicy kNone{NandRetransmitMode::None, 0, 0};

template <class Clock>
struct BasicLinkRig {
    BasicLinkRig() : sim(NandBoardConfig())
    {
        started = sim.Start(error);
        PortOpenFailure failure;
        if (started)
            opened = link.Open(OpenNandTestPort(sim.Path(), failure), 0);
    }
    // Waits in real time until pred holds.
    bool Until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // The retransmit thread has looked at the clock since `since` (by
    // default: now, after the time moved) and sleeps again: a frame it would
    // write by then has been written, a give-up queued.
    bool Settle(std::optional<uint32_t> since = std::nullopt)
    {
        const uint32_t tick = since ? *since : clock.Now();
        return Until([&] { return link.RetransmitAsleepSince(tick); });
    }
    std::vector<NandEvent> Events()
    {
        std::vector<NandEvent> out;
        NandEvent e;
        while (link.TakeEvent(e))
            out.push_back(e);
        return out;
    }
    // A poll sent and its reply, alone, taken off the queue.
    bool Poll()
    {
        link.SendPoll();
        if (!link.WaitForEvent(5s))
            return false;
        const auto events = Events();
        return events.size() == 1 && events[0].reply.Command() == nandcmd::Poll;
    }
    uint32_t Info(std::optional<NandRetransmitPolicy> policy)
    {
        const uint8_t number[] = {0, 1};
        return link.Send(nandcmd::FileInfo, number, policy);
    }

    Clock clock;
    mtxsim::PtyController sim;
    NandLink link{clock};
    bool started = false;
    bool opened = false;
    std::string error;
};
using LinkRig = BasicLinkRig<SimulatedTickClock>;

TEST(NandLink, LostFrameIsSentAgainAfterItsTimeout)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.opened);
    rig.sim.Control("nand-file 1 100");
    rig.sim.Control("drop 1");
    rig.Info(kTimed10s);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request dropped") == 1; }));
    rig.clock.Advance(10000);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.link.FramesWritten(), 1u) << "not before more than the time-out has passed";
    rig.clock.Advance(1);
    ASSERT_TRUE(rig.link.WaitForEvent(5s)) << rig.sim.Transcript();
    EXPECT_EQ(rig.link.FramesWritten(), 2u);
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NandEvent::Kind::Reply);
    EXPECT_EQ(events[0].reply.Command(), nandcmd::FileInfo);
    EXPECT_FALSE(rig.link.AwaitingReply());
    EXPECT_FALSE(rig.link.RetransmitArmed());
    EXPECT_EQ(rig.link.Policy().retriesLeft, 3u) << "a good reply leaves the retries as they are";
}

// Five sends in all, ten seconds apart, then the request is given up ten
// seconds after the last: an event says so, and nothing more is sent.
TEST(NandLink, UnansweredRequestIsSentFiveTimesThenGivenUp)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.sim.Control("silent on");
    const uint32_t send = rig.Info(kTimed10s);
    for (uint32_t expected = 2; expected <= 5; ++expected) {
        rig.clock.Advance(10001);
        ASSERT_TRUE(rig.Until([&] { return rig.link.FramesWritten() == expected; })) << expected;
    }
    rig.clock.Advance(9999);
    ASSERT_TRUE(rig.Settle());
    EXPECT_TRUE(rig.Events().empty());
    EXPECT_TRUE(rig.link.AwaitingReply());
    rig.clock.Advance(1);
    ASSERT_TRUE(rig.link.WaitForEvent(5s));
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NandEvent::Kind::Unanswered);
    EXPECT_EQ(events[0].send, send);
    EXPECT_FALSE(rig.link.AwaitingReply());
    rig.clock.Advance(60000);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.link.FramesWritten(), 5u);
    EXPECT_TRUE(rig.Events().empty()) << "given up once";
}

TEST(NandLink, RequestWithoutResendIsNeverRepeated)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.sim.Control("silent on");
    const uint32_t send = rig.Info(kNone);
    rig.clock.Advance(9999);
    ASSERT_TRUE(rig.Settle());
    EXPECT_FALSE(rig.link.RetransmitArmed());
    EXPECT_TRUE(rig.Events().empty());
    rig.clock.Advance(1);
    ASSERT_TRUE(rig.link.WaitForEvent(5s));
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NandEvent::Kind::Unanswered);
    EXPECT_EQ(events[0].send, send);
    EXPECT_EQ(rig.link.FramesWritten(), 1u);
}

// The time-out counts from the later of the last send and the last bytes
// received: bytes that never make a good frame push the resend away.
TEST(NandLink, BytesReceivedPushTheResendAway)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.sim.Control("silent on");
    rig.Info(kTimed10s);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: silent") == 1; }));
    rig.clock.Advance(6000);
    // Bytes that start no frame (no reply has command 0x07): read, and dropped.
    rig.sim.With([](mtxsim::Controller& c) {
        c.Poll();
        c.SendUnsolicited({0x07, {0x00, 0x01, 0x00}, {}});
    });
    rig.sim.Control("silent off");
    ASSERT_TRUE(rig.Until([&] { return rig.link.BytesRead() > 0; }));
    rig.clock.Advance(4001);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.link.FramesWritten(), 1u) << "10001 ms after the send, but only 4001 after the bytes";
    rig.clock.Advance(6000);
    ASSERT_TRUE(rig.Until([&] { return rig.link.FramesWritten() == 2; }))
        << rig.sim.Transcript();
}

TEST(NandLink, RepliesAreQueuedInTheOrderTheyCame)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    // The controller's own 'B', then the reply to a poll.
    rig.sim.Control("nand-eeprom 4");
    rig.link.SendPoll();
    std::vector<NandEvent> events;
    while (events.size() < 2 && rig.link.WaitForEvent(5s)) {
        for (NandEvent& e : rig.Events())
            events.push_back(e);
        // The 'B' was not the reply awaited: the wait goes on.
        if (events.size() == 1)
            rig.link.Rearm();
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].reply.Command(), nandcmd::EepromLog);
    EXPECT_EQ(events[0].reply.payload.size(), 4u);
    EXPECT_EQ(events[1].reply.Command(), nandcmd::Poll);
}

// While the poll runs, a poll's reply is queued without the call that
// wakes the window's thread (the poll's next tick takes it); any other event
// makes the call, and ending the deferral hands over what waits.
TEST(NandLink, DeferredPollRepliesWaitForTheTickOthersAreHandedOver)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.opened);
    std::atomic<int> calls{0};
    rig.link.SetOnEvent([&] { ++calls; });
    rig.link.DeferPollReplies(true);
    rig.link.SendPoll();
    ASSERT_TRUE(rig.link.WaitForEvent(5s));
    EXPECT_EQ(calls.load(), 0) << "a poll reply woke the window's thread";

    // The controller's own 'B' behind it is handed over, the poll's reply
    // still first in the queue.
    rig.link.Rearm();
    rig.sim.Control("nand-eeprom 4");
    rig.link.SendPoll();
    ASSERT_TRUE(rig.Until([&] { return calls.load() == 1; }));
    auto events = rig.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].reply.Command(), nandcmd::Poll);
    EXPECT_EQ(events[1].reply.Command(), nandcmd::EepromLog);
    // The 'B' left the controller before the second poll's reply and was
    // taken as the reply awaited; the poll's own reply, if it was not read
    // with it, waits in the driver until the wait goes on, as it does when
    // the session takes a 'B'. Nothing of this poll is left for the next.
    if (events.size() == 2) {
        rig.link.Rearm();
        ASSERT_TRUE(rig.link.WaitForEvent(5s));
        events = rig.Events();
        ASSERT_EQ(events.size(), 1u);
    }
    EXPECT_EQ(events.back().reply.Command(), nandcmd::Poll);
    EXPECT_EQ(calls.load(), 1) << "a poll reply woke the window's thread";

    // Stopped with a reply waiting: handed over at once; without: no call.
    rig.link.SendPoll();
    ASSERT_TRUE(rig.link.WaitForEvent(5s));
    const int before = calls.load();
    rig.link.DeferPollReplies(false);
    EXPECT_EQ(calls.load(), before + 1);
    EXPECT_EQ(rig.Events().size(), 1u);
    rig.link.DeferPollReplies(true);
    rig.link.DeferPollReplies(false);
    EXPECT_EQ(calls.load(), before + 1) << "handed over an empty queue";

    // Not deferred: every reply makes the call.
    rig.link.SendPoll();
    ASSERT_TRUE(rig.Until([&] { return calls.load() >= before + 2; }));
    EXPECT_EQ(calls.load(), before + 2);
}

TEST(NandLink, RefusedSpeedStopsTheWait)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.sim.Control("silent on");
    rig.Info(kTimed10s);
    EXPECT_FALSE(rig.link.SetPortBaud(0));
    EXPECT_FALSE(rig.link.AwaitingReply());
    EXPECT_FALSE(rig.link.RetransmitArmed());
    EXPECT_TRUE(rig.link.SetPortBaud(kNandBaudIndex115200));
    EXPECT_EQ(rig.link.PortBaud(), 115200u);
}

// Closing wakes both threads and joins them before the port goes; the link
// opens again on the same terminal at once.
TEST(NandLink, CloseJoinsItsThreadsAndTheLinkOpensAgain)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Info(kTimed10s);
    for (int i = 0; i < 5; ++i) {
        rig.link.Close();
        EXPECT_FALSE(rig.link.IsOpen());
        PortOpenFailure failure;
        ASSERT_TRUE(rig.link.Open(OpenNandTestPort(rig.sim.Path(), failure), 0)) << failure.reason;
        rig.link.SendPoll();
        // The reply to the request before the close may come first.
        bool polled = false;
        while (!polled && rig.link.WaitForEvent(5s)) {
            NandEvent e;
            ASSERT_TRUE(rig.link.TakeEvent(e));
            polled = e.reply.Command() == nandcmd::Poll;
            if (!polled)
                rig.link.Rearm();
        }
        EXPECT_TRUE(polled) << i;
    }
}

// The tab polls every 100 ms; each poll only moves the moment of the give-up
// later, which the retransmit thread finds when it wakes: the polls do not
// wake it.
TEST(NandLink, PollsLeaveTheRetransmitThreadAsleep)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.opened);
    // The thread first sleeps until a poll's give-up. (After an answered
    // poll it may sleep with nothing due, when the reply came before it
    // looked; the next poll then wakes it once, rightly.)
    rig.sim.Control("silent on");
    rig.link.SendPoll();
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: silent, request not handled") == 1; }))
        << rig.sim.Transcript();
    ASSERT_TRUE(rig.Settle());
    rig.sim.Control("silent off");
    // (Counted are the sleeps until a set moment that a sender cut short: a
    // condition variable may also wake its waiter now and then for nothing,
    // and one that finds nothing due is rightly woken by the next poll.)
    const uint32_t forward = rig.link.RetransmitBroughtForward();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(rig.Poll()) << i;
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.link.RetransmitBroughtForward(), forward);
    // Asleep, it still gives up the last poll 10 s after it was sent.
    rig.sim.Control("silent on");
    rig.clock.Advance(5000);
    const uint32_t last = rig.link.SendPoll();
    rig.clock.Advance(9999);
    ASSERT_TRUE(rig.Settle());
    EXPECT_TRUE(rig.Events().empty()) << "given up counting from an earlier poll";
    rig.clock.Advance(1);
    ASSERT_TRUE(rig.link.WaitForEvent(5s));
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NandEvent::Kind::Unanswered);
    EXPECT_EQ(events[0].send, last);
}

// Between polls the receive thread waits for the port, not for the next
// request: a poll wakes it once, for its reply. Bytes that come when no
// request is out are not read (they wait in the driver for the next one) and
// do not keep the thread busy.
TEST(NandLink, APollWakesTheReceiveThreadOnceAndUnaskedBytesWait)
{
    LinkRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.opened);
    ASSERT_TRUE(rig.Poll());
    ASSERT_TRUE(rig.Settle());
    uint32_t wakes = rig.link.ReceiveWakes();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(rig.Poll()) << i;
    ASSERT_TRUE(rig.Settle());
    // A reply may come in more than one read; twice as many is a wake for
    // every request besides its reply.
    EXPECT_LT(rig.link.ReceiveWakes() - wakes, 40u);

    const uint64_t read = rig.link.BytesRead();
    wakes = rig.link.ReceiveWakes();
    EXPECT_FALSE(rig.link.ReceiveWaitsForARequest()) << "between polls it waits for the port";
    rig.sim.With([](mtxsim::Controller& c) {
        c.Poll();
        c.SendUnsolicited({0x07, {0x00, 0x01, 0x00}, {}});
    });
    rig.sim.Control("silent off");  // wakes the simulator, which sends them
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("sent of its own accord") == 1; }));
    // The bytes wake it once; it leaves them and sleeps until a request.
    ASSERT_TRUE(rig.Until([&] { return rig.link.ReceiveWaitsForARequest(); }))
        << "woken again and again by bytes it leaves in the driver";
    EXPECT_EQ(rig.link.BytesRead(), read) << "read with no request out";
    EXPECT_LE(rig.link.ReceiveWakes() - wakes, 1u) << "woken again and again by bytes it leaves in the driver";
    // The next request takes them with its reply; they start no frame.
    ASSERT_TRUE(rig.Poll());
    EXPECT_GT(rig.link.BytesRead(), read + 4);
}

// On the system clock: a request whose resend is due sooner than the
// give-up the thread sleeps towards wakes it, and is sent again in time.
TEST(NandLink, SoonerResendWakesTheRetransmitThread)
{
    BasicLinkRig<SystemTickClock> rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.opened);
    rig.sim.Control("silent on");
    const uint32_t sent = rig.clock.Now();
    rig.Info(kNone);
    // The thread now sleeps until the give-up, 10 s away.
    ASSERT_TRUE(rig.Settle(sent));
    rig.Info(NandRetransmitPolicy{NandRetransmitMode::Timed, 50, 1});
    EXPECT_TRUE(rig.Until([&] { return rig.link.FramesWritten() == 3; }, 5s))
        << "the resend waited for the give-up of the request before";
}

TEST(NandLink, PortThatCannotOpenStartsNothing)
{
    SimulatedTickClock clock;
    NandLink link(clock);
    EXPECT_FALSE(link.Open(nullptr, 0));
    EXPECT_FALSE(link.IsOpen());
    link.SendPoll();  // written nowhere, as on a port that is not open
    EXPECT_TRUE(link.AwaitingReply());
    link.Close();
}

} // namespace
} // namespace k32::test
