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
#include "app/Macchina_Remoto_KS.h"
#include "app/Principale.h"
#include "app/Remoto_Connect.h"
#include "batch/BatchRun.h"
#include "common/ChildProcess.h"
#include "platform/LocalClock.h"
#include "platform/MessageService.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"
#include "transfer/HeadlessOperationWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs the event loop for ms.
void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool StartSimulator(test::ChildProcess& p, const std::vector<std::string>& args)
{
    const std::string mtxsim = std::string(K32_BIN_DIR) + "/mtxsim";
    return p.Start(mtxsim, args) && p.ReadLine(std::chrono::seconds(5)).rfind("mtxsim: serving", 0) == 0;
}

// Percent of one core over a window of `seconds`.
double MeasureWindow(int seconds)
{
    const double before = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Run(seconds * 1000);
    return 100.0 * (ProcessCpuSeconds() - before) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: remote_bench [--seconds 30] [--runs 3]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder("k32remote", "[COMMUNICATION]\nCOMM=2\nADDR=0\n\n"
                                                                "[MODEM LINES]\nSimulated modem=COM3\n\n"
                                                                "[REMOTE]\nnumber=0471 123456\npsw=1234\nident=1\n");
    if (home.empty())
        return 1;
    test::ChildProcess serial, modem;
    if (!StartSimulator(serial, {"--link", (home / "ports/COM2").string()}) ||
        !StartSimulator(modem, {"--link", (home / "ports/COM3").string(), "--modem", "--board", "ft-gen2",
                                "--address", "1", "--remote-password", "1234"})) {
        std::fprintf(stderr, "mtxsim did not start\n");
        return 1;
    }

    SystemTickClock clock;
    SystemLocalClock localClock;
    PosixPortProvider ports(home);
    ConsoleMessageService messages;
    BatchRun batch(clock, localClock);
    const AppServices services{.clock = &clock, .ports = &ports, .messages = &messages, .batch = &batch,
                               .programFolder = home, .executableFolder = K32_BIN_DIR, .workFolder = {},
                               .arguments = {}, .endProgram = [] {}};
    TForm_Principale w(services);
    HeadlessOperationWindow upload(OperationKind::Upload), download(OperationKind::Download);
    w.SetSharedWindows(nullptr, &upload, &download);
    TForm_Remoto_Connect dialog(w.Lock(), IniFile(home / "Kastrel32.cfg"), messages, home / "keys");
    TForm_Remoto_KS remote(w, clock);
    w.SetRemoteWindows(&dialog, &remote);
    w.show();
    int remoteTicks = 0;
    QObject::connect(remote.Tmr_Remoto, &QTimer::timeout, [&] { ++remoteTicks; });

    if (!WaitFor([&] { return w.StatusPanels[0]->text() == "ON LINE" && w.Core().Link.LinkState == kReady; },
                 30000)) {
        std::fprintf(stderr, "the serial link did not come on line\n");
        return 1;
    }
    std::vector<double> withoutCall;
    for (int r = 0; r < runs; ++r)
        withoutCall.push_back(MeasureWindow(seconds));
    const int ticksWithoutCall = remoteTicks;

    w.Mnu_Connect->trigger();
    dialog.Btn_Connect->click();
    if (!WaitFor([&] { return remote.Link().RemoteLinkState == kRemoteOnLine && !w.BootDate->text().isEmpty(); },
                 60000)) {
        std::fprintf(stderr, "the call did not come on line\n");
        return 1;
    }
    Run(2000);
    std::vector<double> inCall;
    const int ticksBefore = remoteTicks;
    QElapsedTimer callTime;
    callTime.start();
    for (int r = 0; r < runs; ++r)
        inCall.push_back(MeasureWindow(seconds));
    const double ticksPerSecond = (remoteTicks - ticksBefore) / (static_cast<double>(callTime.elapsed()) / 1000.0);
    const bool stillOnLine = remote.Link().RemoteConnected == 1 && remote.Link().RemoteLinkState == kRemoteOnLine;
    w.Mnu_Connect->trigger();
    Run(500);
    w.EndProgram();
    serial.Stop();
    modem.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);

    std::printf("without a call: %d remote ticks in %d x %d s; the process (serial link polling) used", ticksWithoutCall,
                runs, seconds);
    for (double v : withoutCall)
        std::printf(" %.2f %%", v);
    std::printf(" of one core (median %.2f %%)\n", bench::Median(withoutCall));
    std::printf("during a call (%s, %.1f remote ticks a second): the process used", stillOnLine ? "on line" : "LOST",
                ticksPerSecond);
    for (double v : inCall)
        std::printf(" %.2f %%", v);
    std::printf(" of one core (median %.2f %%)\n", bench::Median(inCall));
    std::printf("load average at the end: %.2f\n", LoadAverage());
    return (ticksWithoutCall == 0 && stillOnLine) ? 0 : 1;
}
