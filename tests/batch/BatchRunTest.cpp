// The batch run's report and lifecycle in simulated time: the report file's
// framing, the memo, the end of the run five seconds before the program's
// end, the pause after a report that cannot be created, and the operator's
// interruptions.
#include "batch/BatchRun.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace k32::test {
namespace {

constexpr const char* kCaption = "Kastrel32  -  Rel. 3.37";

class RecordingMonitor final : public BatchMonitor {
public:
    explicit RecordingMonitor(std::vector<std::string>& events) : events_(events) {}
    void AddMemoLine(const std::string& line) override
    {
        memo.push_back(line);
        events_.push_back("memo:" + line);
    }
    void AppendToLastMemoLine(const std::string& text) override
    {
        memo.back() += text;
        events_.push_back("memo+" + text);
    }
    void ShowMonitor() override
    {
        ++shows;
        events_.push_back("shown");
    }
    std::vector<std::string> memo;
    int shows = 0;

private:
    std::vector<std::string>& events_;
};

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.BatchModeFlag = true;
        run.BatchDirectory = folder.Path().string();
        run.MainCaption = kCaption;
        run.Monitor = &monitor;
        run.RequestRestore = [this] { events.push_back("restore"); };
        run.StopLinkTimer = [this] { events.push_back("link stopped"); };
        run.Terminate = [this] {
            events.push_back("terminate");
            terminatedAt = elapsed;
        };
        run.BatchMachineStep = [this] { ++machineSteps; };
    }

    // Moves simulated time on by ms, firing the timers as the batch window's
    // driver does: at the moment each one is due.
    void RunFor(uint32_t ms)
    {
        while (true) {
            const std::optional<uint32_t> next = run.MsUntilNextTimer();
            const uint32_t step = next && *next <= ms ? *next : ms;
            ticks.Advance(step);
            elapsed += step;
            ms -= step;
            run.TimerStep();
            if (!next || ms == 0)
                return;
        }
    }

    std::string Report() const { return ReadWholeFile(folder / "Report.txt"); }
    size_t Count(const std::string& text, const std::string& in) const
    {
        size_t n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
            ++n;
        return n;
    }

    TempFolder folder;
    SimulatedTickClock ticks;
    SimulatedLocalClock local{ticks, MakeLocalTime(2006, 3, 5, 9, 5, 7)};
    BatchRun run{ticks, local};
    std::vector<std::string> events;
    RecordingMonitor monitor{events};
    int machineSteps = 0;
    uint32_t elapsed = 0;
    std::optional<uint32_t> terminatedAt;
};

TEST_F(BatchRunTest, StartWritesTheHeaderAndTheStartLineToFileAndMemo)
{
    WriteWholeFile(folder / "Report.txt", "the report of an earlier run\r\n");
    EXPECT_FALSE(run.Started());
    run.StartBatchRun();
    EXPECT_TRUE(run.Started());
    EXPECT_EQ(Report(), "Report created by Vesko Kastrel32  -  Rel. 3.37\r\n"
                        "05/03/2006\r\n"
                        "\r\n"
                        "09:05:07 START KASTREL32\r\n");
    EXPECT_EQ(monitor.memo, (std::vector<std::string>{"Report created by Vesko Kastrel32  -  Rel. 3.37",
                                                      "05/03/2006", "", "", "09:05:07 START KASTREL32"}));
    EXPECT_EQ(monitor.shows, 1);
    EXPECT_EQ(run.BatchRunState, 1);
}

TEST_F(BatchRunTest, LinesCarryTheTimeTheyAreWrittenAndGoOnWhenTheReportIsRemoved)
{
    run.StartBatchRun();
    RunFor(3'600'000 + 54 * 60'000 + 53'000);
    run.AppendReportLine(" ON LINE");
    EXPECT_EQ(Report().substr(Report().size() - 18), "11:00:00 ON LINE\r\n");

    // Later lines reach the memo only; the report is not made again.
    std::filesystem::remove(folder / "Report.txt");
    run.AppendReportLine(" -- START UPLOAD BIOS ----------------------------");
    EXPECT_FALSE(std::filesystem::exists(folder / "Report.txt"));
    EXPECT_EQ(monitor.memo.back(), "11:00:00 -- START UPLOAD BIOS ----------------------------");
}

