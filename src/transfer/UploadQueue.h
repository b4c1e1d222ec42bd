#pragma once
// The upload queue: the files still to be written, in order. Upload
// preparation and the batch run fill it; the upload scheduler takes one
// entry per idle step of the transfer engine.
#include "link/LinkWake.h"

#include <cstdint>
#include <deque>
#include <string>

namespace k32 {

struct UploadQueue {
    std::deque<std::string> UploadFileList;
    // What the engine's steps read of the queue (LinkWake.h): it wakes the
    // link it is bound to.
    void WakeLinkWith(LinkWake& wake)
    {
        wake_ = &wake;
        UploadPending.WakeWith(wake);
        SecondImagePending.WakeWith(wake);
        QueuedFileCount.WakeWith(wake);
    }
    // The queue is to be worked.
    StepInput<bool> UploadPending{false};
    // A parameter file follows the file-table application image.
    StepInput<bool> SecondImagePending{false};
    // Files of the classic application upload; jobs 5 and 6 count it down.
    StepInput<uint32_t> QueuedFileCount{0};

    // The queue is to be worked: the link has a step to take.
    void SetPending()
    {
        UploadPending = true;
        if (wake_)
            wake_->Raise();
    }

    // Nothing queued is written any more (an upload that failed or was cancelled).
    void Clear()
    {
        UploadFileList.clear();
        UploadPending = false;
        QueuedFileCount = 0;
        SecondImagePending = false;
    }

private:
    LinkWake* wake_ = nullptr;
};

} // namespace k32
