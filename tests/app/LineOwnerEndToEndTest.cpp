// Who holds the controller's line, end to end: the main window in the test's
// process on the offscreen platform, mtxsim with a NAND board on COM2 (a
// pseudo-terminal that the serial link and the NAND link open in turn), and
// a second mtxsim as a modem with its controller for the call, real time
// throughout. The serial link's requests and the NAND link's are told apart
// by the line's format when they came: the serial link sets 8N2, the NAND
// link 8N1.
#include "app/ConfSto.h"
#include "common/CallWindowRig.h"
#include "common/SimulatorProcess.h"
#include "logs/PublicVariables.h"
#include "transfer/SchedulerRig.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

namespace k32::test {
namespace {

// The requests on the serial controller's line after the transcript's first
// `from` characters, by the link that sent them.
struct LineRequests {
    size_t serial = 0;
    size_t nand = 0;
};

LineRequests RequestsSince(const std::string& transcript, size_t from)
{
    LineRequests r;
    bool nandFormat = false;
    std::istringstream lines(transcript);
    size_t at = 0;
    for (std::string line; std::getline(lines, line); at += line.size() + 1) {
        if (line.find(" -- line ") != std::string::npos && line.find(" baud, 8N") != std::string::npos)
            nandFormat = line.find(", 8N1") != std::string::npos;
        else if (at >= from && line.find(" RX ") != std::string::npos)
            ++(nandFormat ? r.nand : r.serial);
    }
    return r;
}

// Where the NAND link first set its format after `from`: a serial request
// written just before it let go may reach the transcript after `from`, but
// never after the NAND link's format.
size_t NandFormatSince(const std::string& transcript, size_t from)
{
    for (size_t at = transcript.find(" -- line ", from); at != std::string::npos;
         at = transcript.find(" -- line ", at + 1)) {
        const std::string line = transcript.substr(at, transcript.find('\n', at) - at);
        if (line.find(" baud, 8N1") != std::string::npos)
            return at;
    }
    return transcript.size();
}

class LineOwnerEndToEnd : public ::testing::Test, protected CallWindowRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(serial.Start(home.Path(), 2, {"--board", "nand"})) << serial.error;
        ASSERT_TRUE(modem.Start(home / "modem", 1,
                                {"--modem", "--board", "ft-gen2", "--address", "1", "--remote-password", "4321"}))
            << modem.error;
        // Every port is the known converter: the NAND link runs at 115200.
        WriteWholeFile(home / "Kastrel32.cfg", "[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER=*\n\n[MODEM LINES]\n"
                                               "Simulated modem=" + modem.Link().string() +
                                                   "\n\n[MODEM]\nAnswerTimeout=20\n\n[REMOTE]\nnumber=0471 99\n"
                                                   "psw=4321\nident=1\n");
        services.workFolder = work.Path();
        MakeCallWindows();
        editor = std::make_unique<TForm_Conf_Sto>(varp, messages, work.Path(), window.get());
        editor->OnClosed = [this] { window->LogsEditorClosed(); };
        window->SetLogsEditor(editor.get());
        window->show();
        ASSERT_TRUE(window->TelephonyLoaded()) << "libVeskoTapi.so is built beside the programs";
        ASSERT_TRUE(WaitFor([&] { return SerialOnLine() && NandTabShown(); }, 15000)) << serial.Transcript();
    }
    void TearDown() override
    {
        window->EndProgram();
        editor.reset();
        window.reset();
        remote.reset();
        dialog.reset();
    }

    // Nothing is waited for: the window handles its events for ms, so that
    // a link that should be still would be seen sending.
    void Quiet(int ms) { WaitFor([] { return false; }, ms); }
    // The "ON LINE" is the serial link's own: it holds the line and its
    // controller has answered.
    bool SerialOnLine() const
    {
        const ControllerLink& link = window->Core().Link;
        return Panel0() == "ON LINE" && link.LinkActive && link.LinkState == kReady && link.AwaitingFirstReply == 0 &&
               !window->Nand().Link.IsOpen();
    }
    size_t Mark() const { return serial.Transcript().size(); }
    LineRequests Since(size_t mark) const { return RequestsSince(serial.Transcript(), mark); }
    // The NAND tab entered and its polls answered on its own line.
    void EnterNandTab()
    {
        const size_t mark = Mark();
        window->PageControl2->setCurrentWidget(window->TNand_flash);
        ASSERT_TRUE(window->Nand().NandTabActive);
        ASSERT_TRUE(WaitFor([&] { return Since(mark).nand >= 4 && Panel0() == "ON LINE"; }, 5000))
            << serial.Transcript();
        const std::string transcript = serial.Transcript();
        EXPECT_EQ(RequestsSince(transcript, NandFormatSince(transcript, mark)).serial, 0u)
            << "the serial link sent after the NAND link took the line\n" << transcript;
    }

