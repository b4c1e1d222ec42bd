// The frames of whole conversations, in simulated time, against recorded
// files: every request the controller receives and every reply it sends,
// with its moment on the line, its speed and all its bytes, and the
// controller's notes. A change to how the link or the engine is built must
// leave them as they are. The files are under tests/engine/golden/; with
// K32_REWRITE_GOLDEN=1 in the environment the test writes them anew from
// what the program does now (and fails, so that a rewrite is never taken
// for a pass).
#include "common/BuildPaths.h"
#include "engine/LineRecording.h"

#include <cstdlib>
#include <fstream>

namespace k32::test {
namespace {

std::filesystem::path GoldenFile(const std::string& name)
{
    return std::filesystem::path(k32::test::SourceDir()) / "tests/engine/golden" / (name + ".txt");
}

void CompareWithGolden(const std::string& name, const std::vector<std::string>& lines)
{
    const std::filesystem::path file = GoldenFile(name);
    const char* rewrite = std::getenv("K32_REWRITE_GOLDEN");
    if (rewrite && std::string(rewrite) == "1") {
        std::ofstream out(file, std::ios::trunc);
        for (const std::string& l : lines)
            out << l << '\n';
        ADD_FAILURE() << "rewritten: " << file;
        return;
    }
    std::ifstream in(file);
    ASSERT_TRUE(in) << "no recorded frames: " << file << " (K32_REWRITE_GOLDEN=1 writes them)";
    std::vector<std::string> expected;
    for (std::string l; std::getline(in, l);)
        expected.push_back(l);
    const size_t n = std::min(expected.size(), lines.size());
    size_t first = 0;
    while (first < n && expected[first] == lines[first])
        ++first;
    if (first == n && expected.size() == lines.size())
        return;
    ADD_FAILURE() << name << ": " << lines.size() << " lines, recorded " << expected.size()
                  << "; first difference at line " << first + 1 << "\n  recorded: "
                  << (first < expected.size() ? expected[first] : "(end)")
                  << "\n  now:      " << (first < lines.size() ? lines[first] : "(end)");
}

// An upload from the idle link to the idle link after it.
void UploadAndSettle(EngineRig& rig)
{
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
}

TEST(GoldenFrames, InformationQueryOfAFileTableBoard)
{
    EngineRig rig("ft-gen2");
    Recording r(rig, false);
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("information_query_file_table", r.Full());
}

TEST(GoldenFrames, InformationQueryOfAClassicBoard)
{
    EngineRig rig("classic");
    Recording r(rig, false);
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("information_query_classic", r.Full());
}

TEST(GoldenFrames, ClassicUpload)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(1, MakeImage(0x6000, 3), rig.core.Info.Map.ApplicationBank, 7);
    UploadAndSettle(rig);
    CompareWithGolden("classic_upload", r.Full());
}

TEST(GoldenFrames, CompressedAreaWrite)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.core.Info.CompressionUsable);
    rig.view.compressionTicked = true;
    Recording r(rig);
    const uint32_t used = 0x10000 + 1000;
    rig.Schedule(7, CompressibleImage(rig.core.Info.Layout.ApplicationAreaLength, used));
    rig.scheduled.Image.ImageUsedLength = used;
    UploadAndSettle(rig);
    CompareWithGolden("compressed_area_write", r.Full());
}

TEST(GoldenFrames, BiosWithItsFinalBlock)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(8, MakeImage(rig.core.Info.Layout.BiosAreaLength, 31));
    UploadAndSettle(rig);
    CompareWithGolden("bios_final_block", r.Full());
}

// Behind the known converter a board '3' takes its transfers at 115200: a
// classic write leaves the line there for the reset after the transfer...
TEST(GoldenFrames, SpeedChangeUpAndBackWithTheReset)
{
    EngineRig rig("nand");
    rig.core.Transport.ConverterSetting = "*";
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(1, MakeImage(0x2000, 41), rig.core.Info.Map.ApplicationBank, 7);
    UploadAndSettle(rig);
    ASSERT_EQ(rig.core.Transport.PortBaudRate(), 115200u);
    rig.core.Link.ResetAfterTransfer();
    rig.Run(1500);
    EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u);
    CompareWithGolden("speed_change_and_reset", r.Full());
}

// ...and an area write brings it back itself.
TEST(GoldenFrames, SpeedChangeUpAndBackAroundAnAreaWrite)
{
    EngineRig rig("nand");
    rig.core.Transport.ConverterSetting = "*";
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(8, MakeImage(rig.core.Info.Layout.BiosAreaLength, 32));
    UploadAndSettle(rig);
    EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u);
    CompareWithGolden("speed_change_area_write", r.Full());
}

TEST(GoldenFrames, RestoreWhileIdle)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.core.Link.Mnu_RestoreClick();
    rig.Run(1000);
    CompareWithGolden("restore_idle", r.Full());
}

// The step after the restore request runs with the reply that was waiting.
TEST(GoldenFrames, RestoreDuringAnUpload)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(1, MakeImage(0x6000, 5), rig.core.Info.Map.ApplicationBank, 7);
    const uint32_t sent = rig.core.Transport.RequestsSent();
    // The 'D' poll, 'E', 'F' and two blocks are out.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Transport.RequestsSent() == sent + 5; }, 100000));
    rig.core.Link.Mnu_RestoreClick();
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("restore_during_upload", r.Full());
}

TEST(GoldenFrames, RestoreWhileConnecting)
{
    EngineRig rig("classic");
    Recording r(rig, false);
    rig.core.Link.Mnu_RestoreClick();
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("restore_while_connecting", r.Full());
}

TEST(GoldenFrames, DontRestore)
{
    DontRestoreRig rig;
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.core.Link.Tmr_Dont_RestoreTimer();
    rig.Run(1000);
    CompareWithGolden("dont_restore", r.Full());
}

// No password given: the controller wants one, calls the empty one wrong,
// the dialog comes up; a second later the operator gives the right one.
TEST(GoldenFrames, Password)
{
    mtxsim::ControllerConfig config;
    config.password = 1234;
    EngineRig rig("classic", config);
    Recording r(rig, false);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.passwordVisible; }, 5000));
    rig.Run(1000);
    rig.core.Link.ControllerPassword = 1234;
    rig.view.HidePasswordDialog();
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("password", r.Full());
}

// The controller falls silent after the fifth block: resends, OFF LINE, the
// upload aborted, the link reopened; then the controller answers again.
TEST(GoldenFrames, OffLineDuringAWrite)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    Recording r(rig);
    rig.Schedule(1, MakeImage(0x10000, 21), rig.core.Info.Map.ApplicationBank, 7);
    const uint32_t sent = rig.core.Transport.RequestsSent();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Transport.RequestsSent() == sent + 8; }, 100000));
    rig.sim.Poll();
    rig.sim.faults().SetSilent(true);
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    EXPECT_FALSE(rig.Succeeded());
    rig.Run(1000);
    rig.sim.Poll();
    rig.sim.faults().SetSilent(false);
    ASSERT_TRUE(rig.Ready());
    rig.Run(400);
    CompareWithGolden("offline_during_write", r.Full());
}

} // namespace
} // namespace k32::test
