// The log download window offscreen, on its own timer in real time against
// the fake link that serves the simulator's log areas: its controls and
// their names, a pass started by its button, the waiting line, the button's
// commands, closing it during a pass, and a picture of it.
#include "app/Macchina_Dwl_Storici.h"
#include "common/RecordingMessageService.h"
#include "common/Screenshot.h"
#include "logs/LogDownloadRig.h"
#include "logs/LogProjectBytes.h"
#include "logs/LogTestData.h"

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace k32::test {
namespace {

class LogDownloadWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        lock.SetWindow(&mainWindow);
        mainWindow.show();
        engine.Client = &window.Machine();
        engine.Areas[kLogFlashExpansion] = &area;
        engine.Crcs = {0x1234, 0x5678, 0, 0};
        window.Machine().LogFlash = kLogFlashExpansion;
        // The link answers a packet every millisecond.
        QObject::connect(&link, &QTimer::timeout, [this] { engine.Step(); });
        link.start(1);
    }
    std::vector<std::string> Memo() const
    {
        std::vector<std::string> lines;
        for (const QString& l : window.Operazioni_Memo->toPlainText().split('\n'))
            lines.push_back(l.toStdString());
        return lines;
    }
    // Runs the event loop until the condition holds (checked every 2 ms);
    // false after the time-out. QTest's waits sleep between their checks,
    // which would slow the timers down. `then` runs the moment the condition
    // is seen to hold: the events that the same pass of the loop still
    // handles (the window's timer among them) may move the window on before
    // the loop returns.
    // Generous: a sanitizer build on a loaded machine converts many times slower.
    static bool RunUntil(const std::function<bool()>& done, int timeoutMs = 120000,
                         const std::function<void()>& then = {})
    {
        bool reached = done();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (reached || !done())
                return;
            reached = true;
            if (then)
                then();
            loop.quit();
        });
        if (reached) {
            if (then)
                then();
            return true;
        }
        check.start(2);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return reached;
    }
    bool Pass() { return RunUntil([this] { return !window.Machine().PassRunning(); }); }

    TempFolder dir;
    SystemTickClock clock;
    SimulatedLocalClock local{clock, MakeLocalTime(2005, 12, 16, 12, 0, 0)};
    mtxsim::LogArea area = mtxsim::DemoLogArea();
    RecordingMessageService messages;
    FakeLogEngine engine;
    MainWindowLock lock;
    QWidget mainWindow;
    TMacchina_Dwl_Storici_Form window{engine, messages, clock, local, lock};
    QTimer link;
};

