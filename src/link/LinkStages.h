#pragma once
// The link's INFO and READY states hand over to the controller information
// query and to the transfer engine. The link calls them through this
// interface; the query and the engine call back into the link for requests.
#include <chrono>
#include <cstdint>

namespace k32 {

// Transfer states of the engine.
constexpr int kIdlePoll = 100;
constexpr int kJobSetUp = 150;     // waiting for the reply to the job's poll
constexpr int kTransferStep = 200; // the job's step machine runs
constexpr int kSpeedChange = 250;  // waiting for the reply to 'p'

class LinkStages {
public:
    virtual ~LinkStages() = default;
    // INFO: start a new query, then one step per tick until it returns true.
    virtual void StartInfoQuery() = 0;
    virtual bool InfoQueryStep() = 0;
    // READY: one step of the transfer engine per tick.
    virtual void TransferEngine() = 0;
    // Ends the current job and returns the link to idle polling in READY.
    virtual void EndOfJob() = 0;
    // The transfer state (above).
    virtual int TransferState() const = 0;
    virtual int CurrentJob() const = 0;
    // The link went OFF LINE during a transfer step of `job`, whose row in
    // the job table says it holds something open: close it and tell its
    // window; a job that keeps the link ends at the engine's next tick.
    virtual void OffLineDuringJob(int job) = 0;
    // Generation of the connected controller (from its hardware record).
    virtual uint8_t ControllerGeneration() const = 0;
    // Work the stages do ahead of their steps, outside the link's ticks (the
    // compression of an upload's blocks): whether some is left, and a slice
    // of about `budget` of it (true while more is left).
    virtual bool WorkPending() const { return false; }
    virtual bool WorkSlice(std::chrono::microseconds budget)
    {
        (void)budget;
        return false;
    }
};

} // namespace k32
