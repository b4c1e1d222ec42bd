// The main window, created in the test process on the offscreen platform,
// talks over a real pseudo-terminal to mtxsim running as a separate process.
#include "app/Principale.h"
#include "app/Richiesta_Psw.h"
#include "batch/BatchRun.h"
#include "common/SimulatorProcess.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        ASSERT_TRUE(sim.Start(home.Path(), 2, SimulatorArguments())) << sim.error;
    }
    virtual std::vector<std::string> SimulatorArguments() const { return {}; }

    std::unique_ptr<TForm_Principale> MakeWindow()
    {
        services.clock = &clock;
        services.ports = &ports;
        services.messages = &messages;
        services.batch = &batch;
        services.programFolder = home.Path();
        services.executableFolder = K32_BIN_DIR;
        auto w = std::make_unique<TForm_Principale>(services);
        w->ApplyCommandLine({});
        return w;
    }

    bool WaitFor(const std::function<bool()>& pred, int ms)
    {
        return SimulatorProcess::WaitFor(pred, std::chrono::milliseconds(ms),
                                         [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }

    TempFolder home;
    SimulatorProcess sim;
    SystemTickClock clock;
    PosixPortProvider ports{home.Path()};
    RecordingMessageService messages;
    BatchRun batch;
    AppServices services;
};

TEST_F(WindowEndToEnd, GoesOnLineFallsOffLineWhenTheControllerIsSilentAndComesBack)
{
    auto w = MakeWindow();
    // On line, the controller identified, idle polling.
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE" && w->Core().Link.LinkState == 4; }, 8000))
        << "status: " << w->StatusPanels[0]->text().toStdString() << "\n" << sim.Transcript();
    EXPECT_NE(sim.Transcript().find("RX 00 55 C1 8F"), std::string::npos);
    EXPECT_EQ(sim.Count("line opened"), 1u);

    // Silence: the link resends, gives up, closes and reopens the port.
    ASSERT_TRUE(sim.Control("silent on"));
    ASSERT_TRUE(WaitFor([&] { return sim.Count("line opened") >= 2; }, 5000)) << sim.Transcript();
    EXPECT_EQ(w->StatusPanels[0]->text(), "OFF LINE");

    ASSERT_TRUE(sim.Control("silent off"));
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE"; }, 5000)) << sim.Transcript();

    // No converter is configured: the converter warning came once, at the
    // first opening only.
    EXPECT_EQ(messages.CountNumbered(94), 1);
    EXPECT_EQ(messages.CountNumbered(90), 0);
}

TEST_F(WindowEndToEnd, MissingPortEntryTargetIsNotAvailable)
{
    sim.Stop();
    std::filesystem::remove(home / "ports/COM2");
    std::filesystem::create_symlink(home / "no-such-device", home / "ports/COM2");
    auto w = MakeWindow();
    ASSERT_TRUE(WaitFor([&] { return messages.CountNumbered(90) == 1; }, 3000));
    const auto it = std::find_if(messages.entries.begin(), messages.entries.end(),
                                 [](const auto& e) { return e.number == 90; });
    EXPECT_EQ(it->text, "COMM port not available");
    EXPECT_NE(it->detail.find("no-such-device"), std::string::npos) << it->detail;
    EXPECT_EQ(w->StatusPanels[0]->text(), "OFF LINE");
}

class PasswordEndToEnd : public WindowEndToEnd {
protected:
    std::vector<std::string> SimulatorArguments() const override { return {"--password", "1234"}; }
};

TEST_F(PasswordEndToEnd, DialogKeepsWhatIsTypedWhileTheLinkRetriesAndTheRightPasswordConnects)
{
    auto w = MakeWindow();
    TForm_Richiesta_Psw* dialog = w->PasswordDialog();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }, 5000)) << sim.Transcript();
    EXPECT_FALSE(w->isEnabled()) << "the main window is disabled while the dialog is up";
    dialog->Edit_Psw->setText("12");
    // The controller keeps refusing the old password; the dialog stays.
    const size_t refusals = sim.Count("TX 00 55 02");
    ASSERT_TRUE(WaitFor([&] { return sim.Count("TX 00 55 02") >= refusals + 3; }, 5000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Edit_Psw->text(), "12");
    dialog->Edit_Psw->setText("1234");
    dialog->Btn_Psw_Ok->click();
    ASSERT_TRUE(WaitFor([&] { return w->StatusPanels[0]->text() == "ON LINE" && w->Core().Link.LinkState == 4; },
                        5000))
        << sim.Transcript();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(w->Core().Link.ControllerPassword, 1234);
}

class BoardEndToEnd : public WindowEndToEnd {
protected:
    std::vector<std::string> SimulatorArguments() const override { return {"--board", "ft-gen3"}; }
};

TEST_F(BoardEndToEnd, HardwarePageShowsTheBoardAndTheLinkKeepsPolling)
{
    auto w = MakeWindow();
    ASSERT_TRUE(WaitFor([&] { return w->Core().Link.LinkState == 4 && w->StatusPanels[0]->text() == "ON LINE"; },
                        10000))
        << sim.Transcript();
    EXPECT_EQ(w->mtx_type_Edit->text(), "mTX3");
    EXPECT_EQ(w->On_Board_Flash_Edit->text(), "2 + 1 MB");
    EXPECT_EQ(w->Ext_Flash_Edit->text(), "1 MB");
    EXPECT_EQ(w->Ram_Edit->text(), "1 MB");
    EXPECT_EQ(w->mtx_model_Edit->text(), "Extra Large");
    EXPECT_EQ(w->BiosVers_HI->text(), "04");
    EXPECT_EQ(w->BiosVers_LOW->text(), "03");
    EXPECT_FALSE(w->PageControl2->isTabVisible(w->PageControl2->indexOf(w->TabBIOS))) << "generation 3";
    const size_t polls = sim.Count("RX 00 55 C1 8F");
    ASSERT_TRUE(WaitFor([&] { return sim.Count("RX 00 55 C1 8F") >= polls + 5; }, 5000));
    EXPECT_EQ(w->Core().Link.LinkState, 4);
}

} // namespace
} // namespace k32::test
