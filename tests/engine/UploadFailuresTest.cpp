// An upload that fails ends the whole upload: its own line once, then
// " ### UPLOAD ABORTED ###" once, "done", the job ended and the rest of the
// queue dropped. Nothing failed is tried again.
#include "common/CaseName.h"
#include "common/RecordingMessageService.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

using Lines = std::vector<std::string>;

// One row of the table: the board name given to EngineRig, the job number, whether the compression
// box is ticked, a lambda that sets simulator faults before the upload starts, and the line the
// failure must leave in the window. An empty reportLine means the batch report must carry that
// same window line (see RunCase).
struct FailureCase {
    const char* what;
    const char* board;
    int job;
    bool compressed;
    std::function<void(mtxsim::Faults&)> fault;
    std::string line;         // the failure's line in the window
    std::string reportLine;   // and in the batch report
};

// gtest prints parameters through this overload in failure messages and test names, so each case
// shows only its `what` text instead of a byte dump of the struct.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.what;
}

// Builds the image a job writes, sized to that job's area from the controller's info, with a
// different seed per job (41 to 45). Only the compressed job (7) also sets a used length. Any job
// number not listed gets a 64 KiB image.
Bytes ImageFor(EngineRig& rig, int job)
{
    const ControllerInfo& i = rig.core.Info;
    switch (job) {
    case 1:
        return MakeImage(i.Map.ApplicationLength, 41);
    case 13:
        return MakeImage(i.Map.LogProjectLength, 42);
    case 7: {
        // Half-random data: blocks compress to about half, well over one
        // write block, so continuations are sent.
        Bytes image(i.Layout.ApplicationAreaLength, 0xFF);
        // x >> 28 keeps the top four bits of a linear congruential step, so every used byte is one
        // of 16 values. That is what makes the 0x20000 used bytes compress to about half, while
        // the rest of the area stays 0xFF.
        uint32_t x = 7;
        for (uint32_t k = 0; k < 0x20000; ++k) {
            x = x * 1664525u + 1013904223u;
            image[k] = static_cast<uint8_t>(x >> 28);
        }
        // RunCase reads this value before calling Schedule and writes it back afterwards, so it
        // survives whatever Schedule stores. For the other jobs it is just carried through
        // unchanged.
        rig.scheduled.Image.ImageUsedLength = 0x20000;
        return image;
    }
    case 8:
        return MakeImage(i.Layout.BiosAreaLength, 43);
    case 11:
        return MakeImage(0x4000, 44);
    default:
        return MakeImage(0x10000, 45);
    }
}

// Only the classic image and classic log-project jobs write into a bank taken from the
// controller's map. Every other job gets bank 0.
uint32_t BankFor(EngineRig& rig, int job)
{
    const BankMap& m = rig.core.Info.Map;
    return job == job::ClassicImage ? m.ApplicationBank : job == job::ClassicLogProject ? m.LogProjectBank : 0;
}

// Must be the last memo line of every failed upload in the table, and must appear exactly once in
// a batch report.
const std::string kAborted = " ### UPLOAD ABORTED ###";

// The boxes and questions shown (the numbered messages aside).
std::vector<RecordingMessageService::Entry> Boxes(const RecordingMessageService& m)
{
    std::vector<RecordingMessageService::Entry> out;
    for (const auto& e : m.entries)
        if (e.kind == "box" || e.kind == "question")
            out.push_back(e);
    return out;
}

class UploadFailures : public ::testing::TestWithParam<FailureCase> {
protected:
    // The queue is seeded with two more files and a count of 3 so that the checks after the upload
    // can prove the failure dropped the rest of the queue: the list is empty, nothing is pending
    // and the count is 0.
    void RunCase(bool batch)
    {
        const FailureCase& c = GetParam();
        EngineRig rig(c.board);
        ASSERT_TRUE(rig.Ready());
        rig.batch.batch = batch;
        rig.view.compressionTicked = c.compressed;
        rig.core.Queue.UploadFileList = {"/upload/second.iup", "/upload/third.blb"};
        rig.core.Queue.QueuedFileCount = 3;
        const Bytes image = ImageFor(rig, c.job);
        const uint32_t used = rig.scheduled.Image.ImageUsedLength;
        rig.Schedule(c.job, image, BankFor(rig, c.job), 1);
        rig.scheduled.Image.ImageUsedLength = used;
        // Faults are armed after Schedule and before Upload, so they hit the requests of this job
        // and not the earlier ready handshake.
        c.fault(rig.sim.faults());
        ASSERT_TRUE(rig.Upload()) << rig.Memo();
        EXPECT_FALSE(rig.Succeeded());
        const Lines& memo = rig.upload.memo;
        ASSERT_GE(memo.size(), 2u);
        // The failure line must come directly before the abort line, and the abort line must end
        // the memo, so nothing is logged after the abort.
        EXPECT_EQ((Lines{memo[memo.size() - 2], memo.back()}), (Lines{c.line, kAborted})) << rig.Memo();
        EXPECT_EQ(std::count(memo.begin(), memo.end(), c.line), 1);
        EXPECT_EQ(rig.upload.Mode(), OperationMode::Ended);
        EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
        EXPECT_FALSE(rig.core.Queue.UploadPending);
        EXPECT_EQ(rig.core.Queue.QueuedFileCount, 0u);
        EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
        EXPECT_EQ(rig.core.Engine.CurrentJob, job::None);
        if (batch) {
            // The boot erase case is the only one where the report text differs from the window
            // text, and it is checked against its own reportLine.
            const std::string report = c.reportLine.empty() ? c.line : c.reportLine;
            EXPECT_EQ(std::count(rig.batch.report.begin(), rig.batch.report.end(), report), 1);
            EXPECT_EQ(std::count(rig.batch.report.begin(), rig.batch.report.end(), kAborted), 1);
            EXPECT_EQ(rig.batch.ends, 1);
        }
        // What failed was not tried again: the link went on with its poll.
        rig.Run(3000);
        EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
        EXPECT_EQ(std::count(rig.upload.memo.begin(), rig.upload.memo.end(), c.line), 1);
    }
};

