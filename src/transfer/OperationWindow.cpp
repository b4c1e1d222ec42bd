/*
 * Holds the window behaviour shared by every display, on top of its virtual hooks. Show resets a
 * hidden window, but only outside a batch run. AddLine sends a line to the memo and to any batch
 * report. The button hides an ended window or cancels the running operation.
 */
#include "OperationWindow.h"

namespace k32 {

const char* ModeCaption(OperationMode mode)
{
    return mode == OperationMode::Ended ? "done" : "cancel";
}

void OperationWindow::Show()
{
    if (InBatchRun() || Visible())
        return;
    ClearOperation();
    SetMode(OperationMode::Running);
    if (kind_ == OperationKind::Upload)
        SetBar(0);
    ShowWindow();
}

void OperationWindow::AddLine(const std::string& text)
{
    AddWindowLine(text);
    if (InBatchRun())
        Batch->AppendReportLine(text);
}

void OperationWindow::AddWindowLine(const std::string& text)
{
    line_ = text;
    AppendMemoLine(text);
}

void OperationWindow::Done_BtnClick()
{
    if (Mode() == OperationMode::Ended) {
        HideWindow();
        return;
    }
    // For an upload, the remote call is cancelled before the link reconnects and the queue is
    // emptied last. For a download, its hook runs after the reconnect.
    if (kind_ == OperationKind::Upload) {
        if (CancelRemoteCall)
            CancelRemoteCall();
        if (ReconnectLink)
            ReconnectLink();
        if (OnUploadCancelled)
            OnUploadCancelled();
        AddLine(" ### UPLOAD ABORTED BY USER ###");
    } else {
        if (ReconnectLink)
            ReconnectLink();
        if (OnDownloadCancelled)
            OnDownloadCancelled();
        AddLine(" ### DOWNLOAD ABORTED BY USER ###");
    }
    // Setting the mode to ended makes the next click hide the window instead of cancelling again.
    SetMode(OperationMode::Ended);
}

} // namespace k32
