// The link state machine against the simulated controller, in simulated
// time: connect and password, resends and OFF LINE, restore requests, and
// the messages about the port.
#include "common/RecordingMessageService.h"
#include "link/AreaNames.h"
#include "link/ControllerLink.h"
#include "common/WithCrc.h"
#include "link/Crc16.h"
#include "link/LinkCommand.h"
#include "link/LogDownloadSpeed.h"
#include "link/Recorders.h"
#include "common/LinkWakes.h"
#include "link/ScriptedPort.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The INFO and READY stages reduced to what the link needs: the query ends
// at once, READY keeps polling, and every call is recorded.
class FakeStages final : public LinkStages {
public:
    FakeStages(ControllerLink& link, LinkTransport& transport) : link_(link), transport_(transport) {}
    void StartInfoQuery() override
    {
        ++infoQueries;
        link_.LinkState = kInfo;
    }
    bool InfoQueryStep() override { return true; }
    void TransferEngine() override
    {
        if (!failure.empty())
            throw std::runtime_error(failure);
        // A transfer step whose job has gone (job 21 after OFF LINE) ends.
        if (TransferStateValue == 200 && Job == job::None) {
            EndOfJob();
            return;
        }
        if (TransferStateValue != 100 || !link_.TakeReplyIf([](const LinkReply& reply) {
                const uint8_t r = reply.Command();
                return r == 'U' || r == 'D' || r == 'f' || r == 0xD5;
            }))
            return;
        transport_.SendRequest(link_.ControllerAddress, link_.PollCommand, 0, 0);
    }
    void EndOfJob() override
    {
        link_.LinkState = kReady;
        // What the link's steps read changes: the link is due at once.
        if (TransferStateValue != 100)
            link_.Wake();
        TransferStateValue = 100;
        link_.PollCommand = 'U';
        transport_.SendRequest(link_.ControllerAddress, 'U', 0, 0);
    }
    int TransferState() const override { return TransferStateValue; }
    int CurrentJob() const override { return Job; }
    void OffLineDuringJob(int job) override
    {
        offLineJobs.push_back(job);
        if (job == job::LogData) {
            Job = job::None;
            link_.Wake();
        }
    }
    uint8_t ControllerGeneration() const override { return Generation; }

    int TransferStateValue = 100;
    int Job = job::None;
    uint8_t Generation = 0;
    int infoQueries = 0;
    std::vector<int> offLineJobs;
    // READY's step fails with this text while it is set.
    std::string failure;

private:
    ControllerLink& link_;
    LinkTransport& transport_;
};

// The link with its recorders and stages, on the line a test gives it.
struct LinkParts {
    LinkParts(SimulatedTickClock& clock, SerialPortProvider& ports)
        : transport(clock, ports, messages, batch),
          link(clock, transport, view, batch, messages),
          stages(link, transport),
          wakes(clock, link)
    {
        link.SetStages(&stages);
    }

    // One millisecond; the link runs when it is due or bytes arrive.
    void Tick() { wakes.Tick(); }
    bool RunUntil(const std::function<bool()>& done, uint32_t maxMs) { return wakes.RunUntil(done, maxMs); }
    void Run(uint32_t ms) { wakes.Run(ms); }

    RecordingMessageService messages;
    RecordingBatch batch;
    RecordingView view;
    LinkTransport transport;
    ControllerLink link;
    FakeStages stages;
    LinkWakes wakes;
};

// The line to the simulated controller...
struct SimulatedLine {
    SimulatedLine(const mtxsim::ControllerConfig& config, uint32_t clockStart)
        : clock(clockStart), sim(clock, config), ports(sim, clock)
    {
    }
    SimulatedTickClock clock;
    mtxsim::Controller sim;
    mtxsim::InProcessPortProvider ports;
};

// ...or a line whose other end is the test: it says when the controller's
// bytes arrive and reads when each frame went out.
struct ScriptedLine {
    SimulatedTickClock clock;
    ScriptedProvider provider{clock};
};

struct Rig : SimulatedLine, LinkParts {
    explicit Rig(mtxsim::ControllerConfig config = {}, uint32_t clockStart = 0xFFFF0000u)
        : SimulatedLine(config, clockStart), LinkParts(clock, ports)
    {
        view.address = config.address;
        wakes.nextArrival = [this]() -> std::optional<uint32_t> {
            mtxsim::InProcessPort* port = ports.CurrentPort();
            return port ? port->MsUntilNextEvent() : std::nullopt;
        };
    }

    bool Ready() { return link.LinkState == kReady && view.panel0 == "ON LINE"; }

    // Requests the controller received with this command byte.
    size_t Received(uint8_t command)
    {
        sim.Poll();
        const auto frames = sim.transcript().Frames(mtxsim::Direction::Rx);
        return static_cast<size_t>(
            std::count_if(frames.begin(), frames.end(), [&](const Bytes& f) { return f.size() > 1 && f[1] == command; }));
    }
};

