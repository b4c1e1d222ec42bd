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
//   remote_bench [--seconds 30] [--runs 3]
#include "BenchCommon.h"
#include "WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

} // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    int runs = 3;
    if (!bench::ParseOptions(argc, argv,
                             {{"--seconds", [&](const char* v) { seconds = std::atoi(v); }},
                              {"--runs", [&](const char* v) { runs = std::atoi(v); }}},
                             "remote_bench [--seconds 30] [--runs 3]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder("k32remote", "[COMMUNICATION]\nCOMM=2\nADDR=0\n\n"
                                                                "[MODEM LINES]\nSimulated modem=COM3\n\n"
                                                                "[REMOTE]\nnumber=0471 123456\npsw=1234\nident=1\n");
    if (home.empty())
        return 1;
    test::ChildProcess serial, modem;
    if (!bench::StartSimulator(serial, {"--link", (home / "ports/COM2").string()}) ||
        !bench::StartSimulator(modem, {"--link", (home / "ports/COM3").string(), "--modem", "--board", "ft-gen2",
                                       "--address", "1", "--remote-password", "1234"}))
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
    const bool stillOnLine = remote.Link().RemoteConnected == 1 && remote.Link().RemoteLinkState == kRemoteOnLine;
    w.Mnu_Connect->trigger();
    bench::RunEvents(500);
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
    std::printf("load average at the end: %.2f\n", LoadAverage());
    return (ticksWithoutCall == 0 && stillOnLine) ? 0 : 1;
}
