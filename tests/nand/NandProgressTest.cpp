// The NAND session's transfers as the progress window shows them, in
// simulated time: the replies handed straight to the session as the receive
// thread hands them, its requests going nowhere (the link has no port).
#include "common/RecordingMessageService.h"
#include "common/WholeFile.h"
#include "link/Crc16.h"
#include "nand/NandRig.h"
#include "sim/Bytes.h"

#include <cstring>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct DirectSession {
    DirectSession()
    {
        session.NandSessionState = kNandIdle;
        host.pcFolder = folder.Path();
    }
    ~DirectSession() { host.JoinAside(); }

    void Reply(uint8_t command, const Bytes& payload)
    {
        NandReply r;
        r.rawCommand = command;
        r.payload = payload;
        session.NandDispatch(r);
    }
    // The flash lists one file, number 1, of these bytes.
    void ListOneFile(const Bytes& content, const std::string& name = "f.bin")
    {
        session.NandRefreshList();
        Reply(nandcmd::ListFiles, {0, 0, 1});
        Bytes header(kNandHeaderSize, 0xFF);
        header[0] = 0;
        std::memcpy(header.data() + 1, kNandSignature, 10);
        mtxsim::PutBe16(header, kNandHeaderNumber, 1);
        mtxsim::PutBe32(header, kNandHeaderSize32, static_cast<uint32_t>(content.size()));
        mtxsim::PutBe16(header, kNandHeaderCrc, LinkCrc16(content.data(), content.size()));
        header[kNandHeaderType] = nandtype::Other;
        std::memcpy(header.data() + kNandHeaderName, name.c_str(), name.size() + 1);
        Bytes info{0};
        info.insert(info.end(), header.begin(), header.end());
        Reply(nandcmd::FileInfo, info);
        Reply(nandcmd::FreeSpace, {0, 'F', 0, 0, 0, 0, 0, 100});
    }
    // The controller's reply to the read request in force, with its block of
    // the content.
    void ReadReply(const Bytes& content)
    {
        const uint16_t block = session.RequestInForce().block;
        const size_t offset = size_t{block - 1u} * kNandBlockSize;
        const size_t count = std::min(kNandBlockSize, content.size() - offset);
        Bytes p{static_cast<uint8_t>(offset + count >= content.size() ? 1 : 0), 0, 0, 1};
        mtxsim::AppendBe16(p, block);
        mtxsim::AppendBe16(p, static_cast<uint16_t>(count));
        p.insert(p.end(), content.begin() + static_cast<long>(offset), content.begin() + static_cast<long>(offset + count));
        Reply(nandcmd::ReadBlock, p);
    }
    // Lets what work aside left for the window's thread run.
    bool Settled(const std::function<bool()>& pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            host.RunDue();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TempFolder folder;
    SimulatedTickClock clock;
    NandLink link{clock};
    RecordingNandHost host{clock};
    RecordingMessageService messages;
    NandSession session{link, host, messages, clock};
};

// A block's speed is its own bytes over the time of its exchange: a short
// last block at the line's pace shows the line's pace, not 512 bytes' worth.
// Full blocks take 1600 ms here (0.3125 KB/s), and the last one its own
// bytes' share of that.
TEST(NandProgress, SpeedCountsEachBlocksOwnBytes)
{
    for (const size_t lastCount : {8u, 32u, 256u, 512u}) {
        SCOPED_TRACE(lastCount);
        DirectSession d;
        const Bytes content = mtxsim::NandPattern(3 * kNandBlockSize + lastCount, 1);
        d.ListOneFile(content);
        ASSERT_TRUE(d.session.StartDownload(0, (d.folder / "back.bin").string()));
        for (uint16_t block = 1; block <= 4; ++block) {
            ASSERT_EQ(d.session.RequestInForce().block, block);
            const size_t bytes = block < 4 ? kNandBlockSize : lastCount;
            if (block > 1)
                d.clock.Advance(static_cast<uint32_t>(bytes * 1600 / kNandBlockSize));
            d.ReadReply(content);
            if (block > 1) {
                EXPECT_FLOAT_EQ(d.session.MeasuredSpeed, 0.3125f) << "block " << block;
            }
        }
        ASSERT_TRUE(d.Settled([&] { return d.host.progress.status == "Download Completed"; }));
        EXPECT_EQ(d.host.progress.speed, " at 0.31 KB/s ");
        EXPECT_EQ(ReadBytes(d.folder / "back.bin"), content);
    }
}