struct ScriptedRig : ScriptedLine, LinkParts {
    ScriptedRig() : LinkParts(clock, provider)
    {
        wakes.nextArrival = [this]() -> std::optional<uint32_t> {
            auto* port = dynamic_cast<ScriptedPort*>(transport.Port());
            return port ? port->MsUntilNextArrival() : std::nullopt;
        };
    }

    // Moments (ms after `from`) at which frames with this command went out.
    std::vector<uint32_t> SentAt(uint8_t command, uint32_t from) const
    {
        std::vector<uint32_t> at;
        for (const ScriptedPort::Written& w : provider.writes)
            if (w.bytes.size() > 1 && w.bytes[1] == command)
                at.push_back(w.at - from);
        return at;
    }
};

TEST(ControllerLink, FirstTickOpensThePortAndConnects)
{
    Rig rig;
    rig.Tick();
    EXPECT_FALSE(rig.link.LinkStartPending);
    EXPECT_TRUE(rig.transport.PortOpen());
    EXPECT_TRUE(rig.view.upDownsEnabled);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    EXPECT_EQ(rig.stages.infoQueries, 1);
    EXPECT_EQ(rig.link.AwaitingFirstReply, 0u);
    const auto rx = rig.sim.transcript().Frames(mtxsim::Direction::Rx);
    ASSERT_FALSE(rx.empty());
    EXPECT_EQ(rx.front(), (Bytes{0x00, 0x55, 0xC1, 0x8F}));
    // Idle: every poll reply brings the next poll.
    const size_t polls = rig.Received('U');
    rig.Run(1500);
    EXPECT_GE(rig.Received('U'), polls + 8);
    EXPECT_EQ(rig.view.states, (std::vector<std::string>{"ON LINE"}));
    EXPECT_GT(rig.view.commBarSteps, 8);
}

TEST(ControllerLink, ControllerAtAnotherAddressIsPolledThere)
{
    mtxsim::ControllerConfig config;
    config.address = 7;
    Rig rig(config);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    EXPECT_EQ(rig.link.ControllerAddress, 7);
}

// How often a lost request goes out before the link gives up: once plus its
// resend limit.
struct LostCase {
    uint8_t command;
    size_t sends;
};

TEST(ControllerLink, LostRequestGoesOutOncePlusItsResendLimit)
{
    const LostCase cases[] = {{'a', 2}, {'A', 7}, {'F', 8}, {'p', 6}, {'K', 7}};
    for (const LostCase& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
        rig.sim.faults().SetSilent(true);
        rig.Run(10);  // the pending poll has gone out; its reply will not come
        const unsigned opens = rig.ports.OpenCount();
        rig.sim.transcript().Clear();
        LinkRequest request = Request(rig.link.ControllerAddress, c.command, 0, 4);
        request.stepCount = 1;
        rig.transport.SendRequest(request);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.ports.OpenCount() > opens; }, 200000)) << c.command;
        EXPECT_EQ(rig.Received(c.command), c.sends) << "command " << c.command;
        EXPECT_EQ(rig.link.LinkState, kConnect);
    }
}

TEST(ControllerLink, RequestWithTheDefaultLimitGoesOutFiveTimes)
{
    // A command without a row of its own keeps the defaults: 350 ms, 4 resends.
    ScriptedRig rig;
    rig.link.TmrComunicaTimer();
    ASSERT_EQ(rig.provider.opens, 1);
    rig.transport.SendRequest(0, 0x7E, 0, 0);
    const uint32_t start = rig.clock.Now();
    while (rig.provider.opens == 1 && TickClock::Elapsed(rig.clock.Now(), start) < 5000)
        rig.Tick();
    ASSERT_EQ(rig.provider.opens, 2);
    EXPECT_EQ(rig.SentAt(0x7E, start), (std::vector<uint32_t>{0, 351, 702, 1053, 1404}));
    EXPECT_EQ(TickClock::Elapsed(rig.clock.Now(), start), 5u * 351u);
}

TEST(ControllerLink, DefaultTimeoutIs350Milliseconds)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.sim.faults().SetSilent(true);
    rig.Run(10);
    rig.sim.transcript().Clear();
    rig.transport.SendRequest(0, '~', 0, 0);
    const uint32_t sent = rig.clock.Now();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.transport.RetryCount() == 1; }, 1000));
    EXPECT_EQ(TickClock::Elapsed(rig.clock.Now(), sent), 351u);
}

