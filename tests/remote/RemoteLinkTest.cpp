// The remote link machine in simulated time against the simulated
// controller behind a modem: log-in, polling, system information, the end of
// a call, and the jobs handed to it.
#include "RemoteRig.h"
#include "sim/Crc16.h"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace k32;
using namespace k32::test;

// The log-in frames and requests as they go out on the line.
const std::string kPassword1234 = "31 32 33 34 BA 30";
const std::string kPassword12 = "31 32 00 00 AF 17";
const std::string kWake = "57 57 57 57 DE 4E";
const std::string kInfo1 = "01 61 C1 C8";

size_t IndexOf(const std::vector<std::string>& frames, const std::string& frame, size_t from = 0)
{
    const auto it = std::find(frames.begin() + static_cast<long>(std::min(from, frames.size())), frames.end(), frame);
    return static_cast<size_t>(it - frames.begin());
}

TEST(RemoteLogIn, PasswordWakePollThenSystemInformationThenPolls)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    const std::vector<std::string> rx = rig.Received();
    ASSERT_GE(rx.size(), 5u);
    EXPECT_EQ(rx[0], kPassword1234);
    EXPECT_EQ(rx[1], kWake);
    EXPECT_EQ(rx[2], kPoll1);
    EXPECT_EQ(rx[3], kWake) << "the first poll is followed by a wake frame";
    EXPECT_EQ(rx[4], kInfo1);
    EXPECT_EQ(rig.link.PasswordFramesSent(), 1);
    EXPECT_EQ(rig.link.Fields().RemoteCrcCheck, 1);
    ASSERT_FALSE(rig.host.panel0.empty());
    EXPECT_EQ(rig.host.panel0.back(), "ON LINE");
    EXPECT_EQ(rig.info.BootHeaderVersion, "BOOT  03.10 ");

    // Polling: one poll, its reply, the next poll.
    const size_t polls = rig.CountReceived(kPoll1);
    const int steps = rig.host.commBarSteps;
    rig.RunFor(2000);
    EXPECT_GT(rig.CountReceived(kPoll1), polls + 2);
    EXPECT_GT(rig.host.commBarSteps, steps + 2);
    EXPECT_EQ(rig.link.Fields().RemoteRetryCount, 0);
    EXPECT_EQ(rig.telephony.hangups, 0);
}

TEST(RemoteLogIn, AShortPasswordIsPaddedWithZeros)
{
    RemoteRig rig(ModemController("ft-gen2", "12"));
    rig.link.StartRemoteSession(1, "12");
    rig.telephony.connected = true;
    rig.controller.CallConnected();
    rig.link.CallConnected();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.Fields().RemoteLinkState == kRemoteOnLine; }));
    EXPECT_EQ(rig.Received().front(), kPassword12);
}

// A far end that never says its password was right: nine password frames,
// then polls without a wake frame and without the system information.
TEST(RemoteLogIn, NineUnansweredPasswordFramesThenPollsUntilTheCallIsGivenUp)
{
    RemoteRig rig(ModemController("ft-gen2", "9999"));
    rig.Call();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.host.callsGivenUp > 0; }, 200000));
    EXPECT_EQ(rig.link.PasswordFramesSent(), 9);
    EXPECT_EQ(rig.CountReceived(kWake), 0u);
    EXPECT_EQ(rig.CountReceived(kInfo1), 0u);
    EXPECT_EQ(rig.telephony.hangups, 1);
    EXPECT_FALSE(rig.link.HasLine()) << "the line is dropped before the hang-up";
    EXPECT_TRUE(rig.link.Fields().RemoteStopped);
    EXPECT_FALSE(rig.host.timerOn);
    EXPECT_EQ(rig.host.panel3, 6) << "the sixth unanswered poll ends the call";
}

