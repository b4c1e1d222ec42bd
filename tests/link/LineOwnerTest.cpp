// The line's owner without the window: every hand-over, in the orders that
// matter, with the serial link and the modem call letting go at once and the
// NAND link letting go later (when the test says it has closed).
#include "link/LineOwner.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace k32::test {
namespace {

// Steps: "->serial", "->nand", "->modem", "->none" hand the line over, with
// ":name" a `then` that logs "then name"; "closed" is the NAND link's
// latest `done`, "closed-first" its first one (a late one); "shutdown".
struct OwnerCase {
    // The case's name; PrintTo prints it, and it is passed to NamedByWhat when the suite is
    // instantiated.
    const char* what;
    // Run by OwnerRig::Run one after another, in this order.
    std::vector<std::string> steps;
    std::vector<std::string> log;  // what the parties did, in order
    // The holder expected at the end, compared through LineHolderName rather than as a raw value.
    LineHolder holder;
    // Defaults to false when a case leaves it out. The test also expects Holds(holder) to be its
    // negation, so while a hand-over is pending the owner names the new holder but does not yet
    // hold the line for it.
    bool handingOver = false;
};

// Picked up by gtest to print a failing parameter; it prints only the name, not the steps or the
// expected log.
void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.what;
}

// Each party is attached with three callbacks: a let-go that receives a Done, a take, and a
// shutdown. The expected logs bear this out: "serial stop", "serial start", "serial shutdown". The
// owner starts out held by the serial link, which is why every case that hands over first logs
// "serial stop".
struct OwnerRig {
    OwnerRig()
    {
        // The serial link calls `done` before returning, so a hand-over away from it completes
        // within the same HandTo call.
        owner.Attach(LineHolder::SerialLink, {[this](LineOwner::Done done) {
                                                  log.push_back("serial stop");
                                                  done();
                                              },
                                              [this] { log.push_back("serial start"); },
                                              [this] { log.push_back("serial shutdown"); }});
        // The NAND link only stores `done`, so the hand-over stays pending until a "closed" step
        // calls one. Every stored `done` is kept so that a later step can still call a stale one.
        owner.Attach(LineHolder::NandLink, {[this](LineOwner::Done done) {
                                                log.push_back("nand leave");
                                                nandDones.push_back(std::move(done));
                                            },
                                            [this] { log.push_back("nand enter"); },
                                            [this] { log.push_back("nand shutdown"); }});
        // The modem has no let-go callback at all. In "the call ends", "serial start" follows
        // "modem take" with no stop entry in between, so an empty let-go counts as letting go at
        // once.
        owner.Attach(LineHolder::ModemCall, {{}, [this] { log.push_back("modem take"); },
                                             [this] { log.push_back("modem shutdown"); }});
    }
    // A failed ASSERT or FAIL here only returns from Run; the test keeps running the remaining
    // steps and then checks the log anyway.
    void Run(const std::string& step)
    {
        // Maps the text after "->" to a holder; "none" hands the line to nobody.
        static const std::pair<const char*, LineHolder> targets[] = {{"serial", LineHolder::SerialLink},
                                                                     {"nand", LineHolder::NandLink},
                                                                     {"modem", LineHolder::ModemCall},
                                                                     {"none", LineHolder::None}};
        // "closed" calls the latest stored done and "closed-first" calls the earliest. Neither
        // call removes it from nandDones, so the same done can be called twice.
        if (step == "closed" || step == "closed-first") {
            ASSERT_FALSE(nandDones.empty()) << step;
            (step == "closed" ? nandDones.back() : nandDones.front())();
        } else if (step == "shutdown") {
            owner.Shutdown();
        } else {
            // rfind with position 0 only matches at the start, so this checks that the step begins
            // with "->".
            ASSERT_EQ(step.rfind("->", 0), 0u) << step;
            const size_t colon = step.find(':');
            // For "->none:editor" the colon is at 6, so substr(2, 4) gives "none". Without a
            // colon, substr(2) takes the rest, so "->nand" gives "nand".
            const std::string name = step.substr(2, colon == std::string::npos ? std::string::npos : colon - 2);
            // Left empty when the step has no ":name", so HandTo is passed an empty Done.
            LineOwner::Done then;
            if (colon != std::string::npos)
                then = [this, t = "then " + step.substr(colon + 1)] { log.push_back(t); };
            for (const auto& [n, h] : targets)
                if (name == n) {
                    owner.HandTo(h, std::move(then));
                    return;
                }
            // Reached only when the name matches no entry in targets.
            FAIL() << step;
        }
    }

    LineOwner owner{LineHolder::SerialLink};
    std::vector<std::string> log;
    // Every Done passed to the NAND link's let-go, in the order received.
    std::vector<LineOwner::Done> nandDones;
};

