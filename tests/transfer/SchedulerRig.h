#pragma once
// The upload scheduler on its own: the plans it returns, with a headless
// upload window, recorded batch hooks and message boxes. What the program knows of a controller comes from the real
// information query against a simulated board.
#include "common/RecordingMessageService.h"
#include "engine/EngineRig.h"
#include "common/MemoLines.h"
#include "transfer/Fixtures.h"
#include "transfer/ImageBuilder.h"
#include "transfer/UploadScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace k32::test {

// The controller information that the query finds on a simulated board.
inline const ControllerInfo& BoardInfo(const std::string& board)
{
    static std::map<std::string, ControllerInfo> known;
    if (auto it = known.find(board); it != known.end())
        return it->second;
    EngineRig rig(board);
    EXPECT_TRUE(rig.Ready()) << board;
    return known.emplace(board, rig.core.Info).first->second;
}

constexpr uint16_t kTestMask = 0x5A5A;

// The image a file must become: `area` bytes of filler, the file's data
// (after a header of `header` bytes) at `offset`, then either the CRC trailer
// high byte first (computed bit by bit) or, in the T-memory layout, the
// parameter checksum with the test mask at 16300.
inline Bytes ExpectedImage(const Bytes& file, uint32_t area, uint8_t filler, size_t header, uint32_t offset,
                           bool tMemory)
{
    Bytes image(area, filler);
    const Bytes data(file.begin() + static_cast<long>(header), file.end());
    std::copy(data.begin(), data.end(), image.begin() + offset);
    if (tMemory) {
        const uint16_t sum = ParametersChecksum(data, kTestMask);
        image[16300] = static_cast<uint8_t>(sum >> 8);
        image[16301] = static_cast<uint8_t>(sum);
    } else {
        const uint16_t crc = BitwiseCrc16(image.data(), image.size() - 2);
        image[area - 2] = static_cast<uint8_t>(crc >> 8);
        image[area - 1] = static_cast<uint8_t>(crc);
    }
    return image;
}

inline std::string FirstDifference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    if (m.first == a.end())
        return "equal";
    return "first difference at " + std::to_string(m.first - a.begin());
}


// The plan's bank of a kind that chooses none.
constexpr uint32_t kUntouchedBank = 0;

struct SchedulerRig {
    explicit SchedulerRig(const ControllerInfo& controller)
        : info(controller),
          upload(OperationKind::Upload),
          scheduler(info, queue, upload, batch, messages, unzip, work.Path())
    {
        upload.Batch = &batch;
        scheduler.ParamChecksumMask = kTestMask;
    }
    explicit SchedulerRig(const std::string& board) : SchedulerRig(BoardInfo(board)) {}

    // A file of the user's.
    std::string File(const std::string& name, const Bytes& content)
    {
        return WriteBytes(user / name, content).string();
    }
    void Queue(const std::string& path)
    {
        queue.UploadFileList.push_back(path);
        queue.UploadPending = true;
    }
    // Queues the file and schedules it.
    void Schedule(const std::string& path)
    {
        Queue(path);
        plan = scheduler.ScheduleNextUpload();
        job = plan.Job;
    }

    bool HasLine(const std::string& line) const { return test::HasLine(upload.memo, line); }
    std::string Memo() const { return MemoText(upload.memo); }
    // The scheduler refused with `line`: the abort line last, nothing to
    // send, the queue emptied, the window done.
    void ExpectRefused(const std::string& line) const
    {
        EXPECT_TRUE(HasLine(line)) << Memo();
        ASSERT_FALSE(upload.memo.empty());
        EXPECT_EQ(upload.memo.back(), " ### UPLOAD ABORTED ###");
        EXPECT_EQ(job, job::None);
        EXPECT_TRUE(plan.Image.ImageBuffer.empty());
        EXPECT_TRUE(queue.UploadFileList.empty());
        EXPECT_FALSE(queue.UploadPending);
        EXPECT_EQ(upload.Mode(), OperationMode::Ended);
    }
    void ExpectScheduled() const
    {
        EXPECT_FALSE(HasLine(" ### UPLOAD ABORTED ###")) << Memo();
        EXPECT_FALSE(queue.UploadPending);
        EXPECT_EQ(upload.Mode(), OperationMode::Running);
    }

    TempFolder work;
    TempFolder user;
    ControllerInfo info;
    UploadQueue queue;
    HeadlessOperationWindow upload;
    RecordingBatch batch;
    RecordingMessageService messages;
    UnzipAdapter unzip;
    int job = -1;
    // The plan of the last Schedule.
    UploadPlan plan;
    UploadScheduler scheduler;
};

} // namespace k32::test
