/*
 * Drives a batch run as a state machine over two timers of the BatchRun: each Tmr_Velto_KS tick
 * runs Step, which switches on BatchRunState, and Tmr_Timeout ends or moves on from the waiting
 * states. State 14 hands control to Dispatch, which walks the BatchStep cursor one position per
 * call and sets the next work state when its command-line word and the controller allow it. A work
 * state selects files or sets download options through BatchHost, starts the transfer and moves to
 * a waiting state. The waiting state polls a done-flag or the upload window's mode and then
 * returns to 14. Every report line goes to the run through Report, and the run ends through End or
 * EndWithoutRestore.
 */
#include "BatchMachine.h"

#include "batch/BlbChoice.h"
#include "batch/IdentityLines.h"


namespace k32 {

namespace {

// Intervals of Tmr_Timeout.
constexpr uint32_t kMinute = 60000;
// kInfoWait is the 30 s allowed for each of the boot, BIOS and device-type reads; kTransferWait is
// 1800000 ms, the 30 minutes named in the time-out lines.
constexpr uint32_t kInfoWait = 30000;
constexpr uint32_t kTransferWait = 1800000;
// The off-line watchdog ends the run on the tick that passes this count.
constexpr int32_t kOfflineTicksAllowed = 10;

// The dispatcher's cursor.
enum : uint8_t {
    // Uploads walk 10 to 15. Downloads go 20, then 23, then 21, then 22, so the P memory download
    // runs between the parameters and the logs despite its number.
    kStepFirst = 0,
    kStepBoot = 10,
    kStepBios = 11,
    kStepApplication = 12,
    kStepLogsUpload = 13,
    kStepParameters = 14,
    kStepUploadsDone = 15,
    kStepParamsDownload = 20,
    kStepLogsDownload = 21,
    kStepDownloadsDone = 22,
    kStepPMemoryDownload = 23,
};

// The two download start lines share StartParamsDownload; the time-out lines are picked by state
// in Tmr_TimeoutTimer.
const char* const kStartParams = " -- START DOWNLOAD PARAMS ------------------------";
const char* const kStartPMemory = " -- START DOWNLOAD P MEMORY --------------------";
const char* const kUploadTimeout = " >>>>>  ERROR  >>>>>  TIMEOUT UPLOADING FILE (30 min.)";
const char* const kDownloadTimeout = " >>>>>  ERROR  >>>>>  TIMEOUT DOWNLOADING FILE (30 min.)";

// Log data counts as present only when both marks are non-zero; for example {1, 0} gives false,
// and no log download starts.
bool LogDataIn(const std::array<uint8_t, 2>& marks)
{
    return marks[0] != 0 && marks[1] != 0;
}

} // namespace

// The run's step hooks are bound to this object, and the destructor clears them so the run never
// calls into a destroyed machine; words_ is held by value.
BatchMachine::BatchMachine(BatchRun& run, BatchHost& host, const SwitchFlagSet& words, uint16_t maxWaitOnline)
    : run_(run), host_(host), words_(words), maxWaitOnline_(maxWaitOnline)
{
    run_.BatchMachineStep = [this] { Tmr_Velto_KSTimer(); };
    run_.TimeoutStep = [this] { Tmr_TimeoutTimer(); };
}

BatchMachine::~BatchMachine()
{
    run_.BatchMachineStep = nullptr;
    run_.TimeoutStep = nullptr;
}

void BatchMachine::Report(const std::string& line)
{
    run_.AppendReportLine(line);
}

// Stopping before setting the interval makes the new interval count from now, and resetting
// OfflineTicks makes the watchdog count per step.
void BatchMachine::Rearm(uint32_t ms)
{
    run_.Tmr_Timeout.Stop();
    run_.Tmr_Timeout.SetInterval(ms);
    run_.Tmr_Timeout.Start();
    run_.OfflineTicks = 0;
}

void BatchMachine::End()
{
    run_.EndBatchRun();
}

// StopLinkTimer may be empty, so it is checked before the call.
void BatchMachine::EndWithoutRestore()
{
    if (run_.StopLinkTimer)
        run_.StopLinkTimer();
    End();
}

// These are the states that wait for the link, the information or a transfer; each tick spent in
// one appends a dot to the last memo line.
bool BatchMachine::Waiting() const
{
    switch (run_.BatchRunState) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
    case 10:
    case 12:
    case 18:
    case 19:
    case 22:
    case 23:
    case 25:
        return true;
    case 15:
    case 26:
        // A start that the engine has not taken yet.
        return refusedStarts_ > 0;
    default:
        return false;
    }
}

