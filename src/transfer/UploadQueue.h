#pragma once
// The upload queue: the files still to be written, in order. Upload
// preparation and the batch run fill it; the upload scheduler takes one
// entry per idle step of the transfer engine.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace k32 {

struct UploadQueue {
    std::deque<std::string> UploadFileList;
    // The queue is to be worked.
    bool UploadPending = false;
    // A parameter file follows the file-table application image.
    bool SecondImagePending = false;
    // Files of the classic application upload; jobs 5 and 6 count it down.
    uint32_t QueuedFileCount = 0;

    // Called when the queue is to be worked (the link has a step to take).
    std::function<void()> OnPending;

    // The queue is to be worked.
    void SetPending()
    {
        UploadPending = true;
        if (OnPending)
            OnPending();
    }

    // Nothing queued is written any more (an upload that failed or was cancelled).
    void Clear()
    {
        UploadFileList.clear();
        UploadPending = false;
        QueuedFileCount = 0;
        SecondImagePending = false;
    }
};

} // namespace k32
