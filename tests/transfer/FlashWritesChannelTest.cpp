// The flash write machines over a channel of the test's, not the serial
// link: a controller on it answers each request at once, as its flash does.
// What the machines send, how they end, and how a refusal fails the upload
// must not depend on the line they run over.
#include "link/Jobs.h"
#include "link/Recorders.h"
#include "link/LinkCommand.h"
#include "link/RequestChannel.h"
#include "transfer/FlashWrites.h"
#include "transfer/HeadlessOperationWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace k32::test {
namespace {

class AnsweringChannel final : public RequestChannel {
public:
    uint8_t Address() const override { return 1; }
    void SendRequest(const LinkRequest& request) override
    {
        sent.push_back(request);
        LinkReply reply;
        reply.length = 5;
        reply.bytes[0] = Address();
        switch (request.command) {
        case cmd::WriteEnable:
            reply.bytes[1] = reply::Enable;
            reply.bytes[2] = enableStatus;
            break;
        case cmd::Erase:
            reply.bytes[1] = reply::Erase;
            reply.bytes[2] = status::Done;
            break;
        case cmd::WriteBlock:
            reply.bytes[1] = reply::Write;
            reply.bytes[2] = request.length == 0 ? status::AllWritten : status::Done;
            break;
        case cmd::SpeedChange:
            reply.bytes[1] = cmd::SpeedChange;
            reply.bytes[2] = status::SpeedSwitched;
            break;
        default:
            return;
        }
        mailbox.Post(reply);
    }
    std::optional<LinkReply> TakeReplyIf(const ReplyWanted& wanted) override { return mailbox.TakeIf(wanted); }
    void RejectReply() override { ++rejected; }
    uint32_t LineSpeed() const override { return speed; }
    bool FollowSpeedChange() override
    {
        speed = 28800;
        ++speedChanges;
        return true;
    }

    // The requests as "E F4 F5 G40000/1024 ...": command, value, length.
    std::string Sent() const
    {
        std::string s;
        for (const LinkRequest& r : sent) {
            char b[40];
            std::snprintf(b, sizeof b, "%s%c%X/%u", s.empty() ? "" : " ", r.command, r.value, r.length);
            s += b;
        }
        return s;
    }

    uint8_t enableStatus = status::Done;
    uint32_t speed = 28800;
    int speedChanges = 0;
    int rejected = 0;
    std::vector<LinkRequest> sent;
    ReplyMailbox mailbox;
};

struct ChannelCase {
    const char* what;
    uint8_t boardCode;
    uint32_t lineSpeed;
    uint8_t enableStatus;
    const char* sent;
    bool complete;
    const char* lastLine;
};

TEST(FlashWritesOverAnotherChannel, AreaWriteConversationAndEnd)
{
    // Two banks at 0x40000; an image of three write blocks whose middle one
    // is erased flash.
    const ChannelCase cases[] = {
        {"written at 28800", '1', 28800, status::Done, "E0/0 F4/0 F5/0 G40000/1024 G40800/1024 G40C00/0", true,
         " >>> OK <<< "},
        {"written at 115200 on a board '3': the line back to 28800", '3', 115200, status::Done,
         "E0/0 F4/0 F5/0 G40000/1024 G40800/1024 G40C00/0 p6/0", true, " >>> OK <<< "},
        {"enable refused", '1', 28800, 7, "E0/0", false, " ### UPLOAD ABORTED ###"},
    };
    for (const ChannelCase& c : cases) {
        AnsweringChannel channel;
        channel.enableStatus = c.enableStatus;
        channel.speed = c.lineSpeed;
        LinkWake wake;
        ControllerInfo info;
        info.BoardCode = c.boardCode;
        TransferImage image;
        image.ImageBuffer.assign(3 * 1024, 0xFF);
        std::fill_n(image.ImageBuffer.begin(), 1024, 0x11);
        std::fill_n(image.ImageBuffer.begin() + 2048, 1024, 0x22);
        image.ImageLength = image.AreaLength = 3 * 1024;
        RecordingView ui;
        UploadQueue queue;
        queue.UploadFileList = {"next file"};
        RecordingBatch batch;
        HeadlessOperationWindow upload(OperationKind::Upload);
        upload.Show();
        int ended = 0;

        FlashWrites writes(channel, wake, info, image, ui, queue, batch);
        writes.Upload = &upload;
        writes.EndOfJob = [&] { ++ended; };
        writes.CurrentJob = job::PublicVariablesFlash2;
        writes.WriteArea = {4, 5, 0, 0x40000};
        ASSERT_TRUE(writes.AreaSetUp()) << c.what;
        bool complete = false;
        for (int step = 0; step < 20 && !complete; ++step)
            complete = writes.AreaStep();

        EXPECT_EQ(channel.Sent(), c.sent) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
        ASSERT_FALSE(upload.memo.empty()) << c.what;
        EXPECT_EQ(upload.memo.back(), c.lastLine) << c.what;
        EXPECT_EQ(channel.speedChanges, c.lineSpeed == 115200 ? 1 : 0) << c.what;
        // A failed upload ends its job and drops the rest of the queue.
        EXPECT_EQ(ended, c.complete ? 0 : 1) << c.what;
        EXPECT_EQ(queue.UploadFileList.empty(), !c.complete) << c.what;
        EXPECT_EQ(channel.rejected, 0) << c.what;
    }
}

} // namespace
} // namespace k32::test
