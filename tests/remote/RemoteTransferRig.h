#pragma once
// The remote link with its transfers attached: the upload window and the
// batch hooks; uploads handed over as the scheduler's plans, over the
// simulated controller behind a modem.
#include "RemoteRig.h"
#include "link/Recorders.h"
#include "transfer/HeadlessOperationWindow.h"

#include <numeric>

namespace k32::test {

class RemoteTransferRig : public RemoteRig {
public:
    explicit RemoteTransferRig(mtxsim::ControllerConfig config = ModemController())
        : RemoteRig(std::move(config))
    {
        link.AttachTransfers(view, queue, batch);
        link.SetUploadWindow(&upload);
    }

    // An image of `length` bytes as the scheduler builds it: a pattern in the
    // first `used` bytes (all when 0), erased flash after them.
    static std::vector<uint8_t> Pattern(uint32_t length, uint32_t used = 0, uint8_t seed = 1)
    {
        std::vector<uint8_t> bytes(length, 0xFF);
        const uint32_t n = used ? used : length;
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>((i * 7 + seed + (i >> 9)) & 0xFF);
        return bytes;
    }
    // An application image as the file-table builder leaves it: data that
    // compresses up to the used length, erased filler, the 40-byte tail.
    static std::vector<uint8_t> ApplicationImage(uint32_t length, uint32_t used)
    {
        std::vector<uint8_t> image(length, 0xFF);
        for (uint32_t i = 0; i < used; ++i)
            image[i] = static_cast<uint8_t>((i / 64) % 7 == 0 ? i : (i % 13) * 3);
        for (uint32_t i = length - 40; i < length; ++i)
            image[i] = static_cast<uint8_t>(i | 1);
        return image;
    }
    // Bytes that do not compress.
    static void Scramble(std::vector<uint8_t>& image, uint32_t from, uint32_t length)
    {
        uint32_t x = 99;
        for (uint32_t i = from; i < from + length; ++i) {
            x = x * 1664525u + 1013904223u;
            image[i] = static_cast<uint8_t>(x >> 24);
        }
    }
    // The scheduler's part: the image built, the job handed over with its
    // plan (settings: the plan's write settings).
    RemoteLink::JobAnswer Hand(int job, std::vector<uint8_t> bytes, uint32_t used = 0)
    {
        UploadPlan plan;
        plan.Job = job;
        plan.Write = settings;
        plan.Image.ImageBuffer = std::move(bytes);
        plan.Image.ImageLength = plan.Image.AreaLength = static_cast<uint32_t>(plan.Image.ImageBuffer.size());
        plan.Image.ImageUsedLength = used;
        upload.Show();
        return link.RequestUpload(std::move(plan));
    }
    bool UploadEnded(uint32_t limitMs = 3600000)
    {
        return RunUntil([this] { return upload.Mode() == OperationMode::Ended; }, limitMs);
    }
    bool Said(const std::string& line) const
    {
        return std::find(upload.memo.begin(), upload.memo.end(), line) != upload.memo.end();
    }
    std::vector<uint8_t> Flash(uint32_t address, size_t length) const
    {
        return controller.Memory().Read(address, length);
    }
    // The commands of the frames the controller received, in order.
    std::string Commands()
    {
        std::string out;
        for (const auto& r : controller.transcript().Records())
            if (r.direction == mtxsim::Direction::Rx && r.bytes.size() >= 2)
                out.push_back(static_cast<char>(r.bytes[1]));
        return out;
    }
    // The frames of one command the controller received, in order.
    std::vector<std::vector<uint8_t>> FramesOf(char command)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : controller.transcript().Records())
            if (r.direction == mtxsim::Direction::Rx && r.bytes.size() >= 2 && r.bytes[1] == command)
                out.push_back(r.bytes);
        return out;
    }
    // A big-endian field of a frame.
    static uint32_t FieldAt(const std::vector<uint8_t>& frame, size_t at, size_t width)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < width && at + i < frame.size(); ++i)
            v = (v << 8) | frame[at + i];
        return v;
    }

    RecordingView view;
    UploadQueue queue;
    RecordingBatch batch;
    HeadlessOperationWindow upload{OperationKind::Upload};
    // The write settings of the plans Hand hands over.
    WriteSettings settings;
};

} // namespace k32::test
