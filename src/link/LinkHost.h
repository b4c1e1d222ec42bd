#pragma once
// What the controller link needs of the program around it. The main window
// implements LinkView; the batch run implements BatchHooks. Tests implement
// both with recorders, so the link runs without a display.
#include <string>

namespace k32 {

class LinkView {
public:
    virtual ~LinkView() = default;
    // Status bar: panel 0 shows "ON LINE" or "OFF LINE"; panels 2 and 3 are
    // emptied by every good reply and by OFF LINE.
    virtual void ShowLinkState(const std::string& text) = 0;
    virtual void ClearStatusPanels() = 0;
    // The progress bar that flips at every good reply.
    virtual void StepCommBar() = 0;
    // The controller password dialog. Showing it disables the main window,
    // hiding it enables the main window again.
    virtual bool PasswordDialogVisible() const = 0;
    virtual void ShowPasswordDialog() = 0;
    virtual void HidePasswordDialog() = 0;
    virtual void DisableDeviceUi() = 0;
    virtual void SetUpDownsEnabled(bool enabled) = 0;
    // The address and COM port number as the window's edits show them.
    virtual int AddrEditValue() const = 0;
    virtual int CommEditValue() const = 0;
    // The link timer (armed for the moment the link is due, with the port's
    // readable descriptor watched) and the 60 s don't-restore timer.
    virtual void SetLinkTimer(bool running) = 0;
    // The moment the link is due may have moved (a handler woke it).
    virtual void LinkDueChanged() {}
    virtual void SetDontRestoreTimer(bool running) = 0;
    // The window's part of resetting the upload controls after a transfer.
    virtual void ResetUploadControls() = 0;
    // The upload operation window: visible, a line for its memo, its button
    // to "done".
    virtual bool UploadWindowVisible() const = 0;
    virtual void AddUploadLine(const std::string& line) = 0;
    virtual void SetUploadDone() = 0;
    // Ends the program at once, without the main window's close handling.
    virtual void TerminateApplication() = 0;
};

class BatchHooks {
public:
    virtual ~BatchHooks() = default;
    virtual bool BatchMode() const = 0;
    // Starts the batch run that the command line asked for (first link tick).
    virtual void StartBatchRun() = 0;
    virtual void AppendReportLine(const std::string& line) = 0;
    // Stops the batch machine's timer.
    virtual void StopBatchTimer() = 0;
    virtual void EndBatchRun() = 0;
    // The main window's reset timer ran (5 s after a finished transfer): the
    // batch machine waits for this after a BIOS upload.
    virtual void SetRestartSeen() {}
    // A transfer of the run ended: an upload (success or failure), a download.
    virtual void SetUploadDone() {}
    virtual void SetDownloadDone() {}
};

} // namespace k32
