#include "logs/LogDownloadMachine.h"

#include <algorithm>
#include <utility>

namespace k32 {

namespace {

// A blank and 46 underscores: the line between the parts of a pass.
constexpr const char* kUnderline = " ______________________________________________";
constexpr const char* kArchiveFilter = "Log Archive (*_ARCHIVE.txt)";
constexpr const char* kFailedRunLine = " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED";
// The end of a pass in which the data of a log could not be saved.
constexpr const char* kNotSavedLine = " ### DOWNLOAD FAILED : LOG DATA NOT SAVED ###";
// Each 5 ms tick converts for this long, so that the window and the other
// timers keep running while a large log is converted.
constexpr uint32_t kConversionSliceMs = 3;

// The order in which the log project names its logs, and so the walk.
int16_t NextKind(int16_t kind)
{
    switch (kind) {
    case kEventLog:
        return kThirdKindLog;
    case kThirdKindLog:
        return kFrequencyLog;
    case kFrequencyLog:
        return kFourthKindLog;
    default:
        return -1;
    }
}

uint16_t CountOfKind(const LogProjectFile& p, int16_t kind)
{
    switch (kind) {
    case kEventLog:
        return p.EventLogCount;
    case kThirdKindLog:
        return p.StesLogCount;
    case kFrequencyLog:
        return p.FrequencyLogCount;
    default:
        return p.StfsLogCount;
    }
}

std::string NotOnBoardLine(const std::filesystem::path& path)
{
    return "### " + path.string() + " is NOT the file on board " + " ###";
}

std::string ProgressLine(uint32_t percent, bool waiting)
{
    return " proceeding : " + std::to_string(percent) + " %" + (waiting ? "  ...please wait... " : "");
}

// The index at which a log's transfer that ended early stopped: the index of
// the last record that came. A transfer sends the records after the index
// it was asked from (all of the log when the log holds none past it: it was
// started anew), numbered from 1, up to the index its first packet gave.
// Nothing when no record came: the log's Last stays.
std::optional<uint32_t> StoppedAt(uint32_t askedFrom, uint32_t indexReached, uint32_t lastRecord)
{
    if (lastRecord == 0 || indexReached == 0)
        return std::nullopt;
    const uint64_t before = askedFrom <= indexReached ? askedFrom : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(before + lastRecord, indexReached));
}

} // namespace

LogDownloadMachine::LogDownloadMachine(LogTransferPort& port, LogDownloadView& view, MessageService& messages,
                                       TickClock& ticks, LocalClock& local)
    : port_(port), view_(view), messages_(messages), ticks_(ticks), local_(local), varp_(messages)
{
}

LogDownloadMachine::~LogDownloadMachine() = default;

// --- Lines ---

bool LogDownloadMachine::InBatchRun() const
{
    return Batch && Batch->BatchMode();
}

int LogDownloadMachine::Memo(const std::string& line)
{
    return view_.AddMemoLine(line);
}

int LogDownloadMachine::MemoAndReport(const std::string& line)
{
    const int index = Memo(line);
    Report(line);
    return index;
}

void LogDownloadMachine::Report(const std::string& line)
{
    if (InBatchRun())
        Batch->AppendReportLine(line);
}

void LogDownloadMachine::SetCommand(Command c)
{
    command_ = c;
    doneCaption_ = c == Command::Cancel ? kCaptionCancel : c == Command::NextLog ? kCaptionNextLog : kCaptionDone;
    view_.SetDoneCaption(doneCaption_);
}

// --- Starting a pass ---

void LogDownloadMachine::SetPaths(const std::filesystem::path& folder)
{
    ArchiveFolder = folder;
    PvtPath = folder / kPublicVariablesFile;
    LctPath = folder / kLogProjectFile;
}

void LogDownloadMachine::StampArchiveTime()
{
    const LocalTime t = local_.Now();
    ArchiveStamp_ = ArchiveStampText(t);
    ArchiveNumber_ = std::to_string(FreePassNumber(ArchiveFolder, DateNumber(t)));
}

uint16_t LogDownloadMachine::ControllerPvtCrc() const
{
    const ControllerLogCrcs c = port_.ControllerCrcs();
    return LogFlash == kLogFlashExpansion ? c.Flash2Pvt : LogFlash == kLogFlashOnBoard ? c.Flash3Pvt : 0;
}