// A report put in the place of the run's own (another run's, or one the
// operator moved away and replaced) gets none of this run's lines.
TEST_F(BatchRunTest, LinesGoOnlyIntoTheReportTheRunMade)
{
    run.StartBatchRun();
    const std::string made = Report();
    std::filesystem::rename(folder / "Report.txt", folder / "Report-moved.txt");
    WriteWholeFile(folder / "Report.txt", "another run's report\r\n");
    run.AppendReportLine(" ON LINE");
    EXPECT_EQ(Report(), "another run's report\r\n");
    EXPECT_EQ(ReadWholeFile(folder / "Report-moved.txt"), made);
    EXPECT_EQ(monitor.memo.back(), "09:05:07 ON LINE");
}

// Two runs on one folder: the second cannot take the report while the first
// holds it, and whatever it does then adds nothing to the first's report.
TEST_F(BatchRunTest, ASecondRunOnTheFolderFindsTheReportInUseAndWritesNothingIntoIt)
{
    ASSERT_EQ(run.ClaimReport(), ReportFile::Claim::Held);
    run.StartBatchRun();
    run.AppendReportLine(" ON LINE");
    const std::string report = Report();

    BatchRun second{ticks, local};
    second.BatchModeFlag = true;
    second.BatchDirectory = folder.Path().string();
    second.MainCaption = kCaption;
    EXPECT_EQ(second.ClaimReport(), ReportFile::Claim::InUse);
    second.StartBatchRun();
    second.AppendReportLine(" >>>>>  ERROR  >>>>>  serial port not available");
    second.EndBatchRun();
    EXPECT_EQ(Report(), report);

    run.EndBatchRun();
    EXPECT_EQ(Report(), report + "09:05:07 END KASTREL32\r\n");
}

TEST_F(BatchRunTest, WithoutAMonitorTheReportIsTheSameAndNothingIsShown)
{
    run.NoMonitor = true;
    run.StartBatchRun();
    run.AppendReportLine(" >>>>>  ERROR  >>>>>  serial port not available");
    run.EndBatchRun();
    RunFor(5000);
    EXPECT_TRUE(monitor.memo.empty());
    EXPECT_EQ(monitor.shows, 0);
    EXPECT_EQ(Report(), "Report created by Vesko Kastrel32  -  Rel. 3.37\r\n05/03/2006\r\n\r\n"
                        "09:05:07 START KASTREL32\r\n"
                        "09:05:07 >>>>>  ERROR  >>>>>  serial port not available\r\n"
                        "09:05:07 END KASTREL32\r\n");
}

TEST_F(BatchRunTest, TheBatchMachineStepsEverySecondUntilTheRunEnds)
{
    run.StartBatchRun();
    RunFor(999);
    EXPECT_EQ(machineSteps, 0);
    RunFor(1);
    EXPECT_EQ(machineSteps, 1);
    RunFor(2000);
    EXPECT_EQ(machineSteps, 3);
    run.EndBatchRun();
    RunFor(4000);
    EXPECT_EQ(machineSteps, 3);
}

TEST_F(BatchRunTest, EndRunsOnceAndTheProgramEndsFiveSecondsAfterIt)
{
    run.StartBatchRun();
    RunFor(2000);
    run.EndBatchRun();
    EXPECT_FALSE(run.Tmr_Velto_KS.Enabled());
    // A second end (another reporter after the first) neither adds a line
    // nor puts the program's end off.
    RunFor(3000);
    run.EndBatchRun();
    RunFor(1999);
    EXPECT_FALSE(terminatedAt);
    RunFor(1);
    EXPECT_EQ(terminatedAt, 7000u);
    RunFor(20000);
    EXPECT_EQ(std::count(events.begin(), events.end(), "terminate"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "restore"), 1);

    const std::string report = Report();
    EXPECT_EQ(Count("END KASTREL32", report), 1u);
    EXPECT_EQ(report.substr(report.size() - 24), "09:05:09 END KASTREL32\r\n");
}

// The end line is the report's last: whatever the rest of the program still
// reports while the run ends (the link reopening its port, a transfer
// that fails late) is added neither to the file nor to the memo.
TEST_F(BatchRunTest, NothingIsAddedAfterTheEndLine)
{
    run.StartBatchRun();
    RunFor(1000);
    run.AppendReportLine(" ### OFF LINE : DOWNLOAD ABORTED ###");
    run.EndBatchRun();
    const std::string report = Report();
    const std::vector<std::string> memo = monitor.memo;
    run.AppendReportLine(" >>>>>  ERROR  >>>>>  serial port not available");
    RunFor(2000);
    run.ReportLine = " mNet address:  0";
    run.AppendReportLine();
    EXPECT_EQ(Report(), report);
    EXPECT_TRUE(report.ends_with("09:05:08 ### OFF LINE : DOWNLOAD ABORTED ###\r\n09:05:08 END KASTREL32\r\n"))
        << report;
    EXPECT_EQ(monitor.memo, memo);
}