class LineOwnerCases : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(LineOwnerCases, TheLineEndsWithItsOwner)
{
    const OwnerCase& c = GetParam();
    OwnerRig rig;
    for (const std::string& step : c.steps)
        rig.Run(step);
    EXPECT_EQ(rig.log, c.log);
    EXPECT_EQ(LineHolderName(rig.owner.Holder()), LineHolderName(c.holder));
    EXPECT_EQ(rig.owner.HandingOver(), c.handingOver);
    // True exactly when no hand-over is pending, for whichever holder the case expects.
    EXPECT_EQ(rig.owner.Holds(c.holder), !c.handingOver);
    // Shutdown is expected only in cases whose steps contain "shutdown".
    EXPECT_EQ(rig.owner.IsShutDown(), std::find(c.steps.begin(), c.steps.end(), "shutdown") != c.steps.end());
}

// In "a late done of an earlier hand-over opens nothing", the first "closed" finishes the first
// hand-over and logs "serial start". The second "->nand", "->serial" stores a second done, and
// "closed-first" then calls the first one, already used. So nothing more is logged and the
// hand-over is still pending at the end.
const OwnerCase kCases[] = {
    {"the NAND tab entered", {"->nand"}, {"serial stop", "nand enter"}, LineHolder::NandLink},
    {"the NAND tab left: the serial link opens once the NAND link has closed",
     {"->nand", "->serial"},
     {"serial stop", "nand enter", "nand leave"},
     LineHolder::SerialLink,
     true},
    {"the NAND tab left and closed",
     {"->nand", "->serial", "closed"},
     {"serial stop", "nand enter", "nand leave", "serial start"},
     LineHolder::SerialLink},
    {"connect with the NAND tab open",
     {"->nand", "->modem:dialog", "closed"},
     {"serial stop", "nand enter", "nand leave", "modem take", "then dialog"},
     LineHolder::ModemCall},
    {"connect while the NAND link lets go: the serial link never opens",
     {"->nand", "->serial", "->modem:dialog", "closed"},
     {"serial stop", "nand enter", "nand leave", "modem take", "then dialog"},
     LineHolder::ModemCall},
    {"the call ends",
     {"->modem", "->serial"},
     {"serial stop", "modem take", "serial start"},
     LineHolder::SerialLink},
    {"the editor from the NAND tab waits for the NAND link to close",
     {"->nand", "->none:editor"},
     {"serial stop", "nand enter", "nand leave"},
     LineHolder::None,
     true},
    {"the editor from the NAND tab, shown and closed",
     {"->nand", "->none:editor", "closed", "->serial"},
     {"serial stop", "nand enter", "nand leave", "then editor", "serial start"},
     LineHolder::SerialLink},
    {"the editor while the NAND link lets go",
     {"->nand", "->serial", "->none:editor", "closed"},
     {"serial stop", "nand enter", "nand leave", "then editor"},
     LineHolder::None},
    {"a later hand-over replaces the earlier one's then",
     {"->nand", "->none:editor", "->modem:dialog", "closed"},
     {"serial stop", "nand enter", "nand leave", "modem take", "then dialog"},
     LineHolder::ModemCall},
    {"back to the NAND tab before its link closed: entered again, the serial link never opens",
     {"->nand", "->serial", "->nand", "closed"},
     {"serial stop", "nand enter", "nand leave", "nand enter"},
     LineHolder::NandLink},
    {"to the holder itself: only then", {"->serial:now"}, {"then now"}, LineHolder::SerialLink},
    {"a done called twice opens once",
     {"->nand", "->serial", "closed", "closed"},
     {"serial stop", "nand enter", "nand leave", "serial start"},
     LineHolder::SerialLink},
    {"a late done of an earlier hand-over opens nothing",
     {"->nand", "->serial", "closed", "->nand", "->serial", "closed-first"},
     {"serial stop", "nand enter", "nand leave", "serial start", "serial stop", "nand enter", "nand leave"},
     LineHolder::SerialLink,
     true},
    {"the program ends with the NAND tab open",
     {"->nand", "shutdown"},
     {"serial stop", "nand enter", "nand shutdown"},
     LineHolder::None},
    {"the program ends while the NAND link lets go: closed at once, the serial link not opened",
     {"->nand", "->serial", "shutdown", "closed"},
     {"serial stop", "nand enter", "nand leave", "nand shutdown"},
     LineHolder::None},
    {"the program ends while the editor waits: the editor is not shown",
     {"->nand", "->none:editor", "shutdown", "closed"},
     {"serial stop", "nand enter", "nand leave", "nand shutdown"},
     LineHolder::None},
    {"the program ends during a call",
     {"->modem", "shutdown"},
     {"serial stop", "modem take", "modem shutdown"},
     LineHolder::None},
    {"nothing is handed over once the program ends",
     {"shutdown", "->nand:tab", "->modem"},
     {"serial shutdown"},
     LineHolder::None},
};

INSTANTIATE_TEST_SUITE_P(Orders, LineOwnerCases, ::testing::ValuesIn(kCases), NamedByWhat{});

} // namespace
} // namespace k32::test