uint16_t LogDownloadMachine::ControllerLctCrc() const
{
    const ControllerLogCrcs c = port_.ControllerCrcs();
    return LogFlash == kLogFlashExpansion ? c.Flash2Lct : LogFlash == kLogFlashOnBoard ? c.Flash3Lct : 0;
}

LogDownloadMachine::Archived LogDownloadMachine::Recorded(std::optional<long> crc, uint16_t controllerCrc) const
{
    if (!FlashHasCrcs())
        return Archived::Other;
    if (!crc)
        return Archived::Missing;
    return *crc == controllerCrc ? Archived::Same : Archived::Other;
}

LogDownloadMachine::Archived LogDownloadMachine::ArchivePvtMatches()
{
    const Archived recorded = Recorded(archive_->PublicVariablesCrc(), ControllerPvtCrc());
    if (recorded != Archived::Same)
        return recorded;
    varp_.VarpPath = PvtPath.string();
    varp_.VarpLoaded = false;
    varp_.Leggi_VARP();
    return varp_.VarpLoaded ? Archived::Same : Archived::Other;
}

LogDownloadMachine::Archived LogDownloadMachine::ArchiveLctMatches()
{
    return Recorded(archive_->LogProjectCrc(), ControllerLctCrc());
}

bool LogDownloadMachine::UpdateMatches(bool reportOnly)
{
    ClearFlags();
    // A number outside its range would be cut or wrap: the archive is
    // refused as it stands.
    if (const std::string damaged = archive_->DamagedNumber(); !damaged.empty()) {
        if (reportOnly)
            Report(DamagedArchiveLine(damaged));
        else
            Memo(DamagedArchiveLine(damaged));
        return false;
    }
    const auto refuse = [&](const std::filesystem::path& path) {
        if (reportOnly) {
            Report(NotOnBoardLine(path));
        } else {
            Memo(NotOnBoardLine(path));
            Memo(" Create NEW Log archive ");
        }
        return false;
    };
    const Archived pvt = ArchivePvtMatches();
    if (pvt == Archived::Other)
        return refuse(PvtPath);
    PvtDownloaded = pvt == Archived::Same;
    const Archived lct = ArchiveLctMatches();
    if (lct == Archived::Other)
        return refuse(LctPath);
    LctDownloaded = lct == Archived::Same;
    return true;
}

void LogDownloadMachine::ClearFlags()
{
    AllLogsDone = false;
    LogDataDownloaded = false;
    LctDownloaded = false;
    PvtDownloaded = false;
    logCutOff_ = false;
    logNotSaved_ = false;
}

bool LogDownloadMachine::CreateArchiveFiles(bool reportOnly)
{
    bool created = true;
    // Nothing is written yet: an earlier file of either name stays until
    // the controller's has come whole.
    for (const std::filesystem::path& path : {PvtPath, LctPath}) {
        if (CanReplaceFile(path))
            continue;
        const std::string line = " Impossible to create file : " + path.string();
        if (reportOnly) {
            Report(line);
            return false;  // the log project is not tried after the public variables
        }
        Memo(line);
        created = false;
    }
    return created;
}

void LogDownloadMachine::FormShow()
{
    view_.SetArchiveButtonsEnabled(true);
    view_.ClearMemo();
    SetCommand(Command::Cancel);
    const char* flash = LogFlash == kLogFlashExpansion ? "external" : LogFlash == kLogFlashOnBoard ? "internal" : "";
    view_.ShowConnection(flash, port_.LinkInfo());
    Reset_Dwl_Storici();
}

std::optional<std::filesystem::path> LogDownloadMachine::ChooseArchive(bool create)
{
    if (passRunning_)
        return std::nullopt;
    SortedCsvFormat = view_.SortedFormatChosen();
    const FileDialogOptions dialog{create ? "Save As" : "Open", {kArchiveFilter}, ""};
    const std::optional<std::string> chosen = create ? messages_.SaveFileName(dialog) : messages_.OpenFileName(dialog);
    if (!chosen)
        return std::nullopt;
    return std::filesystem::path(*chosen);
}

