#pragma once
// What the benchmarks of the real main window share: their options, the
// program's services over real ports and the system clock, mtxsim started
// beside them (or one started by hand standing in for it: --port), the
// event loop run until something holds, the main window with its remote
// windows for a call, and a 5 ms probe timer that notes how late the
// window's thread lets it fire.
#include "common/BuildPaths.h"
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace k32::bench {

// Questions are answered Yes (a dual-bank board asks before its logs are
// erased), a file to save is `saveAs`; boxes and messages go to standard
// error.
class YesMessages final : public MessageService {
public:
    void Box(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "box %s: %s\n", caption.c_str(), text.c_str());
    }
    Answer Question(const std::string&, const std::string&) override { return Answer::Yes; }
    std::optional<std::string> SaveFileName(const FileDialogOptions& dialog) override
    {
        return saveAs ? saveAs : MessageService::SaveFileName(dialog);
    }
    void Numbered(int number, const std::string&, const std::string& detail) override
    {
        std::fprintf(stderr, "message %d %s\n", number, detail.c_str());
    }
    void Exception(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    std::optional<std::string> saveAs;
};

// Options of the form "--name value", each handed to its setter. False, with
// the usage on standard error, on anything else.
inline bool ParseOptions(int argc, char** argv, const std::map<std::string, std::function<void(const char*)>>& options,
                         const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        const auto o = options.find(argv[i]);
        if (o == options.end() || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s\n", usage);
            return false;
        }
        o->second(argv[++i]);
    }
    return true;
}

// Runs the event loop for ms.
inline void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop, `sliceMs` at a time, until pred holds; false when it
// does not within ms. It never sleeps: see WaitSleeping where the processor
// time counts.
inline bool WaitFor(const std::function<bool()>& pred, int ms, int sliceMs = 10)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

// Runs the event loop until pred holds (looked at every 10 ms) or ms have
// passed; the loop sleeps between its events, as the program's does.
inline bool WaitSleeping(const std::function<bool()>& pred, int ms)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return pred();
}

// mtxsim with `args`, up once it says it serves. False, said on standard
// error, when it does not come up.
inline bool StartSimulator(test::ChildProcess& p, const std::vector<std::string>& args)
{
    const std::string mtxsim = std::string(k32::test::BuildBinDir()) + "/mtxsim";
    if (!p.Start(mtxsim, args)) {
        std::fprintf(stderr, "cannot start %s\n", mtxsim.c_str());
        return false;
    }
    if (p.ReadLine(std::chrono::seconds(5)).rfind("mtxsim: serving", 0) != 0) {
        std::fprintf(stderr, "mtxsim did not start\n");
        return false;
    }
    return true;
}

// The controller on the program folder's COM2: mtxsim started with `args`
// (and --link), or, when `port` is given (the --port option), the device
// there, which COM2 is linked to: an mtxsim started by hand on a
// pseudo-terminal (its --link path), or a real controller's port. False,
// said on standard error, when neither comes.
inline bool ControllerOnCom2(test::ChildProcess& sim, const std::filesystem::path& home, const std::string& port,
                             std::vector<std::string> args)
{
    const std::filesystem::path com2 = home / "ports" / "COM2";
    if (port.empty()) {
        args.insert(args.begin(), {"--link", com2.string()});
        return StartSimulator(sim, args);
    }
    std::error_code ec;
    std::filesystem::create_symlink(std::filesystem::absolute(port), com2, ec);
    if (ec || !std::filesystem::exists(com2)) {
        std::fprintf(stderr, "cannot link COM2 to %s%s%s\n", port.c_str(), ec ? ": " : ": it does not exist",
                     ec ? ec.message().c_str() : "");
        return false;
    }
    return true;
}

