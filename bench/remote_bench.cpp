// Remote benchmark: what a modem call costs while the remote link only keeps
// its controller polled, and that the remote link does nothing without a
// call. The real main window (offscreen) with its connect dialog and remote
// link window runs in this process; mtxsim is the controller on COM2, and a
// second mtxsim a simulated modem with a controller behind it.
//
// First, S seconds without a call (the serial link polls): the remote link's
// timer must not fire once. Then the dialog dials, the remote link logs in
// and reads the controller's system information, and the CPU time of this
// process (all its threads: the window's and the telephony library's call
// thread) is measured over windows of S seconds while it polls, R times.
// The same is measured over the windows without a call, for comparison.
//
// Then how late a 5 ms probe timer on the window's thread fires: while the
// call is hung up from the menu (the library drops DTR on the call's own
// thread), and in a second call while the modem holds CTS low (mtxsim's
// hold-cts: the polls cannot leave the port) and that call is hung up. The
// window's events must never wait for the line or the hang-up: each worst
// lateness is compared with 20 ms.
//
//   remote_bench [--seconds 30] [--runs 3] [--port PATH]
//
// --port PATH links the program's COM2 to PATH (an mtxsim started by hand on
// a pseudo-terminal, its --link path) instead of starting mtxsim for the
// serial link; the modem is always mtxsim started here.
#include "BenchCommon.h"
#include "WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace k32;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Percent of one core over a window of `seconds`.
double MeasureWindow(int seconds)
{
    const double before = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bench::RunEvents(seconds * 1000);
    return 100.0 * (ProcessCpuSeconds() - before) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

// " a % b % ... of one core (median m %)" and the end of the line.
void PrintLoads(const std::vector<double>& loads)
{
    for (double v : loads)
        std::printf(" %.2f %%", v);
    std::printf(" of one core (median %.2f %%)\n", bench::Median(loads));
}

// The window's events may wait this long at most.
constexpr double kLatenessLimitMs = 20;

struct Lateness {
    double worst = 0;
    double p999 = 0;
    int firings = 0;
    bool ended = false;  // what was waited for came
};

// Hangs the call up from the menu and probes until the call's end has been
// handled and the serial link is back, and 1 s more.
Lateness ProbeHangUp(bench::RemoteWindows& windows)
{
    bench::LatenessProbe probe;
    probe.Start();
    windows.w.Mnu_Connect->trigger();
    Lateness l;
    l.ended = bench::WaitFor([&] { return windows.w.Core().Link.RemoteSession == 0; }, 20000);
    bench::RunEvents(1000);
    probe.Stop();
    l.worst = probe.Worst().lateness;
    l.p999 = probe.Percentile(0.999);
    l.firings = static_cast<int>(probe.Samples().size());
    return l;
}

void PrintLateness(const char* what, const Lateness& l)
{
    std::printf("%s: worst lateness of the 5 ms probe %.1f ms, 99.9th percentile %.1f ms, %d firings%s\n", what,
                l.worst, l.p999, l.firings, l.ended ? "" : " (NOT ENDED)");
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    int runs = 3;
    std::string port;
    if (!bench::ParseOptions(argc, argv,
                             {{"--seconds", [&](const char* v) { seconds = std::atoi(v); }},
                              {"--runs", [&](const char* v) { runs = std::atoi(v); }},
                              {"--port", [&](const char* v) { port = v; }}},
                             "remote_bench [--seconds 30] [--runs 3] [--port PATH]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder("k32remote", "[COMMUNICATION]\nCOMM=2\nADDR=0\n\n"
                                                                "[MODEM LINES]\nSimulated modem=COM3\n\n"
                                                                "[REMOTE]\nnumber=0471 123456\npsw=1234\nident=1\n");
    if (home.empty())
        return 1;
    test::ChildProcess serial, modem;
    const fs::path control = home / "modem.control";
    if (!bench::ControllerOnCom2(serial, home, port, {}) ||
        !bench::StartSimulator(modem, {"--link", (home / "ports/COM3").string(), "--modem", "--board", "ft-gen2",
                                       "--address", "1", "--remote-password", "1234", "--control", control.string()}))
        return 1;

    ConsoleMessageService messages;
    bench::WindowServices services(home, messages);
    bench::RemoteWindows windows(services, messages);
    TForm_Principale& w = windows.w;
    TForm_Remoto_KS& remote = windows.remote;
    w.show();

    if (!windows.SerialOnLine())
        return 1;
    std::vector<double> withoutCall;
    for (int r = 0; r < runs; ++r)
        withoutCall.push_back(MeasureWindow(seconds));
    const int ticksWithoutCall = windows.ticks;

    if (!windows.CallOnLine())
        return 1;
    bench::RunEvents(2000);
    std::vector<double> inCall;
    const int ticksBefore = windows.ticks;
    QElapsedTimer callTime;
    callTime.start();
    for (int r = 0; r < runs; ++r)
        inCall.push_back(MeasureWindow(seconds));
    const double ticksPerSecond =
        (windows.ticks - ticksBefore) / (static_cast<double>(callTime.elapsed()) / 1000.0);
    const bool stillOnLine = remote.Link().Fields().RemoteConnected == 1 && remote.Link().Fields().RemoteLinkState == kRemoteOnLine;
    const Lateness hangUp = ProbeHangUp(windows);

    // A second call, whose modem then holds CTS low: the polls stay in the
    // computer until one has gone unanswered; then it is hung up.
    Lateness held, heldHangUp;
    if (!windows.SerialOnLine() || !windows.CallOnLine())
        return 1;
    {
        std::ofstream(control) << "hold-cts\n";
        bench::LatenessProbe probe;
        probe.Start();
        held.ended = bench::WaitFor([&] { return remote.Link().Fields().RemoteRetryCount >= 1; }, 30000);
        probe.Stop();
        held.worst = probe.Worst().lateness;
        held.p999 = probe.Percentile(0.999);
        held.firings = static_cast<int>(probe.Samples().size());
    }
    heldHangUp = ProbeHangUp(windows);
    w.EndProgram();
    serial.Stop();
    modem.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);

    std::printf("without a call: %d remote ticks in %d x %d s; the process (serial link polling) used", ticksWithoutCall,
                runs, seconds);
    PrintLoads(withoutCall);
    std::printf("during a call (%s, %.1f remote ticks a second): the process used", stillOnLine ? "on line" : "LOST",
                ticksPerSecond);
    PrintLoads(inCall);
    PrintLateness("hang-up from the menu", hangUp);
    PrintLateness("the modem holding CTS low, until a poll went unanswered", held);
    PrintLateness("hang-up of that call", heldHangUp);
    std::printf("load average at the end: %.2f\n", LoadAverage());
    bool responsive = true;
    for (const Lateness& l : {hangUp, held, heldHangUp})
        responsive = responsive && l.ended && l.worst < kLatenessLimitMs;
    if (!responsive)
        std::printf("the window's events waited %.0f ms or more\n", kLatenessLimitMs);
    return (ticksWithoutCall == 0 && stillOnLine && responsive) ? 0 : 1;
}
