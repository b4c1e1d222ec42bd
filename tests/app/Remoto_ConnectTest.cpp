// The connect dialog, offscreen, with stand-ins for the telephony library's
// entry points: the line list, the edits and their REMOTE section, the
// Connect button's steps and the Close button.
#include "app/Remoto_Connect.h"
#include "app/myTapi.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "platform/ProtectedPassword.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace k32 {
namespace {

// What the library stand-ins answer and what they were asked.
struct FakeLibrary {
    // One line the library reports: `name` is what GetTAPILineID copies out, and `usable` is what
    // VerifyUsableLine answers. In the tests below, lines answering 0, 5 or 6 are listed and lines
    // answering 1 or 7 are left out.
    struct Line {
        std::string name;
        int32_t usable;
    };
    // The members are static so that the capture-free functions, used as plain entry-point
    // pointers, can reach them; Install resets every one of them for each test.
    static inline std::vector<Line> lines;
    // The name ReadModem hands back as the line chosen last; the default matches none of the names
    // the tests give.
    static inline std::string lastLine = "ERROR";
    static inline int32_t current = -1;
    // A record, in order, of the calls that act on the line or the settings; tests compare the
    // whole sequence.
    static inline std::vector<std::string> calls;
    // SaveINIFileName's answer: 1 lets the save pass silently, and 0 makes the dialog show one
    // "Error while saving configuration." box.
    static inline int32_t saveResult = 1;

    static int32_t Zero() { return 0; }
    static int32_t HangupCall()
    {
        calls.push_back("HangupCall");
        return 0;
    }
    static int32_t GetNumDevs() { return static_cast<int32_t>(lines.size()); }
    // An index out of range answers 0 and leaves `name` untouched. The caller's buffer must hold
    // the name and its terminator; `value` is never written.
    static int32_t GetTAPILineID(int32_t i, char* name, uint32_t* value)
    {
        if (i < 0 || static_cast<size_t>(i) >= lines.size())
            return 0;
        std::strcpy(name, lines[static_cast<size_t>(i)].name.c_str());
        return 1;
    }
    static int32_t SetDialNumber(const char* number)
    {
        calls.push_back(std::string("SetDialNumber ") + number);
        return 0;
    }
    static int32_t One(int32_t) { return 0; }
    static int32_t BringUpLine(int32_t mode)
    {
        calls.push_back("BringUpLine " + std::to_string(mode));
        return 0;
    }
    static int32_t SetEventFunction(TapiEventCallback) { return 0; }
    static int32_t SetINIFileName(const char*) { return 0; }
    static int32_t SaveINIFileName()
    {
        calls.push_back("SaveINIFileName");
        return saveResult;
    }
    static int32_t ReadModem(const char* key, const char* def, char* buffer, int32_t size)
    {
        // Copies at most size - 1 bytes of lastLine, ignoring the key and the default. For the
        // short names used here, strncpy also writes the terminating zero, so the returned length
        // is that of lastLine.
        std::strncpy(buffer, lastLine.c_str(), static_cast<size_t>(size) - 1);
        return static_cast<int32_t>(std::strlen(buffer));
    }
    static int32_t VerifyUsableLine(int32_t i) { return lines[static_cast<size_t>(i)].usable; }
    static int32_t SetCurrentDevice(int32_t kind, int32_t i)
    {
        calls.push_back("SetCurrentDevice " + std::to_string(kind) + " " + std::to_string(i));
        current = i;
        return 0;
    }
    static int32_t GetCurrentDevice(int32_t* kind, int32_t* i)
    {
        *kind = 0;
        *i = current;
        return 0;
    }
    static intptr_t GetCommHandle() { return -1; }

