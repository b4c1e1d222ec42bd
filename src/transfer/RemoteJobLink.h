#pragma once
// The link that runs the transfer jobs while a modem call is up (the remote
// link), as the memory download reaches it: the job is handed over through
// it instead of the engine, and its requests and replies go through its
// channel instead of the serial link's.
#include "link/RequestChannel.h"

namespace k32 {

class RemoteJobLink {
public:
    virtual ~RemoteJobLink() = default;
    // A call is up: jobs go to this link, never to the serial one.
    virtual bool CallUp() const = 0;
    // It would take a job now (nothing changed).
    virtual bool CanTakeJob() const = 0;
    // Takes the job; false (nothing changed) when it cannot now.
    virtual bool TakeJob(int job) = 0;
    virtual RequestChannel& Channel() = 0;
    // The job ended before its last step (a failure): the link polls again.
    virtual void EndOfJob() = 0;
};

} // namespace k32
