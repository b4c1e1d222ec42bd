#pragma once
// The unattended run started with a folder argument: the report file
// Report.txt in that folder, the start of the run, its end (a restore command
// to the controller, then the program ends five seconds later) and the
// operator's two ways of interrupting it.
//
// Plain C++: the batch window shows the memo (BatchMonitor) and drives the
// timers; the main window supplies the hooks below. Every part of the program
// reports through AppendReportLine while BatchMode() holds.
#include "batch/BatchMonitor.h"
#include "batch/BatchTimer.h"
#include "platform/LocalClock.h"
#include "platform/ReportFile.h"
#include "link/LinkHost.h"
#include "platform/TickClock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace k32 {

class BatchRun final : public BatchHooks {
public:
    BatchRun(TickClock& ticks, LocalClock& local);
    // The system's tick clock and local time.
    BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // --- Set by the program entry ---
    bool BatchModeFlag = false;
    std::string BatchDirectory;
    bool NoMonitor = false;
    // The main window's caption: the report header names it.
    std::string MainCaption;
    // The batch window; nothing is shown without it or with NoMonitor.
    BatchMonitor* Monitor = nullptr;

    // --- What the run asks of the program around it ---
    // The main window's RestoreRequest := 1: the link sends the restore
    // command in place of its next request.
    std::function<void()> RequestRestore;
    // Stops the main window's link timer.
    std::function<void()> StopLinkTimer;
    // Leaves the event loop without the main window's close handling.
    std::function<void()> Terminate;
    // One step of the batch machine (Tmr_Velto_KS) and its time-out (Tmr_Timeout).
    std::function<void()> BatchMachineStep;
    std::function<void()> TimeoutStep;
    // Called whenever a timer starts or stops: the driver re-arms.
    std::function<void()> TimersChanged;

    // Takes the folder's report for this run before anything is written:
    // InUse when a run on the same folder is under way, whose report must
    // not be touched. The program entry refuses the run then; a run that
    // starts without asking takes the report itself.
    ReportFile::Claim ClaimReport();

    // --- BatchHooks ---
    bool BatchMode() const override { return BatchModeFlag; }
    void StartBatchRun() override;
    // ReportLine := line, then AppendReportLine().
    void AppendReportLine(const std::string& line) override;
    void StopBatchTimer() override { Tmr_Velto_KS.Stop(); }
    void EndBatchRun() override;
    void SetRestartSeen() override { RestartSeen = true; }
    void SetUploadDone() override { UploadDone = true; }
    void SetDownloadDone() override { DownloadDone = true; }

    // Reports the text in ReportLine: "hh:mm:ss" + ReportLine to the file and,
    // unless NO_MONITOR, to the memo. A line that cannot be written to the
    // file still reaches the memo; the run goes on. Once " END KASTREL32" is
    // written nothing more is added.
    void AppendReportLine();

    // --- Window events ---
    // Mouse button released over the memo: the right button interrupts the
    // run, unless it is ending already.
    void MemoMouseUp(bool rightButton);
    // The batch window was closed (or the program was asked to end by a
    // signal): interrupts the run unless it is ending.
    void FormClose();

    // --- Timers ---
    void Tmr_Velto_KSTimer();
    void Tmr_TimeoutTimer();
    void Tmr_ChiudiTimer();
    // Fires every timer that is due; the driver calls it.
    void TimerStep();
    // Milliseconds until the next timer is due; nothing when none runs.
    std::optional<uint32_t> MsUntilNextTimer() const;

    // Text at the end of the memo's last line, unless NO_MONITOR; the report
    // file is not touched.
    void AddToLastMemoLine(const std::string& text);

    // StartBatchRun has run (the run may have ended since).
    bool Started() const { return started_; }
    // True from EndBatchRun on.
    bool Ending() const { return Tmr_Chiudi.Enabled(); }
    // True during the pause after a report that could not be created.
    bool ReadOnlyPauseRunning() const { return ReadOnlyPause.Enabled(); }

    // --- State ---
    uint8_t BatchRunState = 0;
    uint8_t BatchStep = 0;
    LocalTime Time;
    std::string ReportPath;
    std::string ReportLine;
    int32_t OfflineTicks = 0;
    bool UploadDone = false;
    bool RestartSeen = false;
    bool DownloadDone = false;

    BatchTimer Tmr_Velto_KS;
    BatchTimer Tmr_Timeout;
    BatchTimer Tmr_Chiudi;
    // 10 s after a report that cannot be created, the run ends (the program
    // goes on meanwhile; nothing else happens in the run).
    BatchTimer ReadOnlyPause;

private:
    void AddMemoLine(const std::string& line);
    void ShowMonitor();
    void ReadOnlyPauseOver();

    TickClock& ticks_;
    LocalClock& local_;
    // Held from the claim until the program ends.
    ReportFile report_;
    bool terminateAsked_ = false;
    bool endWritten_ = false;
    bool started_ = false;
};

} // namespace k32