    TempFolder work;
    SimulatorProcess serial;
    SimulatorProcess modem;
    PublicVariables varp{messages};
    std::unique_ptr<TForm_Conf_Sto> editor;
};

// Connect with the NAND tab open: the NAND link lets go of the line, and the
// serial controller hears nothing while the dialog is up and through the
// whole call; the hang-up gives the line back to the serial link.
TEST_F(LineOwnerEndToEnd, ConnectFromTheNandTabKeepsTheSerialControllerQuietUntilTheCallEnds)
{
    EnterNandTab();
    const size_t mark = Mark();
    window->Mnu_Connect->trigger();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible() && !window->Nand().Link.IsOpen(); }, 3000));
    EXPECT_FALSE(NandTabShown());
    Quiet(1000);
    EXPECT_EQ(Since(mark).serial, 0u) << serial.Transcript();

    QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] { return remote->Link().Fields().RemoteLinkState == kRemoteOnLine && !window->BootDate->text().isEmpty(); }, 30000))
        << dialog->Memo_Connect->toPlainText().toStdString() << "\n" << modem.Transcript();
    // The call's controller answers its polls; the serial one hears nothing.
    const size_t callPolls = modem.Count("RX 01 55");
    ASSERT_TRUE(WaitFor([&] { return modem.Count("RX 01 55") >= callPolls + 3; }, 10000)) << modem.Transcript();
    EXPECT_EQ(Since(mark).serial, 0u) << serial.Transcript();
    EXPECT_EQ(Since(mark).nand, 1u) << "only the request back to 28800 baud\n" << serial.Transcript();
    EXPECT_EQ(serial.Count("RX 00 70 06 00 02 5F"), 1u);

    window->Mnu_Connect->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Link.RemoteSession == 0 && SerialOnLine(); }, 15000))
        << serial.Transcript();
    EXPECT_GT(Since(mark).serial, 0u);
    EXPECT_EQ(messages.CountNumbered(90), 0);
}

// The connect dialog closed without a call: the serial link back on line.
TEST_F(LineOwnerEndToEnd, TheConnectDialogClosedFromTheNandTabGivesTheLineToTheSerialLink)
{
    EnterNandTab();
    const size_t mark = Mark();
    window->Mnu_Connect->trigger();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible() && !window->Nand().Link.IsOpen(); }, 3000));
    Quiet(1000);
    EXPECT_EQ(Since(mark).serial, 0u) << serial.Transcript();
    QTest::mouseClick(dialog->Btn_Close, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SerialOnLine(); }, 15000)) << serial.Transcript();
    EXPECT_FALSE(window->Nand().NandTabActive);
    EXPECT_EQ(messages.CountNumbered(90), 0);
}

// "Logs Editor" with the NAND tab open: the editor is shown with no link on
// the line, and its close brings the serial link back on line.
TEST_F(LineOwnerEndToEnd, TheLogsEditorFromTheNandTabLeavesTheLineFreeUntilItCloses)
{
    EnterNandTab();
    window->Storici1->trigger();
    ASSERT_TRUE(WaitFor([&] { return editor->isVisible(); }, 3000));
    EXPECT_FALSE(window->Nand().Link.IsOpen()) << "the NAND link closed before the editor came up";
    EXPECT_FALSE(window->Core().Link.LinkActive);
    EXPECT_FALSE(window->isVisible());
    const size_t mark = Mark();
    Quiet(1000);
    EXPECT_EQ(Since(mark).serial + Since(mark).nand, 0u) << serial.Transcript();

    editor->Mnu_Conf_Sto_ESCI->trigger();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitFor([&] { return SerialOnLine(); }, 15000))
        << "status " << Panel0() << ", link active " << window->Core().Link.LinkActive << "\n" << serial.Transcript();
    EXPECT_GT(Since(mark).serial, 0u);
    EXPECT_EQ(Since(mark).nand, 0u);
    EXPECT_FALSE(window->Nand().NandTabActive);
    EXPECT_EQ(window->PageControl2->currentWidget(), window->TabAPPL);
    EXPECT_EQ(messages.CountNumbered(90), 0);
}

} // namespace
} // namespace k32::test
