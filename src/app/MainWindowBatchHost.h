#pragma once
// The batch machine's host over the main window: the same upload page, lists,
// boxes and Upload button the window shows (hidden or not), and the link,
// the information and the upload window's mode read from the core, so that a
// run without a monitor needs no visible window.
#include "app/Principale.h"
#include "batch/BatchHost.h"

#include <functional>
#include <string>

namespace k32 {

class MainWindowBatchHost final : public BatchHost {
public:
    explicit MainWindowBatchHost(TForm_Principale& window) : w_(window) {}

    // The download side: the parameter and P-memory download of the main
    // window and the log download window's batch entry, wired by the program
    // where they exist. A start that is not wired does not start.
    struct DownloadCalls {
        std::function<void(bool)> SetPMemorySelected;
        std::function<bool()> StartParamsDownload;
        std::function<std::string()> ParamsDownloadPath;
        std::function<void(int)> SetLogFlash;
        std::function<void(bool)> SetSortedCsvFormat;
        std::function<bool(const std::string&)> Dwl_Storici_Batch;
        std::function<void()> StopLogDownloadTimer;
    };
    DownloadCalls Downloads;

    bool AwaitingFirstReply() const override;
    InfoFields Info() const override;
    const ControllerInfo& Controller() const override;
    OperationMode UploadMode() const override;
    void SetUploadRunning() override;

    void ShowTabOf(BatchList list) override;
    void SetMask(BatchList list, const std::string& mask) override;
    void SetFolder(const std::string& folder) override;
    void QualeDirectoryChange() override;
    int ItemCount(BatchList list) const override;
    std::string ItemName(BatchList list, int index) const override;
    void SelectItem(BatchList list, int index) override;
    std::string SelectedFile(BatchList list) const override;
    void SetChecked(BatchCheck box, bool ticked) override;
    bool Checked(BatchCheck box) const override;
    void TickCompression() override;
    void UnlockBootList() override;
    void UploadButtonClick() override;
    void SetWhichFlashChoice(int flash) override;
    int WhichFlashChoice() const override;
    void QueuePublicVariablesUpload() override;
    void QueueLogProjectUpload() override;
    void ReconnectLink() override;

    bool TransferEngineIdle() const override;
    void SetPMemorySelected(bool selected) override;
    bool StartParamsDownload() override;
    std::string ParamsDownloadPath() const override;
    void SetLogFlash(int flash) override;
    void SetSortedCsvFormat(bool sorted) override;
    bool Dwl_Storici_Batch(const std::string& folder) override;
    void StopLogDownloadTimer() override;

private:
    FileListBox* List(BatchList list) const;
    QCheckBox* Box(BatchCheck box) const;
    QWidget* TabOf(BatchList list) const;

    TForm_Principale& w_;
};

} // namespace k32