// The program's services as its entry makes them: the system's clocks, the
// ports of the program folder `home`, the batch runner.
struct WindowServices {
    WindowServices(const std::filesystem::path& home, MessageService& messages, std::filesystem::path work = {},
                   std::function<void()> endProgram = [] {})
        : ports(home), batch(clock, localClock),
          services{.clock = &clock, .ports = &ports, .messages = &messages, .batch = &batch, .programFolder = home,
                   .executableFolder = k32::test::BuildBinDir(), .workFolder = std::move(work), .arguments = {},
                   .endProgram = std::move(endProgram)}
    {
    }

    SystemTickClock clock;
    SystemLocalClock localClock;
    PosixPortProvider ports;
    BatchRun batch;
    AppServices services;
};

// The main window with the connect dialog and the remote link window of a
// modem call, headless operation windows, and a count of the remote link's
// timer ticks. The caller shows the window.
struct RemoteWindows {
    RemoteWindows(WindowServices& s, MessageService& messages)
        : w(s.services),
          dialog(w.Lock(), IniFile(s.services.programFolder / "Kastrel32.cfg"), messages,
                 s.services.programFolder / "keys"),
          remote(w, s.clock)
    {
        w.SetSharedWindows(nullptr, &upload, &download);
        w.SetRemoteWindows(&dialog, &remote);
        QObject::connect(remote.Tmr_Remoto, &QTimer::timeout, [this] { ++ticks; });
    }

    // The serial link on line. False, said on standard error, when it does
    // not come within 30 s.
    bool SerialOnLine()
    {
        if (WaitFor([&] { return w.StatusPanels[0]->text() == "ON LINE" && w.Core().Link.LinkState == kReady; },
                    30000))
            return true;
        std::fprintf(stderr, "the serial link did not come on line\n");
        return false;
    }

    // Dials from the dialog and waits until the call is on line with the
    // controller's system information read. False, said on standard error,
    // when that does not come within 60 s.
    bool CallOnLine()
    {
        w.Mnu_Connect->trigger();
        dialog.Btn_Connect->click();
        if (WaitFor([&] { return remote.Link().Fields().RemoteLinkState == kRemoteOnLine && !w.BootDate->text().isEmpty(); },
                    60000))
            return true;
        std::fprintf(stderr, "the call did not come on line\n");
        return false;
    }

    TForm_Principale w;
    HeadlessOperationWindow upload{OperationKind::Upload}, download{OperationKind::Download};
    TForm_Remoto_Connect dialog;
    TForm_Remoto_KS remote;
    int ticks = 0;
};

// A 5 ms timer on the window's thread; each firing notes how late it came,
// then calls onFiring (when set) with what it noted.
class LatenessProbe {
public:
    struct Sample {
        double at;        // seconds since Start
        double lateness;  // ms
    };

    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            samples_.push_back({Seconds(), std::max(0.0, (now - last_) / 1e6 - 5.0)});
            last_ = now;
            if (onFiring)
                onFiring(samples_.back());
        });
    }
    void Start()
    {
        since_.start();
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double Seconds() const { return since_.nsecsElapsed() / 1e9; }
    const std::vector<Sample>& Samples() const { return samples_; }

    // The first of the latest firings; nothing late when it never fired.
    Sample Worst() const
    {
        Sample worst{0, 0};
        for (const Sample& s : samples_)
            if (s.lateness > worst.lateness)
                worst = s;
        return worst;
    }
    // The lateness that the fraction p of the firings did not pass.
    double Percentile(double p) const
    {
        if (samples_.empty())
            return 0;
        std::vector<double> late;
        for (const Sample& s : samples_)
            late.push_back(s.lateness);
        std::sort(late.begin(), late.end());
        return late[std::min(late.size() - 1, static_cast<size_t>(p * static_cast<double>(late.size())))];
    }

    std::function<void(const Sample&)> onFiring;

private:
    QTimer timer_;
    QElapsedTimer since_, clock_;
    qint64 last_ = 0;
    std::vector<Sample> samples_;
};

} // namespace k32::bench