void LogDownloadMachine::Dwl_sto_new_BTNClick()
{
    const std::optional<std::filesystem::path> chosen = ChooseArchive(true);
    if (!chosen)
        return;
    const std::filesystem::path& path = *chosen;
    if (!ArchivesIn(path.parent_path()).empty()) {
        Memo(" Only one *_ARCHIVE.txt file per directory admitted. ");
        return;
    }
    SetPaths(path.parent_path());
    ArchivePath_ = NewArchivePath(path);
    StampArchiveTime();
    archive_.emplace(ArchivePath_);
    if (!CreateArchiveFiles(false))
        return;
    ClearFlags();
    BeginPass();
}

void LogDownloadMachine::Dwl_sto_update_BTNClick()
{
    const std::optional<std::filesystem::path> chosen = ChooseArchive(false);
    if (!chosen)
        return;
    ArchivePath_ = *chosen;
    SetPaths(ArchivePath_.parent_path());
    archive_.emplace(ArchivePath_);
    if (!UpdateMatches(false))
        return;
    StampArchiveTime();
    BeginPass();
}

bool LogDownloadMachine::Dwl_Storici_Batch(const std::filesystem::path& batchDirectory)
{
    Reset_Dwl_Storici();
    SetPaths(batchDirectory);
    StampArchiveTime();
    const std::vector<std::filesystem::path> archives = ArchivesIn(ArchiveFolder);
    if (archives.size() > 1) {
        Report(" - THERE ARE TOO MANY *_ARCHIVE.txt FILES IN THIS DIRECTORY -");
        return false;
    }
    if (archives.empty()) {
        ArchivePath_ = ArchiveFolder / (ArchiveNumber_ + std::string(kArchiveSuffix));
        archive_.emplace(ArchivePath_);
        if (!CreateArchiveFiles(true))
            return false;
    } else {
        ArchivePath_ = archives.front();
        archive_.emplace(ArchivePath_);
        if (!UpdateMatches(true))
            return false;
    }
    BeginPass();
    return true;
}

// --- The end of a pass ---

void LogDownloadMachine::BeginPass()
{
    view_.SetArchiveButtonsEnabled(false);
    LogDownloadState_ = 1;
    passRunning_ = true;
    port_.BeginLogPass();
    view_.SetTimer(true);
}

void LogDownloadMachine::EndPass(bool success)
{
    if (!passRunning_)
        return;
    passRunning_ = false;
    view_.ShowWaiting(false);
    view_.SetTimer(false);
    port_.EndLogPass(success);
    if (!InBatchRun())
        return;
    if (success) {
        Batch->SetDownloadDone();
    } else {
        Batch->AppendReportLine(kFailedRunLine);
        Batch->EndBatchRun();
    }
}

void LogDownloadMachine::FailPass()
{
    Chiudi_File_Dwl();
    if (awaited_) {
        // The job still runs: it has no pass to end into any more.
        port_.AbandonLogJob();
        awaited_.reset();
    }
    pending_.reset();
    LogDownloadState_ = 0;
    SetCommand(Command::Done);
    EndPass(false);
}

void LogDownloadMachine::ArchiveWriteFailed()
{
    MemoAndReport(" ## impossible to write file : " + ArchivePath_.string() + " ##");
    FailPass();
}

std::string LogDownloadMachine::DamagedArchiveLine(const std::string& damaged) const
{
    return " ## damaged archive : " + ArchivePath_.string() + " " + damaged + " ##";
}

void LogDownloadMachine::Dwl_Off_Line()
{
    view_.SetArchiveButtonsEnabled(false);
    Memo(" ");
    MemoAndReport(" ### OFF LINE ###");
    FailPass();
}

void LogDownloadMachine::Cancel()
{
    Memo(" ### DOWNLOAD ABORTED BY USER ###");
    if (passRunning_)
        Report(" ### DOWNLOAD ABORTED BY USER ###");
    SetCommand(Command::Done);
    LogDownloadState_ = 0;
    Chiudi_File_Dwl();
    if (!passRunning_)
        return;
    port_.AbandonLogJob();
    awaited_.reset();
    pending_.reset();
    EndPass(false);
}

void LogDownloadMachine::Reset_Dwl_Storici()
{
    if (passRunning_) {
        // A pass that nobody ended: its job and its files go quietly.
        port_.AbandonLogJob();
        passRunning_ = false;
        port_.EndLogPass(false);
    }
    awaited_.reset();
    pending_.reset();
    view_.ShowWaiting(false);
    view_.SetTimer(false);  // idle: no ticks until a pass starts
    Chiudi_File_Dwl();
    ClearFlags();
    LogDownloadState_ = 0;
}

