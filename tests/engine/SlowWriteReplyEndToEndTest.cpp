// The program's link and transfer engine against mtxsim on a pseudo-terminal,
// in real time: a controller that takes five seconds to answer a compressed
// chunk receives that chunk once, and the image lands whole in its flash.
#include "common/RecordingMessageService.h"
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "engine/EngineRig.h"
#include "platform/PosixSerialPort.h"

#include <map>
#include <numeric>
#include <sstream>

namespace k32::test {
namespace {

// An application image whose used part compresses to about half: its blocks
// go out as a '7' and a run of '8' chunks.
Bytes HalfCompressibleImage(uint32_t length, uint32_t used)
{
    Bytes image(length, 0xFF);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < used; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>((x >> 16) & 0x0F);
    }
    // The 40-byte tail, then the CRC.
    std::iota(image.end() - 40, image.end() - 2, uint8_t{1});
    PutImageCrc(image);
    return image;
}

TEST(SlowWriteReplyEndToEnd, ChunkAnsweredAfterFiveSecondsIsSentOnce)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path(), 2, {"--board", "ft-gen2"})) << sim.error;
    SystemTickClock clock;
    PosixPortProvider ports(home.Path());
    RecordingMessageService messages;
    RecordingView view;
    RecordingDisplay display;
    RecordingBatch batch;
    MainCore core(clock, ports, messages, view, view, display, batch);
    HeadlessOperationWindow upload(OperationKind::Upload);
    upload.Batch = &batch;
    core.Engine.Upload = &upload;
    view.upload = &upload;

    // The link timer: one tick a millisecond, with the work ahead between
    // the ticks as the window does it.
    auto tick = [&] {
        core.Link.WorkAhead(std::chrono::milliseconds(3));
        core.Link.TmrComunicaTimer();
        std::this_thread::sleep_for(std::chrono::microseconds(900));
    };
    auto runUntil = [&](const std::function<bool()>& done, int seconds) {
        return WaitFor(done, std::chrono::seconds(seconds), tick);
    };
    ASSERT_TRUE(runUntil(
        [&] {
            return core.Link.LinkState == kReady && core.Engine.TransferState == kIdlePoll && core.Query.InfoStep == 7 &&
                   core.Link.AwaitingFirstReply == 0;
        },
        20))
        << sim.Transcript();
    ASSERT_TRUE(core.Info.CompressionUsable);
    view.compressionTicked = true;

    // The first '8' of the upload is answered five seconds late.
    ASSERT_TRUE(sim.Control("late-reply 8 5000"));
    const AreaLayout a = core.Info.Layout;
    const uint32_t used = 0x8000;
    const Bytes image = HalfCompressibleImage(a.ApplicationAreaLength, used);
    upload.Show();
    core.Engine.Image.ImageBuffer = image;
    core.Engine.Image.ImageLength = static_cast<uint32_t>(image.size());
    core.Engine.Image.AreaLength = static_cast<uint32_t>(image.size());
    core.Engine.Image.ImageUsedLength = used;
    core.Engine.Writes.Settings.StepCount = 1;
    ASSERT_TRUE(core.Engine.RequestJob(job::Application));
    ASSERT_TRUE(runUntil([&] { return upload.Mode() == OperationMode::Ended; }, 60)) << MemoText(upload.memo);
    EXPECT_TRUE(std::find(upload.memo.begin(), upload.memo.end(), " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ") !=
                upload.memo.end())
        << MemoText(upload.memo);
    EXPECT_EQ(std::count(upload.memo.begin(), upload.memo.end(), " RETRYING... "), 0) << MemoText(upload.memo);

    // Every chunk went out once: no '8' request is on the line twice.
    const std::string transcript = sim.Transcript();
    ASSERT_EQ(sim.Count("fault: reply to '8' (0x38) late by 5000 ms"), 1u) << transcript;
    std::map<std::string, int> chunks;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        const size_t rx = line.find(" RX 00 38 ");
        if (rx != std::string::npos)
            ++chunks[line.substr(rx)];
    }
    EXPECT_GT(chunks.size(), 4u) << "the blocks went out as chunks";
    for (const auto& [frame, count] : chunks)
        EXPECT_EQ(count, 1) << frame.substr(0, 40);

    // The flash holds the image.
    const std::filesystem::path dump = home / "flash.bin";
    ASSERT_TRUE(sim.Control("dump " + std::to_string(a.ApplicationAddress) + " " + std::to_string(image.size()) + " " +
                            dump.string()));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump); }, std::chrono::seconds(5)));
    const std::string flash = ReadWholeFile(dump);
    EXPECT_TRUE(Bytes(flash.begin(), flash.end()) == image);
}

} // namespace
} // namespace k32::test