// The timer is stopped on entry so that a step never overlaps the next tick, and it is restarted
// only at the end. States 1 and 2 are left out of the watchdog because state 2 waits for the first
// reply under its own time-out. For example, 11 ticks in state 4 with the link reconnecting give
// OfflineTicks 11 > 10 and end the run, unless a Rearm in between reset the count.
void BatchMachine::Tmr_Velto_KSTimer()
{
    run_.Tmr_Velto_KS.Stop();
    if (run_.Ending())
        return;
    try {
        // Off-line watchdog: ticks spent while the link reconnects add up
        // within one step, even when the controller answers in between.
        if (host_.AwaitingFirstReply() && run_.BatchRunState != 1 && run_.BatchRunState != 2) {
            ++run_.OfflineTicks;
            if (run_.OfflineTicks > kOfflineTicksAllowed) {
                Report(" >>>>>  ERROR  >>>>>  OFF LINE");
                EndWithoutRestore();
                return;
            }
        }
        if (Waiting())
            run_.AddToLastMemoLine(".");
        Step();
    } catch (...) {
        Report(" >>>>>  ERROR  >>>>>  INTERNAL ERROR");
        End();
        return;
    }
    // A step that ended the run leaves the timer off for good.
    if (!run_.Ending())
        run_.Tmr_Velto_KS.Start();
}

// States in an upload, a download or the first wait on line stop the step timer and end the run.
// States 4 and 5 only move on: a missing boot read leads to 5, a missing BIOS read leads to 10,
// each with a fresh 30 s. Only a missing device type ends the run. Every other state, and states 4
// and 5, restart the timer at the bottom.
void BatchMachine::Tmr_TimeoutTimer()
{
    run_.Tmr_Timeout.Stop();
    if (run_.Ending())
        return;
    switch (run_.BatchRunState) {
    case 2:
        run_.Tmr_Velto_KS.Stop();
        Report(" >>>>>  ERROR  >>>>>  OFF_LINE TIMEOUT");
        End();
        return;
    case 3:
    case 7:
    case 9:
    case 12:
    case 22:
    case 23:
    case 25:
        run_.Tmr_Velto_KS.Stop();
        Report(kUploadTimeout);
        End();
        return;
    case 15:
    case 26:
    case 18:
    case 19:
        run_.Tmr_Velto_KS.Stop();
        Report(kDownloadTimeout);
        End();
        return;
    case 4:
        Report(" >>>>>  ERROR  >>>>>  TIMEOUT WAITING FOR BOOT INFO");
        run_.BatchRunState = 5;
        run_.Tmr_Timeout.SetInterval(kInfoWait);
        break;
    case 5:
        Report(" >>>>>  TIMEOUT WAITING FOR BIOS INFO");
        run_.BatchRunState = 10;
        run_.Tmr_Timeout.SetInterval(kInfoWait);
        break;
    case 10:
        run_.Tmr_Velto_KS.Stop();
        Report(" >>>>>  ERROR  >>>>>  UNKNOWN DEVICE TYPE");
        End();
        return;
    default:
        break;
    }
    run_.Tmr_Timeout.Start();
}

