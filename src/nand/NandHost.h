#pragma once
// What the NAND session and the NAND tab's handlers work in the window: the
// tab's controls, the progress window, the main window's link and its upload
// page, and the window's timers. The main window implements it; tests use a
// recorder.
#include "platform/SerialPort.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace k32 {

// The tab's controls.
enum class NandControl {
    ListNand,        // the flash's files
    FileListPc,      // the PC folder's files
    UploadButton,    // "->"
    DownloadButton,  // "<-"
    DeleteButton,    // "Delete File"
    RefreshButton,   // the picture button
    EraseButton,     // "Erase all Flash"
};

// The progress window TUpl_Nand as the handlers leave it.
struct NandProgress {
    bool visible = false;
    std::string caption = "Uploading..";
    std::string status = "UPLOADING .....";
    std::string percent;
    std::string speed;
    std::string button = "Ok";
};

class NandHost {
public:
    virtual ~NandHost() = default;

    // --- The tab ----------------------------------------------------------
    virtual void SetEnabled(NandControl control, bool enabled) = 0;
    // Clears the selection of ListNand or FileListPc.
    virtual void ClearSelection(NandControl list) = 0;
    virtual void ClearNandRows() = 0;
    virtual void AddNandRow(const std::string& name) = 0;
    // The selected row of ListNand, -1 when none.
    virtual int SelectedNandRow() const = 0;
    // The full path of the file selected in FileListPc, empty when none.
    virtual std::string SelectedPcFile() const = 0;
    // The folder FileListPc shows.
    virtual std::filesystem::path PcFolder() const = 0;
    // FileListPc (and the folder tree) at the user's home folder.
    virtual void ShowHomeFolder() = 0;
    virtual void SetFreeLabel(const std::string& text) = 0;
    // A download has written file on the PC: FileListPc reads its folder
    // again, so the file is there to see at once.
    virtual void PcFileWritten(const std::filesystem::path& file) = 0;

    // --- The main window ----------------------------------------------------
    // The first panel of the status bar; the other panels emptied.
    virtual void ShowLinkState(const std::string& text) = 0;
    // Flips the reply bar, as every good reply does.
    virtual void StepCommBar() = 0;
    virtual void SetMainWindowEnabled(bool enabled) = 0;
    // The Upload page's Upload button enabled and shown, or disabled and hidden.
    virtual void ShowUploadButton(bool shown) = 0;
    // The serial link stopped, its port closed, as the tab is entered; and,
    // once the NAND link has closed, the line handed on (the window's line
    // owner gives it to the serial link, or to whoever has taken it since).
    virtual void StopMainLink() = 0;
    virtual void StartMainLink() = 0;
    // The Application tab becomes the active page (the page change that
    // follows leaves the NAND tab).
    virtual void ShowApplicationTab() = 0;
    // The NAND tab is the active page.
    virtual bool NandTabCurrent() const = 0;

    // --- The progress window -----------------------------------------------
    virtual void ProgressChanged(const NandProgress& progress) = 0;

    // --- Timers and the port -------------------------------------------------
    // TimerPolNand's 100 ms ticks on or off.
    virtual void SetPollTimer(bool running) = 0;
    // f runs once ms have passed on the program's clock, on the window's
    // thread, while the window goes on handling its events.
    virtual void After(uint32_t ms, std::function<void()> f) = 0;
    // work runs on a thread of its own, away from the window's thread (a
    // downloaded file put in place on the disk); done then runs on the
    // window's thread. The window waits for work still running before the
    // program ends.
    virtual void RunAside(std::function<void()> work, std::function<void()> done) = 0;
    // Opens the port for the NAND link; nullptr with the failure filled in.
    virtual std::unique_ptr<SerialPort> OpenNandPort(int comNumber, PortOpenFailure& failure) = 0;

    // --- Graphic resources ----------------------------------------------------
    // Extracts the archive's graphic-resource file into the program's private
    // folder: its path, or nothing when it cannot be had.
    virtual std::optional<std::string> ExtractGrp(const std::string& grtPath) = 0;
    // Removes what ExtractGrp extracted.
    virtual void DeleteExtractedGrp() = 0;
};

} // namespace k32
