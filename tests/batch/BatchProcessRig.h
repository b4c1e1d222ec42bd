#pragma once
// Batch runs of the real programs, without a display: `kastrel32 <folder>
// NO_MONITOR ...` with a program folder of its own (KASTREL32_HOME) and, for
// runs against a controller, mtxsim on a pseudo-terminal mapped as COM2 in
// that folder. Each run has its own folders and terminal, so runs go in
// parallel. A scenario names the board, the batch folder's files, the words,
// every report line (times masked) and what the controller's flash must hold
// afterwards; RunScenario checks them all, with the program's exit status
// and the settings file, which a batch run never writes.
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "transfer/SchedulerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace k32::test {

using Clock = std::chrono::steady_clock;

inline const std::string kKnownSettings = "[COMMUNICATION]\r\nCOMM=2\r\nADDR=0\r\n[DIRECTORY]\r\nDEFAULT=/tmp\r\n";
inline const std::string kCaption = "Kastrel32  -  Rel. 3.37";

inline std::string Program(const std::string& name)
{
    return BinDir() + "/" + name;
}

inline std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (at != text.size())
        lines.push_back(text.substr(at));  // an unterminated tail
    return lines;
}

inline size_t Count(const std::string& text, const std::string& in)
{
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
        ++n;
    return n;
}

// One batch run: the program folder, the batch folder, the program's end.
class BatchProcess {
public:
    BatchProcess()
    {
        std::filesystem::create_directories(home / "ports");
        std::filesystem::create_directories(batchFolder);
        WriteWholeFile(home / "Kastrel32.cfg", kKnownSettings);
    }

    // Starts the program on the batch folder with NO_MONITOR and the words.
    bool Start(const std::string& program, const std::vector<std::string>& words)
    {
        std::vector<std::string> args = {batchFolder.string(), "NO_MONITOR"};
        args.insert(args.end(), words.begin(), words.end());
        started = Clock::now();
        // No display at all: a batch run needs none.
        return process.Start(Program(program), args,
                             {"KASTREL32_HOME=" + home.Path().string(), "QT_QPA_PLATFORM=", "DISPLAY=",
                              "WAYLAND_DISPLAY="});
    }

    // Runs the program to its end (at most `limit`), noting when `watched`
    // first appears in the report. False when it did not end in time.
    bool Run(const std::string& program, const std::vector<std::string>& words, const std::string& watched,
             std::chrono::seconds limit)
    {
        if (!Start(program, words))
            return false;
        return WaitForEnd(watched, limit);
    }

    bool WaitForEnd(const std::string& watched, std::chrono::seconds limit)
    {
        using namespace std::chrono_literals;
        while (true) {
            const int rc = process.Wait(0ms);
            if (rc != -1) {
                exitCode = rc;
                ended = Clock::now();
                // A line written just before the end may not have been seen
                // while polling: it came at most one poll before the end.
                if (!watchedSeen && ReportText().find(watched) != std::string::npos)
                    watchedSeen = ended;
                return true;
            }
            if (!watchedSeen && ReportText().find(watched) != std::string::npos)
                watchedSeen = Clock::now();
            if (Clock::now() - started > Scaled(limit))
                return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    // The report so far; empty while there is no report file.
    std::string ReportText() const
    {
        std::error_code ec;
        const std::filesystem::path p = batchFolder / "Report.txt";
        return std::filesystem::is_regular_file(p, ec) ? ReadWholeFile(p) : std::string();
    }

    // The report's time-stamped lines without their times, the batch
    // folder written <folder> and the run's private working folder in the
    // program folder, whose name changes from run to run, <work>.
    std::vector<std::string> MaskedLines() const
    {
        std::vector<std::string> out;
        const std::vector<std::string> lines = SplitCrLf(ReportText());
        const std::string work = home.Path().string() + "/work-";
        for (size_t i = 3; i < lines.size(); ++i) {
            std::string line = lines[i].size() >= 8 ? lines[i].substr(8) : lines[i];
            const std::string folder = batchFolder.string();
            for (size_t p = line.find(folder); p != std::string::npos; p = line.find(folder))
                line.replace(p, folder.size(), "<folder>");
            for (size_t p = line.find(work); p != std::string::npos; p = line.find(work))
                line.replace(p, std::min(line.find('/', p + work.size()), line.size()) - p, "<work>");
            out.push_back(line);
        }
        return out;
    }

    double Seconds(Clock::time_point from, Clock::time_point to) const
    {
        return std::chrono::duration<double>(to - from).count();
    }

    TempFolder home;
    std::filesystem::path batchFolder = home / "batch";
    ChildProcess process;
    Clock::time_point started, ended;
    std::optional<Clock::time_point> watchedSeen;
    int exitCode = -1;
};

// The report's framing: header, date, empty line, then time-stamped lines
// from " START KASTREL32" to " END KASTREL32", every one ended by CR LF.
inline void ExpectReportFraming(const std::string& report, const std::string& caption)
{
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "every line ends with CR LF";
    const std::vector<std::string> lines = SplitCrLf(report);
    ASSERT_GE(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "Report created by Vesko " + caption);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d/\d\d/\d{4})"))) << lines[1];
    EXPECT_EQ(lines[2], "");
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d .*)"))) << lines[i];
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << "a bare LF in line " << i;
    }
    EXPECT_EQ(lines[3].substr(8), " START KASTREL32");
    EXPECT_EQ(lines.back().substr(8), " END KASTREL32") << "the end line is the last";
    EXPECT_EQ(Count(" END KASTREL32", report), 1u);
}

