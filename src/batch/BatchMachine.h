#pragma once
// The batch machine: the unattended operator of a batch run. Once the run has
// started it takes one step a second (Tmr_Velto_KS). It waits until the link
// is on line and the information query has read the boot, the BIOS and the
// hardware, reports the controller's identity, and then works the main
// window's upload state and start functions (BatchHost) for each upload or
// download that the command-line words ask for, one after the other. After
// each one it waits for the done-flag or the upload window's mode and
// reports a start and an end line. A run does uploads or downloads, never
// both: any download word skips every upload.
//
// Uploads, in this order: BOOT (VELTO_BOOT; then the controller restarts and
// is read again), BIOS (when the folder holds one; then it is read again),
// the application, public variables and log project (VELTO_UPL_LOGS_EXT or
// _INT), parameters (when the folder holds a DEV file). Downloads:
// parameters, P memory, logs. Then the run ends.
//
// Every waiting state ends on a time-out: the first wait on line after
// MAX_WAIT_ONLINE_ minutes, the waits for the boot and BIOS information after
// 30 s each (the run goes on to the identity), the wait for the device type
// after the 30 s that follow the boot information, each upload and download
// 30 minutes after it started. An off-line watchdog ends the run when the
// link has been reconnecting for more than 10 ticks within one step. A
// download start that the transfer engine cannot take yet (a transfer still
// running or queued) is tried again at the next tick, within the download's
// 30 minutes.
#include "batch/BatchHost.h"
#include "batch/BatchRun.h"
#include "link/AreaNames.h"

#include <cstdint>
#include <string>

namespace k32 {

class BatchMachine {
public:
    // Takes over the run's Tmr_Velto_KS and Tmr_Timeout events until it is
    // destroyed. maxWaitOnline: the minutes of MAX_WAIT_ONLINE_.
    BatchMachine(BatchRun& run, BatchHost& host, const SwitchFlagSet& words, uint16_t maxWaitOnline);
    ~BatchMachine();
    BatchMachine(const BatchMachine&) = delete;
    BatchMachine& operator=(const BatchMachine&) = delete;

    // One step (Tmr_Velto_KS).
    void Tmr_Velto_KSTimer();
    // The time-out of the waiting states (Tmr_Timeout).
    void Tmr_TimeoutTimer();

    // The list of the last file choice held more than one file.
    bool TooManyFiles = false;

private:
    void Step();
    void Dispatch();
    bool Waiting() const;

    // States that start work.
    void UploadBoot();
    void UploadBios();
    // The one image of the list's mask, or the line for none (nothing when
    // null) or for too many, which ends the run.
    void UploadImage(BatchList list, const char* mask, const char* noFileLine, const char* tooManyLine,
                     const char* startLine, uint8_t next);
    void UploadApplication();
    void UploadLogsFile(BatchList list, const char* mask, const char* kind, uint8_t next);
    void UploadParameters();
    void StartParamsDownload(const char* startLine);
    void StartLogDownload(int flash, const char* startLine);
    void UploadLogsStep();
    void DownloadLogsStep();

    // Page, tab, mask and folder for the list; then, when it holds exactly
    // one file, that file selected. The number of files it holds.
    int SelectOneFile(BatchList list, const std::string& mask);
    void ShowBatchFolder();
    void Report(const std::string& line);
    // Tmr_Timeout restarted with a new interval; the off-line count starts again.
    void Rearm(uint32_t ms);
    void End();
    // The link stops first, so that no restore command reaches the controller.
    void EndWithoutRestore();
    bool Word(SwitchWord w) const { return words_[w]; }

    BatchRun& run_;
    BatchHost& host_;
    SwitchFlagSet words_;
    uint16_t maxWaitOnline_;
    // Attempts of the current download start that the engine could not take.
    int refusedStarts_ = 0;
};

} // namespace k32