void BatchMachine::Step()
{
    BatchRun& r = run_;
    switch (r.BatchRunState) {
    case 1:
        // MAX_WAIT_ONLINE_ counts only from 1 to 9 minutes; for example 5 gives 300000 ms, and 0
        // or 12 give 60000 ms.
        r.Tmr_Timeout.SetInterval(maxWaitOnline_ >= 1 && maxWaitOnline_ <= 9 ? maxWaitOnline_ * kMinute : kMinute);
        r.Tmr_Timeout.Start();
        r.OfflineTicks = 0;
        // The dispatch cursor starts over at the first position for each run.
        r.BatchStep = kStepFirst;
        r.BatchRunState = 2;
        return;
    case 2:
        if (host_.AwaitingFirstReply())
            return;
        Report(" ON LINE");
        // The 30 s for the boot information start once the link answers.
        Rearm(kInfoWait);
        r.BatchRunState = 4;
        return;
    case 4: {
        const InfoFields f = host_.Info();
        // An empty BootDate means the query has not read it yet, so the step polls again on the
        // next tick.
        if (f.BootDate.empty())
            return;
        Report(" BOOT\tREL. " + f.BootVers_HI + "." + f.BootVers_LOW + "\tDATE " + f.BootDate);
        Rearm(kInfoWait);
        r.BatchRunState = 5;
        return;
    }
    case 5: {
        const InfoFields f = host_.Info();
        if (f.BiosDate.empty())
            return;
        Report(" BIOS\tREL. " + f.BiosVers_HI + "." + f.BiosVers_LOW + "\tDATE " + f.BiosDate);
        // There is no Rearm here: the device-type wait uses what is left of the 30 s started when
        // the boot information arrived.
        r.BatchRunState = 10;
        return;
    }
    case 10:
        // While ControllerType is 0 the step keeps waiting; Tmr_Timeout ends the run with UNKNOWN
        // DEVICE TYPE.
        if (host_.Controller().ControllerType == 0)
            return;
        for (const std::string& line : IdentityLines(host_.Controller()))
            Report(line);
        r.BatchRunState = 14;
        return;
    case 14:
        Dispatch();
        return;
    case 11:
        UploadBoot();
        return;
    case 12:
        if (!r.UploadDone)
            return;
        Report(" -- END UPLOAD BOOT ------------------------------");
        Report(" WAITING FOR mTX RESTARTING");
        // After the boot upload the controller restarts. State 2 waits on line under the 30-minute
        // interval, then the information states run again and state 14 resumes at the BIOS
        // position.
        Rearm(kTransferWait);
        host_.ReconnectLink();
        r.BatchRunState = 2;
        return;
    case 6:
        UploadBios();
        return;
    case 3:
        if (!r.UploadDone)
            return;
        Rearm(kTransferWait);
        Report(" -- END UPLOAD BIOS ------------------------------");
        // RestartSeen is cleared here so that only a restart after this point lets state 9 go back
        // to reading the BIOS information.
        r.RestartSeen = false;
        r.BatchRunState = 9;
        return;
    case 9:
        // The controller is read again once the transfer's reset has run.
        if (r.RestartSeen)
            r.BatchRunState = 5;
        return;
    case 8:
        UploadApplication();
        return;
    case 7:
        // The application and the parameters wait on the upload window's mode instead of
        // UploadDone.
        if (host_.UploadMode() != OperationMode::Ended)
            return;
        Report(" -- END UPLOAD APPLICATION -----------------------");
        r.BatchRunState = 14;
        return;
    case 20:
        // The public variables and the log project run as 20, 22, 21, 23 and then back to 14.
        UploadLogsFile(BatchList::PublicVariables, "*.pvt", "PVT", 22);
        return;
    case 22:
        if (!r.UploadDone)
            return;
        Rearm(kTransferWait);
        Report(" -- END UPLOAD *.PVT FILE ------------------------");
        r.BatchRunState = 21;
        return;
    case 21:
        UploadLogsFile(BatchList::LogProject, "*.lct", "LCT", 23);
        return;
    case 23:
        if (!r.UploadDone)
            return;
        Rearm(kTransferWait);
        Report(" -- END UPLOAD *.LCT FILE ------------------------");
        r.BatchRunState = 14;
        return;
    case 24:
        UploadParameters();
        return;
    case 25:
        if (host_.UploadMode() != OperationMode::Ended)
            return;
        Report(" -- END UPLOAD DEFAULT PARAMETERS ----------------");
        r.BatchRunState = 14;
        return;
    case 15:
        StartParamsDownload(kStartParams);
        return;
    case 26:
        // The P memory is selected first, and then the download takes the same start path as the
        // parameters.
        host_.SetPMemorySelected(true);
        StartParamsDownload(kStartPMemory);
        return;
    case 18:
        if (!r.DownloadDone)
            return;
        Rearm(kTransferWait);
        Report(" -- END DOWNLOAD PARAMS --------------------------");
        r.BatchRunState = 14;
        return;
    case 16:
        StartLogDownload(2, " -- START DOWNLOAD LOG DATA - EXTERNAL MEMORY ----");
        return;
    case 17:
        StartLogDownload(3, " -- START DOWNLOAD LOG DATA - INTERNAL MEMORY ----");
        return;
    case 19:
        if (!r.DownloadDone)
            return;
        Rearm(kTransferWait);
        // The log download window's timer is stopped once its pass reports done.
        host_.StopLogDownloadTimer();
        Report(" -- END DOWNLOAD LOG DATA ------------------------");
        r.BatchRunState = 14;
        return;
    default:
        return;
    }
}

