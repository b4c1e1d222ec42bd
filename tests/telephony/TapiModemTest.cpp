// The telephony library, loaded by dlopen as the program loads it, dialling
// the simulated Hayes modem of mtxsim on a pseudo-terminal.
#include "StatusEvent.h"
#include "app/myTapi.h"
#include "common/BinDir.h"
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "common/TempFolder.h"
#include "platform/PosixSerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace myTapi;
using k32::test::SimulatorProcess;
using namespace std::chrono_literals;

// Fixture that starts mtxsim with its modem in a temporary folder, writes a settings file naming
// two lines, loads the library and collects status events under a mutex, since the call's own
// thread sends some of them. StartWith must run first in each test; TearDown hangs up, unloads and
// stops the simulator.
class TapiModem : public ::testing::Test {
protected:
    // answerTimeoutS: the MODEM section's AnswerTimeout.
    void StartWith(std::vector<std::string> simArgs, int answerTimeoutS = 20)
    {
        // --modem always comes first, so each test's extra arguments follow it.
        simArgs.insert(simArgs.begin(), "--modem");
        ASSERT_TRUE(sim_.Start(folder_.Path(), 1, simArgs)) << sim_.error;
        cfg_ = folder_ / "Kastrel32.cfg";
        k32::test::WriteWholeFile(cfg_, "[MODEM LINES]\nSimulated modem=COM1\nMissing modem=/dev/k32-no-such-modem\n\n"
                                        "[MODEM]\nSpeed=115200\nAnswerTimeout=" +
                                            std::to_string(answerTimeoutS) + "\n");
        ASSERT_EQ(LoadTelephonyLibrary(k32::test::BinDir()), 1);
        SetStatusEventHandler([this](int16_t code, std::string text) {
            std::lock_guard lock(mutex_);
            events_.push_back({code, std::move(text)});
        });
        // The settings file must be set before counting lines: without one the library offers no
        // line, and with this file it must offer exactly 2.
        ASSERT_EQ(Tapi_SetINIFileName(cfg_.c_str()), 0);
        ASSERT_EQ(Tapi_GetNumDevs(), 2);
        ASSERT_EQ(Tapi_SetCurrentDevice(VESKOTAPI_KIND_DIAL_MODEM, 0), 0);
        ASSERT_EQ(Tapi_SetDialNumber("0471 123"), 0);
    }
    void TearDown() override
    {
        // HangupCall is called only while the library is loaded, since
        // UnloadingWithACallUpHangsItUp has already unloaded it and the loader clears the pointers
        // on unload.
        if (TelephonyLibraryLoaded())
            Tapi_HangupCall();
        // Handler cleared, library unloaded, and only then the simulator stopped, so the modem is
        // still there while any call is hung up.
        SetStatusEventHandler({});
        UnloadTelephonyLibrary();
        sim_.Stop();
    }

    std::vector<StatusEvent> Events()
    {
        std::lock_guard lock(mutex_);
        // A copy is returned, so callers can look through it while the call's thread keeps
        // appending.
        return events_;
    }
    bool HasEvent(int16_t code)
    {
        const auto e = Events();
        return std::any_of(e.begin(), e.end(), [code](const StatusEvent& x) { return x.code == code; });
    }
    bool WaitForEvent(int16_t code, std::chrono::milliseconds limit = 15s)
    {
        // Polls HasEvent until it is true or the limit, 15 s by default, runs out.
        return k32::test::WaitFor([&] { return HasEvent(code); }, limit);
    }
    std::vector<int16_t> Codes()
    {
        std::vector<int16_t> codes;
        for (const StatusEvent& e : Events())
            codes.push_back(e.code);
        return codes;
    }
    std::string TextOf(int16_t code)
    {
        for (const StatusEvent& e : Events())
            if (e.code == code)
                return e.text;
        // An empty string when no event has that code.
        return {};
    }
    bool TranscriptHas(const std::string& text, std::chrono::milliseconds limit = 5s)
    {
        // The simulator writes its transcript apart from the library's events, so the text is
        // waited for rather than checked once.
        return k32::test::WaitFor([&] { return sim_.Count(text) > 0; }, limit);
    }

