#pragma once
// Memory downloads (job 3): an area of the controller read into a file.
//
// From the Download tab: the operator chooses an item of the download list
// (ChooseItem), then Download asks for a file in the save dialog; the file
// gets the header of a parameter image for the T-memory item, the download
// window shows the row and the steps, and the engine runs job 3. From the
// batch run: StartParamsDownload reads the parameters (or P memory) into a
// dated file in the batch folder, with its header, without a window.
//
// The job is asked for only when the engine takes it: otherwise no file is
// created or changed, and the download window (or the batch run, by the
// result) is told. The data is written aside and the file appears under its
// name only when the whole area is in it: a download ends with
// " >>> END <<< "; a file that cannot be written, the link going OFF LINE,
// or the operator's cancel end it with its line, nothing under its name (an
// earlier file of that name stays as it was), and the batch run's download
// flag left unset.
#include "platform/LocalClock.h"
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"
#include "link/LinkHost.h"
#include "platform/MessageService.h"
#include "platform/ReplaceFile.h"
#include "transfer/DownloadArea.h"
#include "transfer/OperationWindow.h"
#include "transfer/ReadSteps.h"
#include "transfer/RemoteJobLink.h"
#include "transfer/TransferEngine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace k32 {

class AreaDownload {
public:
    AreaDownload(ControllerLink& link, ControllerInfo& info, TransferEngine& engine, BatchHooks& batch,
                 MessageService& messages);

    // --- Wiring ---
    // The download window (TMask_Download_Form).
    OperationWindow* Window = nullptr;
    // Local time for the dated file names; the system's when not set.
    LocalClock* Local = nullptr;
    // The remote link: while a call is up it runs the download instead of
    // the engine.
    RemoteJobLink* Remote = nullptr;

    // --- Fields of the download ---
    // Folder of the last area download (settings key DWL).
    std::string DownloadFolder;
    // The P-memory area is the one read: 'B' instead of 'A'. The batch run
    // sets it before StartParamsDownload; the download clears it at its end.
    bool PMemorySelected = false;
    // The day number plus the milliseconds since midnight, as text, of the
    // last parameter download.
    std::string DateNumber;

    // RadioGroupDWLFilesClick: the item chosen by its text; whether the
    // Download button is enabled.
    bool ChooseItem(const std::string& itemText);
    const DownloadAreaChoice& Choice() const { return choice_; }

    // The area download of the chosen item; false when none was started.
    bool StartAreaDownload();
    // The batch run's parameter (or P-memory) download into batchDirectory;
    // false when it was not started (the engine busy, the file not made).
    bool StartParamsDownload(const std::filesystem::path& batchDirectory);

    // --- The engine's side of job 3 ---
    // The first read.
    void StartJob();
    // MemoryReadStep: one reply; true when the whole area is written.
    bool MemoryReadStep();
    // The link went OFF LINE during the job, or the job asked for was dropped.
    void OffLine();
    void Dropped();
    // The operator's cancel in the download window.
    void Cancelled();

    // The file of the download under way (or the last one).
    const std::filesystem::path& FilePath() const { return path_; }
    // The dated file of the last parameter download, made or only tried.
    const std::filesystem::path& ParamsDownloadPath() const { return paramsPath_; }
    // Asked for or running.
    bool Busy() const { return state_ != State::Idle; }
    const MemoryReads& Reads() const { return reads_; }

private:
    enum class State { Idle, Asked, Running };

    // Starts the file (aside) with its header; false (nothing asked for) when
    // either fails.
    bool OpenFile(const std::filesystem::path& path, std::optional<DwlHeaderKind> header);
    // A line in the download window: memo only, or memo and batch report.
    void WindowLine(const std::string& line);
    void Line(const std::string& line);
    // Ends the download with a failure line: the file dropped, the window's
    // button "done", a batch run ended.
    void Abort(const std::string& line);
    uint8_t Address() const { return Channel().Address(); }
    // The link that runs the download under way.
    RequestChannel& Channel() const;
    void EndOfJob();
    bool CallUp() const { return Remote && Remote->CallUp(); }

    ControllerLink& link_;
    ControllerInfo& info_;
    std::filesystem::path paramsPath_;
    TransferEngine& engine_;
    BatchHooks& batch_;
    MessageService& messages_;
    std::unique_ptr<LocalClock> systemClock_;

    DownloadAreaChoice choice_;
    MemoryReads reads_;
    AsideFile DownloadFile;
    std::filesystem::path path_;
    State state_ = State::Idle;
    // The download under way runs over the remote link.
    bool remote_ = false;
};

} // namespace k32