    // Resets all the state before setting the pointers, so each test starts with no lines, the
    // unmatched last name, no current line, an empty record and saving that succeeds.
    static void Install()
    {
        lines.clear();
        lastLine = "ERROR";
        current = -1;
        calls.clear();
        saveResult = 1;
        using namespace myTapi;
        Tapi_HangupCall = HangupCall;
        // Entry points whose answers no test varies answer 0, through Zero or One.
        Tapi_GetModemStat = Zero;
        Tapi_GetNumDevs = GetNumDevs;
        Tapi_GetTAPILineID = GetTAPILineID;
        Tapi_SetDialNumber = SetDialNumber;
        Tapi_SetMinRings = One;
        Tapi_GetMinRings = Zero;
        Tapi_BringUpLine = BringUpLine;
        Tapi_VerifyAndWarnUsableLine = Zero;
        Tapi_SetEventFunction = SetEventFunction;
        Tapi_StartDialingConfigDialog = Zero;
        Tapi_StartModemConfigDialog = Zero;
        Tapi_SetINIFileName = SetINIFileName;
        Tapi_SaveINIFileName = SaveINIFileName;
        Tapi_GetPrivateProfileString_MODEM = ReadModem;
        Tapi_DisplayPhoneNumber = Zero;
        Tapi_GetPhoneNumbers = Zero;
        Tapi_VerifyUsableLine = VerifyUsableLine;
        Tapi_SetCurrentDevice = SetCurrentDevice;
        Tapi_GetCurrentDevice = GetCurrentDevice;
        Tapi_GetCommHandle = GetCommHandle;
    }
    static void Remove()
    {
// Clears every entry point that VESKOTAPI_ENTRY_POINTS names, including those Install never set,
// so no pointer into this suite's functions outlives it.
#define K32_CLEAR(Name) myTapi::Tapi_##Name = nullptr;
        VESKOTAPI_ENTRY_POINTS(K32_CLEAR)
#undef K32_CLEAR
    }
};

class ConnectDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeLibrary::Install();
        // The dialog reads and writes the REMOTE section in `cfg` and protects passwords with keys
        // under `folder / "keys"`; the tests that protect or reveal a value use the same folder.
        dialog = std::make_unique<TForm_Remoto_Connect>(lock, IniFile(cfg), messages, folder / "keys");
        // A 1 ms pause before dialling lets RunPauses run the pauses out quickly.
        dialog->PauseMs = 1;
        // Each session start is recorded as "ident password", e.g. "3 \xE9" "1" for ident 3.
        dialog->StartRemoteSession = [this](uint8_t ident, const std::string& password) {
            sessions.push_back(std::to_string(ident) + " " + password);
        };
        dialog->HangUp = [this] { ++hangUps; };
        dialog->StartLink = [this] { ++linkStarts; };
    }
    void TearDown() override
    {
        dialog.reset();
        FakeLibrary::Remove();
        myTapi::TelephonyStatusMemo = nullptr;
    }
    std::vector<std::string> Memo() const
    {
        const QString text = dialog->Memo_Connect->toPlainText();
        std::vector<std::string> lines;
        // An empty memo gives no lines at all, rather than the one empty string split would give.
        if (!text.isEmpty())
            for (const QString& l : text.split('\n'))
                lines.push_back(l.toStdString());
        return lines;
    }
    // Lets the dial's pauses run out.
    void RunPauses()
    {
        // 50 rounds of up to 5 ms of event processing plus a 2 ms sleep: at least 100 ms of wall
        // time, far beyond the 1 ms pauses.
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    test::TempFolder folder;
    // Initialised from `folder`, which is declared above it and so is constructed first.
    std::filesystem::path cfg = folder / "Kastrel32.cfg";
    MainWindowLock lock;
    RecordingMessageService messages;
    std::unique_ptr<TForm_Remoto_Connect> dialog;
    std::vector<std::string> sessions;
    int hangUps = 0;
    int linkStarts = 0;
};