// A bad frame is resent at once, wherever the clock started: the forced
// time-out does not depend on the tick count's origin.
class BadFrameTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BadFrameTest, BadReplyIsResentAtOnce)
{
    Rig rig({}, GetParam());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    const Bytes fourBytes = {0x00, 0x55, 0x00, 0x4E};
    rig.sim.faults().rawReplies.push_back(fourBytes);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.sim.transcript().HasNote("raw reply"); }, 1000));
    rig.sim.transcript().Clear();
    // The raw reply arrives, waits out the quiet gap, and is judged bad: the
    // resend follows within a tick or two, not after a time-out.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.transport.RetryCount() == 1; }, 200));
    const uint32_t badAt = rig.clock.Now();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Received('U') >= 1; }, 50));
    EXPECT_LE(TickClock::Elapsed(rig.clock.Now(), badAt), 2u);
}

INSTANTIATE_TEST_SUITE_P(ClockOrigins, BadFrameTest, ::testing::Values(0u, 10u, 0x7FFFFFF0u, 0xFFFFFF00u),
                         [](const auto& info) {
                             switch (info.param) {
                             case 0u: return std::string("ClockAtZero");
                             case 0x7FFFFFF0u: return std::string("ClockBelowHalfWay");
                             case 0xFFFFFF00u: return std::string("ClockNearWrap");
                             default: return "ClockAt" + std::to_string(info.param);
                             }
                         });

struct RawReplyCase {
    const char* what;
    size_t length;
    bool good;
};

TEST(ControllerLink, RawRepliesOfTheLimitLengths)
{
    const RawReplyCase cases[] = {{"1500 bytes", 1500, true}, {"1501 bytes", 1501, false}, {"4 bytes", 4, false}};
    for (const RawReplyCase& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
        // Address and command, the status where there is room for it, then
        // filler up to the CRC.
        Bytes reply = {0x00, 0x55};
        if (c.length > 4)
            reply.push_back(0x00);
        reply.resize(c.length - 2, 0x11);
        rig.sim.faults().rawReplies.push_back(WithCrc(reply));
        const int steps = rig.view.commBarSteps;
        // Wire time of 1500 bytes at 28800 baud is about 0.6 s.
        rig.Run(1200);
        if (c.good) {
            EXPECT_EQ(rig.transport.RetryCount(), 0) << c.what;
            EXPECT_GT(rig.view.commBarSteps, steps) << c.what;
        } else {
            EXPECT_GE(rig.link.LinkState, kConnect) << c.what;
            EXPECT_TRUE(std::find(rig.view.states.begin(), rig.view.states.end(), "OFF LINE") != rig.view.states.end())
                << c.what;
        }
        EXPECT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 2000)) << c.what;
    }
}

// --- Waiting for the reply to a write ---

struct WriteReplyCase {
    const char* what;
    uint8_t command;
    uint16_t length;
    int job;
    Bytes reply;       // what the controller sends, if anything
    uint32_t replyAt;  // ms after the request
    std::vector<uint32_t> sentAt;  // moments of the request within 9 s
};

// A write reply is waited for by its receiver: 7 s after '7' and '8', 1 s
// after a BIOS block; the request is not resent meanwhile. A reply too long
// for a write reply is dropped, the time-out is checked then, and the wait
// starts again.
TEST(ControllerLink, WriteReplyIsAwaitedForTheReceiversWholeWait)
{
    const Bytes longReply = WithCrc({0x01, 0xB8, 0x05, 0x00, 0x00, 0x00});
    const WriteReplyCase cases[] = {
        {"'8' answered after 5 s", '8', 1000, job::None, WithCrc({0x01, 0xB8, 0x05}), 5000, {0}},
        {"'7' answered after 6.5 s", '7', 100, job::None, WithCrc({0x01, 0xB8, 0x05}), 6500, {0}},
        {"'8' unanswered", '8', 1000, job::None, {}, 0, {0, 7001}},
        {"'G' of a BIOS write unanswered", 'G', 1000, job::Bios, {}, 0,
         {0, 1001, 2002, 3003, 4004, 5005, 6006, 7007, 8008}},
        // A five-byte reply that fails its CRC is given a moment to grow
        // into a longer one, then judged bad and the request resent.
        {"'8' answered with a bad CRC", '8', 1000, job::None, {0x01, 0xB8, 0x05, 0x00, 0x00}, 2000, {0, 2020}},
        {"'8' answered too long within its time-out", '8', 1000, job::None, longReply, 1000, {0, 8001}},
        {"'8' answered too long after its time-out", '8', 1000, job::None, longReply, 5000, {0, 5000}},
    };
    for (const WriteReplyCase& c : cases) {
        ScriptedRig rig;
        rig.link.TmrComunicaTimer();  // the port opens, the first poll goes out
        rig.stages.Job = c.job;
        rig.stages.TransferStateValue = 200;
        LinkRequest request = Request(1, c.command, 0x10000, c.length);
        request.data.assign(c.length, 0x5A);
        request.compressedLength = c.length;
        const uint32_t sent = rig.clock.Now();
        rig.transport.SendRequest(request);
        if (!c.reply.empty())
            rig.provider.last->Arrive(c.reply, c.replyAt);
        const int steps = rig.view.commBarSteps;
        for (int i = 0; i < 9000; ++i)
            rig.Tick();
        EXPECT_EQ(rig.SentAt(c.command, sent), c.sentAt) << c.what;
        const bool good = c.sentAt.size() == 1;
        EXPECT_EQ(rig.view.commBarSteps > steps, good) << c.what;
        if (good) {
            EXPECT_EQ(rig.link.WaitingReply(), 0xB8) << c.what;
        }
    }
}