    k32::test::TempFolder folder_;
    SimulatorProcess sim_;
    std::filesystem::path cfg_;

private:
    std::mutex mutex_;
    std::vector<StatusEvent> events_;
};

TEST_F(TapiModem, ListsTheConfiguredLinesAndOffersOnlyThoseWhoseDeviceIsThere)
{
    StartWith({});
    char name[VESKOTAPI_LINE_NAME_SIZE];
    uint32_t value = 7;
    // A non-zero answer says the index names a line: 0 and 1 do, 2 does not.
    ASSERT_NE(Tapi_GetTAPILineID(0, name, &value), 0);
    EXPECT_STREQ(name, "Simulated modem");
    ASSERT_NE(Tapi_GetTAPILineID(1, name, &value), 0);
    EXPECT_STREQ(name, "Missing modem");
    EXPECT_EQ(Tapi_GetTAPILineID(2, name, &value), 0);
    EXPECT_EQ(Tapi_VerifyUsableLine(0), VESKOTAPI_LINE_USABLE);
    EXPECT_NE(Tapi_VerifyUsableLine(1), VESKOTAPI_LINE_USABLE);
    // Looking at a line does not open it: the modem never hears of it.
    EXPECT_EQ(sim_.Count("line opened"), 0u);
}

TEST_F(TapiModem, ACallConnectsAndLeavesTheFarEndsFirstByteOnTheLine)
{
    StartWith({});
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    // Event 1 is the connect; on failure the codes seen so far are printed.
    ASSERT_TRUE(WaitForEvent(1)) << ::testing::PrintToString(Codes());
    const std::vector<StatusEvent> events = Events();
    // Exactly four events: three status lines (code 7) for dial tone, dialling and the modem's
    // reply, then the connect (code 1) carrying the modem's CONNECT text.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, 7);
    // rfind from position 0 tests only for a prefix, since the dial tone line goes on after it.
    EXPECT_EQ(events[0].text.rfind("Dial Tone", 0), 0u) << events[0].text;
    EXPECT_EQ(events[1].code, 7);
    EXPECT_EQ(events[1].text, "Dialing 0471 123");
    EXPECT_EQ(events[2].code, 7);
    EXPECT_EQ(events[2].text, "LINE_REPLY CONNECT 33600");
    EXPECT_EQ(events[3].code, 1);
    EXPECT_EQ(events[3].text, "CONNECT 33600");
    EXPECT_TRUE(TranscriptHas("modem: dialling 0471 123"));
    // A modem's line: 8N1 with the flow control of the settings.
    EXPECT_TRUE(TranscriptHas("modem: line 8N1, RTS/CTS"));

    // From CONNECT on the line is the program's: the prompt that follows is
    // read here, not by the library.
    const intptr_t fd = Tapi_GetCommHandle();
    ASSERT_GE(fd, 0);
    // The comm handle is used as a file descriptor; poll waits up to 5000 ms for the far end's
    // first byte.
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char byte = 0;
    ASSERT_EQ(read(static_cast<int>(fd), &byte, 1), 1);
    EXPECT_EQ(byte, '>');
}

