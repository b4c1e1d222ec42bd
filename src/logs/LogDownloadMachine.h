#pragma once
// The log download window's machine, without the window: it downloads the
// logs of one log flash of the connected controller into an archive folder,
// keeps the folder's archive file up to date and converts each downloaded
// log into a CSV file. A pass runs from its start (a new archive, an update
// of an existing one, or a batch run's start) to its end (success, failure
// or cancel), stepped by the window's 5 ms timer:
//
//   state 1  decide: public variables wanted (job 19), log project wanted
//            (job 20), the logs not walked yet (5), or all done (success)
//   state 2  wait for job 19          state 3  wait for job 20
//   state 5  read the log project and the public variables
//   state 4  per log: 0 the next log (its files and archive keys, job 21),
//            1 wait for its data, 2 convert it, a slice of a few ms a tick
//
// An update is allowed only while the controller holds the public variables
// and log project the archive recorded (their CRCs; one the archive has no
// CRC of is downloaded again); each log is then asked for from the record
// index its last download reached (the archive's Last), so repeated updates
// collect a log's history piece by piece.
//
// A log's records go into a .bin written aside, and its CSV text too. Once
// the log's transfer has ended with its Last moved on (the last packet came,
// or "next log" or the link lost ended it: Last is then the record it
// stopped at) and its CSV is written whole, both go under their names and
// the archive records the download (counter, the download's section, Last)
// in one write; the next pass asks for the records after that Last. A log
// whose Last does not move (a refused write, too many problems, a cancel, a
// killed program) or whose CSV cannot be saved leaves neither file and
// nothing in the archive: its records come again in the next pass. So each
// record stands in exactly one .bin that the archive lists.
//
// Jobs go to the link through LogTransferPort, one at a time; a job the
// link cannot take yet is asked for again at every tick, and the window
// shows that it waits. The link reports back through LogJobClient.
#include "platform/LocalClock.h"
#include "link/LinkHost.h"
#include "logs/LogArchive.h"
#include "logs/LogConversion.h"
#include "logs/LogProject.h"
#include "logs/LogTransferPort.h"
#include "logs/PublicVariables.h"
#include "platform/MessageService.h"
#include "platform/ReplaceFile.h"
#include "platform/TickClock.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

// The captions of Done_Btn, which are the window's command state.
inline constexpr const char* kCaptionCancel = "cancel";
inline constexpr const char* kCaptionNextLog = "next log";
inline constexpr const char* kCaptionDone = "done";

// What the window shows; the Qt window implements it, tests record it.
class LogDownloadView {
public:
    virtual ~LogDownloadView() = default;
    virtual void ClearMemo() = 0;
    // Adds a line to Operazioni_Memo; its index.
    virtual int AddMemoLine(const std::string& line) = 0;
    // The line at index gets a new text (the progress line).
    virtual void ReplaceMemoLine(int index, const std::string& line) = 0;
    virtual void SetDoneCaption(const std::string& caption) = 0;
    // Both archive buttons; showing the window also sets their captions.
    virtual void SetArchiveButtonsEnabled(bool enabled) = 0;
    // The link cannot take the job asked for yet; it is asked for again at
    // every tick.
    virtual void ShowWaiting(bool waiting) = 0;
    // Dwl_Sto_Tmr.
    virtual void SetTimer(bool running) = 0;
    // The flash ("external", "internal", or "" to leave it as it is) and the
    // connection, when the window is shown.
    virtual void ShowConnection(const std::string& flashText, const LogLinkInfo& link) = 0;
    // RadioGroup1: item 1 ("sorted by time and by variable names") chosen.
    virtual bool SortedFormatChosen() const = 0;
    // "done": the window goes, the main window comes back.
    virtual void HideWindow() = 0;
};

class LogDownloadMachine final : public LogJobClient {
public:
    LogDownloadMachine(LogTransferPort& port, LogDownloadView& view, MessageService& messages, TickClock& ticks,
                       LocalClock& local);
    ~LogDownloadMachine() override;
    LogDownloadMachine(const LogDownloadMachine&) = delete;
    LogDownloadMachine& operator=(const LogDownloadMachine&) = delete;