TEST(ControllerLink, SilentControllerGoesOffLineAndComesBack)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.sim.faults().SetSilent(true);
    const unsigned opens = rig.ports.OpenCount();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.ports.OpenCount() > opens; }, 2000));
    EXPECT_EQ(rig.view.panel0, "OFF LINE");
    EXPECT_EQ(rig.link.LinkState, kConnect);
    EXPECT_EQ(rig.link.AwaitingFirstReply, 1u);
    EXPECT_GE(rig.view.uploadResets, 1);
    rig.sim.faults().SetSilent(false);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 3000));
    EXPECT_EQ(rig.stages.infoQueries, 2);
}

// --- Password ---

TEST(ControllerLink, PasswordDialogStaysUpUntilTheRightPasswordIsGiven)
{
    mtxsim::ControllerConfig config;
    config.password = 1234;
    Rig rig(config);
    // No password yet: status 1, the password request (0) goes out, the
    // controller calls it wrong, the dialog comes up.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.passwordVisible; }, 3000));
    EXPECT_EQ(rig.view.passwordShows, 1);
    // While the operator types, the link goes on resending: the dialog is
    // neither hidden nor shown again.
    std::vector<bool> visibleSeen;
    for (int i = 0; i < 3000; ++i) {
        rig.Tick();
        visibleSeen.push_back(rig.view.passwordVisible);
    }
    EXPECT_TRUE(std::all_of(visibleSeen.begin(), visibleSeen.end(), [](bool v) { return v; }));
    EXPECT_EQ(rig.view.passwordShows, 1);
    EXPECT_GE(rig.Received(0x60), 2u);
    EXPECT_NE(rig.link.LinkState, kReady);
    // OK with the right password: the next password request carries it.
    rig.link.ControllerPassword = 1234;
    rig.view.HidePasswordDialog();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 5000));
    EXPECT_EQ(rig.sim.ReceivedPassword(), 1234);
    EXPECT_FALSE(rig.view.passwordVisible);
}

TEST(ControllerLink, PasswordFromTheCommandLineConnectsWithoutTheDialog)
{
    mtxsim::ControllerConfig config;
    config.password = 4321;
    Rig rig(config);
    rig.link.ControllerPassword = 4321;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 3000));
    EXPECT_EQ(rig.view.passwordShows, 0);
}

TEST(ControllerLink, WrongPasswordEndsABatchRun)
{
    mtxsim::ControllerConfig config;
    config.password = 1234;
    config.address = 5;
    Rig rig(config);
    rig.batch.batch = true;
    rig.link.ControllerPassword = 1111;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.terminated; }, 3000));
    EXPECT_EQ(rig.view.passwordShows, 0);
    EXPECT_EQ(rig.batch.report,
              (std::vector<std::string>{" mNet address:  5", " >>>>>  ERROR  >>>>>  invalid password"}));
    EXPECT_EQ(rig.batch.timerStops, 1);
    EXPECT_EQ(rig.batch.ends, 1);
}

TEST(ControllerLink, NetAddressIsReportedAtTheSecondPollReply)
{
    mtxsim::ControllerConfig config;
    config.address = 9;
    config.password = 77;
    Rig rig(config);
    rig.batch.batch = true;
    rig.link.ControllerPassword = 77;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 3000));
    EXPECT_EQ(rig.batch.report, (std::vector<std::string>{" mNet address:  9"}));
}

// --- Restore requests ---

TEST(ControllerLink, RestoreWaitsForAReplyAndThenGoesBeforeTheNextStep)
{
    mtxsim::ControllerConfig config;
    config.address = 3;
    Rig rig(config);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.link.Mnu_RestoreClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Received('Z') == 1; }, 1000));
    EXPECT_EQ(rig.link.RestoreRequest, kRestoreNone);
    const auto rx = rig.sim.transcript().Frames(mtxsim::Direction::Rx);
    const auto z = std::find_if(rx.begin(), rx.end(), [](const Bytes& f) { return f[1] == 'Z'; });
    ASSERT_NE(z, rx.end());
    Bytes expected = {0x03, 0x5A};
    const uint16_t crc = LinkCrc16(expected.data(), 2);
    expected.push_back(static_cast<uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(*z, expected);
    // The reply that was waiting is handled at the next tick: the poll follows.
    rig.Run(5);
    rig.sim.Poll();
    const auto after = rig.sim.transcript().Frames(mtxsim::Direction::Rx);
    ASSERT_GE(after.size(), static_cast<size_t>(z - rx.begin()) + 2);
    EXPECT_EQ(after[static_cast<size_t>(z - rx.begin()) + 1][1], 'U');
    EXPECT_EQ(rig.sim.RestoreCount(), 1u);
}

