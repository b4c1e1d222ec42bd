/*
 * Builds the core's parts in member declaration order, each taking references only to members
 * declared before it or to the constructor's arguments. The constructor body then sets the links
 * that construction cannot: the link's stages, the engine's reads, the compressed-wait test and
 * the queue's wake. The scheduler, the preparation and the image builder exist only after
 * AttachUploadWindow.
 */
#include "MainCore.h"

namespace k32 {

MainCore::MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
                   InfoDisplay& display, BatchHooks& batch)
    : batch_(batch),
      messages_(messages),
      Transport(clock, ports, messages, batch),
      Link(clock, Transport, view, batch, messages),
      Query(Link, Info, Choices, display, batch),
      Engine(Link, Transport, Info, ui, Queue, batch, messages),
      Download(Link, Info, Engine, batch, messages),
      Logs(Link, Info, Engine, ui),
      Reads(Download, Logs)
{
    Link.SetStages(this);
    Engine.Reads = &Reads;
    // The compressed writes' short waits: decided at every send.
    Transport.CompressedWaits = [this, ui = &ui] { return ui->CompressionTicked() && Info.CompressionUsable; };
    Link.OnResetUploadUi = [this] { Queue.Clear(); };
    Queue.WakeLinkWith(Link.Wakes());
}

void MainCore::AttachUploadWindow(OperationWindow& upload, const std::filesystem::path& workFolder)
{
    Engine.Upload = &upload;
    Scheduler = std::make_unique<UploadScheduler>(Info, Queue, upload, batch_, messages_, Unzip, workFolder);
    Preparation = std::make_unique<UploadPreparation>(Info, Queue, *Scheduler, upload, batch_, workFolder);
    FileTable = std::make_unique<FileTableImageBuilder>(Info, Queue, Scheduler->NextImage, upload, Respak,
                                                        Scheduler->OwnWorkingFiles, workFolder);
    // The preparation reaches the builder through this callback, which reads FileTable when it is
    // called; FileTable is created just above, in the same call.
    Preparation->BuildFileTableImage = [this](const UploadChoice& c) {
        return FileTable->BuildFileTableImage(FileTableChoiceOf(c));
    };
    // The NAND tab's graphic-resource files, beside the builder's.
    if (!workFolder.empty())
        Respak.GrpFolder = workFolder / "nand-grp";
    // These lambdas dereference Scheduler, which exists from this call on.
    Engine.ScheduleNextUpload = [this] { return Scheduler->ScheduleNextUpload(); };
    Query.ClearUploadFlags = [this] { Scheduler->ClearUploadFlags(); };
}

void MainCore::AttachDownloadWindow(OperationWindow& download)
{
    Download.Window = &download;
    // The window's cancel reaches the area download through this callback, which captures this
    // core.
    download.OnDownloadCancelled = [this] { Download.Cancelled(); };
}

} // namespace k32
