#pragma once
// The image that the current job sends: built by the upload scheduler, sent
// by the flash write machines, released when the job ends.
#include <cstdint>
#include <vector>

namespace k32 {

struct TransferImage {
    std::vector<uint8_t> ImageBuffer;   // AreaLength bytes: the flash area the job writes
    uint32_t ImageLength = 0;           // bytes to send
    uint32_t AreaLength = 0;
    uint32_t SendPosition = 0;          // where the next frame's data begin
    uint32_t ImageUsedLength = 0;       // used part of a file-table image
    uint32_t CompressedLength = 0;

    void Release() { *this = TransferImage{}; }
};

} // namespace k32