TEST_F(ConnectDialog, WithoutARemoteSectionTheEditsShowZero)
{
    // Here ShowModal returns while the dialog stays shown and holds the main window lock. With no
    // cfg file written, each edit falls back to "0".
    dialog->ShowModal();
    EXPECT_EQ(dialog->Edit_Num->text(), "0");
    EXPECT_EQ(dialog->Edit_Psw->text(), "0");
    EXPECT_EQ(dialog->Edit_IDENT->text(), "0");
    EXPECT_EQ(dialog->windowTitle(), "Connect");
    EXPECT_EQ(dialog->Btn_Connect->text(), "CONNECT");
    EXPECT_EQ(dialog->Lbl_Num->text(), "Number to call");
    EXPECT_EQ(dialog->Edit_Psw->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(Memo().empty());
}

TEST_F(ConnectDialog, TheStoredPasswordIsShownInClearOrProtectedAndAnUnreadableOneIsNot)
{
    std::string problem;
    const auto protectedValue = ProtectedPassword(folder / "keys").Protect("AbC9", problem);
    ASSERT_TRUE(protectedValue) << problem;
    struct Case {
        std::string stored;
        QString shown;
        bool line;
    };
    // A clear "12" is shown as is and a protected value is shown revealed. A value that cannot be
    // revealed shows an empty edit plus one memo line, and that line must not quote the stored
    // text.
    const Case cases[] = {{"12", "12", false}, {*protectedValue, "AbC9", false}, {"not a protected value", "", true}};
    for (const Case& c : cases) {
        IniFile(cfg).WriteString(kRemoteSection, "psw", c.stored);
        dialog->ShowModal();
        EXPECT_EQ(dialog->Edit_Psw->text(), c.shown) << c.stored;
        const auto memo = Memo();
        EXPECT_EQ(memo.size(), c.line ? 1u : 0u) << c.stored;
        for (const auto& line : memo)
            EXPECT_EQ(line.find(c.stored), std::string::npos);
        // The dialog is closed between cases so that the next ShowModal reads the section again.
        dialog->CloseDialog();
    }
}

TEST_F(ConnectDialog, ListsTheUsableLinesAndSelectsTheOneChosenLast)
{
    FakeLibrary::lines = {{"Office", 0}, {"Broken", 1}, {"Spare", 5}, {"Third", 6}};
    FakeLibrary::lastLine = "Third";
    dialog->ShowModal();
    // "Broken" (1) is left out, so "Spare" moves up to row 1. ModemLineTable maps each row back to
    // the library's index: row 2, "Third", is device 3.
    ASSERT_EQ(dialog->Combo_Modem->count(), 3);
    EXPECT_EQ(dialog->Combo_Modem->itemText(1), "Spare");
    EXPECT_EQ(dialog->Combo_Modem->currentText(), "Third");
    ASSERT_EQ(dialog->ModemLineTable.size(), 3u);
    EXPECT_EQ(dialog->ModemLineTable[2].device, 3);
    // Selecting the last-chosen line also made it the library's current device.
    EXPECT_EQ(FakeLibrary::current, 3);
    ASSERT_TRUE(myTapi::TelephonyStatusMemo) << "the library's lines go to the memo while the dialog is up";
}

TEST_F(ConnectDialog, TheLineChosenLastIsNotSelectedWhenItIsNotUsable)
{
    FakeLibrary::lines = {{"Office", 0}, {"Broken", 7}};
    FakeLibrary::lastLine = "Broken";
    // "Broken" answers 7 and is not listed, so the last-chosen name finds no row; row 0, "Office",
    // is selected and made current.
    dialog->ShowModal();
    ASSERT_EQ(dialog->Combo_Modem->count(), 1);
    EXPECT_EQ(dialog->Combo_Modem->currentIndex(), 0);
    EXPECT_EQ(FakeLibrary::current, 0);
}

TEST_F(ConnectDialog, ChoosingALineMakesItCurrentAndSavesIt)
{
    FakeLibrary::lines = {{"Office", 0}, {"Spare", 0}};
    dialog->ShowModal();
    // Cleared after the show so that only the calls from the change are compared.
    FakeLibrary::calls.clear();
    dialog->Combo_ModemChange(1);
    EXPECT_EQ(FakeLibrary::calls, (std::vector<std::string>{"SetCurrentDevice 0 1", "SaveINIFileName"}));
    EXPECT_EQ(messages.Count("box"), 0);
    // With the save failing, the line is still made current, but one message box reports the
    // error.
    FakeLibrary::saveResult = 0;
    dialog->Combo_ModemChange(0);
    ASSERT_EQ(messages.Count("box"), 1);
    EXPECT_EQ(messages.entries.back().text, "Error while saving configuration.");
    EXPECT_EQ(FakeLibrary::current, 0) << "the chosen line stays current";
}

struct ConnectCase {
    const char* psw;
    const char* number;
    const char* ident;
    const char* memoLine;  // nothing dialled, this line in the memo
};

class ConnectRefused : public ConnectDialog, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectRefused, DialsNothing)
{
    const ConnectCase& c = GetParam();
    dialog->ShowModal();
    dialog->Edit_Psw->setText(c.psw);
    dialog->Edit_Num->setText(c.number);
    dialog->Edit_IDENT->setText(c.ident);
    FakeLibrary::calls.clear();
    QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
    RunPauses();
    EXPECT_TRUE(FakeLibrary::calls.empty());
    EXPECT_TRUE(sessions.empty());
    // A case with no memo line is the blank ident, whose failed conversion is reported as one
    // "exception" message instead.
    if (*c.memoLine)
        EXPECT_EQ(Memo(), (std::vector<std::string>{c.memoLine}));
    else
        EXPECT_EQ(messages.Count("exception"), 1) << "the ident's conversion error";
}

