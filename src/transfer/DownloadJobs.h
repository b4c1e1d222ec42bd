/*
 * Routes the engine's read-job calls by job number: the memory read goes to the area download, and
 * every other job goes to the log transfers. Start, step, off-line and drop are routed the same
 * way. Both handlers are held by reference, so they must outlive this object.
 */
#pragma once
// The engine's read jobs: job 3 is the memory download, jobs 19 to 21 the
// log transfers.
#include "link/Jobs.h"
#include "transfer/AreaDownload.h"
#include "transfer/LogTransfers.h"
#include "transfer/TransferEngine.h"

namespace k32 {

class DownloadJobs final : public ReadJobs {
public:
    DownloadJobs(AreaDownload& area, LogTransfers& logs) : area_(area), logs_(logs) {}

    void StartJob(int job) override
    {
        if (job == job::MemoryRead)
            area_.StartJob();
        else
            logs_.StartJob(job);
    }
    // A step's return value is the chosen handler's own, so its completion rule applies unchanged.
    bool StepJob(int job) override { return job == job::MemoryRead ? area_.MemoryReadStep() : logs_.StepJob(job); }
    void OffLine(int job) override
    {
        if (job == job::MemoryRead)
            area_.OffLine();
        else
            logs_.OffLine(job);
    }
    void Dropped(int job) override
    {
        if (job == job::MemoryRead)
            area_.Dropped();
        else
            logs_.Dropped(job);
    }

private:
    AreaDownload& area_;
    LogTransfers& logs_;
};

} // namespace k32
