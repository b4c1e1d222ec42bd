// Fuzz target: the replies of the log transfers ('K', 'L', 'M'). The first
// byte chooses the command, the log flash and when the window asks for the
// next log (or, for 'M', when the disk refuses a write); the rest is a run
// of reply frames, each after its 16-bit length. Whatever the replies, only
// packets that continue the file or the records written so far are written,
// the requests that follow are the ones the protocol has, a log gives up
// after its 21st problem in a row, and a write that fails ends the log with
// nothing asked again.
#include "transfer/ReadSteps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

uint32_t Be32(std::span<const uint8_t> f, size_t at)
{
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// The frames of the input, as the receiver hands them over (5 to 1500 bytes).
std::vector<std::span<const uint8_t>> Frames(const uint8_t* data, size_t size)
{
    std::vector<std::span<const uint8_t>> frames;
    for (size_t at = 0; at + 2 <= size;) {
        size_t n = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        n = std::min(n, size - at);
        if (n >= 5 && n <= 1500)
            frames.emplace_back(data + at, n);
        at += n;
    }
    return frames;
}

void FileTransfer(uint8_t command, uint8_t flash, const std::vector<std::span<const uint8_t>>& frames)
{
    k32::LogFileReads reads;
    reads.Begin(command, flash);
    std::vector<uint8_t> file;
    const k32::DataSink write = [&file](std::span<const uint8_t> d) {
        file.insert(file.end(), d.begin(), d.end());
        return true;
    };
    for (const auto& frame : frames) {
        const uint32_t expected = reads.PacketCounter;
        const size_t before = file.size();
        const k32::LogFileReads::Outcome o = reads.OnReply(frame, write);
        const k32::LinkRequest next = reads.Request(1);
        Check(next.command == command && next.typeByte == flash && next.length == 0 && next.value == reads.PacketCounter);
        if (o == k32::LogFileReads::Outcome::Again) {
            Check(file.size() == before && reads.PacketCounter == expected);
            continue;
        }
        Check(o != k32::LogFileReads::Outcome::WriteFailed);
        // 12 + N bytes, the flash and packet expected, N written from byte 10.
        Check(frame[2] == flash && Be32(frame, 3) == expected && reads.PacketCounter == expected + 1);
        Check(frame.size() == 12 + (file.size() - before) && file.size() > before);
        Check(std::equal(file.begin() + static_cast<long>(before), file.end(), frame.begin() + 10));
        if (o == k32::LogFileReads::Outcome::Last)
            return;
    }
}

void DataTransfer(uint8_t flash, size_t nextLogAt, size_t failAt, const std::vector<std::span<const uint8_t>>& frames)
{
    k32::LogDataReads reads;
    reads.Begin(flash, 33, 1000);
    std::vector<uint8_t> file;
    bool full = false;
    const k32::DataSink write = [&file, &full](std::span<const uint8_t> d) {
        if (full)
            return false;
        file.insert(file.end(), d.begin(), d.end());
        return true;
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        const uint32_t last = reads.LastRecordReceived;
        const uint32_t problems = reads.ProblemCount;
        const size_t before = file.size();
        full = i >= failAt;
        const k32::LogDataReads::Outcome o = reads.OnReply(frame, write, i == nextLogAt);
        if (o.end == k32::LogDataReads::End::WriteFailed) {
            // Only a packet that continues the records reaches the disk.
            Check(full && !o.saved && file.size() == before && reads.LastRecordReceived == last);
            Check(reads.ProblemCount == problems);
            Check(frame[2] == flash && Be32(frame, 3) == last + 1);
            return;
        }
        if (o.saved) {
            Check(o.from == last + 1 && o.to >= o.from && o.to - o.from <= 122 && reads.LastRecordReceived == o.to);
            Check(frame[2] == flash && frame.size() == 16 + (file.size() - before) && file.size() > before);
            Check(std::equal(file.begin() + static_cast<long>(before), file.end(), frame.begin() + 14));
            Check(reads.ProblemCount == 0);
        } else {
            Check(file.size() == before && reads.LastRecordReceived == last);
        }
        Check(reads.ProblemCount <= 21);
        if (o.end == k32::LogDataReads::End::TooManyProblems)
            Check(reads.ProblemCount == 21);
        if (o.end != k32::LogDataReads::End::None && o.end != k32::LogDataReads::End::TooManyProblems)
            return;
        const k32::LinkRequest next = reads.Request(1);
        Check(next.command == 'M' && next.typeByte == flash);
        Check((next.length == 256 && next.value == 0) || (next.length == 512 && next.value == reads.LastRecordReceived && next.value != 0) ||
              (next.length == 33 && next.value == 1000 && reads.LastRecordReceived == 0));
        if (o.end == k32::LogDataReads::End::TooManyProblems)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const uint8_t flash = (control & 0x04) ? 3 : 2;
    const auto frames = Frames(data + 1, size - 1);
    switch (control & 0x03) {
    case 0:
        FileTransfer('K', flash, frames);
        break;
    case 1:
        FileTransfer('L', flash, frames);
        break;
    case 2:
        // The next log is asked for at a frame the control byte names (or never).
        DataTransfer(flash, (control >> 3) == 31 ? SIZE_MAX : control >> 3, SIZE_MAX, frames);
        break;
    default:
        // From a frame the control byte names (or never) the disk is full.
        DataTransfer(flash, SIZE_MAX, (control >> 3) == 31 ? SIZE_MAX : control >> 3, frames);
        break;
    }
    return 0;
}
