// The report's date and time texts, and the simulated local time that the
// batch run's tests stamp their lines with.
#include "platform/LocalClock.h"
#include "platform/ReportFile.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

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
