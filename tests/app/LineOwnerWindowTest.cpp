// Who holds the controller's line, through the real main window offscreen:
// every way in and out (the NAND tab entered and left, Connect, the call's
// events, the connect dialog's Close and Esc, the Logs Editor shown and
// closed, the address changed, the program's end), in the orders that
// matter. The serial link runs against the in-process simulated controller
// in simulated time; the NAND link against the simulated controller on a
// pseudo-terminal (its COM port in the port map), its waits on the same
// simulated clock. The call's events are given to the window as the
// telephony library's would reach it.
#include "app/ConfSto.h"
#include "app/Macchina_Remoto_KS.h"
#include "app/Remoto_Connect.h"
#include "app/WindowRig.h"
#include "common/CaseName.h"
#include "logs/PublicVariables.h"
#include "sim/PtyController.h"
#include "telephony/VeskoTapi.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum class Step {
    EnterNand,       // the NAND tab chosen; its poll runs
    ChooseNand,      // the NAND tab chosen, nothing waited for
    LeaveNand,       // the Application tab chosen
    LeaveUploadPage, // the Download page chosen
    Wait200,         // 200 ms pass
    Wait500,         // 500 ms pass
    Connect,         // Remote Connection -> Connect (or Hang up during a call)
    Dial,            // CONNECT pressed in the dialog
    CallUp,          // the library: connected
    CallDown,        // the library: disconnected (the far end hung up, or after a hang-up)
    CallGivenUp,     // the remote link gave the call up
    DialogClose,     // the dialog's Close
    DialogEsc,       // Esc in the dialog
    EditorShow,      // "Logs Editor"
    EditorClose,     // the editor's "Close Editor"
    AddressChanged,  // the address changed and changed back
    PortRefused,     // the serial link's port cannot be opened from now on
    EndProgram,      // the program ends
};

// How the serial link ends.
enum class Serial {
    OnLine,   // it holds the line and its controller answers
    Quiet,    // stopped: its controller hears nothing
    Refused,  // it holds the line but its port was refused: said, and OFF LINE
};

struct LineCase {
    const char* what;
    std::vector<Step> steps;
    LineHolder holder;
    Serial serial;
    bool nandOpen = false;
    bool editorShown = false;
    bool dialogShown = false;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.what;
}

mtxsim::ControllerConfig NandLine()
{
    mtxsim::ControllerConfig config;
    config.board = *mtxsim::FindBoard("nand");
    config.wireTime = false;
    return config;
}

struct LineRig : WindowRig {
    LineRig() : WindowRig("nand"), nandSide(NandLine())
    {
        std::string error;
        started = nandSide.Start(error);
        fs::create_directories(home / "ports");
        fs::create_symlink(nandSide.Path(), home / "ports" / "COM2");
        dialog = std::make_unique<TForm_Remoto_Connect>(W().Lock(), IniFile(home / "Kastrel32.cfg"), messages,
                                                        home / "keys");
        remote = std::make_unique<TForm_Remoto_KS>(W(), clock);
        W().SetRemoteWindows(dialog.get(), remote.get());
        editor = std::make_unique<TForm_Conf_Sto>(varp, messages, work.Path(), window.get());
        editor->OnClosed = [this] { W().LogsEditorClosed(); };
        W().SetLogsEditor(editor.get());
    }
    ~LineRig()
    {
        W().EndProgram();
        editor.reset();
        window.reset();
    }
    // Moves the simulated clock in steps of 10 ms: the serial link wakes when
    // it is due, the window runs its waits and the NAND poll.
    void RunFor(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10) {
            W().TmrComunica->stop();  // the rig wakes the link
            Wakes().Run(10);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }
    // Handles the window's events until pred holds, in real time (replies on
    // the pseudo-terminal).
    bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    size_t SerialRequests()
    {
        sim.Poll();
        return sim.transcript().Frames(mtxsim::Direction::Rx).size();
    }
    std::string Panel() const { return window->StatusPanels[0]->text().toStdString(); }
    void Run(Step s)
    {
        TForm_Principale& w = W();
        switch (s) {
        case Step::EnterNand:
            w.PageControl1->setCurrentWidget(w.TabSheetUPL);
            w.PageControl2->setCurrentWidget(w.TNand_flash);
            RunFor(600);
            ASSERT_TRUE(w.TimerPolNand->isActive());
            ASSERT_TRUE(Pump([&] { return nandSide.Count("RX 00 55") >= 1; })) << nandSide.Transcript();
            ASSERT_EQ(Panel(), "ON LINE");
            break;
        case Step::ChooseNand: w.PageControl2->setCurrentWidget(w.TNand_flash); break;
        case Step::LeaveNand: w.PageControl2->setCurrentWidget(w.TabAPPL); break;
        case Step::LeaveUploadPage: w.PageControl1->setCurrentWidget(w.TabSheetDWL); break;
        case Step::Wait200: RunFor(200); break;
        case Step::Wait500: RunFor(500); break;
        case Step::Connect: w.Mnu_Connect->trigger(); break;
        case Step::Dial:
            ASSERT_TRUE(dialog->isVisible());
            dialog->Edit_Psw->setText("1234");
            dialog->Edit_Num->setText("0471");
            QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
            break;
        case Step::CallUp:
            w.RemoteStatusEvent(VESKOTAPI_EVENT_CONNECTED, "");
            remote->Tmr_Remoto->stop();  // no line behind the call: its link stays still
            ASSERT_EQ(w.Mnu_Connect->text(), "Hang up");
            break;
        case Step::CallDown: w.RemoteStatusEvent(VESKOTAPI_EVENT_DISCONNECTED, ""); break;
        case Step::CallGivenUp: w.RemoteCallGivenUp(); break;
        case Step::DialogClose: QTest::mouseClick(dialog->Btn_Close, Qt::LeftButton); break;
        case Step::DialogEsc: QTest::keyClick(dialog.get(), Qt::Key_Escape); break;
        case Step::EditorShow: w.Storici1->trigger(); break;
        case Step::EditorClose: editor->Mnu_Conf_Sto_ESCI->trigger(); break;
        case Step::AddressChanged:
            w.Addr->setValue(1);
            w.Addr->setValue(0);
            break;
        case Step::PortRefused: ports.SetOpenFailure(EBUSY, "held by another program"); break;
        case Step::EndProgram: w.EndProgram(); break;
        }
    }

