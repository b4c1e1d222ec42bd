#pragma once
// One compressed block of a compressed upload, as the controller assembles
// it: the '7' request names the flash address of the block's data and the
// block's compressed length T, and carries its first chunk; '8' requests
// carry the rest, each at its offset inside the compressed block. Once all
// T bytes are in, the block (a complete zlib stream) is inflated and its
// data written at the address.
//
// Chunks are kept by their offset, so a chunk that arrives twice (a resend
// after a lost reply) lands where it did the first time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtxsim {

class CompressedBlock {
public:
    CompressedBlock(uint32_t address, uint32_t total) : address_(address), bytes_(total), arrived_(total, false) {}

    uint32_t Address() const { return address_; }
    uint32_t Total() const { return static_cast<uint32_t>(bytes_.size()); }

    // Keeps a chunk at offset; false (and nothing kept) when it reaches past
    // the block's end. A chunk that changes bytes already there makes the
    // block new again: its outcome is forgotten.
    bool Store(uint32_t offset, std::span<const uint8_t> chunk);
    // Whether these bytes are there already, at that offset.
    bool Holds(uint32_t offset, std::span<const uint8_t> chunk) const;
    // Every byte has arrived.
    bool Complete() const;
    // How many bytes have arrived.
    size_t Arrived() const;

    // The block's data: the zlib stream inflated, at most maxLength bytes.
    // Nothing, with the reason in problem, when the stream is damaged, ends
    // before the block does, or inflates to more than maxLength.
    std::optional<std::vector<uint8_t>> Inflate(size_t maxLength, std::string& problem) const;

    // The reply body the block got when it was complete (status and cause):
    // a request that repeats the block's last one gets the same answer.
    std::optional<std::vector<uint8_t>> outcome;

private:
    uint32_t address_;
    std::vector<uint8_t> bytes_;
    std::vector<bool> arrived_;
};

} // namespace mtxsim