// A position whose word is off only moves the cursor, so the next tick dispatches again. A
// position that sets a work state has it run by Step on the next tick, and the work returns to 14
// when it ends.
void BatchMachine::Dispatch()
{
    BatchRun& r = run_;
    switch (r.BatchStep) {
    case kStepFirst:
        // Any download word chooses the download branch, and the branch never reaches the upload
        // positions. The sorted CSV layout is set here, before any log download.
        if (Word(kSwVeltoDwlParams) || Word(kSwVeltoDwlLogsExt) || Word(kSwVeltoDwlLogsInt) ||
            Word(kSwVeltoDwlPMem)) {
            if (Word(kSwLogFormat))
                host_.SetSortedCsvFormat(true);
            r.BatchStep = kStepParamsDownload;
        } else {
            r.BatchStep = kStepBoot;
        }
        return;
    case kStepBoot:
        if (Word(kSwVeltoBoot))
            r.BatchRunState = 11;
        r.BatchStep = kStepBios;
        return;
    case kStepBios:
        // The BIOS position never checks a word; UploadImage returns to 14 without a line when the
        // folder holds no BIOS file.
        r.BatchRunState = 6;
        r.BatchStep = kStepApplication;
        return;
    case kStepApplication:
        // Compression is ticked only when the word asks for it and the controller reports it
        // usable.
        if (Word(kSwCompression) && host_.Controller().CompressionUsable)
            host_.TickCompression();
        r.BatchRunState = 8;
        r.BatchStep = kStepLogsUpload;
        return;
    case kStepLogsUpload:
        UploadLogsStep();
        r.BatchStep = kStepParameters;
        return;
    case kStepParameters:
        r.BatchRunState = 24;
        r.BatchStep = kStepUploadsDone;
        return;
    case kStepParamsDownload:
        if (Word(kSwVeltoDwlParams)) {
            refusedStarts_ = 0;
            r.BatchRunState = 15;
        }
        r.BatchStep = kStepPMemoryDownload;
        return;
    case kStepPMemoryDownload:
        if (Word(kSwVeltoDwlPMem)) {
            refusedStarts_ = 0;
            r.BatchRunState = 26;
        }
        r.BatchStep = kStepLogsDownload;
        return;
    case kStepLogsDownload:
        DownloadLogsStep();
        r.BatchStep = kStepDownloadsDone;
        return;
    case kStepUploadsDone:
    case kStepDownloadsDone:
        r.Tmr_Velto_KS.Stop();
        End();
        return;
    default:
        return;
    }
}

// The external memory word takes precedence over the internal one. Its upload is refused when bit
// 0 of BootDevice is set, and it needs a non-zero Flash2Size. The internal memory needs a non-zero
// Flash3Size or LayoutFlagA.
void BatchMachine::UploadLogsStep()
{
    const ControllerInfo& info = host_.Controller();
    if (Word(kSwVeltoUplLogsExt)) {
        if (info.Record.BootDevice & 1) {
            Report(" ### BOOTING DEVICE : KEY ###");
        } else if (info.Record.Flash2Size != 0) {
            host_.SetWhichFlashChoice(2);
            run_.BatchRunState = 20;
        } else {
            Report(" ### EXTERNAL MEMORY NOT PRESENT ###");
        }
    } else if (Word(kSwVeltoUplLogsInt)) {
        if (info.Record.Flash3Size != 0 || info.LayoutFlagA) {
            host_.SetWhichFlashChoice(3);
            run_.BatchRunState = 20;
        } else {
            Report(" ### INTERNAL MEMORY FOR LOGS NOT PRESENT ###");
        }
    }
}

// The external memory word takes precedence here as well; with neither word set the cursor simply
// moves on.
void BatchMachine::DownloadLogsStep()
{
    const HardwareRecord& record = host_.Controller().Record;
    if (Word(kSwVeltoDwlLogsExt)) {
        if (LogDataIn(record.Flash2LogMarks))
            run_.BatchRunState = 16;
        else
            Report(" -- NO LOG DATA ON EXTERNAL MEMORY ---------------");
    } else if (Word(kSwVeltoDwlLogsInt)) {
        if (LogDataIn(record.Flash3LogMarks))
            run_.BatchRunState = 17;
        else
            Report(" -- NO LOG DATA ON INTERNAL MEMORY ---------------");
    }
}