void LogDownloadMachine::Chiudi_File_Dwl()
{
    project_.reset();
    // A log in hand is not kept.
    DropLogFiles();
}

// --- The window's button and close box ---

void LogDownloadMachine::Done_BtnClick()
{
    switch (command_) {
    case Command::Done:
        view_.HideWindow();
        return;
    case Command::Cancel:
        Cancel();
        return;
    case Command::NextLog:
        NextLogRequest_ = true;
        SetCommand(Command::Cancel);
        if (pending_ && pending_->Job == LogJob::LogData) {
            // The link never took the log's job: nothing to stop there.
            pending_.reset();
            awaited_.reset();
            view_.ShowWaiting(false);
            LogDataDownloaded = true;
        }
        return;
    }
}

void LogDownloadMachine::FormClose()
{
    if (passRunning_)
        Cancel();
    view_.SetTimer(false);
}

// --- Jobs ---

void LogDownloadMachine::Ask(LogJob job, const std::filesystem::path& target)
{
    LogJobRequest r;
    r.Job = job;
    r.Target = target;
    r.LogFlash = LogFlash;
    if (job == LogJob::LogData) {
        r.LogId = CurrentLogId_;
        r.FromRecord = LastRecord_;
    }
    pending_ = r;
    awaited_ = job;
    AskPending();
}

void LogDownloadMachine::AskPending()
{
    if (!pending_)
        return;
    const LogJobRequest request = *pending_;
    if (!port_.RequestLogJob(request)) {
        view_.ShowWaiting(true);
        return;
    }
    // The job may have ended within the call already.
    if (pending_ && pending_->Job == request.Job)
        pending_.reset();
    view_.ShowWaiting(false);
}

void LogDownloadMachine::AddLogDownloadLine(const std::string& line)
{
    Memo(line);
}

void LogDownloadMachine::LogJobEnded(LogJob job, LogJobEnd end, uint32_t indexReached, uint32_t lastRecord)
{
    if (!awaited_ || *awaited_ != job)
        return;  // a job of a pass that has ended
    awaited_.reset();
    pending_.reset();
    switch (end) {
    case LogJobEnd::Completed:
        if (job == LogJob::PublicVariables) {
            PvtDownloaded = true;
        } else if (job == LogJob::LogProject) {
            LctDownloaded = true;
        } else {
            // The log's Last moves to the index the log had reached, with
            // its files, once its CSV is saved.
            if (indexReached != 0)
                lastReached_ = indexReached;
            LogDataDownloaded = true;
        }
        return;
    case LogJobEnd::NextLog:
    case LogJobEnd::OffLine:
        if (job == LogJob::LogData) {
            // The log's transfer ends here: what came is converted and kept,
            // and its Last moves to the record it stopped at, so the next
            // pass asks for the records after it. This pass goes on.
            lastReached_ = StoppedAt(LastRecord_, indexReached, lastRecord);
            LogDataDownloaded = true;
            logCutOff_ = logCutOff_ || end == LogJobEnd::OffLine;
            return;
        }
        Dwl_Off_Line();
        return;
    case LogJobEnd::TooManyProblems:
        MemoAndReport(" ### too much problems ; please retry ");
        Dwl_Off_Line();
        return;
    case LogJobEnd::WriteFailed: {
        const std::filesystem::path& target =
            job == LogJob::PublicVariables ? PvtPath : job == LogJob::LogProject ? LctPath : BinPath;
        MemoAndReport(" ### UNABLE TO WRITE FILE : " + target.string());
        FailPass();
        return;
    }
    }
}

// --- The timer step ---

void LogDownloadMachine::Dwl_Sto_TmrTimer()
{
    AskPending();
    switch (LogDownloadState_) {
    case 1:
        State1();
        return;
    case 2:
        if (PvtDownloaded)
            FileDownloaded(&LogArchive::WritePublicVariables, " DOWNLOAD PUBLIC VARIABLES : end ");
        return;
    case 3:
        if (LctDownloaded)
            FileDownloaded(&LogArchive::WriteLogProject, " DOWNLOAD LOG PROJECT : end ");
        return;
    case 5:
        State5();
        return;
    case 4:
        if (LogStep_ == 0)
            NextLog();
        else if (LogStep_ == 1 && LogDataDownloaded)
            StartConversion();
        else if (LogStep_ == 2)
            ConversionSlice();
        return;
    default:
        return;
    }
}

