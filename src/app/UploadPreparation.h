#pragma once
// Upload preparation: what a press of the Upload button makes of the
// operator's choice on the active tab of the Upload page. It fills the upload
// queue and sets UploadPending; the upload scheduler then takes the queue one
// file per idle step of the link.
//
// - Application tab, on a board without a file table (the classic
//   application): the IUP files selected in the IUP list, in list order, are
//   joined into the working file TEMP.iup, each whole and unchanged, nothing
//   between them and nothing after them; the queue is TEMP.iup, then the
//   chosen BLB file, then the chosen DEV file, each only when its enable box
//   is ticked. TEMP.iup lives in the run's private working folder, never
//   beside the IUP files: a user's file of that name is never touched and IUP
//   files in a folder that cannot be written can still be uploaded. The
//   scheduler deletes it once it has loaded it. A board with a file table
//   takes one image built by BuildFileTableImage instead (FileTableImage.h),
//   or, with only the DEV box ticked, the DEV file alone.
// - Bios and Boot tabs: the chosen image, flagged for the packed-archive
//   road (BiosChosen / BootChosen); the Boot tab only once it is unlocked
//   with its access code.
// - Public Variables and Log Project tabs: the chosen file, into the flash
//   that the board offers, or that the operator chooses when it offers two.
//
// Every refusal reports its own line in the upload window, then
// " ### UPLOAD ABORTED ###"; the queue stays empty, the window's button reads
// "done" and a batch run ends. Only the active tab is worked.
//
// Plain C++: the main window reads its controls into an UploadChoice, and the
// batch run uses the same entry points.
#include "link/ControllerInfo.h"
#include "link/LinkHost.h"
#include "transfer/FileTableImage.h"
#include "transfer/OperationWindow.h"
#include "transfer/UploadQueue.h"
#include "transfer/UploadScheduler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace k32 {

// The tabs of the Upload page.
enum class UploadTab { Application, Bios, Boot, PublicVariables, LogProject, Other };

// A file list as it stands when Upload is pressed: its folder, its entries
// in list order, which of them are selected, and its current entry (-1:
// none).
struct FileListState {
    std::string folder;
    std::vector<std::string> names;
    std::vector<bool> selected;
    int current = -1;

    // The folder and the entry's name joined with exactly one separator.
    std::string PathOf(size_t index) const;
    // The file chosen in a list of single choice: its selected entry; empty
    // when none is selected.
    std::string ChosenFile() const;
    // Full paths of the selected entries, and of all entries, in list order.
    std::vector<std::string> SelectedPaths() const;
    std::vector<std::string> AllPaths() const;
};

// What a press of Upload reads from the Upload page.
struct UploadChoice {
    UploadTab tab = UploadTab::Other;
    // The enable boxes of the Application tab.
    bool iupTicked = false;
    bool blbTicked = false;
    bool devTicked = false;
    FileListState iup, blb, dev, bios, boot, publicVariables, logProject;
    // The Boot tab's list has been unlocked with its access code.
    bool bootUnlocked = false;
    // The file-table image's further files: the folder's test files, key-map
    // files and graphic-resource archives (hidden lists), the command-line
    // words that take the first two, and the graphic-resource box, ticked
    // and enabled.
    FileListState tst, kme, grt;
    bool testFile = false;
    bool keyMapExchange = false;
    bool grpTicked = false;
};

// What the file-table image builder takes of a press of Upload.
FileTableChoice FileTableChoiceOf(const UploadChoice& c);

class UploadPreparation {
public:
    // workFolder: the run's private working folder, where TEMP.iup is made.
    UploadPreparation(const ControllerInfo& info, UploadQueue& queue, UploadScheduler& scheduler,
                      OperationWindow& upload, BatchHooks& batch, std::filesystem::path workFolder);

    enum class Result {
        Nothing,  // nothing to do (no enable box ticked, or a tab without uploads)
        Queued,   // the queue holds the upload; UploadPending is set
        Failed,   // refused: the line, then " ### UPLOAD ABORTED ###"
    };
    // Works the active tab of the choice.
    Result PrepareUpload(const UploadChoice& choice);
    // Joins the IUP files into TEMP.iup and queues it, the BLB and the DEV
    // file; true on success. On failure the queue is empty.
    bool PrepareClassicApplication(const UploadChoice& choice);

    // Appends the path unless an equal entry (same text, case and all) is
    // queued already. True when it was: nothing was added.
    bool QueueUploadFile(const std::string& path);
    // Appends to IUPFileList the full path of every selected entry of the
    // list, in list order.
    void CollectSelectedFiles(const FileListState& list);
    // Bytes 7 to 9 are "Iup".
    static bool IsIupImage(std::span<const uint8_t> data);

    // The batch run's entry points: queue the list's chosen file into the
    // flash the run has set (UploadScheduler::WhichFlashChoice) and set
    // UploadPending; no checks, no lines. Nothing happens when no file is
    // chosen.
    void QueuePublicVariablesUpload(const FileListState& list);
    void QueueLogProjectUpload(const FileListState& list);

    // Where TEMP.iup is written.
    std::filesystem::path TempIupPath() const { return workFolder_ / "TEMP.iup"; }

    // The full paths of the IUP files being joined.
    std::vector<std::string> IUPFileList;

    // --- Set by the program around it ---
    // A board with a file table: builds its application image and queues it
    // (with the DEV file); true when all went well. The program sets it to
    // its FileTableImageBuilder.
    std::function<bool(const UploadChoice&)> BuildFileTableImage;
    // The flash-choice dialog, shown modally: given WhichFlashChoice as the
    // caller set it, returns it as the dialog leaves it (2 external, 3
    // internal; unchanged when the operator chose nothing).
    std::function<int(int preset)> ChooseFlash;
    // Clears the second panel of the main window's status bar.
    std::function<void()> ClearStatusPanel;

private:
    Result Application(const UploadChoice& c);
    Result BiosOrBoot(const UploadChoice& c);
    Result LogsFile(const UploadChoice& c);
    void QueueChosenFile(const FileListState& list);
    // The flash for public variables and log projects (0: none).
    int LogsFlash();
    // Joins the list's selected files into TEMP.iup.
    bool JoinIupFiles(const FileListState& list);
    bool UploadsRefused() const;
    // Report the line; for "return Fail(...)" and "return Refuse(...)".
    bool Fail(const std::string& line);
    Result Refuse(const std::string& line);
    void Report(const std::string& line) { upload_.AddLine(line); }
    void ClearPanel();

    const ControllerInfo& info_;
    UploadQueue& queue_;
    UploadScheduler& scheduler_;
    OperationWindow& upload_;
    BatchHooks& batch_;
    std::filesystem::path workFolder_;
};

} // namespace k32
