// The report's date and time texts, the lock that keeps a folder's report to
// one run, and the simulated local time that the batch run's tests stamp
// their lines with.
#include "common/TempFolder.h"
#include "platform/LocalClock.h"
#include "platform/ReportFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace k32 {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

struct StampCase {
    LocalTime time;
    const char* date;
    const char* clock;
};

TEST(ReportFile, DateAndTimeTextsHaveTwoDigitFields)
{
    const StampCase cases[] = {
        {MakeLocalTime(2006, 3, 5, 9, 5, 7), "05/03/2006", "09:05:07"},
        {MakeLocalTime(1999, 12, 31, 23, 59, 59), "31/12/1999", "23:59:59"},
        {MakeLocalTime(2024, 2, 29, 0, 0, 0), "29/02/2024", "00:00:00"},
        {MakeLocalTime(2010, 10, 10, 12, 30, 1), "10/10/2010", "12:30:01"},
    };
    for (const StampCase& c : cases) {
        EXPECT_EQ(ReportDateText(c.time), c.date);
        EXPECT_EQ(ReportTimeText(c.time), c.clock);
    }
}

TEST(ReportFile, HeaderNamesTheCaptionThenTheDateThenAnEmptyLine)
{
    EXPECT_EQ(ReportHeader("Kastrel32  -  Rel. 3.37 - VELTO only -", MakeLocalTime(2006, 3, 5, 9, 5, 7)),
              "Report created by Vesko Kastrel32  -  Rel. 3.37 - VELTO only -\r\n05/03/2006\r\n\r\n");
}

TEST(ReportFile, ASecondClaimWhileTheReportIsHeldChangesNothingAndSucceedsOnceItIsLetGo)
{
    TempFolder folder;
    const std::string path = (folder / "Report.txt").string();
    WriteWholeFile(path, "the report of an earlier run\r\n");
    {
        ReportFile first;
        ASSERT_EQ(first.Take(path), ReportFile::Claim::Held);
        EXPECT_EQ(ReadWholeFile(path), "the report of an earlier run\r\n") << "nothing is cut before Create";
        ASSERT_TRUE(first.Create("header\r\n"));
        ASSERT_TRUE(first.Append("09:05:07 START KASTREL32\r\n"));

        ReportFile second;
        EXPECT_EQ(second.Take(path), ReportFile::Claim::InUse);
        EXPECT_FALSE(second.Held());
        EXPECT_FALSE(second.Create("another header\r\n"));
        EXPECT_FALSE(second.Append("another line\r\n"));
        ASSERT_TRUE(first.Append("09:05:08 END KASTREL32\r\n"));
        EXPECT_EQ(ReadWholeFile(path), "header\r\n09:05:07 START KASTREL32\r\n09:05:08 END KASTREL32\r\n");
    }
    ReportFile next;
    EXPECT_EQ(next.Take(path), ReportFile::Claim::Held);
}

// The holder is another process that ends without letting the lock go
// itself: the kernel drops it, so the next run is not stopped by a run that
// was killed.
struct HolderEnd {
    const char* name;
    bool killed;
};
void PrintTo(const HolderEnd& e, std::ostream* os)
{
    *os << e.name;
}

class ReportHolderProcess : public ::testing::TestWithParam<HolderEnd> {};

TEST_P(ReportHolderProcess, LetsTheReportGoWhenItEnds)
{
    TempFolder folder;
    const std::string path = (folder / "Report.txt").string();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ReportFile report;
        const char taken = report.Take(path) == ReportFile::Claim::Held ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1)
            _exit(2);
        char c;
        // Waits for its end: the parent writes to `go`, or kills it.
        if (read(go[0], &c, 1) < 0)
            _exit(3);
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y') << "the holder could not take the report";

    ReportFile report;
    EXPECT_EQ(report.Take(path), ReportFile::Claim::InUse);
    if (GetParam().killed)
        kill(holder, SIGKILL);
    else
        ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(GetParam().killed ? WIFSIGNALED(status) : WIFEXITED(status), true);
    EXPECT_EQ(report.Take(path), ReportFile::Claim::Held);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ends, ReportHolderProcess,
                         ::testing::Values(HolderEnd{"Exits", false}, HolderEnd{"Killed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What stands in the report's place decides: only a regular file (or none,
// which is created) can be a report. A FIFO would stop the program at the
// open, waiting for a reader.
struct UnusableCase {
    const char* name;
    void (*prepare)(const std::filesystem::path& report);
};
void PrintTo(const UnusableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableReport : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableReport, CannotBeOpenedAndIsLeftAsItIs)
{
    TempFolder folder;
    const std::filesystem::path path = folder / "Report.txt";
    GetParam().prepare(path);
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path));
    ReportFile report;
    EXPECT_EQ(report.Take(path.string()), ReportFile::Claim::CannotOpen);
    EXPECT_FALSE(report.Held());
    EXPECT_FALSE(report.Create("header\r\n"));
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), existed);
}

INSTANTIATE_TEST_SUITE_P(
    InItsPlace, UnusableReport,
    ::testing::Values(
        UnusableCase{"Folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        UnusableCase{"Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        UnusableCase{"NoBatchFolder", [](const std::filesystem::path& p) { std::filesystem::remove(p.parent_path()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedLocalClock, MovesWithTheTickClockAcrossMidnightYearEndAndTheTickWrap)
{
    // The simulated tick clock starts 65536 ms before its 32-bit wrap.
    SimulatedTickClock ticks;
    SimulatedLocalClock local(ticks, MakeLocalTime(1999, 12, 31, 23, 59, 58, 500));
    EXPECT_EQ(ReportTimeText(local.Now()), "23:59:58");
    ticks.Advance(1500);
    const LocalTime t = local.Now();
    EXPECT_EQ(ReportDateText(t), "01/01/2000");
    EXPECT_EQ(ReportTimeText(t), "00:00:00");
    EXPECT_EQ(t.DayOfWeek, 6) << "1 January 2000 was a Saturday";
    ticks.Advance(0x20000);  // past the wrap: 131.072 s later
    EXPECT_EQ(ReportTimeText(local.Now()), "00:02:11");
}

} // namespace
} // namespace k32
