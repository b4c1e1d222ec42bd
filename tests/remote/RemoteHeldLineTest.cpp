// A modem that holds CTS low (RTS/CTS flow control): what the remote link
// writes cannot leave the port. The link never waits for the line on the
// window's thread; a frame that cannot go out within its request's time-out
// counts as unanswered (resends, then OFF LINE or the end of the call), one
// that goes out in time is answered as any other, and the call can always be
// hung up.
#include "HeldLinePort.h"
#include "RemoteTransferRig.h"
#include "link/Jobs.h"

#include <set>

namespace {

using namespace k32;
using namespace k32::test;


struct HeldRig : RemoteTransferRig {
    explicit HeldRig(HeldLine shape = {})
    {
        held = shape;
        wrapLine = [this](std::unique_ptr<mtxsim::InProcessPort> inner) -> std::unique_ptr<SerialPort> {
            return std::make_unique<HeldLinePort>(std::move(inner), held);
        };
    }
    // An upload of the public variables under way, its first block written.
    void UploadUnderWay(const std::vector<uint8_t>& image)
    {
        ASSERT_EQ(Hand(job::PublicVariablesFlash2, image), RemoteLink::JobAnswer::Taken);
        ASSERT_TRUE(RunUntil([&] { return Commands().find('G') != std::string::npos; }));
    }
    HeldLine held;
};

struct LineCase {
    const char* what;
    size_t capacity;
    bool reportsQueue;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.what; }

class RemoteHeldLine : public ::testing::TestWithParam<LineCase> {
protected:
    HeldLine Shape() const
    {
        HeldLine h;
        h.capacity = GetParam().capacity;
        h.reportsQueue = GetParam().reportsQueue;
        return h;
    }
};

// Polls that cannot leave the port are not answered: six of them end the
// call as six silent polls do, and the window's thread never waited.
TEST_P(RemoteHeldLine, PollsThatCannotGoOutEndTheCallWithoutAWait)
{
    HeldRig rig(Shape());
    rig.CallUntilOnLine();
    rig.held.held = true;
    const size_t polls = rig.CountReceived(kPoll1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.host.callsGivenUp > 0; }, 120000));
    EXPECT_EQ(rig.held.waits, 0);
    EXPECT_EQ(rig.CountReceived(kPoll1), polls) << "nothing left the port";
    EXPECT_EQ(rig.telephony.hangups, 1);
    EXPECT_FALSE(rig.link.HasLine());
    EXPECT_EQ(rig.link.OutputWaiting(), 0u) << "what waited is dropped with the line";
}

// The same during an upload: its request goes unanswered through its
// resends, and the upload ends OFF LINE; then the polls end the call.
TEST_P(RemoteHeldLine, AnUploadWhoseBlockCannotGoOutEndsOffLine)
{
    HeldRig rig(Shape());
    rig.CallUntilOnLine();
    rig.UploadUnderWay(RemoteTransferRig::Pattern(0x10000));
    rig.held.held = true;
    ASSERT_TRUE(rig.UploadEnded(600000));
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###")) << ::testing::PrintToString(rig.upload.memo);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.host.callsGivenUp > 0; }, 120000));
    EXPECT_EQ(rig.held.waits, 0);
}

// Hang up while a block cannot go out: the call ends at once.
TEST_P(RemoteHeldLine, HangUpWhileABlockCannotGoOut)
{
    HeldRig rig(Shape());
    rig.CallUntilOnLine();
    rig.UploadUnderWay(RemoteTransferRig::Pattern(0x10000));
    rig.held.held = true;
    rig.RunFor(10000);
    rig.link.HangUp();
    EXPECT_EQ(rig.telephony.hangups, 1);
    EXPECT_FALSE(rig.link.HasLine());
    EXPECT_EQ(rig.link.OutputWaiting(), 0u);
    EXPECT_EQ(rig.upload.Mode(), OperationMode::Ended);
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###"));
    EXPECT_EQ(rig.held.waits, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteHeldLine,
                         ::testing::Values(
                             // A serial port that tells its output queue: the first request stays in
                             // it, the next ones wait in the link.
                             LineCase{"uart", 4096, true},
                             // A pseudo-terminal whose reader stopped: requests pile into its queue
                             // until it is full; then a block goes in part.
                             LineCase{"pty", 300, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A line held for less than a request's time-out: the block goes out whole
// when CTS comes back, its reply is taken, and the upload goes on to its end
// without a resend. Held while the block's first part was in the port's
// queue and the rest in the link's, too.
TEST(RemoteHeldLineBriefly, TheBlockGoesOutWhenTheLineFreesAndTheUploadEnds)
{
    struct Case {
        const char* what;
        size_t capacity;
    };
    for (const Case& c : {Case{"the block in the port's queue", 4096}, Case{"the block in part in the link", 100}}) {
        SCOPED_TRACE(c.what);
        HeldLine shape;
        shape.capacity = c.capacity;
        HeldRig rig(shape);
        rig.CallUntilOnLine();
        const auto image = RemoteTransferRig::Pattern(0x10000, 3000);
        rig.UploadUnderWay(image);
        const size_t blocks = rig.FramesOf('G').size();
        rig.held.held = true;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.held.queued > 0; }));
        EXPECT_EQ(rig.link.OutputWaiting() > 0, c.capacity < 500);
        rig.RunFor(3000);
        EXPECT_EQ(rig.FramesOf('G').size(), blocks) << "nothing left the port while CTS was low";
        rig.held.held = false;
        ASSERT_TRUE(rig.UploadEnded());
        EXPECT_FALSE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###")) << ::testing::PrintToString(rig.upload.memo);
        EXPECT_EQ(rig.Flash(0x4F0000, image.size()), image);
        EXPECT_EQ(rig.link.Fields().RemoteRetryCount, 0);
        const auto frames = rig.FramesOf('G');
        EXPECT_EQ(std::set<std::vector<uint8_t>>(frames.begin(), frames.end()).size(), frames.size())
            << "no block went twice";
        EXPECT_EQ(rig.held.waits, 0);
    }
}

} // namespace
