/*
 * Wires the log download window to the core and to the remote window. Every stored lambda captures
 * references, so the core, both windows and the dialog must outlive the calls kept in them.
 */
#include "app/LogDownloadWiring.h"

#include "link/LogDownloadSpeed.h"

namespace k32 {

// remote_ is declared before switched_, so it is built first and can be handed to the switched
// port; the members must stay in this order.
LogDownloadPorts::LogDownloadPorts(TForm_Principale& main, TForm_Remoto_KS& remote, TForm_Remoto_Connect& dialog)
    : remoteWindow_(remote),
      remote_(remote.Link(), main.Core().Info),
      switched_(main.Core().Logs, remote_)
{
    // The number is read from the dialog's edit at each call, not here, so it is always the one
    // typed when the call is made.
    remote_.PhoneNumber = [&dialog] { return dialog.Edit_Num->text().toStdString(); };
}

void LogDownloadPorts::Connect(TMacchina_Dwl_Storici_Form& window)
{
    remoteWindow_.Link().SetLogClient(&window.Machine());
}

void ConnectLogDownloadWindow(TForm_Principale& main, TMacchina_Dwl_Storici_Form& window, BatchHooks& batch,
                              bool force28800)
{
    MainCore& core = main.Core();
    core.Logs.Client = &window.Machine();
    window.Machine().Batch = &batch;
    // LogFlash is stored before show(), because show() runs showEvent and, through it, the
    // machine's FormShow, which then finds the flash already chosen.
    main.ShowLogDownload = [&core, &window, force28800](int logFlash) {
        window.Machine().LogFlash = logFlash;
        RaiseSpeedForLogDownload(core.Link, core.Info, force28800);
        // Showing it disables the main window until it goes.
        window.show();
        window.raise();
    };
}

void ConnectBatchDownloads(MainWindowBatchHost& host, TForm_Principale& main, TMacchina_Dwl_Storici_Form& window,
                           std::function<std::string()> batchDirectory)
{
    AreaDownload& download = main.Core().Download;
    LogDownloadMachine& logs = window.Machine();
    MainWindowBatchHost::DownloadCalls& d = host.Downloads;
    d.SetPMemorySelected = [&download](bool selected) { download.PMemorySelected = selected; };
    d.StartParamsDownload = [&download, batchDirectory] {
        return download.StartParamsDownload(batchDirectory());
    };
    d.ParamsDownloadPath = [&download] { return download.ParamsDownloadPath().string(); };
    d.SetLogFlash = [&logs](int flash) { logs.LogFlash = flash; };
    d.SetSortedCsvFormat = [&logs](bool sorted) { logs.SortedCsvFormat = sorted; };
    d.Dwl_Storici_Batch = [&logs](const std::string& folder) { return logs.Dwl_Storici_Batch(folder); };
    d.StopLogDownloadTimer = [&window] { window.Dwl_Sto_Tmr->stop(); };
}

} // namespace k32
