// The link's pauses, in simulated time: the second after the line is brought
// back from 115200 baud (after a finished transfer, and when the link goes
// OFF LINE at 115200) and the quiet around a broadcast. The frames, their
// speeds and their moments, and what follows the pause, are those of a link
// that waits: nothing goes out during a pause, and the poll, the batch run's
// restart flag, the reopening and the abort lines come after it.
#include "engine/LineRecording.h"

#include <optional>

namespace k32::test {
namespace {

// A board that runs its transfers at 115200 behind the known converter. A
// classic block write does not bring the line back by itself: the line is
// left at 115200 for the reset after the transfer.
struct FastBoard {
    EngineRig rig{"nand"};

    FastBoard() { rig.core.Transport.ConverterSetting = "*"; }

    // A transfer has ended at 115200; the link polls at that speed.
    bool AfterATransfer()
    {
        if (!rig.Ready())
            return false;
        rig.Schedule(1, MakeImage(0x2000, 41), rig.core.Info.Map.ApplicationBank, 7);
        return rig.Upload() && rig.Succeeded() && rig.Ready() && rig.core.Transport.PortBaudRate() == 115200;
    }
};

// The reset's start on the line: the poll that was on its way is answered,
// the speed change goes out at 115200 and is answered.
const std::vector<std::string> kResetStart = {
    "0.381 TX 115200 00 55 00 4E 90 (5)",
    "0.572 RX 115200 00 70 06 00 02 5F (6)",
    "3.572 TX 115200 00 70 05 94 03 (5)",
};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// A transfer has ended at 115200 and the link polls at that speed; the
// recording starts there.
class AfterATransferAt115200 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.AfterATransfer()) << rig.Memo();
        recording.emplace(rig);
    }

    FastBoard board;
    EngineRig& rig = board.rig;
    std::optional<Recording> recording;
};

TEST_F(AfterATransferAt115200, ResetPausesTheLinkForASecond)
{
    Recording& r = *recording;
    // The reset timer's work: the call returns at once, the link pauses.
    rig.core.Link.ResetAfterTransfer();
    EXPECT_EQ(r.Since(), 0u);
    int restartSeenAt = rig.batch.restartsSeen ? static_cast<int>(r.Since()) : -1;
    r.RunTo(1500, [&](int now) {
        if (restartSeenAt < 0 && rig.batch.restartsSeen)
            restartSeenAt = now;
    });
    r.Expect(Then(kResetStart, {
        "1001.527 RX 28800 00 55 C1 8F (4)",
        "1004.527 TX 28800 00 55 00 4E 90 (5)",
        "1153.527 RX 28800 00 55 C1 8F (4)",
        "1156.527 TX 28800 00 55 00 4E 90 (5)",
        "1305.527 RX 28800 00 55 C1 8F (4)",
        "1308.527 TX 28800 00 55 00 4E 90 (5)",
        "1457.527 RX 28800 00 55 C1 8F (4)",
        "1460.527 TX 28800 00 55 00 4E 90 (5)",
    }));
    EXPECT_EQ(restartSeenAt, 1000) << "the batch run hears of the restart after the pause";
    EXPECT_EQ(rig.batch.restartsSeen, 1);
    EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u);
}

// The link restarted from outside during a pause (an address change): what
// the pause held back comes first, at once (the poll, the restart flag), and
// then the port is reopened.
TEST_F(AfterATransferAt115200, LinkReopenedDuringThePauseFinishesItFirst)
{
    Recording& r = *recording;
    rig.core.Link.ResetAfterTransfer();
    r.RunTo(400);
    EXPECT_TRUE(rig.core.Link.Paused());
    EXPECT_EQ(rig.batch.restartsSeen, 0);
    const unsigned opens = rig.ports.OpenCount();
    rig.core.Link.ReopenLink();
    EXPECT_FALSE(rig.core.Link.Paused());
    EXPECT_EQ(rig.batch.restartsSeen, 1);
    EXPECT_EQ(rig.ports.OpenCount(), opens + 1);
    r.RunTo(600);
    r.Expect(Then(kResetStart, {
        // The poll that ends the pause, then the reopened link's poll.
        "401.527 RX 28800 00 55 C1 8F (4)",
        "403.054 RX 28800 00 55 C1 8F (4)",
        "404.527 TX 28800 00 55 00 4E 90 (5)",
        "406.436 TX 28800 00 55 00 4E 90 (5)",
        "553.527 RX 28800 00 55 C1 8F (4)",
        "556.527 TX 28800 00 55 00 4E 90 (5)",
    }));
    EXPECT_TRUE(rig.Ready());
}

