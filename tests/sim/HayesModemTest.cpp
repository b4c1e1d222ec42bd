// The simulated Hayes modem that mtxsim puts in front of the controller.
#include "sim/HayesModem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mtxsim::DialOutcome;
using mtxsim::HayesModem;
using mtxsim::kMicrosPerMs;
using mtxsim::Micros;

// The computer's side: what it sends, what it gets back.
struct Computer {
    // The modem under test; every call into it is given the simulated time now, kept in
    // microseconds, so nothing happens between calls unless Wait moves now.
    HayesModem modem;
    Micros now = 0;
    std::string received;
    // Gathers everything the modem passed on to the line over the whole test; Send and Wait never
    // clear it, so a test that wants only later data clears it itself.
    std::string farEnd;
    // connects and ends count the connected and ended flags of every Output taken, so a test can
    // check that a call came up or went down exactly once.
    int connects = 0;
    int ends = 0;

    explicit Computer(HayesModem::Settings s = {}) : modem(s) {}

    // Folds one Output into the totals; tests call it themselves when they drive the modem
    // directly, as with DtrDropped.
    void Take(HayesModem::Output& out)
    {
        received.append(out.toComputer.begin(), out.toComputer.end());
        farEnd.append(out.toFarEnd.begin(), out.toFarEnd.end());
        connects += out.connected;
        ends += out.ended;
    }
    std::string Send(const std::string& bytes)
    {
        // Cleared first so the return value holds only what these bytes (or this wait) produced.
        received.clear();
        HayesModem::Output out;
        // The bytes reach the modem at the unchanged time now; only Wait lets guard times and ring
        // times pass.
        modem.FromComputer(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), now, out);
        Take(out);
        return received;
    }
    std::string Wait(Micros ms)
    {
        received.clear();
        // Wait(1000) moves now by 1000 * kMicrosPerMs; AdvanceTo then lets the modem emit output
        // that was due by then, such as a dial result.
        now += ms * kMicrosPerMs;
        HayesModem::Output out;
        modem.AdvanceTo(now, out);
        Take(out);
        return received;
    }
};

struct CommandCase {
    const char* line;
    const char* answer;
};

class ModemCommand : public ::testing::TestWithParam<CommandCase> {};

// Echo is turned off first so the expected answer holds only the result code, not the echoed line.
TEST_P(ModemCommand, IsAnswered)
{
    Computer c;
    c.Send("ATE0\r");
    EXPECT_EQ(c.Send(GetParam().line), GetParam().answer);
}

