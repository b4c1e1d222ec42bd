#pragma once
// The main window's machinery without the window: the serial transport, the
// link state machine, the information query and the transfer engine, with
// what they know about the controller, wired together. The window (or a
// test, or a batch run without a display) supplies the clock, the ports and
// its views.
#include "app/UploadPreparation.h"
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"
#include "link/DownloadChoices.h"
#include "link/InfoDisplay.h"
#include "link/InfoQuery.h"
#include "link/LinkTransport.h"
#include "transfer/AreaDownload.h"
#include "transfer/DownloadJobs.h"
#include "transfer/LogTransfers.h"
#include "transfer/FileTableImage.h"
#include "transfer/ResourceDll.h"
#include "transfer/TransferEngine.h"
#include "transfer/UploadQueue.h"
#include "transfer/UploadScheduler.h"
#include "unzip/UnzipAdapter.h"

#include <filesystem>
#include <memory>

namespace k32 {

class MainCore final : public LinkStages {
public:
    MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
             InfoDisplay& display, BatchHooks& batch);

private:
    BatchHooks& batch_;
    MessageService& messages_;

public:
    ControllerInfo Info;
    DownloadChoices Choices;
    UploadQueue Queue;
    LinkTransport Transport;
    ControllerLink Link;
    InfoQuery Query;
    k32::TransferEngine Engine;
    // Memory downloads (job 3) and the log transfers (jobs 19 to 21).
    AreaDownload Download;
    LogTransfers Logs;
    DownloadJobs Reads;
    UnzipAdapter Unzip;
    // Exist once the upload window does: they report into it.
    std::unique_ptr<UploadScheduler> Scheduler;
    std::unique_ptr<UploadPreparation> Preparation;
    // The graphic-resource library, bound by the main window at its creation.
    ResourceDll Respak;
    // The application image of boards with a file table.
    std::unique_ptr<FileTableImageBuilder> FileTable;

    // The upload window is known: the engine, the scheduler, the upload
    // preparation and the image builder report into it; packed archives are
    // unpacked, TEMP.iup, APPLICATION.tmp and FAT.tmp are written and
    // graphic-resource files extracted inside workFolder.
    void AttachUploadWindow(OperationWindow& upload, const std::filesystem::path& workFolder);
    // The download window is known: the area download reports into it, and
    // its cancel closes the download's file.
    void AttachDownloadWindow(OperationWindow& download);

    // LinkStages
    void StartInfoQuery() override { Query.StartInfoQuery(); }
    bool InfoQueryStep() override { return Query.InfoQueryStep(); }
    void TransferEngine() override { Engine.Step(); }
    void EndOfJob() override { Engine.EndOfJob(); }
    int TransferState() const override { return Engine.TransferState; }
    int CurrentJob() const override { return Engine.CurrentJob; }
    void OffLineDuringJob(int job) override { Engine.OffLineDuringJob(job); }
    uint8_t ControllerGeneration() const override { return Info.Record.ControllerGeneration; }
    bool WorkPending() const override { return Engine.Writes.Check.Pending(); }
    bool WorkSlice(std::chrono::microseconds budget) override { return Engine.Writes.Check.Slice(budget); }
};

} // namespace k32