void LogDownloadMachine::State1()
{
    if (!PvtDownloaded) {
        AskForFile(" DOWNLOAD PUBLIC VARIABLES : start ", ControllerPvtCrc(), 2, LogJob::PublicVariables, PvtPath);
    } else if (!LctDownloaded) {
        AskForFile(" DOWNLOAD LOG PROJECT : start ", ControllerLctCrc(), 3, LogJob::LogProject, LctPath);
    } else if (AllLogsDone && logCutOff_) {
        Dwl_Off_Line();
    } else if (AllLogsDone && logNotSaved_) {
        Memo(" ");
        MemoAndReport(kNotSavedLine);
        FailPass();
    } else if (AllLogsDone) {
        LogDownloadState_ = 0;
        Chiudi_File_Dwl();
        SetCommand(Command::Done);
        Memo(" ");
        MemoAndReport(" >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ");
        EndPass(true);
    } else {
        LogDownloadState_ = 5;
    }
}

void LogDownloadMachine::AskForFile(const char* startLine, uint16_t crc, uint8_t state, LogJob job,
                                    const std::filesystem::path& target)
{
    Memo(" ");
    Memo(kUnderline);
    MemoAndReport(startLine);
    askedCrc_ = crc;
    LogDownloadState_ = state;
    Ask(job, target);
}

void LogDownloadMachine::FileDownloaded(bool (LogArchive::*write)(const std::string&, std::optional<uint16_t>),
                                        const char* endLine)
{
    // The stamp, and the CRC the controller gave when the file was asked
    // for, only now that the file has come whole.
    if (!((*archive_).*write)(ArchiveStamp_, FlashHasCrcs() ? std::optional(askedCrc_) : std::nullopt)) {
        ArchiveWriteFailed();
        return;
    }
    MemoAndReport(endLine);
    LogDownloadState_ = 1;
}

void LogDownloadMachine::State5()
{
    const auto fail = [this](const std::string& line) {
        MemoAndReport(line);
        FailPass();
    };
    const std::optional<BinaryFile> file = BinaryFile::Load(LctPath);
    if (!file)
        return fail(" ## impossible to open file : " + LctPath.string() + " ##");
    varp_.VarpPath = PvtPath.string();
    varp_.VarpLoaded = false;
    varp_.Leggi_VARP();
    if (!varp_.VarpLoaded)
        return fail(" ## impossible to open file : " + PvtPath.string() + " ##");
    LogProjectParse parsed = ParseLogProject(*file);
    if (parsed.Status != LogProjectStatus::Ok)
        return fail(NotALogProjectLine(LctPath.string()));
    if (parsed.Data.Logs.empty())
        return fail(" ## Empty file : " + LctPath.string() + " ##");
    project_ = std::move(parsed.Data);
    LogDownloadState_ = 4;
    LogStep_ = 0;
    IndexInKind = 0;
    KindCursor = kEventLog;
    LogNumber = 0;
    earlierNames_.clear();
}

void LogDownloadMachine::NextLog()
{
    // Every change of kind costs a tick, as does the end of the walk.
    if (++IndexInKind > CountOfKind(*project_, KindCursor)) {
        IndexInKind = 0;
        KindCursor = NextKind(KindCursor);
        if (KindCursor < 0) {
            AllLogsDone = true;
            LogDownloadState_ = 1;
        }
        return;
    }
    ++LogNumber;
    CurrentLogId_ = static_cast<uint16_t>(KindCursor + IndexInKind);
    CurrentLogName_ = LogNameOf(project_->Name(project_->Logs.at(LogNumber - 1u)));
    const bool safe = IsSafeLogName(CurrentLogName_, earlierNames_);
    earlierNames_.push_back(CurrentLogName_);

    Memo(" ");
    Memo(kUnderline);
    MemoAndReport(" Log Data : " + CurrentLogName_);
    BinName = ArchiveNumber_ + " " + CurrentLogName_ + ".bin";
    CsvName = ArchiveNumber_ + " " + CurrentLogName_ + ".csv";
    BinPath = ArchiveFolder / BinName;
    CsvPath = ArchiveFolder / CsvName;
    // A name that cannot name a file of this folder (or names one of an
    // earlier log) is handled as a file that cannot be created. The .bin is
    // written aside and must be a new file: the pass number is free, so a
    // file of an earlier pass is never replaced.
    if (!safe || !bin_.Open(BinPath, nullptr, Existing::Refuse)) {
        MemoAndReport(" ## impossible to create file : " + BinPath.string() + " ##");
        return;
    }
    const std::optional<LogArchive::LogDownload> d = archive_->ReadLogDownload(CurrentLogName_);
    if (!d) {
        MemoAndReport(DamagedArchiveLine(archive_->DamagedNumberOf(CurrentLogName_)));
        FailPass();
        return;
    }
    LogDownloadCount = d->Count;
    LastRecord_ = d->Last;
    lastReached_.reset();
    LogDataDownloaded = false;
    NextLogRequest_ = false;
    SetCommand(Command::NextLog);
    LogStep_ = 1;
    Ask(LogJob::LogData, bin_.TemporaryPath());
}

