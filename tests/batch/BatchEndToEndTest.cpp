// How batch runs of the real programs end: without a port, with a report
// that cannot be created, on a refused password, on a signal. The report is
// followed while the program runs, to time the program's end against the
// report's lines.
#include "batch/BatchProcessRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

namespace k32::test {
namespace {

using namespace std::chrono_literals;

struct Edition {
    const char* program;
    const char* caption;
};
void PrintTo(const Edition& e, std::ostream* os)
{
    *os << e.program;
}

class BatchWithoutAPort : public ::testing::TestWithParam<Edition> {};

TEST_P(BatchWithoutAPort, ReportsThePortEndsFiveSecondsLaterAndLeavesTheSettingsAlone)
{
    BatchProcess run;
    // COM2 is mapped to a device that is not there.
    std::filesystem::create_symlink(run.home / "no-such-device", run.home / "ports/COM2");
    ASSERT_TRUE(run.Run(GetParam().program, {}, " END KASTREL32", 30s)) << "the program did not end";
    EXPECT_EQ(run.exitCode, 0);

    const std::string report = ReadWholeFile(run.batchFolder / "Report.txt");
    ExpectReportFraming(report, GetParam().caption);
    const std::vector<std::string> lines = SplitCrLf(report);
    ASSERT_EQ(lines.size(), 6u) << report;
    EXPECT_EQ(lines[4].substr(8), " >>>>>  ERROR  >>>>>  serial port not available");
    EXPECT_EQ(Count("END KASTREL32", report), 1u);

    ASSERT_TRUE(run.watchedSeen);
    const double afterEnd = run.Seconds(*run.watchedSeen, run.ended);
    EXPECT_GE(afterEnd, 4.0);
    EXPECT_LE(afterEnd, 5.0 + ScaledSeconds(3.0));

    // A batch run never writes the settings back.
    EXPECT_EQ(ReadWholeFile(run.home / "Kastrel32.cfg"), kKnownSettings);
}

INSTANTIATE_TEST_SUITE_P(Editions, BatchWithoutAPort,
                         ::testing::Values(Edition{"kastrel32", "Kastrel32  -  Rel. 3.37"},
                                           Edition{"kastrel32-velto", "Kastrel32  -  Rel. 3.37 - VELTO only -"}),
                         [](const auto& info) {
                             return std::string(info.param.program) == "kastrel32" ? "Full" : "BatchOnly";
                         });

TEST(BatchEndToEnd, ReportThatCannotBeCreatedEndsTheProgramAfterThePauseWithoutATransfer)
{
    BatchProcess run;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(run.home.Path())) << sim.error;
    // A folder where the report should go: it cannot be created, even by root.
    std::filesystem::create_directory(run.batchFolder / "Report.txt");
    ASSERT_TRUE(run.Run("kastrel32", {}, "never in the report", 40s)) << "the program did not end";
    EXPECT_EQ(run.exitCode, 0);
    const double total = run.Seconds(run.started, run.ended);
    EXPECT_GE(total, 14.0) << "10 s pause, then 5 s to the end";
    EXPECT_LE(total, 15.0 + ScaledSeconds(5.0));

    EXPECT_TRUE(std::filesystem::is_directory(run.batchFolder / "Report.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(run.batchFolder / "Report.txt"));
    EXPECT_EQ(ReadWholeFile(run.home / "Kastrel32.cfg"), kKnownSettings);

    // The controller was polled and told to restore, and nothing was erased,
    // enabled for writing or written.
    const std::string transcript = sim.Transcript();
    EXPECT_GE(sim.Count("RX 00 55"), 1u) << transcript;
    EXPECT_GE(sim.Count("RX 00 5A"), 1u) << "the restore command after the run's end\n" << transcript;
    for (const char* request : {"RX 00 43", "RX 00 45", "RX 00 46", "RX 00 47", "RX 00 37", "RX 00 38", "RX 00 39"})
        EXPECT_EQ(sim.Count(request), 0u) << request << "\n" << transcript;
}

TEST(BatchEndToEnd, WrongPasswordEndsTheProgramAtOnce)
{
    BatchProcess run;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(run.home.Path(), 2, {"--password", "1234"})) << sim.error;
    const std::string refused = " >>>>>  ERROR  >>>>>  invalid password";
    ASSERT_TRUE(run.Run("kastrel32", {"PSW_1111"}, refused, 30s)) << "the program did not end";
    EXPECT_EQ(run.exitCode, 0);

    const std::string report = ReadWholeFile(run.batchFolder / "Report.txt");
    ExpectReportFraming(report, "Kastrel32  -  Rel. 3.37");
    const std::vector<std::string> lines = SplitCrLf(report);
    ASSERT_GE(lines.size(), 6u) << report;
    EXPECT_EQ(lines[lines.size() - 2].substr(8), refused);
    EXPECT_EQ(Count("END KASTREL32", report), 1u);

    ASSERT_TRUE(run.watchedSeen);
    EXPECT_LT(run.Seconds(*run.watchedSeen, run.ended), 2.0) << "no five-second wait after a refused password";
    EXPECT_NE(sim.Transcript().find("RX 00 60 00 04 03 25 04 57"), std::string::npos)
        << "the password from the command line (1111)\n" << sim.Transcript();
}

// Two runs on one folder at once (two stations, a script started twice):
// the second finds the first under way, says so on its standard error and
// ends with status 1, without writing into the folder's report or trying the
// port. The first run's report stays whole, from its header to its own end.
TEST(BatchEndToEnd, ASecondRunOnABusyFolderIsRefusedAndTheFirstReportStaysWhole)
{
    BatchProcess first;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(first.home.Path())) << sim.error;
    ASSERT_TRUE(first.Start("kastrel32", {"VELTO_DWL_PARAMS"}));
    ASSERT_TRUE(WaitFor(
        [&] { return first.ReportText().find(" ON LINE") != std::string::npos; }, 15s))
        << first.ReportText();
    const std::string before = first.ReportText();

