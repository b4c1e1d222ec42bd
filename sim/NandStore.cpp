/*
 * Reads the size and name from a stored 513-byte header, counts free allocation blocks, and builds
 * headers and test content for files the simulator adds itself. FreeBlocks charges each file by
 * its header's size, not by its content.
 */
#include "sim/NandStore.h"

#include "sim/Bytes.h"
#include "sim/Crc16.h"

#include <algorithm>
#include <cstring>

namespace mtxsim {

uint32_t NandFile::HeaderSize() const
{
    // The size is the big-endian u32 at bytes 33–36. A shorter header gives 0, which FreeBlocks
    // still charges as one block.
    return header.size() >= 37 ? Be32At(header, 33) : 0;
}

std::string NandFile::Name() const
{
    if (header.size() < kNandHeaderBytes)
        return {};
    // The name is NUL-terminated from byte 257. MakeNandHeader caps it at 255 bytes, so its NUL
    // falls at byte 512 at the latest.
    const auto begin = header.begin() + 257;
    const auto end = std::find(begin, header.end(), uint8_t{0});
    return std::string(begin, end);
}

uint32_t NandStore::FreeBlocks() const
{
    uint64_t used = 0;
    for (const auto& [number, file] : files)
        used += std::max<uint64_t>(1, (uint64_t{file.HeaderSize()} + kNandAllocationBlock - 1) / kNandAllocationBlock);
    // Use above capacity gives 0 rather than a wrapped count.
    return used >= capacityBlocks ? 0 : capacityBlocks - static_cast<uint32_t>(used);
}

void NandStore::AddFile(uint16_t number, std::vector<uint8_t> content, const std::string& name)
{
    NandFile file;
    file.header = MakeNandHeader(number, content, name);
    file.content = std::move(content);
    files[number] = std::move(file);
}

std::vector<uint8_t> MakeNandHeader(uint16_t number, std::span<const uint8_t> content, const std::string& name,
                                    uint8_t type)
{
    // Fields not set here stay 0xFF; bytes 13–32 are zeroed, and the CRC of the content goes at
    // 151.
    std::vector<uint8_t> h(kNandHeaderBytes, 0xFF);
    h[0] = 0;
    std::memcpy(h.data() + 1, "NANDMTX300", 10);
    PutBe16(h, 11, number);
    std::fill(h.begin() + 13, h.begin() + 33, uint8_t{0});
    PutBe32(h, 33, static_cast<uint32_t>(content.size()));
    PutBe16(h, 151, Crc16Modbus(content));
    h[153] = type;
    const size_t n = std::min<size_t>(name.size(), 255);
    std::memcpy(h.data() + 257, name.data(), n);
    h[257 + n] = 0;
    return h;
}

std::vector<uint8_t> NandPattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    // The seed is scrambled first so each seed starts a different sequence. Each byte is bits
    // 16–23 of the linear congruential state.
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345;
        v[i] = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

} // namespace mtxsim