// The password is checked before the number: with both empty, only the password line appears.
INSTANTIATE_TEST_SUITE_P(Edits, ConnectRefused,
                         ::testing::Values(ConnectCase{"", "0471", "1", "*** PLEASE DIGIT PASSWORD ***"},
                                           ConnectCase{"", "", "1", "*** PLEASE DIGIT PASSWORD ***"},
                                           ConnectCase{"12", "", "1", "*** PLEASE DIGIT NUMBER ***"},
                                           ConnectCase{"12", "0471", "", ""}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ConnectDialog, ConnectArmsTheRemoteLinkThenDialsAfterItsPauses)
{
    FakeLibrary::lines = {{"Office", 0}};
    dialog->ShowModal();
    // The literal is split so that \xA9 does not take the following '1' as a further hex digit; in
    // UTF-8 it reads "é1".
    dialog->Edit_Psw->setText(QString::fromUtf8("\xC3\xA9" "1"));  // a short password: accepted
    dialog->Edit_Num->setText("0471 123");
    dialog->Edit_IDENT->setText("3");
    FakeLibrary::calls.clear();
    QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
    // The session is armed at once on the click, with é sent as the single Latin-1 byte 0xE9.
    EXPECT_EQ(sessions, (std::vector<std::string>{"3 \xE9" "1"})) << "the password frame's bytes are Latin-1";
    EXPECT_TRUE(FakeLibrary::calls.empty()) << "nothing is dialled before the pauses";
    RunPauses();
    // After the pauses, the number is set as typed and the line is brought up with mode 1.
    EXPECT_EQ(FakeLibrary::calls, (std::vector<std::string>{"SetDialNumber 0471 123", "BringUpLine 1"}));
    EXPECT_TRUE(dialog->isVisible()) << "the outcome comes through the library's events";
}

TEST_F(ConnectDialog, CloseDuringThePausesDialsNothingHangsUpAndStartsTheLink)
{
    dialog->ShowModal();
    dialog->Edit_Psw->setText("1234");
    dialog->Edit_Num->setText("0471");
    QTest::mouseClick(dialog->Btn_Connect, Qt::LeftButton);
    // Cleared after Connect, so only calls made after Close would show.
    FakeLibrary::calls.clear();
    QTest::mouseClick(dialog->Btn_Close, Qt::LeftButton);
    RunPauses();
    // The pending dial is dropped: HangUp and StartLink each run once, the dialog hides with -1,
    // and the lock and the memo pointer are released.
    EXPECT_TRUE(FakeLibrary::calls.empty());
    EXPECT_EQ(hangUps, 1);
    EXPECT_EQ(linkStarts, 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), -1);
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(myTapi::TelephonyStatusMemo);
}