TEST_F(BatchRunTest, AReportThatCannotBeCreatedEndsTheRunAfterAPauseWithoutStartingIt)
{
    // A folder in the report's place cannot be opened as a file, whoever runs this.
    std::filesystem::create_directory(folder / "Report.txt");
    run.StartBatchRun();
    EXPECT_EQ(events, (std::vector<std::string>{"memo: >>>>>  ERROR  >>>>>  READ ONLY DIRECTORY", "link stopped"}));
    EXPECT_EQ(run.BatchRunState, 0);
    EXPECT_TRUE(run.Started());
    EXPECT_FALSE(run.Tmr_Velto_KS.Enabled());

    // The run is ending already: the operator's interruptions add nothing.
    RunFor(1000);
    run.FormClose();
    run.MemoMouseUp(true);
    EXPECT_EQ(monitor.memo.size(), 1u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "link stopped"), 1);

    // The link's own failure during the pause does not end the run early.
    RunFor(1000);
    run.AppendReportLine(" >>>>>  ERROR  >>>>>  serial port not available");
    run.StopBatchTimer();
    run.EndBatchRun();
    RunFor(7999);
    EXPECT_EQ(monitor.shows, 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "restore"), 0);

    RunFor(1);
    EXPECT_EQ(monitor.memo.back(), "09:05:17 END KASTREL32");
    EXPECT_EQ(monitor.shows, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "restore"), 1);
    RunFor(4999);
    EXPECT_FALSE(terminatedAt);
    RunFor(1);
    EXPECT_EQ(terminatedAt, 15000u);

    EXPECT_EQ(machineSteps, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Report.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Report.txt"));
    EXPECT_EQ(monitor.memo, (std::vector<std::string>{" >>>>>  ERROR  >>>>>  READ ONLY DIRECTORY",
                                                      "09:05:09 >>>>>  ERROR  >>>>>  serial port not available",
                                                      "09:05:17 END KASTREL32"}));
}

struct InterruptionCase {
    const char* name;
    void (*interrupt)(BatchRun&);
    const char* line;
};
void PrintTo(const InterruptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatchInterruption : public BatchRunTest, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(BatchInterruption, StopsTheLinkBeforeTheEndAndOnlyOnce)
{
    run.StartBatchRun();
    RunFor(1500);
    events.clear();
    GetParam().interrupt(run);
    const std::string line = std::string("memo:09:05:08") + GetParam().line;
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    ASSERT_LT(at(line), events.size());
    EXPECT_LT(at("link stopped"), at("memo:09:05:08 END KASTREL32"));
    EXPECT_LT(at("link stopped"), at("restore"));
    EXPECT_FALSE(run.Tmr_Velto_KS.Enabled());

    // Once the run is ending, neither way adds anything.
    const size_t lines = monitor.memo.size();
    run.MemoMouseUp(true);
    run.FormClose();
    EXPECT_EQ(monitor.memo.size(), lines);
    RunFor(5000);
    EXPECT_EQ(terminatedAt, 6500u);

    const std::string report = Report();
    EXPECT_NE(report.find(std::string("09:05:08") + GetParam().line + "\r\n09:05:08 END KASTREL32\r\n"),
              std::string::npos)
        << report;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BatchInterruption,
    ::testing::Values(InterruptionCase{"RightButtonOverTheMemo", [](BatchRun& r) { r.MemoMouseUp(true); },
                                       " >>>\tUSER INTERRUPTION - mouse right button pressed"},
                      InterruptionCase{"WindowClosed", [](BatchRun& r) { r.FormClose(); }, " >>>\tUSER INTERRUPTION"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchRunTest, OtherMouseButtonsDoNothing)
{
    run.StartBatchRun();
    const size_t lines = monitor.memo.size();
    run.MemoMouseUp(false);
    EXPECT_EQ(monitor.memo.size(), lines);
    EXPECT_FALSE(run.Ending());
    EXPECT_TRUE(run.Tmr_Velto_KS.Enabled());
}

} // namespace
} // namespace k32::test