// The window says only what happened: a Cancel while the last block's
// acknowledgement is awaited stops the upload there (never "Upload
// Completed" beside the hint to delete the file), for a file of one block
// and of several.
TEST(NandProgress, CancelWhileTheLastBlockIsAcknowledgedStaysAborted)
{
    for (const size_t size : {100u, 1500u}) {
        SCOPED_TRACE(size);
        DirectSession d;
        const fs::path file = d.folder / "up.bin";
        const Bytes content = mtxsim::NandPattern(size, 2);
        WriteBytes(file, content);
        d.ListOneFile({});
        ASSERT_EQ(d.session.NandLoadUploadFile(file.string()), NandSession::Load::Loaded);
        ASSERT_TRUE(d.session.NandCreateFile());
        d.session.ShowNandProgress(kNandUploadMode);
        d.Reply(nandcmd::CreateFile, {0});
        while (d.session.NandSessionState == kNandUploading)
            d.Reply(nandcmd::WriteBlock, {0});
        ASSERT_EQ(d.session.NandSessionState, kNandLastSent);
        ASSERT_EQ(d.host.progress.button, "Cancel");
        d.session.NandOkBtnClick();
        d.Reply(nandcmd::WriteBlock, {0});
        EXPECT_EQ(d.host.progress.status, " Upload Aborted : ");
        EXPECT_EQ(d.host.progress.percent, " Please Delete this File from Nand Flash");
        EXPECT_EQ(d.host.progress.button, "Close this window");
        EXPECT_EQ(std::count(d.host.statuses.begin(), d.host.statuses.end(), "Upload Completed"), 0);
        EXPECT_NE(d.host.progress.caption, "Upload Completed");
        EXPECT_EQ(d.session.NandSessionState, kNandIdle);
        EXPECT_EQ(d.session.RequestInForce().command, nandcmd::ListFiles) << "the list read anew";
        EXPECT_FALSE(d.session.NandUploadCancel);
    }
}

// The downloaded file is put in place away from the window's thread: once
// the last block is handled the work is handed aside and nothing stands
// under the name yet; "Download Completed" comes only when the file does.
TEST(NandProgress, DownloadedFileIsPutInPlaceAwayFromTheWindowsThread)
{
    for (const size_t size : {300u, 1300u}) {
        SCOPED_TRACE(size);
        DirectSession d;
        d.host.holdAside = true;
        const Bytes content = mtxsim::NandPattern(size, 3);
        d.ListOneFile(content);
        const fs::path target = d.folder / "back.bin";
        ASSERT_TRUE(d.session.StartDownload(0, target.string()));
        d.session.ShowNandProgress(kNandDownloadMode);
        for (size_t block = 0; block * kNandBlockSize < size; ++block)
            d.ReadReply(content);
        ASSERT_EQ(d.host.held.size(), 1u) << "the file is not handed aside";
        EXPECT_FALSE(fs::exists(target));
        EXPECT_NE(d.host.progress.status, "Download Completed");
        EXPECT_TRUE(d.host.written.empty());
        EXPECT_EQ(d.host.progress.percent, " Percent Completed :100 % ");
        // A click meanwhile comes too late to cancel.
        d.session.NandOkBtnClick();
        EXPECT_EQ(d.host.progress.status, " Downloading in progress...");

        std::thread([&] { d.host.held[0].work(); }).join();
        EXPECT_EQ(ReadBytes(target), content);
        EXPECT_NE(d.host.progress.status, "Download Completed");
        d.host.held[0].done();
        EXPECT_EQ(d.host.progress.status, "Download Completed");
        EXPECT_EQ(d.host.progress.caption, "Download Completed");
        EXPECT_EQ(d.host.progress.button, "Ok");
        EXPECT_EQ(d.host.written, (std::vector<fs::path>{target}));
        EXPECT_EQ(d.messages.Count("box"), 0) << "the CRC agrees";
        EXPECT_EQ(d.session.BufferedBytes(), 0u);
    }
}

// A download whose file cannot be written says so, and nothing of a
// download under way or completed stays in the window.
TEST(NandProgress, UnwritableDownloadSaysNothingMore)
{
    DirectSession d;
    const Bytes content = mtxsim::NandPattern(700, 4);
    d.ListOneFile(content);
    ASSERT_TRUE(d.session.StartDownload(0, (d.folder / "no-such-folder" / "back.bin").string()));
    d.session.ShowNandProgress(kNandDownloadMode);
    d.ReadReply(content);
    d.ReadReply(content);
    ASSERT_TRUE(d.Settled([&] { return d.host.progress.button == "Ok"; }));
    EXPECT_EQ(d.host.progress.status, "Error: unable to write file");
    EXPECT_EQ(d.host.progress.caption, "Error: unable to write file");
    EXPECT_EQ(d.host.progress.percent, " ");
    EXPECT_EQ(d.host.progress.speed, " ");
    EXPECT_TRUE(d.host.written.empty());
}

} // namespace
} // namespace k32::test
