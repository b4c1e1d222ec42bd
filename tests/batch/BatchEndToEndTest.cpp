// Batch runs of the real programs, without a display: `kastrel32 <folder>
// NO_MONITOR` with a program folder of its own (KASTREL32_HOME). The report
// is followed while the program runs, to time the program's end against the
// report's lines.
#include "common/SimulatorProcess.h"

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
using Clock = std::chrono::steady_clock;

const std::string kKnownSettings = "[COMMUNICATION]\r\nCOMM=2\r\nADDR=0\r\n[DIRECTORY]\r\nDEFAULT=/tmp\r\n";

std::string Program(const std::string& name)
{
    return std::string(K32_BIN_DIR) + "/" + name;
}

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (at != text.size())
        lines.push_back(text.substr(at));  // an unterminated tail
    return lines;
}

// One batch run: the program folder, the batch folder, the program's end.
class BatchProcess {
public:
    BatchProcess()
    {
        std::filesystem::create_directories(home / "ports");
        std::filesystem::create_directories(batchFolder);
        WriteWholeFile(home / "Kastrel32.cfg", kKnownSettings);
    }

    // Runs the program to its end (at most `limit`), noting when `watched`
    // first appears in the report. False when it did not end in time.
    bool Run(const std::string& program, std::vector<std::string> extra, const std::string& watched,
             std::chrono::seconds limit)
    {
        std::vector<std::string> args = {batchFolder.string(), "NO_MONITOR"};
        args.insert(args.end(), extra.begin(), extra.end());
        started = Clock::now();
        // No display at all: a batch run needs none.
        if (!process.Start(Program(program), args,
                           {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                            "WAYLAND_DISPLAY="}))
            return false;
        while (true) {
            const int rc = process.Wait(10ms);
            if (rc != -1) {
                exitCode = rc;
                ended = Clock::now();
                // A line written just before the end may not have been seen
                // while polling: it came at most one poll before the end.
                if (!watchedSeen && ReportText().find(watched) != std::string::npos)
                    watchedSeen = ended;
                return true;
            }
            if (!watchedSeen && ReportText().find(watched) != std::string::npos)
                watchedSeen = Clock::now();
            if (Clock::now() - started > limit)
                return false;
        }
    }

    // The report so far; empty while there is no report file.
    std::string ReportText() const
    {
        std::error_code ec;
        const std::filesystem::path p = batchFolder / "Report.txt";
        return std::filesystem::is_regular_file(p, ec) ? ReadWholeFile(p) : std::string();
    }

    double Seconds(Clock::time_point from, Clock::time_point to) const
    {
        return std::chrono::duration<double>(to - from).count();
    }

    TempFolder home;
    std::filesystem::path batchFolder = home / "batch";
    ChildProcess process;
    Clock::time_point started, ended;
    std::optional<Clock::time_point> watchedSeen;
    int exitCode = -1;
};

// The report's framing: header, date, empty line, then time-stamped lines.
void ExpectReportFraming(const std::string& report, const std::string& caption)
{
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "every line ends with CR LF";
    const std::vector<std::string> lines = SplitCrLf(report);
    ASSERT_GE(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "Report created by Vesko " + caption);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d/\d\d/\d{4})"))) << lines[1];
    EXPECT_EQ(lines[2], "");
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d .*)"))) << lines[i];
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << "a bare LF in line " << i;
    }
    EXPECT_EQ(lines[3].substr(8), " START KASTREL32");
    EXPECT_EQ(lines.back().substr(8), " END KASTREL32") << "the end line is the last";
}

size_t Count(const std::string& text, const std::string& in)
{
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
        ++n;
    return n;
}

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
    EXPECT_LE(afterEnd, 8.0);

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
    EXPECT_LE(total, 20.0);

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
    ASSERT_TRUE(SimulatorProcess::WaitFor(
        [&] { return run.ReportText().find(" START KASTREL32") != std::string::npos && sim.Count("TX 00 55") >= 2; },
        10s))
        << run.ReportText() << sim.Transcript();

    run.process.Signal(GetParam());
    ASSERT_TRUE(SimulatorProcess::WaitFor(
        [&] { return run.ReportText().find(" END KASTREL32") != std::string::npos; }, 5s))
        << run.ReportText();
    const Clock::time_point endLine = Clock::now();
    run.process.Signal(GetParam());
    run.process.Signal(SIGTERM);
    const int rc = run.process.Wait(15s);
    const double afterEnd = run.Seconds(endLine, Clock::now());
    EXPECT_EQ(rc, 0);
    EXPECT_GE(afterEnd, 4.0) << "the program ends five seconds after the end line";
    EXPECT_LE(afterEnd, 8.0);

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