TEST_F(LogDownloadWindow, ItsControlsAsShown)
{
    window.show();
    EXPECT_FALSE(mainWindow.isEnabled());
    EXPECT_EQ(window.windowTitle(), "Downloading Log Data...");
    EXPECT_EQ(window.Dwl_sto_new_BTN->text(), " Create NEW Log archive ");
    EXPECT_EQ(window.Dwl_sto_update_BTN->text(), " Update EXISTING Log archive ");
    EXPECT_TRUE(window.Dwl_sto_new_BTN->isEnabled());
    EXPECT_EQ(window.Done_Btn->text(), "cancel");
    EXPECT_EQ(window.Quale_Flash_Edit->text(), "external");
    EXPECT_EQ(window.Tipo_Connessione_Edit->text(), "Local");
    EXPECT_FALSE(window.Tipo_Connessione_Edit->isVisible());
    EXPECT_FALSE(window.Num_Tel_Edit->isVisible());
    EXPECT_FALSE(window.LabelID_mtx_Edit->isVisible());
    EXPECT_FALSE(window.Lbl_Waiting->isVisible());
    EXPECT_EQ(window.RadioGroup1->title(), "Which data format do you like?");
    EXPECT_EQ(window.RadioGroup1->Items(),
              (QStringList{"standard (not formatted)", "sorted by time and by variable names"}));
    EXPECT_EQ(window.RadioGroup1->ItemIndex(), 0);
    EXPECT_FALSE(window.Dwl_Sto_Tmr->isActive()) << "no pass, no ticks";
    EXPECT_EQ(window.Dwl_Sto_Tmr->interval(), 5);
    // Every control without a caption of its own has a name for assistive tools.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const bool captioned = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                               qobject_cast<QGroupBox*>(w) || !w->focusPolicy();
        if (!captioned) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString() << " "
                                                       << w->metaObject()->className();
        }
    }

    // While a call is up: the number and the ident.
    window.hide();
    engine.Link = {true, "0039 0444 123456", "PLANT-7", ""};
    window.Machine().LogFlash = kLogFlashOnBoard;
    window.show();
    EXPECT_EQ(window.Quale_Flash_Edit->text(), "internal");
    EXPECT_TRUE(window.Num_Tel_Edit->isVisible());
    EXPECT_EQ(window.Num_Tel_Edit->text(), "0039 0444 123456");
    EXPECT_TRUE(window.ID_mtx_Edit->isVisible());
    EXPECT_EQ(window.ID_mtx_Edit->text(), "PLANT-7");
    EXPECT_EQ(window.Tipo_Connessione_Edit->text(), "Remote");

    // "cancel" before any pass, then "done".
    QTest::mouseClick(window.Done_Btn, Qt::LeftButton);
    EXPECT_EQ(Memo().back(), " ### DOWNLOAD ABORTED BY USER ###");
    EXPECT_EQ(window.Done_Btn->text(), "done");
    QTest::mouseClick(window.Done_Btn, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(LogDownloadWindow, APassStartedByItsButton)
{
    engine.RefuseRequests = 40;
    window.show();
    window.RadioGroup1->findChildren<QRadioButton*>().at(1)->click();
    messages.files = {(dir / "plant").string()};
    QTest::mouseClick(window.Dwl_sto_new_BTN, Qt::LeftButton);
    EXPECT_FALSE(window.Dwl_sto_new_BTN->isEnabled());
    EXPECT_TRUE(window.Dwl_Sto_Tmr->isActive());
    EXPECT_TRUE(RunUntil([this] { return window.Lbl_Waiting->isVisible(); }, 2000));
    EXPECT_TRUE(window.grab().save(ScreenshotPath("log-download-window-waiting")));
    EXPECT_TRUE(RunUntil([this] { return !window.Lbl_Waiting->isVisible(); }, 2000));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(engine.Refused, 40);

    const std::vector<std::string> memo = Memo();
    EXPECT_EQ(memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ");
    EXPECT_EQ(std::count(memo.begin(), memo.end(), " proceeding : 100 %"), 2) << "the progress lines in place";
    EXPECT_EQ(std::count_if(memo.begin(), memo.end(), [](const std::string& l) { return l.find("proceeding") != l.npos; }),
              2);
    EXPECT_EQ(window.Done_Btn->text(), "done");
    EXPECT_FALSE(window.Dwl_Sto_Tmr->isActive());
    const std::string n = window.Machine().ArchiveNumber();
    EXPECT_TRUE(std::filesystem::exists(dir / "plant_ARCHIVE.txt"));
    EXPECT_EQ(ReadWholeFile(dir / (n + " TEMP.csv")), logtest::kEventCsvSorted);
    EXPECT_EQ(ReadWholeFile(dir / (n + " FREQ LOG.csv")), logtest::kFrequencyCsvSorted);
    EXPECT_FALSE(mainWindow.isEnabled()) << "until the window goes";
    QTest::mouseClick(window.Done_Btn, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(LogDownloadWindow, ClosingItDuringAPassCancelsThePass)
{
    engine.Stalled = true;
    window.show();
    messages.files = {(dir / "plant.txt").string()};
    QTest::mouseClick(window.Dwl_sto_new_BTN, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([this] { return engine.Busy(); }, 2000));
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_EQ(engine.Abandoned, 1);
    EXPECT_EQ(engine.PassEnds, std::vector<bool>{false});
    EXPECT_FALSE(window.Dwl_Sto_Tmr->isActive());
    EXPECT_EQ(Memo().back(), " ### DOWNLOAD ABORTED BY USER ###");

    // Shown again, it starts afresh.
    engine.Stalled = false;
    window.show();
    EXPECT_EQ(window.Operazioni_Memo->toPlainText(), "");
    EXPECT_TRUE(window.Dwl_sto_update_BTN->isEnabled());
    EXPECT_EQ(window.Done_Btn->text(), "cancel");
}

// A log name from the controller that holds a line break shows on two
// lines; the progress lines after it still change in place.
TEST_F(LogDownloadWindow, ALogNameWithALineBreakLeavesTheProgressLinesInPlace)
{
    logtest::ProjectLayout layout;
    layout.logs = {{0, "A\nB", 1, 1, 1, 10, {0x0001}, {0x4001}}, {0, "TEMP", 2, 2, 2, 10, {0x0001}, {0x4001}}};
    area.logProject = logtest::ProjectBytes(layout);
    area.logs[2] = area.logs[1];
    window.show();
    messages.files = {(dir / "plant").string()};
    QTest::mouseClick(window.Dwl_sto_new_BTN, Qt::LeftButton);
    ASSERT_TRUE(Pass());
    const std::vector<std::string> memo = Memo();
    EXPECT_EQ(memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ");
    const auto saving = std::find(memo.begin(), memo.end(), " - SAVING LOG DATA IN .csv FORMAT...");
    ASSERT_NE(saving, memo.end());
    EXPECT_EQ(std::vector<std::string>(saving, saving + 3),
              (std::vector<std::string>{" - SAVING LOG DATA IN .csv FORMAT...", " proceeding : 100 %", " - LOG DATA SAVED -"}));
}

TEST_F(LogDownloadWindow, Screenshot)
{
    mtxsim::AddRecordCopies(area.logs[mtxsim::kDemoFrequencyLog], 60000, 60);
    window.show();
    messages.files = {(dir / "plant").string()};
    QTest::mouseClick(window.Dwl_sto_new_BTN, Qt::LeftButton);
    // Taken and cancelled the moment the conversion shows its progress: on a
    // loaded machine the window's next tick may end the conversion.
    const QString file = ScreenshotPath("log-download-window");
    bool saved = false;
    ASSERT_TRUE(RunUntil(
        [this] {
            const std::string last = Memo().back();
            return last.rfind(" proceeding : ", 0) == 0 && last != " proceeding : 0 %" && window.Machine().CurrentLogId() == 33;
        },
        120000,
        [&] {
            saved = window.grab().save(file);
            QTest::mouseClick(window.Done_Btn, Qt::LeftButton);  // cancel
        }))
        << Memo().back();
    ASSERT_TRUE(saved) << file.toStdString();
    std::printf("screenshot: %s\n", QDir::cleanPath(file).toStdString().c_str());
    EXPECT_EQ(engine.PassEnds, std::vector<bool>{false});
}

} // namespace
} // namespace k32::test