// The empty answers: a line without AT, an AT with no carriage return yet, and ATQ1. Tests are
// named Case0, Case1 and so on by index, since the command lines hold characters a test name
// cannot.
INSTANTIATE_TEST_SUITE_P(
    Lines, ModemCommand,
    ::testing::Values(CommandCase{"AT\r", "\r\nOK\r\n"}, CommandCase{"at&fe0v1q0&c1&d2\r", "\r\nOK\r\n"},
                      CommandCase{"ATZ S0=0 X4\r", "\r\nOK\r\n"}, CommandCase{"ATH0\r", "\r\nOK\r\n"},
                      CommandCase{"ATY\r", "\r\nERROR\r\n"}, CommandCase{"ATO\r", "\r\nERROR\r\n"},
                      CommandCase{"AT&Q\r", "\r\nERROR\r\n"}, CommandCase{"hello\r", ""},
                      CommandCase{"AT", ""}, CommandCase{"ATQ1\r", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The ATE0 line is still echoed; echo is off only from the next command on.
TEST(HayesModem, EchoesCommandsUntilE0)
{
    Computer c;
    EXPECT_EQ(c.Send("AT\r"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(c.Send("ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(c.Send("AT\r"), "\r\nOK\r\n");
}

struct DialCase {
    DialOutcome outcome;
    // Empty when the outcome only shows after the ring time, as with Answer, Busy and NoCarrier.
    const char* atDial;     // answered at once
    const char* afterRing;  // answered after the ring time
    bool connects;
};

class ModemDial : public ::testing::TestWithParam<DialCase> {};

TEST_P(ModemDial, GivesTheOutcomeItIsToldTo)
{
    const DialCase& d = GetParam();
    HayesModem::Settings s;
    s.outcome = d.outcome;
    Computer c(s);
    c.Send("ATE0\r");
    EXPECT_EQ(c.Send("ATDT0471 123\r"), d.atDial);
    // The one-second wait covers the ring time; NoAnswer stays silent through it and leaves the
    // dial pending.
    EXPECT_EQ(c.Wait(1000), d.afterRing);
    EXPECT_EQ(c.modem.OnLine(), d.connects);
    EXPECT_EQ(c.connects, d.connects ? 1 : 0);
    ASSERT_EQ(c.modem.Dialled().size(), 1u);
    // The number is recorded as typed after ATDT, with its space.
    EXPECT_EQ(c.modem.Dialled()[0], "0471 123");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ModemDial,
    ::testing::Values(DialCase{DialOutcome::Answer, "", "\r\nCONNECT 33600\r\n", true},
                      DialCase{DialOutcome::Busy, "", "\r\nBUSY\r\n", false},
                      DialCase{DialOutcome::NoCarrier, "", "\r\nNO CARRIER\r\n", false},
                      DialCase{DialOutcome::NoDialtone, "\r\nNO DIALTONE\r\n", "", false},
                      DialCase{DialOutcome::Error, "\r\nERROR\r\n", "", false},
                      DialCase{DialOutcome::NoAnswer, "", "", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// With NoAnswer the dial stays pending; a lone carriage return ends it with NO CARRIER, and the
// next command is answered as usual.
TEST(HayesModem, AnyByteEndsADial)
{
    HayesModem::Settings s;
    s.outcome = DialOutcome::NoAnswer;
    Computer c(s);
    c.Send("ATE0\rATD123\r");
    EXPECT_EQ(c.Send("\r"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(c.Send("AT\r"), "\r\nOK\r\n");
}

// The escape needs more than a second of quiet before and after the three pluses; OK comes only
// after the trailing guard. The call is held off hook, ATO resumes it, and only ATH0 ends it, so
// ends is 1.
TEST(HayesModem, OnLineBytesPassAndTheEscapeHoldsTheCall)
{
    Computer c;
    c.Send("ATE0\rATD1\r");
    c.Wait(1000);
    EXPECT_EQ(c.Send("ATH0\r+"), "") << "on line, commands are data";
    EXPECT_EQ(c.farEnd, "ATH0\r+");
    c.farEnd.clear();
    c.Wait(1100);
    c.Send("+++");
    EXPECT_EQ(c.Wait(1100), "\r\nOK\r\n");
    EXPECT_FALSE(c.modem.OnLine());
    EXPECT_TRUE(c.modem.OffHook());
    EXPECT_EQ(c.Send("ATO\r"), "\r\nCONNECT 33600\r\n");
    EXPECT_TRUE(c.modem.OnLine());
    c.Wait(1100);
    c.Send("+++");
    c.Wait(1100);
    EXPECT_EQ(c.Send("ATH0\r"), "\r\nOK\r\n");
    EXPECT_FALSE(c.modem.OffHook());
    EXPECT_EQ(c.ends, 1);
}

TEST(HayesModem, PlusesWithoutTheGuardTimesAreData)
{
    Computer c;
    c.Send("ATE0\rATD1\r");
    c.Wait(1000);
    // The x just before the pluses breaks the leading guard time, so the pluses pass as data and
    // the call stays on line.
    c.Send("x+++");
    EXPECT_EQ(c.Wait(1100), "");
    EXPECT_TRUE(c.modem.OnLine());
}

TEST(HayesModem, DtrDropHangsUpUnlessToldToIgnoreIt)
{
    // With &D2 a DTR drop ends the call; with &D0 it is ignored and the call stays on line.
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        Computer c;
        c.Send(ignore ? "ATE0&D0\rATD1\r" : "ATE0&D2\rATD1\r");
        c.Wait(1000);
        HayesModem::Output out;
        c.modem.DtrDropped("speed 0", out);
        c.Take(out);
        EXPECT_EQ(c.modem.OnLine(), ignore);
        EXPECT_EQ(c.ends, ignore ? 0 : 1);
    }
}

TEST(HayesModem, ASemicolonReturnsToCommandStateAndTheRestRunsAsCommands)
{
    Computer c;
    c.Send("ATE0\r");
    // The semicolon answers OK at once and leaves the line on hook; E1 behind it on the same line
    // runs as a command.
    EXPECT_EQ(c.Send("ATDT123;E1\r"), "\r\nOK\r\n");
    EXPECT_FALSE(c.modem.OffHook());
    EXPECT_EQ(c.Send("AT\r"), "AT\r\r\nOK\r\n") << "E1 ran as a command";
}

} // namespace
