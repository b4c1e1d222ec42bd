// The real programs as processes: kastrel32 connects to mtxsim through the
// port map of its program folder; the batch-only edition without a folder
// ends at once; an interactive start without a display says so.
#include "common/BuildPaths.h"
#include "common/CaseName.h"
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "common/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;

std::string Program(const char* name)
{
    return std::string(k32::test::BuildBinDir()) + "/" + name;
}

TEST(ProcessEndToEnd, ProgramPollsTheControllerMappedAsCom2)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path())) << sim.error;
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program("kastrel32"), {},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(WaitFor([&] { return sim.Count("RX 00 55 C1 8F") >= 3; }, 10s)) << sim.Transcript();
    EXPECT_GE(sim.Count("TX 00 55 00 4E 90"), 2u);
    program.Stop();
}

TEST(ProcessEndToEnd, BatchOnlyEditionWithoutAFolderEndsAtOnce)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path())) << sim.error;
    ChildProcess program;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start(Program("kastrel32-velto"), {"NO_MONITOR"},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
    EXPECT_EQ(program.Wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, Scaled(5s));
    // It never opened the port and wrote no settings.
    EXPECT_EQ(sim.Count("line opened"), 0u);
    EXPECT_FALSE(std::filesystem::exists(home / "Kastrel32.cfg"));
}

TEST(ProcessEndToEnd, InteractiveStartWithoutADisplaySaysSoAndFails)
{
    TempFolder home;
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program("kastrel32"), {},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                               "WAYLAND_DISPLAY="}));
    EXPECT_EQ(program.Wait(10s), 1);
}

// The program with its standard error on the standard output that the test
// reads.
bool StartWithErrors(ChildProcess& program, const std::string& name, const std::vector<std::string>& args,
                     const std::vector<std::string>& env)
{
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", Program(name.c_str())};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return program.Start("/bin/sh", shellArgs, env);
}

// Reads the program's output until a line holds `text`; everything read.
std::string ReadUntil(ChildProcess& program, const std::string& text, std::chrono::milliseconds limit)
{
    std::string all;
    const auto end = std::chrono::steady_clock::now() + Scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        const std::string line = program.ReadLine(100ms);
        all += line.empty() ? "" : line + "\n";
        if (line.find(text) != std::string::npos)
            break;
    }
    return all;
}

bool HasWorkFolder(const std::filesystem::path& home)
{
    for (const auto& e : std::filesystem::directory_iterator(home))
        if (e.path().filename().string().rfind("work-", 0) == 0)
            return true;
    return false;
}

const std::vector<std::string> kNoDisplay = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// A number on the command line that cannot be read: the conversion error and
// the end before the message loop, in whatever order the arguments come and
// with or without a display. "{folder}" stands for an existing folder.
struct ConversionCase {
    const char* what;
    std::vector<std::string> args;
    bool display;
    const char* error;
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.what;
}

class ConversionError : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionError, IsShownAndTheProgramEndsWithZeroBeforeAnythingStarts)
{
    const ConversionCase& c = GetParam();
    TempFolder home;
    const std::filesystem::path folder = home / "batch";
    std::filesystem::create_directories(folder);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "{folder}" ? folder.string() : a);
    std::vector<std::string> env = c.display ? kOffscreen : kNoDisplay;
    env.push_back("KASTREL32_HOME=" + home.Path().string());
    ChildProcess program;
    ASSERT_TRUE(StartWithErrors(program, "kastrel32", args, env));
    const std::string output = ReadUntil(program, "valid integer", 10s);
    EXPECT_EQ(program.Wait(10s), 0) << output;
    EXPECT_NE(output.find(std::string("ERROR: ") + c.error), std::string::npos) << output;
    EXPECT_EQ(output.find("no display"), std::string::npos) << output;
    // Nothing started: no report, no settings, no working folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "Report.txt"));
    EXPECT_FALSE(std::filesystem::exists(home / "Kastrel32.cfg"));
    EXPECT_FALSE(HasWorkFolder(home.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ConversionError,
    ::testing::Values(
        ConversionCase{"password before the folder, no display", {"PSW_x1", "{folder}"}, false, "'x1' is not"},
        ConversionCase{"password after the folder, no display", {"{folder}", "PSW_x1"}, false, "'x1' is not"},
        ConversionCase{"empty password, no display", {"PSW_"}, false, "'' is not"},
        ConversionCase{"speed in letters, no display", {"BAUDRATE_fast", "{folder}", "NO_MONITOR"}, false,
                       "'fast' is not"},
        ConversionCase{"wait in letters, no display", {"MAX_WAIT_ONLINE_x", "{folder}"}, false, "'x' is not"},
        ConversionCase{"speed in letters, a display", {"BAUDRATE_fast"}, true, "'fast' is not"},
        ConversionCase{"password before the folder, a display", {"PSW_x1", "{folder}"}, true, "'x1' is not"}),
    NamedByWhat());

// Closing by signal outside a batch run: the window's close handling (the
// restore command to every controller, the settings) and exit code 0,
// whatever window holds the main window at that moment.
struct SignalCase {
    const char* what;
    int signal;
    std::vector<std::string> simulator;  // empty: no controller, COM2 goes nowhere
    const char* waitFor;                 // in the simulator's transcript, else in the program's output
    bool restoreSent;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.what;
}

class EndBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndBySignal, RunsTheCloseHandlingAndEndsWithZero)
{
    const SignalCase& c = GetParam();
    TempFolder home;
    SimulatorProcess sim;
    if (c.restoreSent) {
        ASSERT_TRUE(sim.Start(home.Path(), 2, c.simulator)) << sim.error;
    } else {
        std::filesystem::create_directories(home / "ports");
        std::filesystem::create_symlink(home / "no-such-device", home / "ports/COM2");
    }
    WriteWholeFile(home / "Kastrel32.cfg", "[COMMUNICATION]\nCOMM=2\nADDR=0\n");
    ChildProcess program;
    ASSERT_TRUE(StartWithErrors(program, "kastrel32", {}, {"KASTREL32_HOME=" + home.Path().string(),
                                                           "QT_QPA_PLATFORM=offscreen"}));
    if (c.restoreSent) {
        ASSERT_TRUE(WaitFor([&] { return sim.Count(c.waitFor) >= 2; }, 10s)) << sim.Transcript();
    } else {
        const std::string output = ReadUntil(program, c.waitFor, 10s);
        ASSERT_NE(output.find(c.waitFor), std::string::npos) << output;
    }
    ASSERT_TRUE(HasWorkFolder(home.Path()));
    std::filesystem::remove(home / "Kastrel32.cfg");

