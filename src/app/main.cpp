// Program entry: the application object, the windows, the command line, the
// message loop.
#include "app/CommandLine.h"
#include "app/Edition.h"
#include "app/Macchina_Velto_KS.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Messaggio.h"
#include "app/Principale.h"
#include "app/QtMessageService.h"
#include "app/Quale_Flash.h"
#include "app/VARP.h"
#include "batch/BatchRun.h"
#include "platform/PosixSerialPort.h"
#include "platform/ProgramFolder.h"
#include "platform/TickClock.h"
#include "transfer/HeadlessOperationWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// SIGTERM, SIGINT and SIGHUP end the program as closing its window would:
// the handler only writes a byte; the event loop does the rest.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[0], &b, 1);
}

void InstallTerminationHandler(const std::function<void()>& onSignal)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [onSignal] {
        char b;
        [[maybe_unused]] ssize_t n = read(g_signalPipe[1], &b, 1);
        onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool IsExistingFolder(const std::string& a)
{
    std::error_code ec;
    return !a.empty() && std::filesystem::is_directory(a, ec);
}

bool EnvSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace k32;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool velto = IsVeltoEdition();

    // A batch run needs no display; an interactive start does, unless the
    // caller chose a platform explicitly.
    const CommandLineSwitches early = ParseCommandLine(args, IsExistingFolder);
    if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
        if (early.BatchMode || velto) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            std::fprintf(stderr,
                         "kastrel32: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                         "Start it in a desktop session, give a folder for a batch run, or set "
                         "QT_QPA_PLATFORM.\n");
            return 1;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Kastrel32");
    QApplication::setApplicationDisplayName("Kastrel32");
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == "offscreen" || platform == "minimal";

    const std::filesystem::path exeFolder = ExecutableFolder();
    const std::filesystem::path programFolder = ResolveProgramFolder(exeFolder);
    WorkFolder work(programFolder);

    SystemTickClock clock;
    SystemLocalClock localClock;
    PosixPortProvider ports(programFolder);
    QtMessageService messages(headless, early.BatchMode);
    BatchRun batch(clock, localClock);

    AppServices services;
    services.clock = &clock;
    services.ports = &ports;
    services.messages = &messages;
    services.batch = &batch;
    services.programFolder = programFolder;
    services.executableFolder = exeFolder;
    services.workFolder = work.Path();
    services.arguments = args;
    services.veltoEdition = velto;

    // The windows, in the program's order. The main window makes the message
    // window and the password dialog itself.
    TForm_Principale mainWindow(services);
    messages.SetMessageWindow(mainWindow.Messages());
    TForm_Quale_Flash flashChoice;
    // The public variables of the log windows, and the window that shows them.
    PublicVariables publicVariables(messages);
    TForm_VARP publicVariablesWindow(publicVariables, messages);
    TForm_Macchina_Velto_KS batchWindow(batch);
    // A batch run without a monitor keeps its operation windows in memory.
    std::unique_ptr<OperationWindow> uploadWindow, downloadWindow;
    if (early.BatchMode && early.NoMonitor) {
        uploadWindow = std::make_unique<HeadlessOperationWindow>(OperationKind::Upload);
        downloadWindow = std::make_unique<HeadlessOperationWindow>(OperationKind::Download);
    } else {
        uploadWindow = std::make_unique<TMask_Upload_Form>(mainWindow.Lock(), &mainWindow);
        downloadWindow = std::make_unique<TMask_Download_Form>(mainWindow.Lock(), &mainWindow);
    }
    // The main window wires them to the link and the batch run.
    mainWindow.SetSharedWindows(&flashChoice, uploadWindow.get(), downloadWindow.get());

    const CommandLineSwitches cl = ParseCommandLine(args, IsExistingFolder);
    if (cl.ConversionError) {
        messages.Exception(*cl.ConversionError);
        return 0;
    }
    batch.BatchModeFlag = cl.BatchMode;
    batch.BatchDirectory = cl.BatchDirectory;
    batch.NoMonitor = cl.NoMonitor;
    batch.MainCaption = mainWindow.windowTitle().toStdString();
    batch.Monitor = &batchWindow;
    batch.RequestRestore = [&mainWindow] { mainWindow.Core().Link.RestoreRequest = kRestoreController; };
    batch.StopLinkTimer = [&mainWindow] { mainWindow.SetLinkTimer(false); };
    // The run ends the program without the main window's close handling.
    batch.Terminate = [&mainWindow] { mainWindow.TerminateApplication(); };
    mainWindow.ApplyCommandLine(cl);

    // The batch-only edition ends here unless a batch run was asked for.
    if (velto && !cl.BatchMode)
        return 0;
    InstallTerminationHandler([&mainWindow, &cl] {
        if (cl.BatchMode)
            QCoreApplication::exit(1);
        else
            mainWindow.close();
    });
    if (cl.ShowMainForm)
        mainWindow.show();
    return app.exec();
}
