#pragma once
// The compression check of a compressed write, done ahead and in slices.
//
// Before a compressed write starts, every block of the controller's
// compression block size (the rest of the image for the last one) must
// compress below the controller's maximum compressed block, or the whole
// image goes out plain. The check runs while the flash is being erased, a
// few milliseconds at a time on the window's thread, so that the window
// keeps handling its events; it keeps the output of the blocks that the
// write then sends as they are (the full blocks below the image's used
// length), so that each of them is compressed once. The partial block at the
// used length, the image's 40-byte tail and a short last block are
// compressed on their own when their turn comes.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace k32 {

// zlib's `compress` at the default level into `out` (resized to what came
// out); true when the block came out below `maximum` bytes.
bool CompressBlock(std::span<const uint8_t> block, uint32_t maximum, std::vector<uint8_t>& out);

class CompressionCheck {
public:
    // Starts the check of `image` (its first `usedLength` bytes in use) in
    // blocks of `blockSize` against `maximum`.
    void Start(std::span<const uint8_t> image, uint32_t usedLength, uint32_t blockSize, uint32_t maximum);
    // Forgets the check and what it kept.
    void Clear();
    // The check was started for this image with these sizes.
    bool StartedFor(std::span<const uint8_t> image, uint32_t usedLength, uint32_t blockSize, uint32_t maximum) const;
    // Blocks are left to compress.
    bool Pending() const;
    // Compresses blocks for about `budget`, one at least; true while more
    // are left.
    bool Slice(std::chrono::microseconds budget);
    // The check is over: every block compressed below the maximum, or one
    // did not (Failed).
    bool Done() const { return started_ && !Pending(); }
    bool Failed() const { return failed_; }
    // Moves the kept output of the block at `offset` of `length` bytes into
    // `out`; false when none is kept for it.
    bool Take(uint32_t offset, uint32_t length, std::vector<uint8_t>& out);

private:
    std::span<const uint8_t> image_;
    uint32_t used_ = 0;
    uint32_t block_ = 0;
    uint32_t maximum_ = 0;
    bool started_ = false;
    bool failed_ = false;
    uint32_t next_ = 0;  // the offset of the next block to compress
    // Per block of the image, the output kept for the write (empty: none).
    std::vector<std::vector<uint8_t>> kept_;
};

} // namespace k32