// A far end that lets the program in without answering the password: the
// first poll reply puts the link on line, and from then on no reply of the
// call is taken without its CRC.
TEST(RemoteLogIn, AfterAnUnansweredLogInTheFirstPollReplySwitchesCrcCheckingOn)
{
    RemoteRig rig;
    rig.controller.SetSilentLogin(true);
    rig.Call();
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.host.panel0.empty(); }, 120000));
    EXPECT_EQ(rig.host.panel0.back(), "ON LINE");
    EXPECT_EQ(rig.link.PasswordFramesSent(), 9);
    EXPECT_EQ(rig.CountReceived(kWake), 0u);
    EXPECT_EQ(rig.link.Fields().RemoteCrcCheck, 1);
    // A reply with a bad CRC is refused now: the poll goes out again, and no
    // time-out is counted.
    rig.RunFor(500);
    const size_t polls = rig.CountReceived(kPoll1);
    rig.controller.faults().corruptReplies = 1;
    const int steps = rig.host.commBarSteps;
    rig.RunFor(500);
    EXPECT_EQ(rig.host.commBarSteps, steps) << "the corrupted reply was taken";
    rig.RunFor(1000);
    EXPECT_GT(rig.host.commBarSteps, steps);
    EXPECT_GE(rig.CountReceived(kPoll1), polls + 2);
    EXPECT_EQ(rig.link.Fields().RemoteRetryCount, 0);
}

TEST(RemoteLogIn, APromptThatIsNotTheFirstByteIsNone)
{
    mtxsim::ControllerConfig config = ModemController();
    config.prompt = "\r\n>";
    RemoteRig rig(config);
    rig.Call();
    // The prompt came but is not read as one: the password goes out only
    // after the first prompt's time-outs (five seconds, then three more ticks).
    rig.RunFor(4000);
    EXPECT_EQ(rig.link.PasswordFramesSent(), 0);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.PasswordFramesSent() > 0; }, 10000));
    EXPECT_EQ(rig.host.panel3, 4);
    // The log-in goes on from there.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.Fields().RemoteLinkState == kRemoteOnLine; }));
}

TEST(RemoteLogIn, APromptAfterItsFiveSecondsIsNoLongerRead)
{
    mtxsim::ControllerConfig config = ModemController();
    config.promptDelayMs = 5200;
    RemoteRig rig(config);
    rig.Call();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.PasswordFramesSent() > 0; }, 10000));
    EXPECT_EQ(rig.host.panel3, 4) << "the password went out by the time-outs, not by the late prompt";
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.Fields().RemoteLinkState == kRemoteOnLine; }));
}

TEST(RemoteReplies, OfFourBytesAreRefusedOnceCrcCheckingIsOn)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.RunFor(500);
    // A frame with a good CRC, but only four bytes: no reply.
    rig.controller.faults().rawReplies.push_back({0x01, 0x55, 0xC0, 0x1F});
    const int steps = rig.host.commBarSteps;
    const size_t polls = rig.CountReceived(kPoll1);
    rig.RunFor(1500);
    EXPECT_GE(rig.CountReceived(kPoll1), polls + 2);
    EXPECT_GT(rig.host.commBarSteps, steps);
    EXPECT_EQ(rig.link.Fields().RemoteRetryCount, 0) << "a refused reply counts no time-out";
    EXPECT_TRUE(rig.controller.transcript().HasNote("raw reply of 4 bytes"));
}

TEST(RemotePolling, BytesQueuedBeforeAPollAreAnsweredWithN)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.RunFor(500);
    // The reply to the next poll comes after its time-out: it is queued when
    // the poll is sent again.
    rig.controller.faults().lateReplies = {'U', 5050, 1};
    ASSERT_TRUE(rig.RunUntil([&] { return rig.controller.transcript().HasNote("'N' for log 0"); }, 10000));
    std::vector<uint8_t> n = {0x01, 'N', 0, 0, 0, 0, 0, 0, 0};
    mtxsim::AppendCrc(n);
    EXPECT_EQ(rig.CountReceived(mtxsim::Transcript::Hex(n)), 1u);
    // 'N' is not answered: after its time-out the link polls again and stays on line.
    const size_t polls = rig.CountReceived(kPoll1);
    rig.RunFor(32000);
    EXPECT_GT(rig.CountReceived(kPoll1), polls);
    EXPECT_EQ(rig.telephony.hangups, 0);
}