struct DontRestoreCase {
    int address;
    uint8_t generation;
    bool useSwitch;
    bool expected;
};

TEST(ControllerLink, DontRestoreOnlyForAddressedControllersOfKnownGenerations)
{
    const DontRestoreCase cases[] = {
        {3, 2, true, true},  {3, 1, true, true},   {3, 3, true, true},   {0, 2, true, false},
        {3, 0, true, false}, {3, 4, true, false},  {3, 2, false, false},
    };
    for (const DontRestoreCase& c : cases) {
        mtxsim::ControllerConfig config;
        config.address = static_cast<uint8_t>(c.address);
        Rig rig(config);
        rig.link.UseDontRestore = c.useSwitch;
        rig.stages.Generation = c.generation;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
        rig.link.Tmr_Dont_RestoreTimer();
        EXPECT_EQ(rig.link.RestoreRequest == kDontRestore, c.expected)
            << "address " << c.address << " generation " << int(c.generation) << " switch " << c.useSwitch;
        rig.Run(500);
        EXPECT_EQ(rig.sim.DontRestoreCount(), c.expected ? 1u : 0u);
        EXPECT_EQ(rig.view.dontRestoreTimer, c.useSwitch) << "without the switch every tick stops the timer";
    }
}

// --- OFF LINE during a transfer step, by job ---

struct OffLineCase {
    int job;
    bool reopened;
    bool uploadAborted;
    bool toldTheJob;
};

TEST(ControllerLink, OffLineDuringATransferStepByJob)
{
    // 4, 14 and 28 are no jobs.
    const OffLineCase cases[] = {
        {job::MemoryRead, true, false, true},
        {4, true, false, false},
        {job::LogPublicVariables, true, false, true},
        {job::LogProjectDownload, true, false, true},
        {job::LogData, false, false, true},
        {job::None, true, false, false},
        {14, true, false, false},
        {28, true, false, false},
        {job::ClassicImage, true, true, false},
        {job::Application, true, true, false},
        {job::Parameters, true, true, false},
        {job::LogProjectFlash3TwoMb, true, true, false},
    };
    for (const OffLineCase& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
        rig.batch.batch = true;
        rig.view.uploadVisible = true;
        rig.stages.TransferStateValue = 200;
        rig.stages.Job = c.job;
        rig.sim.faults().SetSilent(true);
        const unsigned opens = rig.ports.OpenCount();
        // Up to the tick in which the link gives up.
        ASSERT_TRUE(rig.RunUntil(
            [&] { return !rig.stages.offLineJobs.empty() || rig.ports.OpenCount() > opens; }, 2000));
        EXPECT_EQ(rig.ports.OpenCount() > opens, c.reopened) << "job " << c.job;
        EXPECT_EQ(rig.stages.offLineJobs == std::vector<int>{c.job}, c.toldTheJob) << "job " << c.job;
        const std::vector<std::string> abort = {"", " ### OFF LINE : UPLOAD ABORTED ###"};
        EXPECT_EQ(rig.view.uploadLines == abort, c.uploadAborted) << "job " << c.job;
        EXPECT_EQ(rig.batch.ends, c.uploadAborted ? 1 : 0) << "job " << c.job;
        EXPECT_EQ(rig.view.uploadDone, c.uploadAborted) << "job " << c.job;
        if (!c.reopened) {
            EXPECT_EQ(rig.link.LinkState, kReady) << "job " << c.job;
            EXPECT_TRUE(rig.transport.PortOpen()) << "job " << c.job;
        }
    }
}

TEST(ControllerLink, RetriesOfWritesAreShownInTheUploadWindow)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.view.uploadVisible = true;
    rig.batch.batch = true;
    rig.sim.faults().SetSilent(true);
    rig.Run(10);
    LinkRequest erase = Request(0, 'F', 4, 0);
    erase.stepCount = 1;
    rig.transport.SendRequest(erase);
    rig.Run(18200 * 2);
    EXPECT_EQ(std::count(rig.view.uploadLines.begin(), rig.view.uploadLines.end(), " RETRYING... "), 2);
    EXPECT_EQ(std::count(rig.batch.report.begin(), rig.batch.report.end(), " RETRYING... "), 2);
}

// --- The port ---