TEST_F(ConnectDialog, EscClosesWithoutHangingUp)
{
    dialog->ShowModal();
    // Escape also hides the dialog with -1 and releases the lock, but it calls neither HangUp nor
    // StartLink.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), -1);
    EXPECT_EQ(hangUps, 0);
    EXPECT_EQ(linkStarts, 0);
    EXPECT_FALSE(lock.Held());
}

TEST_F(ConnectDialog, TheEditsTakeOneDigitAndFourLatin1Characters)
{
    dialog->ShowModal();
    dialog->Edit_IDENT->clear();
    // The ident edit takes one digit only: "a12" leaves "1".
    QTest::keyClicks(dialog->Edit_IDENT, "a12");
    EXPECT_EQ(dialog->Edit_IDENT->text(), "1");
    dialog->Edit_Psw->clear();
    QTest::keyClicks(dialog->Edit_Psw, "ab");
    // The euro sign is refused and é accepted; the edit then takes only "c" of "cde" as its fourth
    // character, giving "abéc".
    dialog->Edit_Psw->insert(QString::fromUtf8("\xE2\x82\xAC"));  // the euro sign is not Latin-1
    dialog->Edit_Psw->insert(QString::fromUtf8("\xC3\xA9"));
    QTest::keyClicks(dialog->Edit_Psw, "cde");
    EXPECT_EQ(dialog->Edit_Psw->text(), QString::fromUtf8("ab\xC3\xA9" "c"));
}

TEST_F(ConnectDialog, AConnectedCallStoresNumberIdentAndThePasswordProtected)
{
    IniFile(cfg).WriteString(kRemoteSection, "psw", "12");
    dialog->ShowModal();
    dialog->Edit_Num->setText("0471 555");
    dialog->Edit_IDENT->setText("4");
    std::string problem;
    // The clear "12" read from the file is still in the password edit; it is written protected,
    // next to the number and ident typed.
    dialog->WriteRemoteSettings(problem);
    EXPECT_TRUE(problem.empty()) << problem;
    const IniFile ini(cfg);
    EXPECT_EQ(ini.ReadString(kRemoteSection, "number", ""), "0471 555");
    EXPECT_EQ(ini.ReadString(kRemoteSection, "ident", ""), "4");
    const std::string stored = ini.ReadString(kRemoteSection, "psw", "");
    EXPECT_FALSE(ProtectedPassword::IsClearPassword(stored)) << "a password in clear is written protected";
    EXPECT_EQ(ProtectedPassword(folder / "keys").Reveal(stored, problem), "12");
}

TEST_F(ConnectDialog, APasswordThatCannotBeProtectedIsNotStored)
{
    IniFile(cfg).WriteString(kRemoteSection, "psw", "12");
    std::filesystem::create_directories(folder / "keys");
    // With the key folder open to every user (0777), protecting fails here: the old "12" stays
    // stored and the problem text does not quote the new password.
    std::filesystem::permissions(folder / "keys", std::filesystem::perms(0777));
    dialog->ShowModal();
    dialog->Edit_Psw->setText("9876");
    std::string problem;
    dialog->WriteRemoteSettings(problem);
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(problem.find("9876"), std::string::npos);
    EXPECT_EQ(IniFile(cfg).ReadString(kRemoteSection, "psw", ""), "12") << "nothing is stored";
}

} // namespace
} // namespace k32
