// The real programs as processes: kastrel32 connects to mtxsim through the
// port map of its program folder; the batch-only edition without a folder
// ends at once; an interactive start without a display says so.
#include "common/SimulatorProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace k32::test {
namespace {

using namespace std::chrono_literals;

std::string Program(const char* name)
{
    return std::string(K32_BIN_DIR) + "/" + name;
}

TEST(ProcessEndToEnd, ProgramPollsTheControllerMappedAsCom2)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path())) << sim.error;
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program("kastrel32"), {},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(SimulatorProcess::WaitFor([&] { return sim.Count("RX 00 55 C1 8F") >= 3; }, 10s)) << sim.Transcript();
    EXPECT_GE(sim.Count("TX 00 55 00 4E 90"), 2u);
    program.Stop();
}

TEST(ProcessEndToEnd, BatchOnlyEditionWithoutAFolderEndsAtOnce)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path())) << sim.error;
    ChildProcess program;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start(Program("kastrel32-velto"), {"NO_MONITOR"},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
    EXPECT_EQ(program.Wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // It never opened the port and wrote no settings.
    EXPECT_EQ(sim.Count("line opened"), 0u);
    EXPECT_FALSE(std::filesystem::exists(home / "Kastrel32.cfg"));
}

TEST(ProcessEndToEnd, InteractiveStartWithoutADisplaySaysSoAndFails)
{
    TempFolder home;
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program("kastrel32"), {},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                               "WAYLAND_DISPLAY="}));
    EXPECT_EQ(program.Wait(10s), 1);
}

TEST(ProcessEndToEnd, UnreadableNumberOnTheCommandLineEndsTheProgram)
{
    TempFolder home;
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program("kastrel32"), {"BAUDRATE_fast"},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
    EXPECT_EQ(program.Wait(10s), 0);
}

} // namespace
} // namespace k32::test