TEST(ControllerLink, PortThatCannotBeOpenedIsReportedWithItsReason)
{
    Rig rig;
    rig.ports.SetOpenFailure(EACCES, "/dev/ttyUSB0: permission denied; your user must be in the group 'dialout'");
    rig.Run(5);
    EXPECT_FALSE(rig.link.LinkActive);
    ASSERT_EQ(rig.messages.CountNumbered(90), 1);
    const auto it = std::find_if(rig.messages.entries.begin(), rig.messages.entries.end(),
                                 [](const auto& e) { return e.number == 90; });
    EXPECT_EQ(it->text, "COMM port not available");
    EXPECT_NE(it->detail.find("dialout"), std::string::npos);
    EXPECT_EQ(rig.messages.CountNumbered(94), 0);
    // Choosing the port again tries again.
    rig.ports.ClearOpenFailure();
    rig.link.StopLink();
    rig.link.StartLink();
    EXPECT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
}

// The link takes the port back (after the NAND tab, say) and cannot: the
// message says why, and the status bar no longer shows the "ON LINE" that
// the last holder of the line left there.
TEST(ControllerLink, AReopenThatFailsIsShownOffLine)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.link.StopLink();
    rig.view.panel0 = "ON LINE";
    rig.ports.SetOpenFailure(EBUSY, "COM2 is held by another program");
    rig.link.StartLink();
    EXPECT_FALSE(rig.link.LinkActive);
    EXPECT_EQ(rig.view.panel0, "OFF LINE");
    EXPECT_EQ(rig.link.AwaitingFirstReply, 1u);
    EXPECT_EQ(rig.messages.CountNumbered(90), 1);
}

TEST(ControllerLink, PortThatCannotBeOpenedEndsABatchRun)
{
    Rig rig;
    rig.batch.batch = true;
    rig.ports.SetOpenFailure(ENOENT, "no such device");
    rig.Run(5);
    EXPECT_EQ(rig.messages.CountNumbered(90), 0);
    EXPECT_EQ(rig.batch.report, (std::vector<std::string>{" >>>>>  ERROR  >>>>>  serial port not available"}));
    EXPECT_EQ(rig.batch.timerStops, 1);
    EXPECT_EQ(rig.batch.ends, 1);
}

struct ConverterCase {
    const char* what;
    bool rs485;
    std::string usbId;
    std::string setting;
    bool batch;
    int warnings;
    bool known;
};

TEST(ControllerLink, ConverterWarningOnlyOnceAndOnlyForAnUnknownConverter)
{
    const ConverterCase cases[] = {
        {"plain port", false, "", "", false, 1, false},
        {"driver in RS-485 mode", true, "", "", false, 0, false},
        {"the named converter", false, "0403:6001", "0403:6001", false, 0, true},
        {"named in capitals", false, "0403:6001", "0403:6001", false, 0, true},
        {"another converter", false, "067b:2303", "0403:6001", false, 1, false},
        {"every port", false, "", "*", false, 0, true},
        {"batch run", false, "", "", true, 0, false},
    };
    for (const ConverterCase& c : cases) {
        Rig rig;
        rig.ports.SetRs485Enabled(c.rs485);
        rig.ports.SetUsbId(c.usbId);
        rig.transport.ConverterSetting = c.setting;
        rig.batch.batch = c.batch;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000)) << c.what;
        // Reopened by OFF LINE: no second warning.
        rig.sim.faults().SilentFor(1000);
        rig.Run(3000);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 2000)) << c.what;
        EXPECT_GE(rig.ports.OpenCount(), 2u) << c.what;
        EXPECT_EQ(rig.messages.CountNumbered(94), c.warnings) << c.what;
        EXPECT_EQ(rig.transport.KnownConverter(), c.known) << c.what;
    }
}

TEST(ControllerLink, StopLinkClosesThePortUntilStartedAgain)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    rig.link.StopLink();
    EXPECT_FALSE(rig.transport.PortOpen());
    EXPECT_FALSE(rig.view.linkTimer);
    EXPECT_EQ(rig.view.panel0, "OFF LINE");
    rig.Run(10);  // a poll already on the wire still arrives
    const size_t polls = rig.Received('U');
    rig.Run(1000);  // the window's timer is off; a tick would do nothing anyway
    EXPECT_EQ(rig.Received('U'), polls);
    rig.link.StartLink();
    EXPECT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
}


// --- A failing step ---

TEST(ControllerLink, FailingStepIsToldOnStandardErrorWhileTheOperatorSeesNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    const size_t shown = rig.messages.entries.size();
    rig.stages.failure = "cannot write the log file";
    testing::internal::CaptureStderr();
    rig.Run(2500);
    const std::string told = testing::internal::GetCapturedStderr();
    rig.stages.failure.clear();
    EXPECT_NE(told.find("cannot write the log file"), std::string::npos) << told;
    // The step is tried again every millisecond; it is told of once a second.
    EXPECT_LE(std::count(told.begin(), told.end(), '\n'), 3) << told;
    EXPECT_EQ(rig.messages.entries.size(), shown);
    // The link goes on once the step does.
    const size_t polls = rig.Received('U');
    rig.Run(1000);
    EXPECT_GT(rig.Received('U'), polls);
}

// --- Woken only when something is due ---

