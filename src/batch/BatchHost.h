#pragma once
// What the batch machine works: the main window's upload state, as an
// operator would work it (page and tab, file lists with their masks and
// selections, the folder, the enable boxes, the Upload button), and the start
// functions of the downloads. The machine never talks to the controller
// itself; it reads what the link and the information query have found and
// the done-flags of the transfers.
//
// The program implements it over the main window's model, the same one the
// window shows, so that a run without a monitor needs no visible window; the
// tests implement it with a fake.
#include "link/ControllerInfo.h"
#include "transfer/OperationWindow.h"

#include <string>

namespace k32 {

// The file lists of the Upload page.
enum class BatchList { Bios, Boot, Iup, Blb, Dev, PublicVariables, LogProject };

// The enable boxes of the Application tab.
enum class BatchCheck { Iup, Blb, Dev };

// The texts of the main window's boot and BIOS information: empty until the
// information query has read them.
struct InfoFields {
    std::string BootVers_HI, BootVers_LOW, BootDate;
    std::string BiosVers_HI, BiosVers_LOW, BiosDate;
};

class BatchHost {
public:
    virtual ~BatchHost() = default;

    // --- What the link and the information query have found ---
    // The link waits for the controller's first reply after a start or a
    // restart (set while it connects, not during the retries of a request).
    virtual bool AwaitingFirstReply() const = 0;
    virtual InfoFields Info() const = 0;
    virtual const ControllerInfo& Controller() const = 0;
    // The mode of the upload window: its button reads "cancel" while an
    // upload runs and "done" when it has ended.
    virtual OperationMode UploadMode() const = 0;
    // The button's caption := "cancel".
    virtual void SetUploadRunning() = 0;

    // --- The Upload page ---
    // The Upload page and the list's tab made active.
    virtual void ShowTabOf(BatchList list) = 0;
    virtual void SetMask(BatchList list, const std::string& mask) = 0;
    // The folder list shows this folder (the volume box follows it).
    virtual void SetFolder(const std::string& folder) = 0;
    // The active tab's lists are read again from the folder.
    virtual void QualeDirectoryChange() = 0;
    virtual int ItemCount(BatchList list) const = 0;
    virtual std::string ItemName(BatchList list, int index) const = 0;
    // Turns on multiple selection and selects the item (the others keep
    // their selection).
    virtual void SelectItem(BatchList list, int index) = 0;
    // The name of the file the list has selected; empty when none.
    virtual std::string SelectedFile(BatchList list) const = 0;
    // The box ticked or unticked; its list follows as after a click.
    virtual void SetChecked(BatchCheck box, bool ticked) = 0;
    virtual bool Checked(BatchCheck box) const = 0;
    // The Compression box enabled and ticked.
    virtual void TickCompression() = 0;
    // The Boot tab's list made white and enabled, as the access code does.
    virtual void UnlockBootList() = 0;
    // The Upload button: the active tab's choice is checked and queued.
    virtual void UploadButtonClick() = 0;
    // The flash of public-variables and log-project uploads (2 external, 3
    // internal), then the selected file queued for it.
    virtual void SetWhichFlashChoice(int flash) = 0;
    virtual int WhichFlashChoice() const = 0;
    virtual void QueuePublicVariablesUpload() = 0;
    virtual void QueueLogProjectUpload() = 0;
    // The link goes back to connecting (after a boot upload the controller
    // restarts).
    virtual void ReconnectLink() = 0;

    // --- Downloads ---
    // The transfer engine would take a job now: the link is ready, no
    // transfer runs or is asked for, and no upload waits in the queue.
    virtual bool TransferEngineIdle() const = 0;
    // The P memory is the area the next parameter download reads.
    virtual void SetPMemorySelected(bool selected) = 0;
    // Creates the dated download file in the batch folder and asks the
    // engine for the memory read; true when the download was started.
    virtual bool StartParamsDownload() = 0;
    // The file the last StartParamsDownload made or tried to make.
    virtual std::string ParamsDownloadPath() const = 0;
    // The log download window: the flash of its logs (2 expansion memory, 3
    // on-board memory) and its CSV layout.
    virtual void SetLogFlash(int flash) = 0;
    virtual void SetSortedCsvFormat(bool sorted) = 0;
    // Starts a log download pass in the folder; true when it was started.
    virtual bool Dwl_Storici_Batch(const std::string& folder) = 0;
    // Stops the log download window's timer.
    virtual void StopLogDownloadTimer() = 0;
};

} // namespace k32
