#pragma once
// The real main window made in the test's process (offscreen, or on the X
// server the test runs under), with what it is given: the test's clock and
// ports, a message service that records, a batch run of its own, the
// program folder and the folder of the shared libraries. Two kinds: against
// the simulated controller in the test's process in simulated time, and
// against mtxsim processes on pseudo-terminals in real time. A test sets
// what else its window needs in `services` (work folder, program end, other
// dialogs) before it makes the window.
#include "app/Principale.h"
#include "batch/BatchRun.h"
#include "common/BinDir.h"
#include "common/BuildPaths.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "common/WaitFor.h"
#include "platform/MessageService.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace k32::test {

struct MainWindowParts {
    // The window with these services; the messages go to `messages` unless
    // the test chose another service.
    std::unique_ptr<TForm_Principale> MakeWindow(TickClock& clock, SerialPortProvider& ports,
                                                 const std::filesystem::path& programFolder,
                                                 const std::filesystem::path& executableFolder)
    {
        services.clock = &clock;
        services.ports = &ports;
        if (!services.messages)
            services.messages = &messages;
        services.batch = &batch;
        services.programFolder = programFolder;
        services.executableFolder = executableFolder;
        return std::make_unique<TForm_Principale>(services);
    }

    RecordingMessageService messages;
    BatchRun batch;
    AppServices services;
};

// The simulated controller in the test's process, in simulated time: the
// window's link timer is stopped, the test runs the link.
struct SimulatedWindowRig : MainWindowParts {
    explicit SimulatedWindowRig(mtxsim::ControllerConfig config = {}) : sim(clock, std::move(config)), ports(sim, clock)
    {
    }

    std::unique_ptr<TForm_Principale> MakeWindow(
        const std::filesystem::path& programFolder = std::filesystem::temp_directory_path())
    {
        auto w = MainWindowParts::MakeWindow(clock, ports, programFolder, BuildBinDir());
        w->TmrComunica->stop();
        return w;
    }

    SimulatedTickClock clock;
    mtxsim::Controller sim;
    mtxsim::InProcessPortProvider ports;
};

// mtxsim as processes of their own on pseudo-terminals that the program
// folder `home` maps as COM ports (see SimulatorProcess), in real time.
struct ProcessWindowRig : MainWindowParts {
    // The window as the program starts it without switches.
    std::unique_ptr<TForm_Principale> MakeWindow()
    {
        auto w = MainWindowParts::MakeWindow(clock, ports, home.Path(), BinDir());
        w->ApplyCommandLine({});
        return w;
    }

    // Waits until pred holds, the window's events handled meanwhile.
    static bool WaitFor(const std::function<bool()>& pred, int ms)
    {
        return k32::test::WaitFor(pred, std::chrono::milliseconds(ms),
                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }

    TempFolder home;
    SystemTickClock clock;
    PosixPortProvider ports{home.Path()};
};

} // namespace k32::test