TEST(LinkPauses, OffLineAt115200DuringAnUpload)
{
    FastBoard b;
    EngineRig& rig = b.rig;
    ASSERT_TRUE(rig.Ready());
    rig.batch.batch = true;
    rig.Schedule(1, MakeImage(0x10000, 42), rig.core.Info.Map.ApplicationBank, 7);
    // Silence after the third block.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands().find("GGG") != std::string::npos; }, 2000000));
    ASSERT_EQ(rig.core.Transport.PortBaudRate(), 115200u);
    rig.sim.faults().SetSilent(true);
    const unsigned opens = rig.ports.OpenCount();
    Recording r(rig, false);

    // The moments at which the port is reopened, the abort line is written
    // and the batch run is ended.
    int reopenedAt = -1, abortedAt = -1, endedAt = -1;
    r.RunTo(48000, [&](int now) {
        if (reopenedAt < 0 && rig.ports.OpenCount() > opens)
            reopenedAt = now;
        if (abortedAt < 0 && !rig.upload.memo.empty() && rig.upload.memo.back() == " ### OFF LINE : UPLOAD ABORTED ###")
            abortedAt = now;
        if (endedAt < 0 && rig.batch.ends > 0)
            endedAt = now;
    });
    const std::vector<std::string> expected = {
        "2.732 TX 115200 00 C7 05 E3 F3 (5)",
        "153.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "4329.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "8505.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "12681.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "16857.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "21033.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "25209.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "29385.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "33561.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "37737.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        "41913.732 RX 115200 00 47 00 09 0C 00 04 00 ... (1034 bytes) (1034)",
        // The link gives up: back to 28800, a second, the poll; then the
        // port is reopened and polls again.
        "45991.572 RX 115200 00 70 06 00 02 5F (6)",
        "46991.381 ?? 28800 00 55 C1 8F (4)",
        "46992.908 ?? 28800 00 55 C1 8F (4)",
        "47342.381 ?? 28800 00 55 C1 8F (4)",
        "47693.381 ?? 28800 00 55 C1 8F (4)",
    };
    r.Expect(expected);
    EXPECT_EQ(reopenedAt, 46991);
    EXPECT_EQ(abortedAt, reopenedAt);
    EXPECT_EQ(endedAt, reopenedAt);
    EXPECT_EQ(rig.batch.ends, 1);
    EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u);
}

// With USE_DON'T_RESTORE an addressed controller is told every minute not to
// restore: a broadcast with 50 ms of quiet before and after it.
TEST(LinkPauses, DontRestoreBroadcast)
{
    DontRestoreRig rig;
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.core.Link.Tmr_Dont_RestoreTimer();
    ASSERT_EQ(rig.core.Link.RestoreRequest, kDontRestore);
    r.RunTo(600);
    const std::vector<std::string> expected = {
        "1.527 TX 28800 03 55 00 BE 90 (5)",
        "200.527 RX 28800 00 5B 40 4B (4)",
        "251.527 RX 28800 03 55 C1 7F (4)",
        "254.527 TX 28800 03 55 00 BE 90 (5)",
        "403.527 RX 28800 03 55 C1 7F (4)",
        "406.527 TX 28800 03 55 00 BE 90 (5)",
        "555.527 RX 28800 03 55 C1 7F (4)",
        "558.527 TX 28800 03 55 00 BE 90 (5)",
    };
    r.Expect(expected);
    EXPECT_EQ(rig.sim.DontRestoreCount(), 1u);
}

// The closing window's restore broadcast keeps its quiet too.
TEST(LinkPauses, RestoreBroadcastOfTheClosingWindow)
{
    EngineRig rig("nand");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.core.Transport.WriteShortRequestBlocking(0, cmd::Restore);
    EXPECT_EQ(r.Since(), 100u);
    r.RunTo(600);
    const std::vector<std::string> expected = {
        "1.527 TX 28800 00 55 00 4E 90 (5)",
        "51.527 RX 28800 00 5A 81 8B (4)",
        "402.527 RX 28800 00 55 C1 8F (4)",
        "405.527 TX 28800 00 55 00 4E 90 (5)",
        "554.527 RX 28800 00 55 C1 8F (4)",
        "557.527 TX 28800 00 55 00 4E 90 (5)",
    };
    r.Expect(expected);
}

} // namespace
} // namespace k32::test