    mtxsim::PtyController nandSide;
    bool started = false;
    PublicVariables varp{messages};
    std::unique_ptr<TForm_Remoto_Connect> dialog;
    std::unique_ptr<TForm_Remoto_KS> remote;
    std::unique_ptr<TForm_Conf_Sto> editor;
};

class LineOwnerWindow : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineOwnerWindow, TheLineEndsWithItsOwner)
{
    const LineCase& c = GetParam();
    LineRig rig;
    ASSERT_TRUE(rig.started);
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(w.PageControl2->isTabVisible(w.PageControl2->indexOf(w.TNand_flash)));
    const unsigned serialOpens = rig.ports.OpenCount();
    for (Step s : c.steps) {
        rig.Run(s);
        if (::testing::Test::HasFatalFailure())
            return;
    }

    EXPECT_EQ(LineHolderName(w.Line().Holder()), LineHolderName(c.holder));
    EXPECT_FALSE(w.Line().HandingOver());
    EXPECT_EQ(w.Nand().Link.IsOpen(), c.nandOpen);
    EXPECT_EQ(w.TimerPolNand->isActive(), c.nandOpen);
    EXPECT_EQ(rig.editor->isVisible(), c.editorShown);
    EXPECT_EQ(!w.isHidden(), !c.editorShown && !w.Closed());
    EXPECT_EQ(rig.dialog->isVisible(), c.dialogShown);
    switch (c.serial) {
    case Serial::OnLine:
        EXPECT_TRUE(rig.Ready()) << "the serial link on line again";
        EXPECT_EQ(rig.Panel(), "ON LINE");
        EXPECT_FALSE(w.Nand().NandTabActive);
        EXPECT_EQ(rig.messages.CountNumbered(90), 0);
        break;
    case Serial::Quiet: {
        EXPECT_FALSE(w.Core().Link.LinkActive);
        EXPECT_FALSE(w.Core().Transport.PortOpen());
        EXPECT_EQ(rig.ports.OpenCount(), serialOpens) << "the serial link's port was opened meanwhile";
        // A request that was on the wire when the link stopped lands first.
        rig.RunFor(100);
        const size_t requests = rig.SerialRequests();
        rig.RunFor(3000);
        EXPECT_EQ(rig.SerialRequests(), requests) << "the serial controller was polled";
        EXPECT_FALSE(w.Core().Link.LinkActive);
        break;
    }
    case Serial::Refused:
        EXPECT_FALSE(w.Core().Link.LinkActive);
        EXPECT_EQ(rig.Panel(), "OFF LINE");
        EXPECT_EQ(rig.messages.CountNumbered(90), 1) << "the refused port is said";
        break;
    }
    EXPECT_EQ(LineHolderName(w.Line().Holder()), LineHolderName(c.holder)) << "after the line ran a while";
}