TEST(RemotePolling, SixUnansweredPollsEndTheCall)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.controller.faults().SetSilent(true);
    bool heldAtHangup = true;
    rig.telephony.onHangup = [&] { heldAtHangup = rig.link.HasLine(); };
    const size_t polls = rig.CountReceived(kPoll1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.host.callsGivenUp > 0; }, 60000));
    EXPECT_EQ(rig.telephony.hangups, 1);
    EXPECT_FALSE(heldAtHangup);
    EXPECT_FALSE(rig.host.timerOn);
    EXPECT_LE(rig.CountReceived(kPoll1), polls + 6);
    // Nothing more is sent: the machine stands still.
    const size_t frames = rig.Received().size();
    rig.RunFor(10000);
    EXPECT_EQ(rig.Received().size(), frames);
}

struct RestoreCase {
    uint8_t request;
    const char* frame;
};

class RemoteRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RemoteRestore, AskedDuringAnAwaitGoesOutBeforeTheNextRequest)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.RunFor(250);
    ASSERT_EQ(rig.link.Fields().RemotePhase, kRemoteAwaitPhase);
    rig.host.restoreRequest = GetParam().request;
    rig.RunFor(1000);
    EXPECT_EQ(rig.host.restoreRequest, 0);
    const std::vector<std::string> rx = rig.Received();
    const size_t at = IndexOf(rx, GetParam().frame);
    ASSERT_LT(at, rx.size());
    ASSERT_LT(at + 1, rx.size());
    EXPECT_EQ(rx[at + 1], kPoll1);
}

INSTANTIATE_TEST_SUITE_P(Requests, RemoteRestore,
                         ::testing::Values(RestoreCase{1, "01 5A 80 1B"}, RestoreCase{4, "00 5B 40 4B"}),
                         [](const auto& info) { return "Request" + std::to_string(info.param.request); });

TEST(RemoteRestore, AskedBeforeTheLineIsTakenWaitsForIt)
{
    RemoteRig rig;
    rig.host.restoreRequest = 1;
    rig.link.StartRemoteSession(1, "1234");
    rig.telephony.connected = true;
    rig.controller.CallConnected();
    rig.link.CallConnected();
    rig.Tick();
    ASSERT_TRUE(rig.link.HasLine());
    EXPECT_EQ(rig.host.restoreRequest, 1) << "not sent on a line not yet taken";
    ASSERT_TRUE(rig.RunUntil([&] { return rig.host.restoreRequest == 0; }, 10000));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.Fields().RemoteLinkState == kRemoteOnLine; }));
    // It went out on the call's line (the controller, waiting for the
    // password, did not take it as one).
    const auto& records = rig.controller.transcript().Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const mtxsim::TranscriptRecord& r) {
        return mtxsim::Transcript::Hex(r.bytes).rfind("01 5A 80 1B", 0) == 0;
    }));
}

TEST(RemoteCall, EventTwoStopsTheMachineAndDropsTheLine)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.Disconnected();
    EXPECT_FALSE(rig.link.HasLine());
    EXPECT_FALSE(rig.host.timerOn);
    EXPECT_EQ(rig.link.Fields().RemoteConnected, 0);
    EXPECT_EQ(rig.link.Fields().RemoteCrcCheck, 0);
    const size_t frames = rig.Received().size();
    rig.RunFor(2000);
    EXPECT_EQ(rig.Received().size(), frames);
}

