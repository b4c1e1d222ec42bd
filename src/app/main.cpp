// Program entry: the application object, the windows, the command line, the
// message loop.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ConfSto.h"
#include "app/EditStorico.h"
#include "app/Edition.h"
#include "app/LogDownloadWiring.h"
#include "app/Macchina_Dwl_Storici.h"
#include "app/Macchina_Remoto_KS.h"
#include "app/Macchina_Velto_KS.h"
#include "app/MainWindowBatchHost.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Messaggio.h"
#include "app/Principale.h"
#include "app/QtMessageService.h"
#include "app/Quale_Flash.h"
#include "app/Remoto_Connect.h"
#include "app/VARP.h"
#include "batch/BatchMachine.h"
#include "batch/BatchRun.h"
#include "platform/PosixSerialPort.h"
#include "platform/ProtectedPassword.h"
#include "platform/ProgramFolder.h"
#include "platform/TickClock.h"
#include "transfer/HeadlessOperationWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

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
    // First of all: from here on a termination signal is only noted, so that
    // whatever the program makes below is removed again however it ends.
    TerminationSignals::Install();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool velto = IsVeltoEdition();
    const CommandLineSwitches cl = ParseCommandLine(args, IsExistingFolder);

    // A batch run needs no display; an interactive start does, unless the
    // caller chose a platform explicitly. A number on the command line that
    // cannot be read ends the program in any case, with its error.
    if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
        if (cl.ConversionError) {
            ConsoleMessageService().Exception(*cl.ConversionError);
            return 0;
        }
        if (cl.BatchMode || velto) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            std::fprintf(stderr,
                         "kastrel32: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                         "Start it in a desktop session, give a folder for a batch run, or set "
                         "QT_QPA_PLATFORM.\n");
            return 1;
        }
    }

    // A batch run takes its folder's report before anything else: while a
    // run on the same folder is under way (another station, a script started
    // twice) this one ends here, before its report or the port is touched.
    SystemTickClock clock;
    SystemLocalClock localClock;
    BatchRun batch(clock, localClock);
    if (cl.BatchMode && !cl.ConversionError) {
        batch.BatchDirectory = cl.BatchDirectory;
        if (batch.ClaimReport() == ReportFile::Claim::InUse) {
            std::fprintf(stderr,
                         "kastrel32: a batch run in %s is under way (it holds Report.txt there); "
                         "this run was not started.\n",
                         cl.BatchDirectory.c_str());
            return 1;
        }
    }

    QApplication app(argc, argv);
    SetUpApplication();
    // Until the program is ready (a box may be up while the windows are
    // made), a signal only leaves the box's loop and ends the program below.
    bool endAsked = false;
    std::function<void()> onSignal = [&endAsked] {
        endAsked = true;
        QCoreApplication::exit(0);
    };
    TerminationSignals::Attach(&app, [&onSignal] { onSignal(); });
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == "offscreen" || platform == "minimal";

    const std::filesystem::path exeFolder = ExecutableFolder();
    const std::filesystem::path programFolder = ResolveProgramFolder(exeFolder);
    WorkFolder work(programFolder);

    PosixPortProvider ports(programFolder);
    QtMessageService messages(headless, cl.BatchMode);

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
    services.endProgram = [] { QCoreApplication::exit(0); };

    // The windows, in the program's order. The main window makes the message
    // window and the password dialog itself.
    TForm_Principale mainWindow(services);
    messages.SetMessageWindow(mainWindow.Messages());
    // The public variables of the log windows.
    PublicVariables publicVariables(messages);
    TForm_Conf_Sto logsEditor(publicVariables, messages, work.Path(), &mainWindow);
    logsEditor.OnClosed = [&mainWindow] { mainWindow.LogsEditorClosed(); };
    mainWindow.SetLogsEditor(&logsEditor);
    TForm_Edit_Storico logWizard(logsEditor.Model(), &logsEditor);
    logsEditor.OnWizard = [&logWizard](int mode, int row) { logWizard.ShowWizard(mode, row); };
    TForm_Quale_Flash flashChoice;
    TForm_VARP publicVariablesWindow(publicVariables, messages);
    TForm_Macchina_Velto_KS batchWindow(batch);
    // A batch run without a monitor keeps its operation windows in memory.
    std::unique_ptr<OperationWindow> uploadWindow, downloadWindow;
    if (cl.BatchMode && cl.NoMonitor) {
        uploadWindow = std::make_unique<HeadlessOperationWindow>(OperationKind::Upload);
        downloadWindow = std::make_unique<HeadlessOperationWindow>(OperationKind::Download);
    } else {
        uploadWindow = std::make_unique<TMask_Upload_Form>(mainWindow.Lock(), &mainWindow);
        downloadWindow = std::make_unique<TMask_Download_Form>(mainWindow.Lock(), &mainWindow);
    }
    // The main window wires them to the link and the batch run.
    mainWindow.SetSharedWindows(&flashChoice, uploadWindow.get(), downloadWindow.get());
    // The remote connection: the connect dialog and the remote link window.
    TForm_Remoto_Connect connectDialog(mainWindow.Lock(), IniFile(programFolder / "Kastrel32.cfg"), messages,
                                       DefaultKeyFolder());
    TForm_Remoto_KS remoteWindow(mainWindow, clock);
    mainWindow.SetRemoteWindows(&connectDialog, &remoteWindow);
    // The log download window on the main window's link, or on the remote
    // link while a call is up.
    LogDownloadPorts logPorts(mainWindow, remoteWindow, connectDialog);
    TMacchina_Dwl_Storici_Form logDownloadWindow(logPorts.Port(), messages, clock, localClock, mainWindow.Lock());
    ConnectLogDownloadWindow(mainWindow, logDownloadWindow, batch, cl.Force28800);
    logPorts.Connect(logDownloadWindow);

    if (cl.ConversionError) {
        // The link must not start while the error is up.
        mainWindow.SetLinkTimer(false);
        messages.Exception(*cl.ConversionError);
        return 0;
    }
    batch.BatchModeFlag = cl.BatchMode;
    batch.BatchDirectory = cl.BatchDirectory;
    batch.NoMonitor = cl.NoMonitor;
    batch.MainCaption = mainWindow.windowTitle().toStdString();
    batch.Monitor = &batchWindow;
    batch.RequestRestore = [&mainWindow] { mainWindow.Core().Link.Mnu_RestoreClick(); };
    batch.StopLinkTimer = [&mainWindow] { mainWindow.SetLinkTimer(false); };
    // The run ends the program without the main window's close handling.
    batch.Terminate = [&mainWindow] { mainWindow.TerminateApplication(); };
    mainWindow.ApplyCommandLine(cl);
    // The batch machine works the main window as an operator would.
    MainWindowBatchHost batchHost(mainWindow);
    ConnectBatchDownloads(batchHost, mainWindow, logDownloadWindow, [&batch] { return batch.BatchDirectory; });
    BatchMachine batchMachine(batch, batchHost, mainWindow.Switches(), cl.MaxWaitOnline);

    // The batch-only edition ends here unless a batch run was asked for.
    if (velto && !cl.BatchMode)
        return 0;

    // A signal outside a batch run closes the program as its main window
    // does, whatever window is up. In a batch run it interrupts the run as
    // closing the batch window does (once the run is ending it changes
    // nothing); before the run has started there is nothing to report and
    // the program ends at once.
    const auto endBySignal = [&] {
        if (!cl.BatchMode)
            mainWindow.EndProgram();
        else if (batch.Started())
            batch.FormClose();
        else
            QCoreApplication::exit(0);
    };
    if (endAsked) {
        endBySignal();
        return 0;
    }
    onSignal = endBySignal;
    if (cl.ShowMainForm)
        mainWindow.show();
    return app.exec();
}