TEST_P(UploadFailures, EndTheUploadOnce)
{
    RunCase(false);
}

TEST_P(UploadFailures, EndTheBatchRunOnce)
{
    RunCase(true);
}

// The table's cases use two message styles, ">>>>>  ERROR  >>>>>" and "### ERROR ###", depending
// on board and job. The boot erase row expects a different style in the window and in the report.
INSTANTIATE_TEST_SUITE_P(
    Machines, UploadFailures,
    ::testing::Values(
        FailureCase{"classic: enable refused", "classic", job::ClassicImage, false,
                    [](mtxsim::Faults& f) { f.refuseEnable = {1, 7}; }, " ### ERROR ### ENABLE FAILURE", ""},
        FailureCase{"classic: erase failure", "classic", job::ClassicImage, false, [](mtxsim::Faults& f) { f.failErase = {1, 4}; },
                    " >>>>>  ERROR  >>>>>  ERASE FAILURE", ""},
        FailureCase{"classic: write failure", "classic", job::ClassicImage, false, [](mtxsim::Faults& f) { f.failWrites = 1; },
                    " >>>>>  ERROR  >>>>>  WRITE FAILURE", ""},
        FailureCase{"log project: write failure", "classic", job::ClassicLogProject, false,
                    [](mtxsim::Faults& f) { f.failWrites = 1; }, " >>>>>  ERROR  >>>>>  WRITE FAILURE", ""},
        FailureCase{"log project: second erase failure", "classic", job::ClassicLogProject, false,
                    [](mtxsim::Faults& f) { f.failErase = {1, 8}; }, " >>>>>  ERROR  >>>>>  ERASE FAILURE", ""},
        FailureCase{"area: enable refused", "ft-gen2", job::Bios, false, [](mtxsim::Faults& f) { f.refuseEnable = {1, 7}; },
                    " ### ERROR ### ENABLE FAILURE", ""},
        FailureCase{"area: erase failure", "ft-gen2", job::Bios, false, [](mtxsim::Faults& f) { f.failErase = {1, 8}; },
                    " ### ERROR ### ERASE FAILURE", ""},
        FailureCase{"area: write failure", "ft-gen2", job::Bios, false, [](mtxsim::Faults& f) { f.failWrites = 1; },
                    " ### ERROR ### WRITE FAILURE", ""},
        FailureCase{"boot: enable refused", "ft-gen2", job::Boot, false, [](mtxsim::Faults& f) { f.refuseEnable = {1, 7}; },
                    " ### ERROR ### ENABLE FAILURE", ""},
        FailureCase{"boot: erase failure", "ft-gen2", job::Boot, false, [](mtxsim::Faults& f) { f.failErase = {1, 4}; },
                    " ### ERROR ### ERASE FAILURE", " >>>>>  ERROR  >>>>>  ERASE FAILURE"},
        FailureCase{"boot: write failure", "ft-gen2", job::Boot, false, [](mtxsim::Faults& f) { f.failWrites = 1; },
                    " >>>>>  ERROR  >>>>>  WRITE FAILURE", ""},
        FailureCase{"compressed: inflate failed", "ft-gen2", job::Application, true,
                    [](mtxsim::Faults& f) { f.failCompressed = {1, 1}; }, " ### ERROR ### COMPRESSION FAILURE", ""},
        FailureCase{"compressed: flash write failed", "ft-gen2", job::Application, true,
                    [](mtxsim::Faults& f) { f.failCompressed = {1, 2}; }, " ### ERROR ### WRITE FAILURE", ""},
        FailureCase{"compressed: both failed", "ft-gen2", job::Application, true,
                    [](mtxsim::Faults& f) { f.failCompressed = {1, 3}; },
                    " ### ERROR ### COMPRESSION AND FLASH FAILURE", ""},
        FailureCase{"compressed: continuation refused", "ft-gen2", job::Application, true,
                    [](mtxsim::Faults& f) { f.failContinuations = 1; }, " ### ERROR ### FAILURE WRITING IN FLASH",
                    ""}),
    NamedByWhat());