    // --- Set by the main window and the batch run ---
    // 2 expansion memory, 3 on-board memory.
    int LogFlash = 0;
    // The CSV layout: the window sets it from RadioGroup1 when a pass is
    // started; the batch run sets it before Dwl_Storici_Batch.
    bool SortedCsvFormat = false;
    // The batch run: while it is on, the lines that matter go to its report
    // too, and the end of a pass tells it (DownloadDone on success; on a
    // failure the error line and the end of the run).
    BatchHooks* Batch = nullptr;

    // --- The window's events ---
    void FormShow();
    void Dwl_sto_new_BTNClick();
    void Dwl_sto_update_BTNClick();
    void Done_BtnClick();
    // Closing the window during a pass cancels it.
    void FormClose();
    void Dwl_Sto_TmrTimer();

    // Starts a pass in the batch folder: a new archive when it holds none,
    // an update of the one it holds. True when the pass was started; the
    // reasons it was not go to the report.
    bool Dwl_Storici_Batch(const std::filesystem::path& batchDirectory);

    // --- LogJobClient ---
    bool NextLogRequest() const override { return NextLogRequest_; }
    void AddLogDownloadLine(const std::string& line) override;
    void LogJobEnded(LogJob job, LogJobEnd end, uint32_t indexReached, uint32_t lastRecord) override;

    // Ends the pass when the link is lost during job 19 or 20, or a job gave
    // up: " ### OFF LINE ###".
    void Dwl_Off_Line();
    // Idle, the done flags cleared; a pass still running is abandoned.
    void Reset_Dwl_Storici();
    // Closes the files of the pass that are open.
    void Chiudi_File_Dwl();

    // --- What tests and the window read ---
    uint8_t LogDownloadState() const { return LogDownloadState_; }
    uint8_t LogStep() const { return LogStep_; }
    bool PassRunning() const { return passRunning_; }
    bool Waiting() const { return pending_.has_value(); }
    const std::string& DoneCaption() const { return doneCaption_; }
    const std::filesystem::path& ArchivePath() const { return ArchivePath_; }
    const std::string& ArchiveNumber() const { return ArchiveNumber_; }
    const std::string& ArchiveStamp() const { return ArchiveStamp_; }
    const std::string& CurrentLogName() const { return CurrentLogName_; }
    uint16_t CurrentLogId() const { return CurrentLogId_; }
    uint32_t LastRecord() const { return LastRecord_; }

private:
    enum class Command { Cancel, NextLog, Done };

    // Lines: to the memo only; to the memo and, in a batch run, the report;
    // to the report only.
    int Memo(const std::string& line);
    int MemoAndReport(const std::string& line);
    void Report(const std::string& line);
    bool InBatchRun() const;
    void SetCommand(Command c);

    void SetPaths(const std::filesystem::path& folder);
    void StampArchiveTime();
    // How an update finds a file the archive records: the controller's
    // (its CRC recorded and, for the public variables, the file loads),
    // another one, or not recorded (a pass ended before it came whole).
    enum class Archived { Same, Other, Missing };
    Archived Recorded(std::optional<long> crc, uint16_t controllerCrc) const;
    Archived ArchivePvtMatches();
    Archived ArchiveLctMatches();
    // An update goes on while the controller holds the files the archive
    // recorded; a file without a recorded CRC is downloaded again. False,
    // with its line, when the controller holds another file.
    bool UpdateMatches(bool reportOnly);
    uint16_t ControllerPvtCrc() const;
    uint16_t ControllerLctCrc() const;
    bool FlashHasCrcs() const { return LogFlash == kLogFlashExpansion || LogFlash == kLogFlashOnBoard; }
    void ClearFlags();
    bool CreateArchiveFiles(bool reportOnly);