void BatchMachine::ShowBatchFolder()
{
    host_.SetFolder(run_.BatchDirectory);
    host_.QualeDirectoryChange();
}

// TooManyFiles is updated as a side effect on every call: 0 files and 1 file leave it false, and 2
// or more set it.
int BatchMachine::SelectOneFile(BatchList list, const std::string& mask)
{
    host_.ShowTabOf(list);
    host_.SetMask(list, mask);
    ShowBatchFolder();
    const int count = host_.ItemCount(list);
    TooManyFiles = count > 1;
    if (count == 1)
        host_.SelectItem(list, 0);
    return count;
}

void BatchMachine::UploadBoot()
{
    // The Boot list is unlocked before the selection, as the access code would do it.
    host_.UnlockBootList();
    UploadImage(BatchList::Boot, "*boot*.bin;*.os", " ### BOOT.BIN FILE NOT PRESENT ###",
                " >>>>>  ERROR  >>>>>  TOO MANY *BOOT*.BIN FILES", " -- START UPLOAD BOOT ----------------------------", 12);
}

void BatchMachine::UploadBios()
{
    UploadImage(BatchList::Bios, "*bios*.bin;*.os", nullptr, " >>>>>  ERROR  >>>>>  TOO MANY *BIOS*.BIN FILES",
                " -- START UPLOAD BIOS ----------------------------", 3);
}

// UploadDone is cleared and the state set before the click, so a done-flag raised by this upload
// during the click is not overwritten.
void BatchMachine::UploadImage(BatchList list, const char* mask, const char* noFileLine, const char* tooManyLine,
                               const char* startLine, uint8_t next)
{
    const int count = SelectOneFile(list, mask);
    if (count == 0) {
        if (noFileLine)
            Report(noFileLine);
        run_.BatchRunState = 14;
        return;
    }
    if (count > 1) {
        // Which image to load is unknown: the controller is left alone.
        Report(tooManyLine);
        EndWithoutRestore();
        return;
    }
    Rearm(kTransferWait);
    Report(startLine);
    run_.UploadDone = false;
    run_.BatchRunState = next;
    host_.UploadButtonClick();
}

// Every IUP file is selected. The BLB and BIN choice comes from ChooseBlbFile, and DEV stays
// unticked because the parameters have their own position.
void BatchMachine::UploadApplication()
{
    host_.ShowTabOf(BatchList::Iup);
    host_.SetMask(BatchList::Iup, "*.IUP");
    host_.SetMask(BatchList::Blb, "*.BLB;*.BIN");
    host_.SetMask(BatchList::Dev, "*.DEV");
    ShowBatchFolder();
    host_.SetChecked(BatchCheck::Iup, true);
    host_.SetChecked(BatchCheck::Blb, true);
    host_.SetChecked(BatchCheck::Dev, false);

    const int iupCount = host_.ItemCount(BatchList::Iup);
    if (iupCount == 0)
        host_.SetChecked(BatchCheck::Iup, false);
    for (int i = 0; i < iupCount; ++i)
        host_.SelectItem(BatchList::Iup, i);

    // The BLB box stays unticked unless a file is chosen; if neither box ends ticked, there is
    // nothing to upload and the step returns to 14.
    host_.SetChecked(BatchCheck::Blb, false);
    std::vector<std::string> names;
    for (int i = 0, n = host_.ItemCount(BatchList::Blb); i < n; ++i)
        names.push_back(host_.ItemName(BatchList::Blb, i));
    const BlbChoice blb = ChooseBlbFile(names);
    if (blb.kind == BlbChoice::TooMany) {
        Report(" >>>>>  ERROR  >>>>>  TOO MANY *.BLB & *.BIN FILES");
        run_.BatchRunState = 14;
        return;
    }
    if (blb.kind == BlbChoice::Chosen) {
        host_.SelectItem(BatchList::Blb, blb.index);
        host_.SetChecked(BatchCheck::Blb, true);
    }
    if (!host_.Checked(BatchCheck::Iup) && !host_.Checked(BatchCheck::Blb)) {
        run_.BatchRunState = 14;
        return;
    }
    Rearm(kTransferWait);
    Report(" -- START UPLOAD APPLICATION ---------------------");
    host_.SetUploadRunning();
    run_.BatchRunState = 7;
    host_.UploadButtonClick();
}