using S = Step;
const LineCase kCases[] = {
    {"NAND tab entered", {S::EnterNand}, LineHolder::NandLink, Serial::Quiet, true},
    {"NAND tab left", {S::EnterNand, S::LeaveNand, S::Wait200}, LineHolder::SerialLink, Serial::OnLine},
    {"Upload page left from the NAND tab", {S::EnterNand, S::LeaveUploadPage, S::Wait200}, LineHolder::SerialLink,
     Serial::OnLine},
    {"back to the NAND tab before its link closed",
     {S::EnterNand, S::LeaveNand, S::ChooseNand, S::Wait200, S::Wait500},
     LineHolder::NandLink,
     Serial::Quiet,
     true},
    {"address changed on the NAND tab", {S::EnterNand, S::AddressChanged}, LineHolder::NandLink, Serial::Quiet, true},
    // Remote Connection.
    {"Connect from the NAND tab", {S::EnterNand, S::Connect, S::Wait200}, LineHolder::ModemCall, Serial::Quiet,
     false, false, true},
    {"Connect while the NAND link lets go", {S::EnterNand, S::LeaveNand, S::Connect, S::Wait200},
     LineHolder::ModemCall, Serial::Quiet, false, false, true},
    {"Connect from the NAND tab, dialog closed", {S::EnterNand, S::Connect, S::Wait200, S::DialogClose},
     LineHolder::SerialLink, Serial::OnLine},
    {"Connect from the NAND tab, Esc before a dial", {S::EnterNand, S::Connect, S::Wait200, S::DialogEsc},
     LineHolder::SerialLink, Serial::OnLine},
    {"Esc before a dial", {S::Connect, S::DialogEsc}, LineHolder::SerialLink, Serial::OnLine},
    {"Esc after the dial: the call may still come", {S::Connect, S::Dial, S::DialogEsc}, LineHolder::ModemCall,
     Serial::Quiet},
    {"a call from the NAND tab", {S::EnterNand, S::Connect, S::Wait200, S::Dial, S::CallUp}, LineHolder::ModemCall,
     Serial::Quiet},
    {"a call from the NAND tab hung up from the menu",
     {S::EnterNand, S::Connect, S::Wait200, S::Dial, S::CallUp, S::Connect, S::CallDown},
     LineHolder::SerialLink,
     Serial::OnLine},
    {"a call given up by the remote link", {S::Connect, S::Dial, S::CallUp, S::CallGivenUp, S::CallDown},
     LineHolder::SerialLink, Serial::OnLine},
    {"the far end hung up: the serial link waits for the dialog",
     {S::EnterNand, S::Connect, S::Wait200, S::Dial, S::CallUp, S::CallDown},
     LineHolder::ModemCall,
     Serial::Quiet},
    {"the far end hung up, then the dialog's Close",
     {S::Connect, S::Dial, S::CallUp, S::CallDown, S::Connect, S::DialogClose},
     LineHolder::SerialLink,
     Serial::OnLine},
    // The Logs Editor.
    {"Logs Editor from the NAND tab", {S::EnterNand, S::EditorShow, S::Wait200}, LineHolder::None, Serial::Quiet,
     false, true},
    {"Logs Editor from the NAND tab, closed", {S::EnterNand, S::EditorShow, S::Wait200, S::EditorClose},
     LineHolder::SerialLink, Serial::OnLine},
    {"Logs Editor while the NAND link lets go", {S::EnterNand, S::LeaveNand, S::EditorShow, S::Wait200},
     LineHolder::None, Serial::Quiet, false, true},
    {"Logs Editor", {S::EditorShow}, LineHolder::None, Serial::Quiet, false, true},
    {"Logs Editor closed", {S::EditorShow, S::EditorClose}, LineHolder::SerialLink, Serial::OnLine},
    // The program's end.
    {"program ends with the NAND tab open", {S::EnterNand, S::EndProgram}, LineHolder::None, Serial::Quiet},
    {"program ends while the NAND link lets go", {S::EnterNand, S::LeaveNand, S::EndProgram, S::Wait200},
     LineHolder::None, Serial::Quiet},
    {"program ends while the editor waits for the NAND link", {S::EnterNand, S::EditorShow, S::EndProgram, S::Wait200},
     LineHolder::None, Serial::Quiet},
    {"program ends during a call", {S::Connect, S::Dial, S::CallUp, S::EndProgram}, LineHolder::None, Serial::Quiet},
    // A port that cannot be opened again.
    {"serial port refused when the NAND tab gives it back", {S::EnterNand, S::PortRefused, S::LeaveNand, S::Wait200},
     LineHolder::SerialLink, Serial::Refused},
};

INSTANTIATE_TEST_SUITE_P(Ways, LineOwnerWindow, ::testing::ValuesIn(kCases), NamedByWhat{});

} // namespace
} // namespace k32::test
