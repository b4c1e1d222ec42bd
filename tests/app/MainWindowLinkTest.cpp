// The main window's link timer while the link pauses, and the reply bar,
// offscreen against the in-process simulated controller in simulated time.
#include "app/WindowRig.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace k32::test {
namespace {

// The second in which the link brings the line back from 115200 after a
// transfer is a pause of the link, not of the program: the window handles
// its events meanwhile; the poll and the batch run's restart flag follow.
TEST(MainWindowLink, HandlesEventsWhileTheLinkBringsTheLineBackFrom115200)
{
    WindowRig rig("nand");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    // The line at 115200, as a transfer behind the known converter leaves it.
    ASSERT_TRUE(w.Core().Transport.ApplyBaudRate(115200));
    rig.sim.SetBaud(115200, "test");
    // The poll on the line when the speeds changed is lost; its resend is
    // answered at the new speed.
    const int replies = w.CommBar->value();
    rig.Tick();
    ASSERT_TRUE(rig.RunUntil([&] { return w.CommBar->value() != replies; }, 1000));
    rig.clock.Advance(1);  // the next poll is on the line
    rig.sim.Poll();
    rig.sim.transcript().Clear();
    const uint32_t start = rig.clock.Now();
    auto runTo = [&](uint32_t ms) {
        while (TickClock::Elapsed(rig.clock.Now(), start) < ms) {
            rig.Wakes().Step(5);  // the link timer fires when the link is due
            QTest::qWait(2);      // the window's other timers and events
        }
    };
    auto sent = [&] {
        std::string commands;
        rig.sim.Poll();
        for (const Bytes& f : rig.sim.transcript().Frames(mtxsim::Direction::Rx))
            commands += static_cast<char>(f[1]);
        return commands;
    };

    w.TmrResetTimer();
    EXPECT_EQ(TickClock::Elapsed(rig.clock.Now(), start), 0u) << "the reset returns at once";
    EXPECT_FALSE(rig.batch.RestartSeen);
    bool timerRan = false;
    QTimer::singleShot(0, &w, [&] { timerRan = true; });
    QCoreApplication::postEvent(w.Pswd, new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5"));
    runTo(900);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(w.Pswd->text(), "5");
    EXPECT_EQ(sent(), "p") << "nothing but the speed change goes out during the second";
    EXPECT_FALSE(rig.batch.RestartSeen);

    runTo(1200);
    EXPECT_EQ(sent().substr(0, 2), "pU");
    EXPECT_TRUE(rig.batch.RestartSeen);
    EXPECT_EQ(w.Core().Transport.PortBaudRate(), 28800u);
}

// The bar steps with every reply, ten times a second on the NAND tab, for as
// long as the program runs: a step paints the bar, and nothing behind it.
TEST(MainWindowLink, ReplyBarStepPaintsTheBarAlone)
{
    WindowRig rig("nand");
    TForm_Principale& w = rig.W();
    QCoreApplication::processEvents();
    struct PaintLog : QObject {
        std::set<QObject*> painted;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                painted.insert(o);
            return false;
        }
    } log;
    qApp->installEventFilter(&log);
    for (int step = 0; step < 2; ++step) {
        log.painted.clear();
        const int before = w.CommBar->value();
        w.StepCommBar();
        QCoreApplication::processEvents();
        EXPECT_NE(w.CommBar->value(), before);
        std::vector<std::string> others;
        for (QObject* o : log.painted)
            if (o != w.CommBar)
                others.push_back(o->metaObject()->className() + (" " + o->objectName().toStdString()));
        EXPECT_TRUE(log.painted.count(w.CommBar)) << "step " << step << ": the bar was not painted";
        EXPECT_TRUE(others.empty()) << "step " << step << ": painted behind the bar: " << testing::PrintToString(others);
    }
    qApp->removeEventFilter(&log);
}

} // namespace
} // namespace k32::test
