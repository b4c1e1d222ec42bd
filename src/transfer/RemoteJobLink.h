#pragma once
// The link that runs the transfer jobs while a modem call is up (the remote
// link), as the downloads reach it: the memory download and the log
// transfers hand their jobs over through it instead of the serial engine,
// and the memory read's requests and replies go through its channel instead
// of the serial link's. This is the one way to the remote link from here.
#include "link/RequestChannel.h"
#include "logs/LogTransferPort.h"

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

    // A log job (19, 20, 21), taken when a job can be taken now; it runs as
    // the link's stream and ends with one LogJobClient::LogJobEnded, unless
    // EndRemoteDownload comes first.
    virtual bool RequestLogJob(const LogJobRequest& request) = 0;
    // The log download gave up its job, or its pass ended: the stream is
    // dropped, its file closed, polling again; no LogJobEnded follows.
    virtual void EndRemoteDownload() = 0;
};

} // namespace k32