    program.Signal(c.signal);
    EXPECT_EQ(program.Wait(10s), 0) << "the program did not end by itself";
    if (c.restoreSent) {
        EXPECT_GE(sim.Count("RX 00 5A"), 1u) << "the restore command to address 0\n" << sim.Transcript();
    }
    EXPECT_NE(ReadWholeFile(home / "Kastrel32.cfg").find("COMM=2"), std::string::npos) << "the settings are written";
    EXPECT_FALSE(HasWorkFolder(home.Path())) << "the working folder is removed";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndBySignal,
    ::testing::Values(SignalCase{"polling, SIGTERM", SIGTERM, {}, "RX 00 55 C1 8F", true},
                      SignalCase{"polling, SIGINT", SIGINT, {}, "RX 00 55 C1 8F", true},
                      SignalCase{"polling, SIGHUP", SIGHUP, {}, "RX 00 55 C1 8F", true},
                      SignalCase{"password dialog up", SIGTERM, {"--password", "1234"}, "TX 00 55 02", true},
                      SignalCase{"message window up", SIGTERM, {}, "COMM port not available", false}),
    NamedByWhat());

// A signal at any moment of the start ends the program and leaves no working
// folder behind (before its handlers exist the signal itself ends it).
TEST(ProcessEndToEnd, SignalDuringTheStartLeavesNoWorkingFolder)
{
    const std::pair<bool, std::vector<int>> runs[] = {{false, {0, 25, 50, 100, 150, 200, 250, 300}},
                                                      {true, {0, 50, 150, 250}}};
    for (const auto& [batch, delays] : runs) {
        for (const int delayMs : delays) {
            TempFolder home;
            std::filesystem::create_directories(home / "batch");
            std::vector<std::string> args;
            if (batch)
                args = {(home / "batch").string(), "NO_MONITOR"};
            ChildProcess program;
            ASSERT_TRUE(program.Start(Program("kastrel32"), args,
                                      {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen"}));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            program.Signal(SIGTERM);
            const int rc = program.Wait(10s);
            EXPECT_TRUE(rc == 0 || rc == 128 + SIGTERM) << "batch " << batch << ", " << delayMs << " ms: " << rc;
            EXPECT_FALSE(HasWorkFolder(home.Path())) << "batch " << batch << ", " << delayMs << " ms";
        }
    }
}

// The titles of the program's windows as the window system shows them: the
// captions exactly, nothing appended.
struct TitleCase {
    const char* what;
    const char* program;
    bool batch;                       // a batch run in a folder of its own, with its window
    std::vector<std::string> titles;  // the windows on screen, sorted
};

void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.what;
}

class WindowTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitles, AreTheCaptionsExactly)
{
    const TitleCase& c = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.Start()) << x.error;
    TempFolder home;
    SimulatorProcess sim;
    if (c.batch) {
        // A controller that does not answer: the run keeps its window up
        // while it waits to go on line, however slowly the titles are read.
        ASSERT_TRUE(sim.Start(home.Path(), 2, {"--control-line", "silent on"})) << sim.error;
    } else {
        // No controller: the message window comes up beside the main window.
        std::filesystem::create_directories(home / "ports");
        std::filesystem::create_symlink(home / "no-such-device", home / "ports/COM2");
    }
    std::filesystem::create_directories(home / "batch");
    ChildProcess program;
    ASSERT_TRUE(program.Start(Program(c.program),
                              c.batch ? std::vector<std::string>{(home / "batch").string()} : std::vector<std::string>{},
                              {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.display,
                               "WAYLAND_DISPLAY="}));
    std::vector<std::string> titles;
    WaitFor(
        [&] {
            const auto shown = ShownWindowTitles(x.display, program.Pid());
            titles = shown.value_or(std::vector<std::string>{"(xwininfo and xprop of x11-utils are needed)"});
            std::sort(titles.begin(), titles.end());
            return titles == c.titles;
        },
        60s);  // generous: a loaded machine starts Xvfb and the program slowly
    EXPECT_EQ(titles, c.titles);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WindowTitles,
    ::testing::Values(TitleCase{"main and message window", "kastrel32", false,
                                {"  ATTENTION !!", "Kastrel32  -  Rel. 3.37"}},
                      TitleCase{"batch window", "kastrel32", true, {"Velto_KS"}},
                      TitleCase{"batch window, batch-only edition", "kastrel32-velto", true, {"Velto_KS"}}),
    NamedByWhat());

} // namespace
} // namespace k32::test