// The link as a timer of one millisecond ran it: a tick every millisecond.
void TickEveryMillisecond(Rig& rig, uint32_t ms)
{
    for (uint32_t i = 0; i < ms; ++i) {
        rig.clock.Advance(1);
        rig.link.TmrComunicaTimer();
    }
}

std::vector<std::string> LineOf(Rig& rig)
{
    rig.sim.Poll();
    std::vector<std::string> lines;
    for (const mtxsim::TranscriptRecord& r : rig.sim.transcript().Records())
        lines.push_back(mtxsim::Transcript::FormatLine(r));
    return lines;
}

struct WakeCase {
    const char* name;
    uint32_t clockStart;
    uint16_t password;                  // the controller's and the program's; 0 none
    std::function<void(Rig&)> during;   // once connected: the line changes, or a handler acts
    uint32_t ms;
};

class WokenLinkTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WokenLinkTest, SendsWhatAMillisecondTimerSentAtTheSameMoments)
{
    const WakeCase& c = GetParam();
    auto run = [&](bool everyMillisecond) {
        mtxsim::ControllerConfig config;
        if (c.password)
            config.password = c.password;
        Rig rig(config, c.clockStart);
        rig.link.ControllerPassword = c.password;
        auto runFor = [&](uint32_t ms) { everyMillisecond ? TickEveryMillisecond(rig, ms) : rig.Run(ms); };
        runFor(1000);
        EXPECT_TRUE(rig.Ready());
        // The controller has handled what it was sent so far, whichever
        // way the link ran.
        if (mtxsim::InProcessPort* port = rig.ports.CurrentPort())
            port->Sync();
        rig.sim.Poll();
        if (c.during)
            c.during(rig);
        runFor(c.ms);
        return LineOf(rig);
    };
    const std::vector<std::string> timer = run(true);
    const std::vector<std::string> woken = run(false);
    EXPECT_GT(timer.size(), 10u);
    EXPECT_EQ(woken, timer);
}

INSTANTIATE_TEST_SUITE_P(
    Line, WokenLinkTest,
    ::testing::Values(
        WakeCase{"Idle", 0xFFFF0000u, 0, nullptr, 4000},
        WakeCase{"AcrossTheTickCountsWrap", 0xFFFFFC00u, 0, nullptr, 4000},
        WakeCase{"RequestsLost", 0xFFFF0000u, 0, [](Rig& r) { r.sim.faults().dropRequests = 3; }, 4000},
        WakeCase{"RepliesGarbled", 0xFFFF0000u, 0, [](Rig& r) { r.sim.faults().corruptReplies = 3; }, 4000},
        WakeCase{"RepliesLate", 0xFFFF0000u, 0, [](Rig& r) { r.sim.faults().lateMs = 150; }, 4000},
        WakeCase{"SilenceThenBack", 0xFFFF0000u, 0, [](Rig& r) { r.sim.faults().SilentFor(2500); }, 6000},
        WakeCase{"Password", 0xFFFF0000u, 1234, nullptr, 3000},
        WakeCase{"RestoreAsked", 0xFFFF0000u, 0, [](Rig& r) { r.link.Mnu_RestoreClick(); }, 2000}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

TEST(ControllerLink, IdleLinkIsWokenAroundItsPollsOnly)
{
    Rig rig;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    const size_t polls = rig.Received('U');
    const unsigned wakes = rig.wakes.count;
    rig.Run(10000);
    const size_t pollsThen = rig.Received('U') - polls;
    ASSERT_GT(pollsThen, 50u);
    // A poll goes out, its reply is looked at after the first-byte wait and
    // is complete after the quiet gap: a few wakes, not one per millisecond.
    EXPECT_LE(rig.wakes.count - wakes, 4 * pollsThen) << pollsThen << " polls";
}


// --- Back to 28800 after a transfer at 115200 ---

TEST(ControllerLink, ResetFrom115200AsksForTheSlowSpeedAndPolls)
{
    ScriptedRig rig;
    ASSERT_TRUE(rig.transport.OpenSerialPort(false));
    rig.link.LinkStartPending = false;
    rig.link.ControllerAddress = 1;
    rig.transport.ApplyBaudRate(115200);
    const uint32_t start = rig.clock.Now();
    int after = 0;
    rig.link.ResetUploadUi([&] { ++after; });
    ScriptedPort& port = *rig.provider.last;
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].bytes, (Bytes{0x01, 0x70, 0x06, 0x00, 0x03, 0xA3}));
    EXPECT_EQ(port.writes[0].baud, 115200u);
    EXPECT_EQ(rig.view.uploadResets, 1);
    // A second's pause of the link, then the poll at 28800, then the rest.
    EXPECT_TRUE(rig.link.Paused());
    ASSERT_TRUE(rig.RunUntil([&] { return after > 0; }, 2000));
    EXPECT_EQ(TickClock::Elapsed(rig.clock.Now(), start), 1000u);
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes[1].bytes, (Bytes{0x01, 0x55, 0xC0, 0x1F}));
    EXPECT_EQ(port.writes[1].baud, 28800u);
    EXPECT_EQ(port.writes[1].at - port.writes[0].at, 1000u);
    EXPECT_FALSE(rig.link.Paused());
    // At 28800 there is nothing to send and no pause.
    rig.link.ResetUploadUi([&] { ++after; });
    EXPECT_EQ(after, 2);
    EXPECT_EQ(port.writes.size(), 2u);
}


