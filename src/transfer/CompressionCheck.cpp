/*
 * Checks, slice by slice, whether every block of an image compresses below a maximum, and keeps
 * the output of the full blocks below the used length for the write to take. Start sizes the kept
 * table with one slot per block. Slice advances through the image until it reaches the end or a
 * block fails, and a failure discards everything kept. Take hands each kept block over once.
 */
#include "CompressionCheck.h"

#include <zlib.h>

#include <algorithm>

namespace k32 {

bool CompressBlock(std::span<const uint8_t> block, uint32_t maximum, std::vector<uint8_t>& out)
{
    // Sizing out to the maximum caps what zlib may write. A block that does not fit makes compress
    // fail with Z_BUF_ERROR, and out is emptied.
    out.resize(maximum);
    uLongf length = maximum;
    const int result = compress(out.data(), &length, block.data(), static_cast<uLong>(block.size()));
    out.resize(result == Z_OK ? length : 0);
    // A block that does not fit, or does not come out below the maximum,
    // cannot go compressed.
    return result == Z_OK && length < maximum;
}

void CompressionCheck::Start(std::span<const uint8_t> image, uint32_t usedLength, uint32_t blockSize,
                             uint32_t maximum)
{
    Clear();
    image_ = image;
    // The clamp matches the one in StartedFor, so a used length past the image end still compares
    // equal.
    used_ = std::min<uint32_t>(usedLength, static_cast<uint32_t>(image.size()));
    block_ = blockSize;
    maximum_ = maximum;
    started_ = true;
    if (block_ != 0)
        kept_.resize((image.size() + block_ - 1) / block_);
}

void CompressionCheck::Clear()
{
    image_ = {};
    used_ = block_ = maximum_ = next_ = 0;
    started_ = failed_ = false;
    kept_.clear();
    kept_.shrink_to_fit();
}

bool CompressionCheck::StartedFor(std::span<const uint8_t> image, uint32_t usedLength, uint32_t blockSize,
                                  uint32_t maximum) const
{
    return started_ && image_.data() == image.data() && image_.size() == image.size() &&
           used_ == std::min<uint32_t>(usedLength, static_cast<uint32_t>(image.size())) && block_ == blockSize &&
           maximum_ == maximum;
}

bool CompressionCheck::Pending() const
{
    return started_ && !failed_ && block_ != 0 && next_ < image_.size();
}

bool CompressionCheck::Slice(std::chrono::microseconds budget)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + budget;
    std::vector<uint8_t> out;
    // The do-while compresses at least one block even when the budget is already spent.
    do {
        if (!Pending())
            return false;
        const uint32_t n = static_cast<uint32_t>(image_.size());
        // The last block may be short. For example, with 10000 bytes, 4096-byte blocks and next_
        // at 8192, it is 1808 bytes.
        const uint32_t length = std::min(block_, n - next_);
        if (!CompressBlock(image_.subspan(next_, length), maximum_, out)) {
            failed_ = true;
            kept_.clear();
            return false;
        }
        // The write sends a full block below the used length as it is.
        if (length == block_ && next_ + block_ <= used_)
            kept_[next_ / block_] = std::move(out);
        next_ += length;
    } while (Clock::now() < end);
    return Pending();
}

bool CompressionCheck::Take(uint32_t offset, uint32_t length, std::vector<uint8_t>& out)
{
    // Only whole, block-aligned requests can match a kept slot. Any other request returns false,
    // and the caller compresses that block itself.
    if (failed_ || block_ == 0 || length != block_ || offset % block_ != 0 || offset / block_ >= kept_.size())
        return false;
    std::vector<uint8_t>& kept = kept_[offset / block_];
    if (kept.empty())
        return false;
    out = std::move(kept);
    // The slot is emptied, so a second Take of the same block returns false.
    kept.clear();
    return true;
}

} // namespace k32