// What the controller's flash must hold after the run.
struct FlashCheck {
    uint32_t address;
    Bytes image;
};

struct BatchScenario {
    const char* what;
    std::string board;                                  // mtxsim --board
    std::vector<std::pair<std::string, Bytes>> files;   // the batch folder's files
    std::vector<std::string> words;                     // after the folder and NO_MONITOR
    std::vector<std::string> report;                    // every time-stamped line, times masked
    std::vector<FlashCheck> flash;
    // Done with the simulator before the program starts (control lines).
    std::function<void(SimulatorProcess&)> before{};
    // Done in the batch folder once its files are there (files made by tools).
    std::function<void(const std::filesystem::path&)> prepare{};
    // Done while the program runs; returns when it is done.
    std::function<void(SimulatorProcess&, BatchProcess&)> during{};
    // Checks after the run: the files it made, the simulator's transcript.
    std::function<void(SimulatorProcess&, BatchProcess&)> after{};
    std::chrono::seconds limit{180};
};

inline void PrintTo(const BatchScenario& s, std::ostream* os)
{
    *os << s.what;
}

// The controller's memory from address, read through mtxsim's control FIFO.
inline Bytes DumpFlash(SimulatorProcess& sim, const std::filesystem::path& folder, uint32_t address, uint32_t length)
{
    using namespace std::chrono_literals;
    const std::filesystem::path file = folder / ("dump-" + std::to_string(address) + ".bin");
    if (!sim.Control("dump " + std::to_string(address) + " " + std::to_string(length) + " " + file.string()))
        return {};
    WaitFor([&] { return std::filesystem::exists(file); }, 5s);
    return ReadBytes(file);
}

// Runs the scenario from start to end and checks it: the exit status 0, the
// report line by line, the restore command after the end, the flash, and
// the settings file untouched.
inline void RunScenario(const BatchScenario& s)
{
    BatchProcess run;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(run.home.Path(), 2, {"--board", s.board})) << sim.error;
    if (s.before)
        s.before(sim);
    for (const auto& [name, content] : s.files)
        WriteBytes(run.batchFolder / name, content);
    if (s.prepare)
        s.prepare(run.batchFolder);
    ASSERT_TRUE(run.Start("kastrel32", s.words));
    if (s.during)
        s.during(sim, run);
    ASSERT_TRUE(run.WaitForEnd(" END KASTREL32", s.limit)) << "the program did not end\n" << run.ReportText();
    EXPECT_EQ(run.exitCode, 0);

    const std::string report = run.ReportText();
    ExpectReportFraming(report, kCaption);
    EXPECT_EQ(run.MaskedLines(), s.report) << report;
    EXPECT_EQ(ReadWholeFile(run.home / "Kastrel32.cfg"), kKnownSettings) << "a batch run never writes the settings";
    // The program has gone: the restore command it sent after the end
    // line is in the transcript.
    EXPECT_GE(sim.Count("RX 00 5A"), 1u) << "the restore command after the run's end";
    for (const FlashCheck& f : s.flash) {
        const Bytes flash = DumpFlash(sim, run.home.Path(), f.address, static_cast<uint32_t>(f.image.size()));
        EXPECT_TRUE(flash == f.image) << std::hex << "flash at 0x" << f.address << ": "
                                      << FirstDifference(flash, f.image);
    }
    if (s.after)
        s.after(sim, run);
}

} // namespace k32::test
