#include "TransferEngine.h"

#include "link/LinkCommand.h"

namespace k32 {

namespace {

bool IsPollReply(uint8_t command)
{
    return command == cmd::PollBeforeTransfer || command == cmd::Poll || command == cmd::PollBeforeCompressed ||
           command == cmd::PollReplyAlt;
}

} // namespace

void TransferEngine::Step()
{
    if (TransferState != kIdlePoll && TransferState != kJobSetUp && TransferState != kTransferStep &&
        TransferState != kSpeedChange) {
        EndOfJob();
        return;
    }
    if (TransferState != kIdlePoll)
        return;
    if (ScheduleNextUpload)
        ScheduleNextUpload();
    if (!IsPollReply(link_.LastReplyCommand))
        return;
    link_.LastReplyCommand = 0;
    // No job: every poll reply brings the next poll.
    TransferJob = 0;
    transport_.SendRequest(link_.ControllerAddress, transport_.PollCommand, 0, 0);
}

void TransferEngine::EndOfJob()
{
    ui_.EnableDeviceUi();
    link_.LinkState = kReady;
    TransferState = kIdlePoll;
    TransferJob = 0;
    CurrentJob = 0;
    Image.Release();
    transport_.SendData = {};
    JobQuestionAsked = false;
    transport_.PollCommand = cmd::Poll;
    transport_.SendRequest(link_.ControllerAddress, cmd::Poll, 0, 0);
}

} // namespace k32