    // The archive chosen with a button's dialog; nothing while a pass runs or
    // when the dialog is cancelled. The CSV layout is taken from the window.
    std::optional<std::filesystem::path> ChooseArchive(bool create);
    // A pass starts: the archive buttons disabled, state 1, the timer on.
    void BeginPass();
    // The pass has ended; tells the link and, in a batch run, the batch.
    void EndPass(bool success);
    // A failure that ends the pass: its lines are written already.
    void FailPass();
    void ArchiveWriteFailed();
    // " ## damaged archive : ..." naming the section and key of a number
    // outside its range.
    std::string DamagedArchiveLine(const std::string& damaged) const;
    void Cancel();

    // Asks for a job; a refused one stays pending and is asked for at the
    // next ticks.
    void Ask(LogJob job, const std::filesystem::path& target);
    void AskPending();

    void State1();
    // State 1 asks for job 19 or 20 (then waits in state 2 or 3); once it
    // has ended, FileDownloaded records it in the archive.
    void AskForFile(const char* startLine, uint16_t crc, uint8_t state, LogJob job, const std::filesystem::path& target);
    void FileDownloaded(bool (LogArchive::*write)(const std::string&, std::optional<uint16_t>), const char* endLine);
    void State5();
    void NextLog();
    void StartConversion();
    void ConversionSlice();
    // The log's transfer has ended and its CSV text is written: both files
    // under their names and the download, with the log's new Last, in the
    // archive. When that fails, nothing is left under the names.
    enum class Kept { Yes, NotSaved, ArchiveFailed };
    Kept KeepLogFiles();
    // The log's files are not kept: its .bin and CSV text go.
    void DropLogFiles();
    // The log's data is not saved: its files go and the pass goes on with
    // the other logs, but cannot end as a success.
    void LogNotSaved();
    void SetProgressLine(const std::string& text);

    LogTransferPort& port_;
    LogDownloadView& view_;
    MessageService& messages_;
    TickClock& ticks_;
    LocalClock& local_;

    // The public variables that decode this pass's logs: the archive's, kept
    // apart from those the program's other windows show.
    PublicVariables varp_;
    std::optional<LogProjectFile> project_;
    std::unique_ptr<LogConversion> conversion_;
    // The current log's .bin, written aside: job 21 adds the records to its
    // temporary file.
    AsideFile bin_;
    std::optional<LogArchive> archive_;

    Command command_ = Command::Cancel;
    std::string doneCaption_ = kCaptionCancel;
    bool passRunning_ = false;
    std::optional<LogJobRequest> pending_;
    std::optional<LogJob> awaited_;
    // The controller's CRC when job 19 or 20 was asked for; recorded once
    // the job has ended well.
    uint16_t askedCrc_ = 0;

    uint8_t LogDownloadState_ = 0;
    uint8_t LogStep_ = 0;
    uint32_t ProgressPercent = 0;
    int ProgressLineIndex = -1;
    std::string progressText_;
    uint64_t recordsShown_ = 0;
    uint32_t LogDownloadCount = 0;

    std::filesystem::path ArchiveFolder, ArchivePath_, PvtPath, LctPath, BinPath, CsvPath;
    std::string BinName, CsvName;
    std::string ArchiveStamp_, ArchiveNumber_;

    bool NextLogRequest_ = false;
    std::string CurrentLogName_;
    uint16_t CurrentLogId_ = 0;
    uint32_t LastRecord_ = 0;
    uint16_t IndexInKind = 0;
    int16_t KindCursor = 0;
    uint16_t LogNumber = 0;
    std::vector<std::string> earlierNames_;

    bool PvtDownloaded = false;
    bool LctDownloaded = false;
    bool LogDataDownloaded = false;
    bool AllLogsDone = false;
    // A log of this pass was cut off by the link going off line, or its data
    // could not be saved: the pass goes on with the other logs but cannot
    // end as a success.
    bool logCutOff_ = false;
    bool logNotSaved_ = false;
    // The index the current log's transfer reached (or stopped at), written
    // as its Last once its records are saved; nothing leaves Last as it is.
    std::optional<uint32_t> lastReached_;
};

} // namespace k32
