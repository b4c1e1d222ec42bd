#pragma once
// The transfer engine: while no job runs it keeps the controller polled
// (every poll reply brings the next poll, and the upload scheduler gets its
// chance at every step); a job number written by the upload scheduler or a
// download turns into the job's conversation with the controller.
#include "link/ControllerLink.h"
#include "link/TransferImage.h"

#include <functional>

namespace k32 {

class DeviceUi {
public:
    virtual ~DeviceUi() = default;
    virtual void DisableDeviceUi() = 0;
    virtual void EnableDeviceUi() = 0;
};

// Transfer states.
constexpr int kIdlePoll = 100;
constexpr int kJobSetUp = 150;
constexpr int kTransferStep = 200;
constexpr int kSpeedChange = 250;

class TransferEngine {
public:
    TransferEngine(ControllerLink& link, LinkTransport& transport, DeviceUi& ui)
        : link_(link), transport_(transport), ui_(ui)
    {
    }
    void Step();
    // Ends the current job, whatever its state, and returns to idle polling.
    void EndOfJob();

    // Called at every idle step: may load the next queued upload.
    std::function<void()> ScheduleNextUpload;

    int TransferState = kIdlePoll;
    int TransferJob = 0;
    int CurrentJob = 0;
    bool JobQuestionAsked = false;
    TransferImage Image;

private:
    ControllerLink& link_;
    LinkTransport& transport_;
    DeviceUi& ui_;
};

} // namespace k32