TEST(RemoteCall, HangingUpDropsTheLineFirst)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    bool heldAtHangup = true;
    rig.telephony.onHangup = [&] { heldAtHangup = rig.link.HasLine(); };
    rig.link.HangUp();
    EXPECT_EQ(rig.telephony.hangups, 1);
    EXPECT_FALSE(heldAtHangup) << "the descriptor may be another file's after the hang-up";
    EXPECT_FALSE(rig.host.timerOn);
}

// A second call, to another board, after the first: nothing of the first
// decides for it.
TEST(RemoteCall, ASecondCallToAnotherBoardStartsAfresh)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    EXPECT_TRUE(rig.link.Fields().Values.RemoteCompressionUsable);
    EXPECT_EQ(rig.info.BootHeaderVersion, "BOOT  03.10 ");
    rig.link.HangUp();
    rig.Disconnected();

    // The second controller says less about itself: no texts, no
    // compression sizes.
    rig.controller.LoadBoard(*mtxsim::FindBoard("ft-gen1"));
    rig.controller.Record().lengthField = 39;
    rig.controller.Record().bytesSent = 36;
    const int clears = rig.host.infoClears;
    rig.CallUntilOnLine();
    EXPECT_EQ(rig.host.infoClears, clears + 1) << "the controller information is cleared at the call's start";
    EXPECT_EQ(rig.link.Fields().Values.RemoteMaxCompressedBlock, 0u);
    EXPECT_EQ(rig.link.Fields().Values.RemoteCompressionBlockSize, 0u);
    EXPECT_FALSE(rig.link.Fields().Values.RemoteCompressionUsable);
    EXPECT_EQ(rig.host.compressionOffers, 1) << "only the first call offered compression";
    EXPECT_EQ(rig.info.BootHeaderVersion, "");
    EXPECT_EQ(rig.info.BoardCode, 0);
    EXPECT_EQ(rig.linesOpened, 2);
}

TEST(RemoteJobs, AreTakenOnlyOnLineAndNoneIsServedYet)
{
    RemoteRig rig;
    EXPECT_FALSE(rig.link.CanTakeJob());
    EXPECT_EQ(rig.link.RequestJob(job::Application, ""), RemoteLink::JobAnswer::NotNow);
    rig.CallUntilOnLine();
    std::vector<RemoteLink::JobAnswer> answers;
    bool couldTake = false;
    rig.host.onSchedule = [&] {
        couldTake = rig.link.CanTakeJob();
        for (const int job : {3, 7, 10, 16, 19, 1})
            answers.push_back(rig.link.RequestJob(job, "/tmp/x"));
        rig.host.onSchedule = {};
    };
    rig.RunFor(500);
    EXPECT_TRUE(couldTake);
    EXPECT_EQ(answers, std::vector<RemoteLink::JobAnswer>(6, RemoteLink::JobAnswer::NotServed));
    EXPECT_EQ(rig.link.Fields().RemoteOperation, 0);
    EXPECT_EQ(rig.link.Fields().RemoteTargetPath, "");
}

TEST(RemoteJobs, TheUploadWindowsCancelGoesBackToTheFirstPoll)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.link.CancelJob();
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteFirstPoll);
    const size_t wakes = rig.CountReceived(kWake);
    rig.RunFor(1000);
    EXPECT_EQ(rig.CountReceived(kWake), wakes + 1);
}

TEST(RemoteTick, AnExceptionIsShownAndTheTimerStaysOffUntilTheNextCall)
{
    RemoteRig rig;
    rig.CallUntilOnLine();
    rig.host.onSchedule = [] { throw std::runtime_error("scheduler failed"); };
    rig.RunFor(1000);
    ASSERT_EQ(rig.host.failures.size(), 1u);
    EXPECT_EQ(rig.host.failures[0], "scheduler failed");
    EXPECT_FALSE(rig.host.timerOn);
    rig.host.onSchedule = {};
    rig.link.HangUp();
    rig.Disconnected();
    rig.CallUntilOnLine();
    EXPECT_TRUE(rig.host.timerOn);
}

} // namespace
