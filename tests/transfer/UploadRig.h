#pragma once
// The program's core with the upload scheduler wired in as the main window
// wires it, against the simulated controller in simulated time: files are
// queued as the upload preparation queues them, scheduled at the engine's
// idle steps and written into the simulated flash.
#include "transfer/SchedulerRig.h"

#include <string>
#include <vector>

namespace k32::test {

// Queues files as the upload preparation does; "done" first closes the
// window of an earlier upload.
inline void QueueUploads(OperationWindow& upload, UploadQueue& queue, const std::vector<std::string>& paths)
{
    if (upload.Visible() && upload.Mode() == OperationMode::Ended)
        upload.Done_BtnClick();
    upload.Show();
    for (const std::string& p : paths)
        queue.UploadFileList.push_back(p);
    queue.SetPending();
}

struct UploadRig : EngineRig {
    explicit UploadRig(std::string_view board)
        : EngineRig(board),
          scheduler(core.Info, core.Queue, upload, batch, messages, unzip, work.Path())
    {
        scheduler.ParamChecksumMask = kTestMask;
        core.Engine.ScheduleNextUpload = [this] { return scheduler.ScheduleNextUpload(); };
        core.Query.ClearUploadFlags = [this] { scheduler.ClearUploadFlags(); };
    }
    std::string File(const std::string& name, const Bytes& content)
    {
        return WriteBytes(user / name, content).string();
    }
    void Queue(const std::vector<std::string>& paths)
    {
        QueueUploads(upload, core.Queue, paths);
        sim.transcript().Clear();
    }

    TempFolder work;
    TempFolder user;
    UnzipAdapter unzip;
    UploadScheduler scheduler;
};

} // namespace k32::test