// The flash was chosen earlier by UploadLogsStep and picks the tail of the start line. A missing
// file or too many files report an error and go back to 14 without ending the run.
void BatchMachine::UploadLogsFile(BatchList list, const char* mask, const char* kind, uint8_t next)
{
    const int count = SelectOneFile(list, mask);
    if (count == 0) {
        Report(std::string(" >>>>>  ERROR  >>>>>  NO *.") + kind + " FILE IN " + run_.BatchDirectory);
        run_.BatchRunState = 14;
        return;
    }
    if (count > 1) {
        Report(std::string(" >>>>>  ERROR  >>>>>  TOO MANY *.") + kind + " FILES");
        run_.BatchRunState = 14;
        return;
    }
    Rearm(kTransferWait);
    std::string line = std::string(" -- START UPLOAD *.") + kind + " FILE ";
    if (host_.WhichFlashChoice() == 2)
        line += "ON EXTERNAL MEMORY ---";
    else if (host_.WhichFlashChoice() == 3)
        line += "ON INTERNAL MEMORY ---";
    Report(line);
    run_.UploadDone = false;
    run_.BatchRunState = next;
    if (!host_.SelectedFile(list).empty()) {
        if (list == BatchList::PublicVariables)
            host_.QueuePublicVariablesUpload();
        else
            host_.QueueLogProjectUpload();
    }
}

// Only the DEV box is ticked, so the Upload button queues the parameters file alone.
void BatchMachine::UploadParameters()
{
    host_.ShowTabOf(BatchList::Dev);
    host_.SetMask(BatchList::Iup, "*.IUP");
    host_.SetMask(BatchList::Blb, "*.BLB;*.BIN");
    host_.SetMask(BatchList::Dev, "*.DEV");
    host_.SetChecked(BatchCheck::Iup, false);
    host_.SetChecked(BatchCheck::Blb, false);
    host_.SetChecked(BatchCheck::Dev, true);
    const int count = SelectOneFile(BatchList::Dev, "*.DEV");
    if (count == 0) {
        host_.SetChecked(BatchCheck::Dev, false);
        run_.BatchRunState = 14;
        return;
    }
    if (count > 1) {
        Report(" >>>>>  ERROR  >>>>>  TOO MANY DEV FILES");
        run_.BatchRunState = 14;
        return;
    }
    Rearm(kTransferWait);
    Report(" -- START UPLOAD DEFAULT PARAMETERS --------------");
    host_.SetUploadRunning();
    run_.BatchRunState = 25;
    host_.UploadButtonClick();
}

// Suppose the engine refuses the start on the first tick: the count goes to 1 and the 30 minutes
// start. A second refusal raises the count to 2 without a Rearm. Acceptance resets the count and
// restarts the 30 minutes for the transfer.
void BatchMachine::StartParamsDownload(const char* startLine)
{
    if (!host_.TransferEngineIdle()) {
        // Tried again at the next tick; the download's 30 minutes count
        // from the first try.
        if (refusedStarts_++ == 0)
            Rearm(kTransferWait);
        return;
    }
    refusedStarts_ = 0;
    // A file that cannot be created reports its path and returns to 14, so the run goes on.
    if (!host_.StartParamsDownload()) {
        Report(" >>>>>  ERROR  >>>>>  UNABLE TO CREATE FILE " + host_.ParamsDownloadPath());
        run_.BatchRunState = 14;
        return;
    }
    Rearm(kTransferWait);
    Report(startLine);
    run_.BatchRunState = 18;
    run_.DownloadDone = false;
}

// The flash is 2 or 3 as the header describes. A pass that does not start returns to 14 without a
// report line.
void BatchMachine::StartLogDownload(int flash, const char* startLine)
{
    host_.SetLogFlash(flash);
    if (!host_.Dwl_Storici_Batch(run_.BatchDirectory)) {
        run_.BatchRunState = 14;
        return;
    }
    Rearm(kTransferWait);
    Report(startLine);
    run_.BatchRunState = 19;
    run_.DownloadDone = false;
}

} // namespace k32