// --- Up to 115200 before a log download ---

TEST(ControllerLink, LogDownloadAsksForTheFastSpeedSwitchesAtOnceAndPollsHalfASecondLater)
{
    ScriptedRig rig;
    rig.transport.ConverterSetting = "*";
    ASSERT_TRUE(rig.transport.OpenSerialPort(false));
    rig.link.LinkStartPending = false;
    rig.link.ControllerAddress = 1;
    ControllerInfo info;
    info.BoardCode = '3';
    info.Record.ControllerGeneration = 2;
    ASSERT_TRUE(RaiseSpeedForLogDownload(rig.link, info, false));
    ScriptedPort& port = *rig.provider.last;
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].bytes[1], 'p');
    EXPECT_EQ(port.writes[0].bytes[2], kSpeedCode115200);
    EXPECT_EQ(port.writes[0].baud, 28800u);
    EXPECT_EQ(rig.transport.PortBaudRate(), 115200u) << "switched without waiting for the reply";
    ASSERT_TRUE(rig.RunUntil([&] { return port.writes.size() == 2; }, 2000));
    EXPECT_EQ(port.writes[1].bytes, (Bytes{0x01, 0x55, 0xC0, 0x1F}));
    EXPECT_EQ(port.writes[1].baud, 115200u);
    EXPECT_EQ(port.writes[1].at - port.writes[0].at, 500u);
}

TEST(ControllerLink, LogDownloadStaysAt28800WhereTheFastSpeedDoesNotApply)
{
    struct Case {
        const char* what;
        const char* converter;
        uint8_t board;
        uint8_t generation;
        bool force28800;
    };
    const Case cases[] = {
        {"another converter", "", '3', 2, false},
        {"another board", "*", '2', 2, false},
        {"generation 3", "*", '3', 3, false},
        {"28800 from the command line", "*", '3', 2, true},
    };
    for (const Case& c : cases) {
        ScriptedRig rig;
        rig.transport.ConverterSetting = c.converter;
        ASSERT_TRUE(rig.transport.OpenSerialPort(false));
        ControllerInfo info;
        info.BoardCode = c.board;
        info.Record.ControllerGeneration = c.generation;
        EXPECT_FALSE(RaiseSpeedForLogDownload(rig.link, info, c.force28800)) << c.what;
        EXPECT_TRUE(rig.provider.last->writes.empty()) << c.what;
        EXPECT_EQ(rig.transport.PortBaudRate(), 28800u) << c.what;
        EXPECT_FALSE(rig.link.Paused()) << c.what;
    }
    EXPECT_EQ(LogFlashOfArea(kAreaLogDataExpansion), 2);
    EXPECT_EQ(LogFlashOfArea(kAreaLogDataOnBoard), 3);
    EXPECT_EQ(LogFlashOfArea(kAreaLogData), 0);
    EXPECT_EQ(LogFlashOfArea(kAreaNoLogDataExpansion), 0);
}

// The controller answers the speed change at 28800 and then switches; the
// link, already at 115200, polls it there and stays on line. A click while
// the link is paused waits for the pause's end.
TEST(ControllerLink, LogDownloadSpeedAgainstTheController)
{
    Rig rig;
    rig.transport.ConverterSetting = "*";
    rig.link.StartLink();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Ready(); }, 1000));
    ControllerInfo info;
    info.BoardCode = '3';
    info.Record.ControllerGeneration = 2;
    bool paused = false;
    rig.link.PauseLink(100, [&] { paused = true; });
    ASSERT_TRUE(RaiseSpeedForLogDownload(rig.link, info, false));
    EXPECT_EQ(rig.Received('p'), 0u) << "not during the pause";
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Received('p') == 1; }, 200));
    EXPECT_TRUE(paused);
    const size_t polls = rig.Received('U');
    const unsigned opens = rig.ports.OpenCount();
    rig.Run(2000);
    EXPECT_EQ(rig.sim.Baud(), 115200u);
    EXPECT_EQ(rig.transport.PortBaudRate(), 115200u);
    EXPECT_TRUE(rig.Ready());
    EXPECT_GE(rig.Received('U'), polls + 8) << "the polls go on, answered at the new speed";
    EXPECT_EQ(rig.ports.OpenCount(), opens) << "never off line";
    EXPECT_EQ(rig.Received('p'), 1u);
}

} // namespace
} // namespace k32::test