void LogDownloadMachine::StartConversion()
{
    NextLogRequest_ = false;
    SetCommand(Command::Cancel);
    Memo(" ");
    Memo(kUnderline);
    MemoAndReport(" - SAVING LOG DATA IN .csv FORMAT...");
    conversion_ = std::make_unique<LogConversion>(varp_, SortedCsvFormat);
    if (!conversion_->Start(bin_.TemporaryPath(), CsvPath, CurrentLogName_, CurrentLogId_, nullptr,
                            Existing::Refuse)) {
        LogNotSaved();
        return;
    }
    LogStep_ = 2;
    ProgressPercent = 0;
    recordsShown_ = 0;
    progressText_ = ProgressLine(0, false);
    ProgressLineIndex = Memo(progressText_);
}

void LogDownloadMachine::SetProgressLine(const std::string& text)
{
    if (text == progressText_)
        return;
    progressText_ = text;
    view_.ReplaceMemoLine(ProgressLineIndex, text);
}

void LogDownloadMachine::ConversionSlice()
{
    conversion_->RunSlice(ticks_, kConversionSliceMs);
    if (conversion_->RecordsFound() != recordsShown_) {
        recordsShown_ = conversion_->RecordsFound();
        ProgressPercent = conversion_->RecordPercent();
        SetProgressLine(ProgressLine(ProgressPercent, false));
    } else if (!conversion_->Ended()) {
        SetProgressLine(ProgressLine(ProgressPercent, true));
    }
    if (!conversion_->Ended())
        return;
    switch (KeepLogFiles()) {
    case Kept::NotSaved:
        LogNotSaved();
        return;
    case Kept::ArchiveFailed:
        ArchiveWriteFailed();
        return;
    case Kept::Yes:
        break;
    }
    ProgressPercent = 100;
    SetProgressLine(ProgressLine(100, false));
    LogStep_ = 0;
    MemoAndReport(" - LOG DATA SAVED -");
}

LogDownloadMachine::Kept LogDownloadMachine::KeepLogFiles()
{
    // The CSV text, the records, then the archive with the log's new Last: a
    // program killed between them leaves files the archive does not list
    // (and the old Last), never a listed file that is missing.
    const bool csv = conversion_->Close();
    conversion_.reset();
    if (!csv) {
        DropLogFiles();
        return Kept::NotSaved;
    }
    std::error_code ec;
    if (!bin_.Commit()) {
        std::filesystem::remove(CsvPath, ec);
        return Kept::NotSaved;
    }
    if (!archive_->RecordLogDownload(CurrentLogName_, BinName, ArchiveStamp_, std::exchange(lastReached_, {}))) {
        std::filesystem::remove(CsvPath, ec);
        std::filesystem::remove(BinPath, ec);
        return Kept::ArchiveFailed;
    }
    return Kept::Yes;
}

void LogDownloadMachine::DropLogFiles()
{
    conversion_.reset();
    bin_.Discard();
    lastReached_.reset();
}

void LogDownloadMachine::LogNotSaved()
{
    // The log keeps its Last, so the next pass brings these records again;
    // this pass goes on with the other logs and ends as failed.
    DropLogFiles();
    LogStep_ = 0;
    logNotSaved_ = true;
    MemoAndReport(" - problem : LOG DATA NOT SAVED -");
}

} // namespace k32
