/*
 * Runs one memory download at a time through the states Idle, Asked and Running. A start method
 * checks that the engine, or the remote link while a call is up, can take the MemoryRead job. It
 * then opens the file aside with its optional header, primes reads_ with the area's start, length
 * and block size, asks for the job and moves to Asked. StartJob sends the first read; each
 * MemoryReadStep takes one reply, writes its data and sends the next read until the area is
 * complete, then commits the file. remote_, fixed at the start, picks the link and the job's owner
 * for every later step.
 */
#include "AreaDownload.h"

#include "link/Jobs.h"
#include "link/LinkCommand.h"
#include "logs/LogArchive.h"
#include "transfer/ReadReplies.h"

#include <algorithm>

namespace k32 {

namespace {

// Failure lines passed to Line, so without a window they reach the batch report in batch mode.
constexpr const char* kWriteFailedLine = " ### ERROR - download aborted ###";
constexpr const char* kOffLineLine = " ### OFF LINE : DOWNLOAD ABORTED ###";
constexpr const char* kBusyLine = " ### DOWNLOAD NOT STARTED : THE LINK IS BUSY OR OFF LINE ###";

} // namespace

AreaDownload::AreaDownload(ControllerLink& link, ControllerInfo& info, TransferEngine& engine, BatchHooks& batch,
                           MessageService& messages)
    : link_(link), info_(info), engine_(engine), batch_(batch), messages_(messages)
{
}

// Needs both remote_ and a set Remote, so a call that comes up after a local download started does
// not move that download's reads to the modem link.
RequestChannel& AreaDownload::Channel() const
{
    if (remote_ && Remote)
        return Remote->Channel();
    return link_;
}

void AreaDownload::EndOfJob()
{
    if (remote_ && Remote)
        Remote->EndOfJob();
    else
        engine_.EndOfJob();
}

// The window's tag and size text are refreshed here; StartAreaDownload reuses them for the file
// row of a local download.
bool AreaDownload::ChooseItem(const std::string& itemText)
{
    choice_ = ChooseDownloadArea(itemText, info_);
    if (Window) {
        Window->DownloadAreaTag = choice_.Tag;
        Window->DownloadAreaSize = std::to_string(choice_.Length);
    }
    return choice_.Enabled;
}

void AreaDownload::WindowLine(const std::string& line)
{
    if (Window)
        Window->AddWindowLine(line);
}

// Unlike WindowLine, a line reaches the batch report when there is no window and batch mode is on;
// with neither it is dropped.
void AreaDownload::Line(const std::string& line)
{
    if (Window)
        Window->AddLine(line);
    else if (batch_.BatchMode())
        batch_.AppendReportLine(line);
}

// path_ changes only after the open and the header write both succeed, so FilePath keeps the last
// good file; a failed header write discards the aside file.
bool AreaDownload::OpenFile(const std::filesystem::path& path, std::optional<DwlHeaderKind> header)
{
    if (!DownloadFile.Open(path))
        return false;
    if (header) {
        const std::vector<uint8_t> h = DwlHeader(*header);
        if (!DownloadFile.Write(h.data(), h.size())) {
            DownloadFile.Discard();
            return false;
        }
    }
    path_ = path;
    return true;
}

bool AreaDownload::StartAreaDownload()
{
    if (!choice_.Enabled || choice_.DownloadLog)
        return false;
    FileDialogOptions dialog{"Save As", {"All files (*)"}, "", DownloadFolder, "filename_" + choice_.Tag};
    const std::optional<std::string> chosen = messages_.SaveFileName(dialog);
    if (!chosen)
        return false;
    const std::filesystem::path path(*chosen);
    // Every refusal returns through this: the window is shown with a blank line and the failure
    // line, then marked done.
    const auto refuse = [this](const std::string& line) {
        if (Window)
            Window->Show();
        WindowLine("");
        Line(line);
        if (Window)
            Window->SetDone();
        return false;
    };
    // Nothing is created or changed unless the job will run; while a call
    // is up the remote link runs it.
    const bool remote = CallUp();
    if (remote ? !Remote->CanTakeJob() : !engine_.CanTakeJob(job::MemoryRead))
        return refuse(kBusyLine);
    std::optional<DwlHeaderKind> header;
    if (choice_.DwlHeaderPending)
        header = TMemoryBoard(info_) ? DwlHeaderKind::De4 : DwlHeaderKind::Dev;
    if (!OpenFile(path, header))
        return refuse(" ### UNABLE TO CREATE FILE : " + path.string());
    DownloadFolder = path.parent_path().string();

    // Every download reads the whole area chosen, however often it is repeated.
    const uint32_t block = std::max<uint32_t>(1, info_.ReadBlockSize);
    PMemorySelected = choice_.PMemorySelected;
    reads_.Begin(choice_.Start, choice_.Length, block, PMemorySelected);
    if (Window) {
        Window->Show();
        // Over a call the row is the modem link's own: the parameters'
        // download, the one memory download a call offers.
        if (remote)
            Window->AddFileRow(path.string(), "DEV", "4KB");
        else
            Window->AddFileRow(path.string(), Window->DownloadAreaTag, Window->DownloadAreaSize);
        Window->AddWindowLine("");
        Window->AddWindowLine(" >>> proceeding ...");
        // One bar step per further read: 4096 bytes with a block of 256 give a range of 0 to 16 +
        // 2 = 18.
        Window->SetRange(0, static_cast<int>(reads_.DownloadRemaining / block + 2));
        Window->SetBar(0);
    }
    // Set just before the job is asked for, so Channel and EndOfJob use the right link from
    // StartJob on.
    remote_ = remote;
    if (remote)
        Remote->TakeJob(job::MemoryRead);
    else
        engine_.RequestJob(job::MemoryRead);
    state_ = State::Asked;
    return true;
}

bool AreaDownload::StartParamsDownload(const std::filesystem::path& batchDirectory)
{
    // Never over a call and never with a window: the batch run learns of a refusal only through
    // the false result.
    if (CallUp() || !engine_.CanTakeJob(job::MemoryRead))
        return false;
    if (!Local) {
        systemClock_ = std::make_unique<SystemLocalClock>();
        Local = systemClock_.get();
    }
    DateNumber = std::to_string(k32::DateNumber(Local->Now()));
    const ParamsArea area = ParamsDownloadArea(info_, PMemorySelected);
    const std::filesystem::path path =
        batchDirectory / (DateNumber + (PMemorySelected ? " P_MEMORY.P_dev" : " DEFAULT_PARAMS.dev"));
    // Stored before OpenFile, so ParamsDownloadPath names the file even when creating it failed.
    paramsPath_ = path;
    const DwlHeaderKind header =
        PMemorySelected ? DwlHeaderKind::PMem : TMemoryBoard(info_) ? DwlHeaderKind::De4 : DwlHeaderKind::Dev;
    if (!OpenFile(path, header))
        return false;
    reads_.Begin(area.Start, area.Length, std::max<uint32_t>(1, info_.ReadBlockSize), PMemorySelected);
    remote_ = false;
    engine_.RequestJob(job::MemoryRead);
    state_ = State::Asked;
    return true;
}

void AreaDownload::StartJob()
{
    if (state_ != State::Asked)
        return;  // the first step ends it
    state_ = State::Running;
    Channel().SendRequest(reads_.Request(Address()));
}

// Outside Running it only ends the job. Only a reply to a read of either memory is taken; other
// replies stay on the channel, and no reply yet means waiting.
bool AreaDownload::MemoryReadStep()
{
    if (state_ != State::Running) {
        // A job that nobody waits for any more.
        EndOfJob();
        return false;
    }
    RequestChannel& channel = Channel();
    const std::optional<LinkReply> reply = channel.TakeReplyIf(
        [](const LinkReply& r) { return r.Command() == cmd::ReadMemory || r.Command() == cmd::ReadPMemory; });
    if (!reply)
        return false;
    const auto write = [this](std::span<const uint8_t> d) { return DownloadFile.Write(d.data(), d.size()); };
    switch (reads_.OnReply(ReplyFrame(*reply), write)) {
    case MemoryReads::Outcome::BadReply:
        // As a bad frame: the read is sent again while its resends last.
        channel.RejectReply();
        return false;
    case MemoryReads::Outcome::WriteFailed:
        Abort(kWriteFailedLine);
        EndOfJob();
        return false;
    case MemoryReads::Outcome::More:
        if (Window)
            Window->SetBar(Window->Bar() + 1);
        channel.SendRequest(reads_.Request(Address()));
        return false;
    case MemoryReads::Outcome::Complete:
        break;
    }
    // The file appears under its name now, whole; a write the system could
    // only report at the close fails the download too.
    if (!DownloadFile.Commit()) {
        Abort(kWriteFailedLine);
        EndOfJob();
        return false;
    }
    state_ = State::Idle;
    WindowLine(" >>> END <<< ");
    if (Window) {
        Window->SetBar(0);
        Window->SetDone();
    }
    // Cleared only here, on success; a failed download leaves the flag as it was.
    PMemorySelected = false;
    return true;
}

// Abort does not end the job itself: MemoryReadStep calls EndOfJob after it, while OffLine and
// Dropped do not.
void AreaDownload::Abort(const std::string& line)
{
    DownloadFile.Discard();
    state_ = State::Idle;
    WindowLine("");
    Line(line);
    if (Window)
        Window->SetDone();
    if (batch_.BatchMode())
        batch_.EndBatchRun();
}

// Only a running download is aborted; one that is still only asked for is Dropped's case.
void AreaDownload::OffLine()
{
    if (state_ == State::Running)
        Abort(kOffLineLine);
}

void AreaDownload::Dropped()
{
    if (state_ == State::Asked)
        Abort(kOffLineLine);
}

void AreaDownload::Cancelled()
{
    // Over a call the remote link stops reading: nothing more is asked for.
    const bool stopRemote = remote_ && state_ != State::Idle && Remote;
    // stopRemote is read before state_ is reset because it depends on state_; unlike Abort, no
    // line is shown and no batch run is ended.
    DownloadFile.Discard();
    state_ = State::Idle;
    if (stopRemote)
        Remote->EndOfJob();
}

} // namespace k32
