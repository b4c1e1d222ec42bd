// The program's core, wired as the main window wires it, talks in real time
// over a pseudo-terminal to mtxsim running as its own process; what reached
// the controller's flash is read back through mtxsim's control channel.
#include "app/MainCore.h"
#include "common/RecordingMessageService.h"
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "link/Recorders.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"
#include "transfer/Fixtures.h"
#include "transfer/HeadlessOperationWindow.h"
#include "transfer/UploadRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace k32::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PtyRig {
    explicit PtyRig(const std::string& board)
    {
        started = sim.Start(home.Path(), 2, {"--board", board});
        core.AttachUploadWindow(upload, work.Path());
        upload.Batch = &batch;
        upload.ReconnectLink = [this] { core.Link.ReconnectLink(); };
        upload.OnUploadCancelled = [this] { core.Queue.Clear(); };
        view.upload = &upload;
    }
    // Runs the link's 1 ms timer in real time until pred holds, with the
    // work ahead between the ticks as the window does it.
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            core.Link.WorkAhead(3ms);
            core.Link.TmrComunicaTimer();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool Ready()
    {
        return RunUntil(
            [&] {
                return core.Link.LinkState == kReady && core.Engine.TransferState == kIdlePoll &&
                       core.Query.InfoStep == 7 && core.Link.AwaitingFirstReply == 0;
            },
            15s);
    }
    bool Upload(const std::vector<std::string>& files)
    {
        QueueUploads(upload, core.Queue, files);
        return RunUntil([&] { return upload.Mode() == OperationMode::Ended; }, 120s);
    }
    Bytes Dump(uint32_t address, uint32_t length)
    {
        const fs::path file = work / ("dump-" + std::to_string(address) + ".bin");
        if (!sim.Control("dump " + std::to_string(address) + " " + std::to_string(length) + " " + file.string()))
            return {};
        WaitFor([&] { return fs::exists(file); }, 5s);
        return ReadBytes(file);
    }
    std::string Memo() const { return MemoText(upload.memo); }

    TempFolder home, work, user;
    SimulatorProcess sim;
    bool started = false;
    SystemTickClock clock;
    PosixPortProvider ports{home.Path()};
    RecordingMessageService messages;
    RecordingView view;
    RecordingDisplay display;
    RecordingBatch batch;
    MainCore core{clock, ports, messages, view, view, display, batch};
    HeadlessOperationWindow upload{OperationKind::Upload};
};

// A BIOS of five banks for a controller with four: the operator answers No.
// The application image that follows, recognised by its content whatever its
// name, lands where the controller said its application starts.
TEST(PtyUploadEndToEnd, BiosAnsweredNoThenApplicationLandsAtTheReportedStart)
{
    PtyRig rig("ft-gen2");
    ASSERT_TRUE(rig.started) << rig.sim.error;
    ASSERT_TRUE(rig.Ready()) << rig.sim.Transcript();
    const AreaLayout reported = rig.core.Info.Layout;
    ASSERT_EQ(reported.ApplicationAddress, 0x50000u);

    rig.messages.answers = {Answer::No};
    const Bytes bios = BiosFile('1', "03", "62", 5 * 0x10000);
    ASSERT_TRUE(rig.Upload({WriteBytes(rig.user / "new_bios.bin", bios).string()})) << rig.Memo();
    EXPECT_EQ(rig.upload.memo.back(), " ### UPLOAD ABORTED BY USER ###") << rig.Memo();
    EXPECT_EQ(rig.sim.Count("RX 00 46"), 0u) << "no bank was erased";

    Bytes app = IupTableFile(0xAA, false, 0x5000);
    for (size_t i = 64; i < app.size(); ++i)
        app[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(rig.Upload({WriteBytes(rig.user / "plant.img", app).string()})) << rig.Memo();
    EXPECT_EQ(rig.upload.memo.back(), " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ") << rig.Memo();
    const Bytes expected = ExpectedImage(app, reported.ApplicationAreaLength, 0xFF, 0, 0, false);
    const Bytes flash = rig.Dump(reported.ApplicationAddress, reported.ApplicationAreaLength);
    EXPECT_TRUE(flash == expected) << FirstDifference(flash, expected);
    // The BIOS is the controller's own still.
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.core.Info.BiosHeaderVersion, "BIOS  03.62 ");
}

} // namespace
} // namespace k32::test
