#pragma once
// The operation windows of uploads and downloads, as the core sees them: a
// list of the operation's files (path, type, size), one line per step in a
// memo, a progress bar, and the button whose caption is the window's mode
// ("cancel" while an operation runs, "done" when it has ended).
//
// The behaviour lives here, in plain C++: what showing resets, what a line
// reaches, what the button does. The display is left to the implementations:
// the Qt windows, and a headless one that keeps everything in memory (batch
// runs without a monitor, tests).
#include "link/LinkHost.h"

#include <cstdint>
#include <functional>
#include <string>

namespace k32 {

enum class OperationKind { Upload, Download };

// The mode is the button's caption.
enum class OperationMode { Running, Ended };
const char* ModeCaption(OperationMode mode);  // "cancel" / "done"

class OperationWindow {
public:
    explicit OperationWindow(OperationKind kind) : kind_(kind) {}
    virtual ~OperationWindow() = default;
    OperationWindow(const OperationWindow&) = delete;
    OperationWindow& operator=(const OperationWindow&) = delete;

    OperationKind Kind() const { return kind_; }

    // Shows the window unless a batch run is on or it is up already (a batch
    // run shows no operation window). Showing empties the list and the memo
    // and sets the mode to "cancel"; the upload window also puts its bar to
    // 0, the download window keeps its bar where it was.
    void Show();

    // A step's line: into the line field (UploadLine / DownloadLine), the
    // memo and, in a batch run, the batch report.
    void AddLine(const std::string& text);
    // The same without the batch report, for writers that report the line
    // themselves (the controller link) and for memo-only lines.
    void AddWindowLine(const std::string& text);
    // The line written last.
    const std::string& Line() const { return line_; }

    void SetDone() { SetMode(OperationMode::Ended); }

    // Done_Btn: "done" hides the window and gives the main window back;
    // "cancel" stops the operation: the link goes back to CONNECT (the
    // running job is dropped), the abort line is written and the mode
    // becomes "done".
    void Done_BtnClick();

    // --- Display ---
    virtual bool Visible() const = 0;
    // The bar's range (0 to 100 unless a step machine sets another); a
    // position outside a new range goes back to its start, a position outside
    // the range is not taken.
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetBar(int position) = 0;
    virtual int Bar() const = 0;
    virtual void SetMode(OperationMode mode) = 0;
    virtual OperationMode Mode() const = 0;
    // A row of File_List; size is shown as given (a decimal number as a rule).
    virtual void AddFileRow(const std::string& path, const std::string& type, const std::string& size) = 0;
    void AddFileRow(const std::string& path, const std::string& type, uint64_t size)
    {
        AddFileRow(path, type, std::to_string(size));
    }
    // The sum of the sizes of the rows whose type is `type`; a size that is
    // not a decimal number counts 0.
    virtual uint64_t SumSizeOfType(const std::string& type) const = 0;

    // --- Wiring ---
    // Batch run: lines go to its report too, and the window is never shown.
    BatchHooks* Batch = nullptr;
    // The controller link's ReconnectLink.
    std::function<void()> ReconnectLink;
    // Upload window: the remote link's part of a cancel (while a remote call
    // is up it goes back to its first poll). Called before ReconnectLink.
    std::function<void()> CancelRemoteCall;
    // Upload window: the upload scheduler empties its queue and clears
    // UploadPending and QueuedFileCount, so that nothing queued is loaded
    // after the cancel.
    std::function<void()> OnUploadCancelled;
    // Download window: the download's part of a cancel (its file is
    // closed). Called after ReconnectLink.
    std::function<void()> OnDownloadCancelled;

    // Download window only: the file-name tag of the area being read and the
    // area's length as decimal text (the "Size" of its row).
    std::string DownloadAreaTag;
    std::string DownloadAreaSize;

protected:
    // The memo gets one more line.
    virtual void AppendMemoLine(const std::string& text) = 0;
    // File_List and the memo emptied.
    virtual void ClearOperation() = 0;
    // Shown; the main window is disabled while the window is up.
    virtual void ShowWindow() = 0;
    // Hidden; the main window enabled (unless another window holds it) and shown.
    virtual void HideWindow() = 0;

private:
    bool InBatchRun() const { return Batch && Batch->BatchMode(); }

    OperationKind kind_;
    std::string line_;
};

} // namespace k32
