#include "TransferEngine.h"

#include "link/LinkCommand.h"

namespace k32 {

void TransferEngine::Step()
{
    if (TransferState != 100 && TransferState != 150 && TransferState != 200 && TransferState != 250) {
        EndOfJob();
        return;
    }
    if (TransferState != 100)
        return;
    if (ScheduleNextUpload)
        ScheduleNextUpload();
    const uint8_t reply = link_.LastReplyCommand;
    if (reply != cmd::PollBeforeTransfer && reply != cmd::Poll && reply != cmd::PollBeforeCompressed &&
        reply != cmd::PollReplyAlt)
        return;
    link_.LastReplyCommand = 0;
    // No job yet: every poll reply brings the next poll.
    TransferJob = 0;
    transport_.SendRequest(link_.ControllerAddress, transport_.PollCommand, 0, 0);
}

void TransferEngine::EndOfJob()
{
    ui_.EnableDeviceUi();
    link_.LinkState = kReady;
    TransferState = 100;
    TransferJob = 0;
    CurrentJob = 0;
    transport_.PollCommand = cmd::Poll;
    transport_.SendRequest(link_.ControllerAddress, cmd::Poll, 0, 0);
}

} // namespace k32
