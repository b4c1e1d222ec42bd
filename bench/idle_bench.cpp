// Idle benchmark: what the program costs while it only keeps a controller
// polled. It starts mtxsim on a pseudo-terminal (or uses a port you name),
// starts kastrel32 on Qt's offscreen platform with every port counting as the
// known converter, lets it connect and read the controller's information, and
// then measures the CPU time the program uses over windows of wall time. Over
// the same windows it measures a bare Qt program whose only work is a 1 ms
// timer, as a reference for what a timer-driven link costs.
//
//   idle_bench [--seconds 30] [--runs 3] [--port PATH]
//
// --port PATH links the program's COM2 to PATH (a device, or the ports/COM2
// entry of another program folder) instead of starting mtxsim, so the figure
// can be taken against another controller or simulator.
#include "common/BuildPaths.h"
#include "BenchCommon.h"
#include "common/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using k32::bench::CpuSeconds;

size_t CountIn(const fs::path& file, const std::string& text)
{
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    int runs = 3;
    std::string port;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--port" && i + 1 < argc)
            port = argv[++i];
        else {
            std::fprintf(stderr, "usage: idle_bench [--seconds N] [--runs N] [--port PATH]\n");
            return 2;
        }
    }
    const std::string bin = k32::test::BuildBinDir();
    const fs::path home = k32::bench::MakeProgramFolder("k32idle", "[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER=*\n");
    if (home.empty())
        return 1;

    k32::test::ChildProcess sim;
    const fs::path transcript = home / "mtxsim-transcript.txt";
    if (port.empty()) {
        if (!sim.Start(bin + "/mtxsim", {"--link", (home / "ports/COM2").string(), "--transcript", transcript.string()})) {
            std::fprintf(stderr, "cannot start mtxsim\n");
            return 1;
        }
        const std::string first = sim.ReadLine(std::chrono::seconds(5));
        if (first.rfind("mtxsim: serving", 0) != 0) {
            std::fprintf(stderr, "mtxsim did not start: %s\n", first.c_str());
            return 1;
        }
    } else {
        fs::create_symlink(fs::absolute(port), home / "ports/COM2");
    }

    k32::test::ChildProcess program;
    if (!program.Start(bin + "/kastrel32", {}, {"KASTREL32_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"})) {
        std::fprintf(stderr, "cannot start kastrel32\n");
        return 1;
    }
    k32::test::ChildProcess reference;
    if (!reference.Start(bin + "/qt_timer_reference", {}, {"QT_QPA_PLATFORM=offscreen"})) {
        std::fprintf(stderr, "cannot start qt_timer_reference\n");
        return 1;
    }

    // Connected and past the information query: the poll loop is running.
    // Against mtxsim the transcript tells; against another port give it time.
    const auto until = Clock::now() + std::chrono::seconds(20);
    if (port.empty()) {
        while (CountIn(transcript, " RX 00 55 ") < 20 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (CountIn(transcript, " RX 00 55 ") < 20) {
            std::fprintf(stderr, "the program did not reach idle polling against mtxsim\n");
            return 1;
        }
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(10));
    }

    std::printf("idle CPU, %d x %d s (percent of one core)\n", runs, seconds);
    std::printf("%-6s %12s %12s %10s\n", "run", "kastrel32", "1ms-timer", "polls");
    std::vector<double> programLoad, referenceLoad;
    for (int r = 1; r <= runs; ++r) {
        const size_t polls0 = port.empty() ? CountIn(transcript, " RX 00 55 ") : 0;
        const double p0 = CpuSeconds(program.Pid());
        const double q0 = CpuSeconds(reference.Pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double p = (CpuSeconds(program.Pid()) - p0) / wall * 100;
        const double q = (CpuSeconds(reference.Pid()) - q0) / wall * 100;
        const size_t polls = port.empty() ? CountIn(transcript, " RX 00 55 ") - polls0 : 0;
        programLoad.push_back(p);
        referenceLoad.push_back(q);
        std::printf("%-6d %11.2f%% %11.2f%% %10zu\n", r, p, q, polls);
        std::fflush(stdout);
    }
    std::printf("%-6s %11.2f%% %11.2f%%\n", "median", k32::bench::Median(programLoad), k32::bench::Median(referenceLoad));

    program.Stop();
    reference.Stop();
    sim.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
