// A job is asked for through TransferEngine::RequestJob, which takes it only
// while the engine is idle on a READY link with nothing queued: asked at any
// other moment it changes nothing, the running job completes, and the caller
// asks again later.
#include "engine/EngineRig.h"
#include "transfer/UploadRig.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// A read job that is complete at its first step, so that a test sees when
// the engine started it.
struct CountingReads final : ReadJobs {
    void StartJob(int job) override { started.push_back(job); }
    bool StepJob(int) override { return true; }
    std::vector<int> started;
};

// A read job that sends its first request and then waits for ever: only the
// link's OFF LINE handling can end it.
struct SilentReads final : ReadJobs {
    explicit SilentReads(MainCore& core) : core_(core) {}
    void StartJob(int job) override
    {
        started.push_back(job);
        LinkRequest r = Request(core_.Link.ControllerAddress, job == job::LogData ? 'M' : 'K');
        r.typeByte = 2;
        core_.Transport.SendRequest(r);
    }
    bool StepJob(int) override { return false; }
    void OffLine(int job) override { offLine.push_back(job); }
    std::vector<int> started;
    std::vector<int> offLine;

private:
    MainCore& core_;
};

struct BusyCase {
    const char* what;
    const char* board;
    bool converter;      // the known converter: the engine raises the line to 115200 first
    int stateAsked;
};

void PrintTo(const BusyCase& c, std::ostream* os)
{
    *os << c.what;
}

class JobRequests : public ::testing::TestWithParam<BusyCase> {};

TEST_P(JobRequests, RefusedWhileAJobRunsWhichCompletes)
{
    const BusyCase& c = GetParam();
    EngineRig rig(c.board);
    CountingReads reads;
    rig.core.Engine.Reads = &reads;
    if (c.converter)
        rig.core.Transport.ConverterSetting = "*";
    ASSERT_TRUE(rig.Ready());
    const Bytes image = MakeImage(rig.core.Info.Layout.BiosAreaLength, 61);
    rig.Schedule(8, image);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.TransferState == c.stateAsked; }, 200000));

    const int beingSetUp = rig.core.Engine.JobAskedFor();
    EXPECT_FALSE(rig.core.Engine.RequestJob(job::MemoryRead));
    EXPECT_EQ(rig.core.Engine.TransferState, c.stateAsked) << "nothing changed";
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), beingSetUp);

    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x10000, image.size()), image);
    EXPECT_TRUE(reads.started.empty());
    // Asked again once the engine is idle, the job is taken and runs.
    ASSERT_TRUE(rig.Ready());
    EXPECT_TRUE(rig.core.Engine.RequestJob(job::MemoryRead));
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.started.empty(); }, 1000));
    EXPECT_EQ(reads.started, std::vector<int>{3});
}

INSTANTIATE_TEST_SUITE_P(States, JobRequests,
                         ::testing::Values(BusyCase{"job set-up", "ft-gen2", false, kJobSetUp},
                                           BusyCase{"speed change", "nand", true, kSpeedChange},
                                           BusyCase{"transfer step", "ft-gen2", false, kTransferStep}),
                         [](const auto& info) { return "State" + std::to_string(info.param.stateAsked); });

TEST(JobRequest, RefusedBetweenTwoQueuedUploads)
{
    UploadRig rig("classic");
    CountingReads reads;
    rig.core.Engine.Reads = &reads;
    ASSERT_TRUE(rig.Ready());
    const Bytes iup = IupFile(3000);
    const Bytes blb = BlbFile(5000);
    rig.core.Queue.QueuedFileCount = 2;
    rig.Queue({rig.File("app.iup", iup), rig.File("app.blb", blb)});
    // The first file is written; the second waits in the queue.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Queue.QueuedFileCount == 1; }, 2000000)) << rig.Memo();
    ASSERT_EQ(rig.core.Engine.TransferState, kIdlePoll);
    ASSERT_FALSE(rig.core.Queue.UploadFileList.empty());
    EXPECT_FALSE(rig.core.Engine.RequestJob(job::MemoryRead));
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 0);

    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x50000, 0x40000), ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false));
    EXPECT_TRUE(reads.started.empty());
}

TEST(JobRequest, TakenOnlyOnceAndNotWhileTheLinkIsNotReady)
{
    EngineRig rig("classic");
    CountingReads reads;
    rig.core.Engine.Reads = &reads;
    // Not connected yet.
    EXPECT_FALSE(rig.core.Engine.RequestJob(job::MemoryRead));
    ASSERT_TRUE(rig.Ready());
    EXPECT_FALSE(rig.core.Engine.RequestJob(job::None)) << "no such job";
    EXPECT_FALSE(rig.core.Engine.RequestJob(2)) << "no such job";
    EXPECT_TRUE(rig.core.Engine.RequestJob(job::MemoryRead));
    EXPECT_FALSE(rig.core.Engine.RequestJob(job::MemoryRead)) << "a job is asked for already";
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 3);
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.started.empty(); }, 1000));
    EXPECT_EQ(reads.started, std::vector<int>{3});
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.TransferState == kIdlePoll; }, 1000));
    EXPECT_EQ(rig.core.Engine.CurrentJob, job::None);
}

TEST(JobRequest, SchedulerDoesNotRunWhileAJobIsAskedFor)
{
    UploadRig rig("classic");
    CountingReads reads;
    rig.core.Engine.Reads = &reads;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.core.Engine.RequestJob(job::MemoryRead));
    // A file queued now waits for the asked job to be started.
    rig.Queue({rig.File("app.blb", BlbFile(5000))});
    rig.Tick();
    EXPECT_EQ(rig.core.Queue.UploadFileList.size(), 1u) << "not loaded while the job waits";
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.started.empty(); }, 1000));
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
}

struct OffLineReadCase {
    int job;
    bool reopened;
};

// OFF LINE during a read job: the job closes what it holds; a log-data job
// keeps the link up and the engine ends it at its next step, the others
// reopen the link.
TEST(JobRequest, ReadJobGoingOffLineIsEndedByItsRow)
{
    for (const OffLineReadCase c : {OffLineReadCase{job::LogData, false}, OffLineReadCase{job::LogPublicVariables, true}}) {
        EngineRig rig("classic");
        SilentReads reads(rig.core);
        rig.core.Engine.Reads = &reads;
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.core.Engine.RequestJob(c.job));
        ASSERT_TRUE(rig.RunUntil([&] { return !reads.started.empty(); }, 1000)) << c.job;
        rig.sim.Poll();
        rig.sim.faults().SetSilent(true);
        const unsigned opens = rig.ports.OpenCount();
        ASSERT_TRUE(rig.RunUntil([&] { return !reads.offLine.empty(); }, 200000)) << c.job;
        EXPECT_EQ(reads.offLine, std::vector<int>{c.job});
        rig.Run(5);
        EXPECT_EQ(rig.ports.OpenCount() > opens, c.reopened) << c.job;
        EXPECT_EQ(rig.core.Link.LinkState, c.reopened ? kConnect : kReady) << c.job;
        EXPECT_TRUE(rig.core.Transport.PortOpen()) << c.job;
        if (c.reopened) {
            // The job ends with the information query of the reconnected link.
            rig.sim.Poll();
            rig.sim.faults().SetSilent(false);
            ASSERT_TRUE(rig.Ready()) << c.job;
        }
        EXPECT_EQ(rig.core.Engine.CurrentJob, job::None) << c.job;
        EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll) << c.job;
    }
}

} // namespace
} // namespace k32::test
