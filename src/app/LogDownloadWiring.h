#pragma once
// The log download window joined to the main window's link: the log jobs
// report to its machine, a log item of the Download page raises the speed
// where it applies and brings the window up for its flash, and the batch
// run's download calls reach the area download and the log machine.
#include "app/Macchina_Dwl_Storici.h"
#include "app/MainWindowBatchHost.h"
#include "app/Principale.h"
#include "app/Macchina_Remoto_KS.h"
#include "app/Remoto_Connect.h"
#include "transfer/RemoteLogPort.h"
#include "transfer/SwitchedLogPort.h"

#include <functional>
#include <string>

namespace k32 {

// The log download window's port: the remote link's while a call is up,
// the serial link's otherwise.
class LogDownloadPorts {
public:
    LogDownloadPorts(TForm_Principale& main, TForm_Remoto_KS& remote, TForm_Remoto_Connect& dialog);
    LogTransferPort& Port() { return switched_; }
    // The window's machine hears of the remote link's log jobs too.
    void Connect(TMacchina_Dwl_Storici_Form& window);

private:
    TForm_Remoto_KS& remoteWindow_;
    RemoteLogPort remote_;
    SwitchedLogPort switched_;
};

// The window's lines go to the batch run's report too while one runs, and
// the end of its pass tells the run.
void ConnectLogDownloadWindow(TForm_Principale& main, TMacchina_Dwl_Storici_Form& window, BatchHooks& batch,
                              bool force28800);

// batchDirectory is read when a download starts (the run sets it late).
void ConnectBatchDownloads(MainWindowBatchHost& host, TForm_Principale& main, TMacchina_Dwl_Storici_Form& window,
                           std::function<std::string()> batchDirectory);

} // namespace k32
