#include "BatchRun.h"

#include "platform/ReportFile.h"

#include <algorithm>
#include <filesystem>

namespace k32 {

namespace {

TickClock& SystemTicks()
{
    static SystemTickClock clock;
    return clock;
}

LocalClock& SystemLocal()
{
    static SystemLocalClock clock;
    return clock;
}

} // namespace

BatchRun::BatchRun(TickClock& ticks, LocalClock& local)
    : Tmr_Velto_KS(ticks, 1000, TimersChanged),
      Tmr_Timeout(ticks, 300000, TimersChanged),
      Tmr_Chiudi(ticks, 5000, TimersChanged),
      ReadOnlyPause(ticks, 10000, TimersChanged),
      ticks_(ticks),
      local_(local)
{
}

BatchRun::BatchRun() : BatchRun(SystemTicks(), SystemLocal()) {}

void BatchRun::AddMemoLine(const std::string& line)
{
    if (!NoMonitor && Monitor)
        Monitor->AddMemoLine(line);
}

void BatchRun::AddToLastMemoLine(const std::string& text)
{
    if (!NoMonitor && Monitor)
        Monitor->AppendToLastMemoLine(text);
}

void BatchRun::ShowMonitor()
{
    if (!NoMonitor && Monitor)
        Monitor->ShowMonitor();
}

ReportFile::Claim BatchRun::ClaimReport()
{
    if (report_.Held())
        return ReportFile::Claim::Held;
    ReportPath = (std::filesystem::path(BatchDirectory) / "Report.txt").string();
    return report_.Take(ReportPath);
}

void BatchRun::StartBatchRun()
{
    started_ = true;
    // A report that another run holds is left as it is, like one that
    // cannot be created: nothing of this run goes into it.
    ClaimReport();
    Time = local_.Now();
    if (!report_.Create(ReportHeader(MainCaption, Time))) {
        // Nothing can be reported: the error goes to the memo only, and the
        // run ends after a pause without starting the batch machine. The
        // pause is a timer, so the program keeps running meanwhile.
        ReportLine = " >>>>>  ERROR  >>>>>  READ ONLY DIRECTORY";
        AddMemoLine(ReportLine);
        if (StopLinkTimer)
            StopLinkTimer();
        Tmr_Velto_KS.Stop();
        ReadOnlyPause.Start();
        return;
    }
    ReportLine = "Report created by Vesko " + MainCaption;
    AddMemoLine(ReportLine);
    AddMemoLine(ReportDateText(Time));
    AddMemoLine("");
    AddMemoLine("");

    ReportLine = " START KASTREL32";
    AppendReportLine();
    BatchRunState = 1;
    Tmr_Velto_KS.Start();
    ShowMonitor();
}

void BatchRun::ReadOnlyPauseOver()
{
    ReadOnlyPause.Stop();
    EndBatchRun();
    ShowMonitor();
}

void BatchRun::AppendReportLine(const std::string& line)
{
    ReportLine = line;
    AppendReportLine();
}

void BatchRun::AppendReportLine()
{
    // The end line is the last: what the program still reports while the
    // run ends (the link reopening its port, say) belongs to no run.
    if (endWritten_)
        return;
    Time = local_.Now();
    const std::string line = ReportTimeText(Time) + ReportLine;
    AddMemoLine(line);
    report_.Append(line + "\r\n");
}

void BatchRun::EndBatchRun()
{
    // During the pause after a failed start the run is ending already: the
    // pause's end runs this.
    if (ReadOnlyPause.Enabled())
        return;
    // Once per run: a second call would add a second end line and put off
    // the program's end.
    if (Ending())
        return;
    Tmr_Velto_KS.Stop();
    // No time-out of the batch machine may act once the run is over.
    Tmr_Timeout.Stop();
    ReportLine = " END KASTREL32";
    AppendReportLine();
    endWritten_ = true;
    if (RequestRestore)
        RequestRestore();
    Tmr_Chiudi.Start();
}

void BatchRun::MemoMouseUp(bool rightButton)
{
    // Once the run is ending (also during the pause after a report that
    // could not be created) there is nothing left to interrupt.
    if (!rightButton || Ending() || ReadOnlyPause.Enabled())
        return;
    ReportLine = " >>>\tUSER INTERRUPTION - mouse right button pressed";
    AppendReportLine();
    // The link stops before the end, so no restore command goes out.
    if (StopLinkTimer)
        StopLinkTimer();
    Tmr_Velto_KS.Stop();
    EndBatchRun();
}

void BatchRun::FormClose()
{
    if (Ending() || ReadOnlyPause.Enabled())
        return;
    if (StopLinkTimer)
        StopLinkTimer();
    Tmr_Velto_KS.Stop();
    ReportLine = " >>>\tUSER INTERRUPTION";
    AppendReportLine();
    EndBatchRun();
}

void BatchRun::Tmr_Velto_KSTimer()
{
    if (BatchMachineStep)
        BatchMachineStep();
}

void BatchRun::Tmr_TimeoutTimer()
{
    if (TimeoutStep)
        TimeoutStep();
}

void BatchRun::Tmr_ChiudiTimer()
{
    // The first tick ends the program; nothing stops this timer.
    if (terminateAsked_)
        return;
    terminateAsked_ = true;
    if (Terminate)
        Terminate();
}

void BatchRun::TimerStep()
{
    const uint32_t now = ticks_.Now();
    if (Tmr_Chiudi.Due(now)) {
        Tmr_Chiudi.Fired(now);
        Tmr_ChiudiTimer();
    }
    if (ReadOnlyPause.Due(now))
        ReadOnlyPauseOver();
    if (Tmr_Velto_KS.Due(now)) {
        Tmr_Velto_KS.Fired(now);
        Tmr_Velto_KSTimer();
    }
    if (Tmr_Timeout.Due(now)) {
        Tmr_Timeout.Fired(now);
        Tmr_TimeoutTimer();
    }
}

std::optional<uint32_t> BatchRun::MsUntilNextTimer() const
{
    const uint32_t now = ticks_.Now();
    std::optional<uint32_t> next;
    for (const BatchTimer* t : {&Tmr_Chiudi, &ReadOnlyPause, &Tmr_Velto_KS, &Tmr_Timeout})
        if (t->Enabled())
            next = std::min(next.value_or(UINT32_MAX), t->Remaining(now));
    return next;
}

} // namespace k32