// The hang-up runs on the call's thread: HangupCall returns at once, while
// DTR is still held low, and the end comes as event 2 once the line is
// closed. Until then no new call starts.
TEST_F(TapiModem, HangupDropsDtrOnTheCallsThreadAndReportsTheEndOnce)
{
    StartWith({});
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    ASSERT_TRUE(WaitForEvent(1));
    EXPECT_EQ(Tapi_HangupCall(), 0);
    // Checked straight after HangupCall returns, before the call's thread can have closed the
    // line.
    EXPECT_FALSE(HasEvent(2)) << "the caller did not wait for the hang-up";
    EXPECT_EQ(Tapi_GetCommHandle(), -1) << "the line is no longer the program's";
    // The count taken here marks where the events of the refused call start.
    const size_t before = Events().size();
    EXPECT_NE(Tapi_BringUpLine(1), 0);
    // The refusal, told at once; the call's thread may tell of its hang-up
    // in between, so the refusal is looked for among what came since.
    const std::vector<StatusEvent> all = Events();
    const std::vector<StatusEvent> since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_NE(std::find_if(since.begin(), since.end(),
                           [](const StatusEvent& e) {
                               return e.code == 5 &&
                                      e.text == "The last call is still being hung up: try again in a moment.";
                           }),
              since.end())
        << "no refusal among the events since the new call was asked for";
    // The end then arrives from the call's thread.
    ASSERT_TRUE(WaitForEvent(2));
    EXPECT_EQ(TextOf(2), "Disconnected: the call was hung up");
    const std::vector<StatusEvent> events = Events();
    const auto hangingUp = std::find_if(events.begin(), events.end(), [](const StatusEvent& e) {
        return e.code == 7 && e.text.rfind("Hanging up", 0) == 0;
    });
    EXPECT_NE(hangingUp, events.end()) << "the hang-up is told while it runs";
    // The modem saw DTR drop (speed 0 on its pseudo-terminal) before the
    // line was closed.
    EXPECT_TRUE(TranscriptHas("modem: on hook (DTR dropped: speed 0)"));
    EXPECT_TRUE(TranscriptHas("line closed"));
    const std::vector<int16_t> codes = Codes();
    // The hang-up is reported as exactly one event 2.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2), 1);
    // A second hang-up answers 0, and the codes compared next show it sent no event.
    EXPECT_EQ(Tapi_HangupCall(), 0);
    EXPECT_EQ(Codes(), codes) << "a second hang-up reports nothing";
    // The line is free for the next call.
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    // A second event 1 shows the new call connected on the freed line.
    EXPECT_TRUE(k32::test::WaitFor([&] {
        const auto c = Codes();
        return std::count(c.begin(), c.end(), 1) == 2;
    }, 15s));
}

TEST_F(TapiModem, ASecondCallWhileOneIsUpIsRefused)
{
    StartWith({});
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    ASSERT_TRUE(WaitForEvent(1));
    const intptr_t fd = Tapi_GetCommHandle();
    // Refused while a call is up: the last event is code 5 and the handle of the call that is up
    // is unchanged.
    EXPECT_NE(Tapi_BringUpLine(1), 0);
    ASSERT_EQ(Events().back().code, 5);
    EXPECT_EQ(Tapi_GetCommHandle(), fd) << "the call up stays as it was";
}

// A call that does not connect: its status lines (7, then 5), its line
// closed, and never event 2, which would close the program's dialog.
struct FailedCall {
    // Passed to the simulator as --dial-result to choose how its dial ends.
    const char* dialResult;
    const char* modemReply;  // the text of the last event 7
    int answerTimeoutS;
};

class TapiFailedCall : public TapiModem, public ::testing::WithParamInterface<FailedCall> {};

TEST_P(TapiFailedCall, IsReportedWithStatusLinesOnly)
{
    const FailedCall& c = GetParam();
    StartWith({"--dial-result", c.dialResult}, c.answerTimeoutS);
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    // A failed call ends with event 5; on failure the codes seen so far are printed.
    ASSERT_TRUE(WaitForEvent(5)) << ::testing::PrintToString(Codes());
    const std::vector<StatusEvent> events = Events();
    ASSERT_GE(events.size(), 2u);
    // The event just before the final 5 is the status line carrying the modem's reply.
    EXPECT_EQ(events[events.size() - 2].code, 7);
    EXPECT_EQ(events[events.size() - 2].text, c.modemReply);
    EXPECT_FALSE(HasEvent(1));
    EXPECT_FALSE(HasEvent(2));
    EXPECT_EQ(Tapi_GetCommHandle(), -1);
    EXPECT_TRUE(TranscriptHas("line closed"));
    // The line is free for the next call.
    ASSERT_TRUE(sim_.Control("dial-result answer"));
    ASSERT_TRUE(TranscriptHas("dials now give: answer"));
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    EXPECT_TRUE(WaitForEvent(1));
}

