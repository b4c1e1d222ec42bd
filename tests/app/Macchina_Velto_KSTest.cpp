// The batch window: where it stands, what its memo shows, the operator's
// interruptions, and the timer driver that steps the run.
#include "app/Macchina_Velto_KS.h"
#include "common/TempFolder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

class BatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.BatchModeFlag = true;
        run.BatchDirectory = folder.Path().string();
        run.MainCaption = "Kastrel32  -  Rel. 3.37";
        run.Monitor = &window;
        // Counting the calls lets each interruption test check that the link timer is stopped
        // exactly once.
        run.StopLinkTimer = [this] { ++linkStops; };
    }
    QStringList MemoLines() const { return window.Memo->toPlainText().split('\n'); }

    // Declaration order matters: members are built top to bottom, and local uses ticks, run uses
    // both clocks, and the window uses run, so reordering them would hand a constructor an object
    // not yet built.
    TempFolder folder;
    SimulatedTickClock ticks;
    // The fixed local start makes every memo stamp read 09:05:07 and the date line read 05/03/2006
    // (day first), since the simulated ticks never move unless a test advances them.
    SimulatedLocalClock local{ticks, MakeLocalTime(2006, 3, 5, 9, 5, 7)};
    BatchRun run{ticks, local};
    TForm_Macchina_Velto_KS window{run};
    int linkStops = 0;
};

TEST_F(BatchWindowTest, StandsAcrossTheBottomQuarterOfTheScreenAndFollowsTheReport)
{
    EXPECT_FALSE(window.isVisible()) << "hidden until the run starts";
    run.StartBatchRun();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Velto_KS");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    const QRect screen = window.screen()->geometry();
    // For a 1080-pixel-high screen, quarter is 270, so the window sits at y 810 with height 270
    // across the full width.
    const int quarter = screen.height() / 4;
    EXPECT_EQ(window.geometry(), QRect(0, 3 * quarter, screen.width(), quarter));
    EXPECT_EQ(window.Memo->geometry().size(), window.size());
    EXPECT_TRUE(window.Memo->isReadOnly());
    EXPECT_EQ(window.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The header is five lines (caption, date, two blanks, start line), which is why later tests
    // look at what follows with mid(4) or mid(5).
    EXPECT_EQ(MemoLines(), (QStringList{"Report created by Vesko Kastrel32  -  Rel. 3.37", "05/03/2006", "", "",
                                        "09:05:07 START KASTREL32"}));
    // The dots of a waiting state go on the last line; the next line starts a new one.
    run.AddToLastMemoLine(".");
    run.AddToLastMemoLine(".");
    run.AppendReportLine(" ON LINE");
    // AddToLastMemoLine extends line index 4 with no stamp, while AppendReportLine starts a new
    // line with the current time in front.
    EXPECT_EQ(MemoLines().mid(4), (QStringList{"09:05:07 START KASTREL32..", "09:05:07 ON LINE"}));
}

TEST_F(BatchWindowTest, TheRightButtonReleasedOverTheMemoInterruptsTheRun)
{
    run.StartBatchRun();
    // A left click leaves the run going: the memo keeps its five header lines and Ending stays
    // false.
    QTest::mouseClick(window.Memo->viewport(), Qt::LeftButton);
    EXPECT_EQ(MemoLines().size(), 5);
    EXPECT_FALSE(run.Ending());

    QTest::mouseClick(window.Memo->viewport(), Qt::RightButton);
    EXPECT_EQ(MemoLines().mid(5), (QStringList{"09:05:07 >>>\tUSER INTERRUPTION - mouse right button pressed",
                                               "09:05:07 END KASTREL32"}));
    EXPECT_EQ(linkStops, 1);
    EXPECT_TRUE(run.Ending());
}

TEST_F(BatchWindowTest, ClosingTheWindowInterruptsTheRunAndHidesIt)
{
    run.StartBatchRun();
    EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose)) << "the program ends five seconds later, not now";
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(MemoLines().mid(5), (QStringList{"09:05:07 >>>\tUSER INTERRUPTION", "09:05:07 END KASTREL32"}));
    EXPECT_EQ(linkStops, 1);
}

TEST_F(BatchWindowTest, WithoutAMonitorItIsNeverShownAndItsMemoStaysEmpty)
{
    // With NoMonitor set, start, report and end all run without showing the window or writing to
    // its memo.
    run.NoMonitor = true;
    run.StartBatchRun();
    run.AppendReportLine(" ON LINE");
    run.EndBatchRun();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Memo->toPlainText().isEmpty());
}

TEST_F(BatchWindowTest, TheDriverIsArmedForTheNextTimerThatIsDue)
{
    EXPECT_FALSE(window.TimerDriver->isActive());
    run.StartBatchRun();
    EXPECT_TRUE(window.TimerDriver->isActive());
    EXPECT_EQ(window.TimerDriver->interval(), 1000) << "the batch machine's first step";
    // Advancing 400 ms before ending checks that the driver is rearmed for the end timer's full
    // 5000 ms, not for what remains of the first step.
    ticks.Advance(400);
    run.EndBatchRun();
    EXPECT_TRUE(window.TimerDriver->isActive());
    EXPECT_EQ(window.TimerDriver->interval(), 5000) << "only the end of the program is left";
}

TEST(BatchWindowDriver, FiresTheRunsTimersInRealTime)
{
    // Real clocks here, so the intervals are cut to 20 and 300 ms to let the whole run finish
    // within the test's waits.
    SystemTickClock ticks;
    SystemLocalClock local;
    TempFolder folder;
    BatchRun run(ticks, local);
    TForm_Macchina_Velto_KS window(run);
    run.BatchModeFlag = true;
    run.NoMonitor = true;
    run.BatchDirectory = folder.Path().string();
    int steps = 0;
    bool terminated = false;
    run.BatchMachineStep = [&] { ++steps; };
    run.Terminate = [&] { terminated = true; };
    run.Tmr_Velto_KS.SetInterval(20);
    run.Tmr_Chiudi.SetInterval(300);
    run.StartBatchRun();
    // qWaitFor keeps processing events, which is what lets the driver's QTimer fire and call
    // BatchMachineStep.
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps >= 3; }, 2000)) << "batch machine steps: " << steps;
    run.EndBatchRun();
    const int stepsAtEnd = steps;
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminated; }, 2000));
    // Once the run has ended, the driver fires only the end timer, so the step count stays where
    // it was when the run ended.
    EXPECT_EQ(steps, stepsAtEnd);
}

} // namespace
} // namespace k32::test
