// Fuzz target: the replies of a memory download ('A', 'B'). The first four
// bytes choose the area's length (16 bits), the read block (1 to 1024) and
// 'A' or 'B'; the rest is a run of reply frames, each after its 16-bit
// length. Whatever the replies, only whole blocks that are the block asked
// for are written, in order, and the area is complete only when all of it
// is.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t length = (uint32_t{data[0]} << 8) | data[1];
    const uint32_t block = 1 + (((uint32_t{data[2]} << 8) | data[3]) & 0x3FF);
    const bool pMemory = (data[2] & 0x80) != 0;
    k32::MemoryReads reads;
    reads.Begin(0x10000, length, block, pMemory);

    std::vector<uint8_t> file;
    const k32::DataSink write = [&file](std::span<const uint8_t> d) {
        file.insert(file.end(), d.begin(), d.end());
        return true;
    };
    size_t at = 4;
    bool complete = false;
    while (at + 2 <= size && !complete) {
        // A frame as the receiver hands it over: 5 to 1500 bytes.
        size_t n = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        n = std::min(n, size - at);
        const std::span<const uint8_t> frame(data + at, n);
        at += n;
        if (n < 5 || n > 1500)
            continue;
        const uint32_t asked = reads.ReadBlockLength;
        const uint32_t address = reads.ReadAddress;
        const size_t before = file.size();
        const k32::LinkRequest r = reads.Request(1);
        Check(r.length == asked && r.value == address && r.command == (pMemory ? 'B' : 'A'));
        switch (reads.OnReply(frame, write)) {
        case k32::MemoryReads::Outcome::BadReply:
            Check(file.size() == before && reads.ReadAddress == address);
            break;
        case k32::MemoryReads::Outcome::More:
        case k32::MemoryReads::Outcome::Complete:
            Check(file.size() == before + asked && frame.size() == asked + 6u);
            Check(std::equal(file.begin() + static_cast<long>(before), file.end(), frame.begin() + 4));
            Check(reads.ReadAddress == address + asked && reads.ReadBlockLength <= block);
            complete = reads.DownloadRemaining == 0;
            break;
        case k32::MemoryReads::Outcome::WriteFailed:
            std::abort();  // this file takes every write
        }
        Check(file.size() + reads.DownloadRemaining == length);
    }
    return 0;
}