    ChildProcess second;
    second.readStandardError = true;
    ASSERT_TRUE(second.Start(Program("kastrel32"),
                             {first.batchFolder.string(), "NO_MONITOR", "VELTO_DWL_PARAMS"},
                             {"KASTREL32_HOME=" + first.home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                              "WAYLAND_DISPLAY="}));
    const int rc = second.Wait(15s);
    std::string said;
    for (std::string line = second.ReadLine(1s); !line.empty(); line = second.ReadLine(1s))
        said += line + "\n";
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find(first.batchFolder.string()), std::string::npos) << said;
    EXPECT_NE(said.find("under way"), std::string::npos) << said;
    EXPECT_EQ(said.find("COM2"), std::string::npos) << "the port is left alone\n" << said;
    EXPECT_EQ(first.ReportText().substr(0, before.size()), before) << first.ReportText();

    ASSERT_TRUE(first.WaitForEnd(" END KASTREL32", 60s)) << "the first run did not end\n" << first.ReportText();
    EXPECT_EQ(first.exitCode, 0);
    const std::string report = first.ReportText();
    ExpectReportFraming(report, kCaption);
    const std::vector<std::string> lines = first.MaskedLines();
    ASSERT_GE(lines.size(), 4u) << report;
    EXPECT_EQ(lines[1], " ON LINE") << report;
    EXPECT_EQ(Count("START KASTREL32", report), 1u) << report;
    EXPECT_EQ(Count("serial port not available", report), 0u) << report;
    EXPECT_EQ(lines[lines.size() - 2], " -- END DOWNLOAD PARAMS --------------------------") << report;
}

// A signal during a batch run interrupts it as closing the batch window does:
// the interruption, the end line, the end five seconds later with exit code
// 0, and no restore command (the link stops first). A second signal once the
// run is ending changes nothing.
class BatchSignal : public ::testing::TestWithParam<int> {};

TEST_P(BatchSignal, InterruptsTheRunAsClosingItsWindow)
{
    BatchProcess run;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(run.home.Path())) << sim.error;
    ASSERT_TRUE(run.process.Start(Program("kastrel32"), {run.batchFolder.string(), "NO_MONITOR"},
                                  {"KASTREL32_HOME=" + run.home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                                   "WAYLAND_DISPLAY="}));
    // The run is under way: started, and the controller answers.
    ASSERT_TRUE(WaitFor(
        [&] { return run.ReportText().find(" START KASTREL32") != std::string::npos && sim.Count("TX 00 55") >= 2; },
        10s))
        << run.ReportText() << sim.Transcript();

    run.process.Signal(GetParam());
    ASSERT_TRUE(WaitFor(
        [&] { return run.ReportText().find(" END KASTREL32") != std::string::npos; }, 5s))
        << run.ReportText();
    const Clock::time_point endLine = Clock::now();
    run.process.Signal(GetParam());
    run.process.Signal(SIGTERM);
    const int rc = run.process.Wait(15s);
    const double afterEnd = run.Seconds(endLine, Clock::now());
    EXPECT_EQ(rc, 0);
    EXPECT_GE(afterEnd, 4.0) << "the program ends five seconds after the end line";
    EXPECT_LE(afterEnd, 5.0 + ScaledSeconds(3.0));

    const std::string report = ReadWholeFile(run.batchFolder / "Report.txt");
    ExpectReportFraming(report, "Kastrel32  -  Rel. 3.37");
    const std::vector<std::string> lines = SplitCrLf(report);
    ASSERT_GE(lines.size(), 6u) << report;
    EXPECT_EQ(lines[lines.size() - 2].substr(8), " >>>\tUSER INTERRUPTION");
    EXPECT_EQ(Count("USER INTERRUPTION", report), 1u) << report;
    EXPECT_EQ(Count("END KASTREL32", report), 1u) << report;
    EXPECT_EQ(sim.Count("RX 00 5A"), 0u) << "no restore after an interruption\n" << sim.Transcript();
    EXPECT_EQ(ReadWholeFile(run.home / "Kastrel32.cfg"), kKnownSettings);
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "Sigterm" : info.param == SIGINT ? "Sigint" : "Sighup";
                         });

} // namespace
} // namespace k32::test