// no-answer runs with an AnswerTimeout of 1 instead of 20. Case names drop the dashes, since gtest
// names may not hold them: no-carrier becomes nocarrier.
INSTANTIATE_TEST_SUITE_P(Outcomes, TapiFailedCall,
                         ::testing::Values(FailedCall{"busy", "BUSY", 20}, FailedCall{"no-carrier", "NO CARRIER", 20},
                                           FailedCall{"no-dialtone", "NO DIALTONE", 20},
                                           FailedCall{"error", "ERROR", 20},
                                           FailedCall{"no-answer", "NO ANSWER", 1}),
                         [](const auto& info) {
                             std::string name = info.param.dialResult;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(TapiModem, HangupWhileDiallingEndsTheDialWithoutEvent2)
{
    // A no-answer dial with an AnswerTimeout of 120 keeps the dial running long enough to hang up
    // in its midst.
    StartWith({"--dial-result", "no-answer"}, 120);
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    // The hang-up waits until the modem reports dialling, so it lands during the dial.
    ASSERT_TRUE(TranscriptHas("modem: dialling 0471 123"));
    EXPECT_EQ(Tapi_HangupCall(), 0);
    EXPECT_TRUE(TranscriptHas("modem: dial ended by a byte from the computer"));
    EXPECT_TRUE(TranscriptHas("line closed"));
    EXPECT_FALSE(HasEvent(1));
    EXPECT_FALSE(HasEvent(2));
}

TEST_F(TapiModem, CarrierLossGivesEvent2AndTheLineBackOnHangup)
{
    StartWith({});
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    ASSERT_TRUE(WaitForEvent(1));
    // The simulator's far end hangs up while the call is up.
    ASSERT_TRUE(sim_.Control("hangup"));
    ASSERT_TRUE(WaitForEvent(2));
    EXPECT_EQ(TextOf(2).rfind("NO CARRIER", 0), 0u) << TextOf(2);
    EXPECT_EQ(Tapi_GetCommHandle(), -1);
    // Hanging up after the loss still answers 0 and adds no second event 2.
    EXPECT_EQ(Tapi_HangupCall(), 0);
    const std::vector<int16_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2), 1) << "the loss is reported once";
    // The new line the far end left takes the next call.
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    EXPECT_TRUE(k32::test::WaitFor([&] {
        const auto c = Codes();
        return std::count(c.begin(), c.end(), 1) == 2;
    }, 15s));
}

TEST_F(TapiModem, ALineAnotherProgramHoldsIsRefusedWithTheReason)
{
    StartWith({});
    k32::PortOpenFailure failure;
    k32::LineSettings line;
    line.baud = 115200;
    // The test opens the modem's link itself and holds it, so the library finds the line taken; on
    // failure the reason is printed.
    auto holder = k32::PosixSerialPort::Open(sim_.Link(), line, failure);
    ASSERT_TRUE(holder) << failure.reason;
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    ASSERT_TRUE(WaitForEvent(5));
    // The refusal comes as event 5 whose text names the reason, and no command reaches the modem.
    EXPECT_NE(TextOf(5).find("in use by another program"), std::string::npos) << TextOf(5);
    EXPECT_FALSE(HasEvent(2));
    EXPECT_EQ(sim_.Count("modem: command"), 0u) << "nothing was sent on the held line";
}

TEST_F(TapiModem, UnloadingWithACallUpHangsItUp)
{
    StartWith({});
    ASSERT_EQ(Tapi_BringUpLine(1), 0);
    ASSERT_TRUE(WaitForEvent(1));
    // Unloading directly with the call up, without HangupCall first; the modem must still see DTR
    // drop.
    UnloadTelephonyLibrary();
    EXPECT_FALSE(TelephonyLibraryLoaded());
    EXPECT_TRUE(TranscriptHas("modem: on hook (DTR dropped: speed 0)"));
    EXPECT_FALSE(HasEvent(2)) << "no event reaches a program that unloaded the library";
}

} // namespace
