/*
 * Collects the chunks of one compressed block in a byte buffer, with one arrival mark per byte,
 * and inflates the buffer with zlib once every mark is set. Store and Holds check a chunk's range
 * the same way, so a chunk past the end is refused before any byte or mark is touched. Store
 * forgets outcome only when the chunk differs from bytes already held, so a resend keeps the reply
 * recorded for the block.
 */
#include "sim/CompressedBlock.h"

#include <algorithm>
#include <zlib.h>

namespace mtxsim {

bool CompressedBlock::Store(uint32_t offset, std::span<const uint8_t> chunk)
{
    // The test is written as a subtraction so that offset plus the chunk's size cannot overflow;
    // an offset equal to the block's size passes only for an empty chunk.
    if (offset > bytes_.size() || chunk.size() > bytes_.size() - offset)
        return false;
    if (!Holds(offset, chunk))
        outcome.reset();
    std::copy(chunk.begin(), chunk.end(), bytes_.begin() + offset);
    // Marks are only ever set, never cleared, so Arrived and Complete count each byte once however
    // often a chunk is resent.
    std::fill_n(arrived_.begin() + offset, chunk.size(), true);
    return true;
}

bool CompressedBlock::Holds(uint32_t offset, std::span<const uint8_t> chunk) const
{
    if (offset > bytes_.size() || chunk.size() > bytes_.size() - offset)
        return false;
    for (size_t i = 0; i < chunk.size(); ++i)
        if (!arrived_[offset + i] || bytes_[offset + i] != chunk[i])
            return false;
    return true;
}

bool CompressedBlock::Complete() const
{
    return std::all_of(arrived_.begin(), arrived_.end(), [](bool b) { return b; });
}

size_t CompressedBlock::Arrived() const
{
    return static_cast<size_t>(std::count(arrived_.begin(), arrived_.end(), true));
}

std::optional<std::vector<uint8_t>> CompressedBlock::Inflate(size_t maxLength, std::string& problem) const
{
    std::vector<uint8_t> out(maxLength);
    uLongf outLength = static_cast<uLongf>(out.size());
    uLong inLength = static_cast<uLong>(bytes_.size());
    // uncompress2 sets inLength to the bytes it consumed; the check below compares that with the
    // block's length to catch bytes left after the stream's end.
    const int rc = uncompress2(out.data(), &outLength, bytes_.data(), &inLength);
    // With the output full and the stream not at its end, zlib says "buffer".
    if (rc == Z_BUF_ERROR) {
        problem = "inflates to more than " + std::to_string(maxLength) + " bytes";
        return std::nullopt;
    }
    if (rc != Z_OK) {
        // A stream cut short is a data error too.
        problem = std::string("not a whole zlib stream (") + zError(rc) + ")";
        return std::nullopt;
    }
    if (inLength != bytes_.size()) {
        problem = "the zlib stream ends after " + std::to_string(inLength) + " of " + std::to_string(bytes_.size()) +
                  " bytes";
        return std::nullopt;
    }
    out.resize(outLength);
    return out;
}

} // namespace mtxsim