TEST(UploadFailures, EraseFailureIsNotRetried)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    rig.Schedule(8, MakeImage(rig.core.Info.Layout.BiosAreaLength, 46));
    rig.sim.faults().failErase = {1, 4};
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    rig.Run(5000);
    // Counts request frames whose byte at index 1 is 'F', the command this test treats as an
    // erase. One such frame after five extra seconds of running means the failed erase was sent
    // only once.
    size_t erases = 0;
    for (const Bytes& f : rig.Requests())
        erases += f[1] == 'F';
    EXPECT_EQ(erases, 1u);
}

TEST(UploadFailures, ParametersInTMemoryAreRefusedOnGenerationOne)
{
    EngineRig rig("ft-gen1");
    ASSERT_TRUE(rig.Ready());
    rig.core.Queue.UploadFileList = {"/upload/next.dev"};
    // Job 10 carries its image in T memory on a generation-one board. The upload must be refused
    // before any write: one ERROR box, the flag cleared, the queue emptied, and only 'U' polls on
    // the line.
    rig.Schedule(10, Bytes(16384, 0)).Write.TMemoryImage = true;
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    const std::string line = "ERROR : To upload this .dev file you have to reset Mtx and have a Bios onboard  ";
    EXPECT_EQ(rig.upload.memo, (Lines{line, kAborted}));
    ASSERT_EQ(Boxes(rig.messages).size(), 1u);
    EXPECT_EQ(Boxes(rig.messages)[0].caption, "ERROR");
    EXPECT_FALSE(rig.core.Engine.Writes.Settings.TMemoryImage);
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
    for (const Bytes& f : rig.Requests())
        EXPECT_TRUE(f[1] == 'U') << "nothing but polls: " << f[1];
}

TEST(UploadFailures, ParametersInTMemoryRefusedEndABatchRunAndTheProgram)
{
    EngineRig rig("ft-gen1");
    ASSERT_TRUE(rig.Ready());
    rig.batch.batch = true;
    rig.Schedule(10, Bytes(16384, 0)).Write.TMemoryImage = true;
    // In a batch run the same refusal shows no box and ends the program: the view's terminated
    // flag is set. The upload-done, end and timer-stop callbacks each fire exactly once.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.terminated; }, 5000));
    EXPECT_EQ(rig.batch.uploadDone, 1);
    EXPECT_EQ(rig.batch.ends, 1);
    EXPECT_EQ(rig.batch.timerStops, 1);
    EXPECT_TRUE(Boxes(rig.messages).empty()) << "no box in a batch run";
}

TEST(UploadFailures, ProceedQuestionAnsweredNoEndsTheJob)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    // The recorded message service answers the first question with No. That question is the
    // BIOS-required prompt that job 11 raises on this board.
    rig.messages.answers = {Answer::No};
    rig.Schedule(11, MakeImage(0x4000, 47));
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    // A user refusal logs only its own line. The generic abort line is not added, and the engine
    // goes back to idle poll.
    EXPECT_EQ(rig.upload.memo, (Lines{" ### UPLOAD ABORTED BY USER ###"}));
    const auto boxes = Boxes(rig.messages);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "BIOS UPLOAD REQUIRED - proceed?");
    EXPECT_EQ(boxes[0].caption, "ATTENTION!");
    EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
}

TEST(UploadFailures, SpeedChangeRefusedEndsTheUpload)
{
    EngineRig rig("nand");
    // The converter setting is changed before Ready, so the link comes up with it in place before
    // the upload is scheduled.
    rig.core.Transport.ConverterSetting = "*";
    ASSERT_TRUE(rig.Ready());
    rig.sim.faults().refuseSpeedChange = true;
    rig.core.Queue.UploadFileList = {"/upload/next.bin"};
    rig.Schedule(8, MakeImage(rig.core.Info.Layout.BiosAreaLength, 48));
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_EQ(rig.upload.memo, (Lines{" ### ERROR ### mTX baudrate changing error", kAborted}));
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
    // After the refused speed change the port is still at 28800 baud. Together with the emptied
    // queue, this shows the upload was abandoned rather than carried on at the old rate.
    EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u);
}

} // namespace
} // namespace k32::test
