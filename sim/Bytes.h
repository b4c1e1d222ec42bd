#pragma once
// The controller's numbers on the wire and in flash: 16- and 32-bit fields,
// high byte first. And how the simulator writes an address in its notes.
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mtxsim {

namespace detail {

inline void NeedBytes(size_t size, size_t at, size_t length)
{
    if (at > size || length > size - at)
        throw std::out_of_range("a field of " + std::to_string(length) + " bytes at " + std::to_string(at) +
                                " reaches past " + std::to_string(size) + " bytes");
}

} // namespace detail

// The field at b[at]; one that reaches past the end throws std::out_of_range.
inline uint16_t Be16At(std::span<const uint8_t> b, size_t at = 0)
{
    detail::NeedBytes(b.size(), at, 2);
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

inline uint32_t Be32At(std::span<const uint8_t> b, size_t at = 0)
{
    detail::NeedBytes(b.size(), at, 4);
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

inline void PutBe16(std::span<uint8_t> out, size_t at, uint16_t v)
{
    detail::NeedBytes(out.size(), at, 2);
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

inline void PutBe32(std::span<uint8_t> out, size_t at, uint32_t v)
{
    PutBe16(out, at, static_cast<uint16_t>(v >> 16));
    PutBe16(out, at + 2, static_cast<uint16_t>(v));
}

inline void AppendBe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void AppendBe32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendBe16(out, static_cast<uint16_t>(v >> 16));
    AppendBe16(out, static_cast<uint16_t>(v));
}

inline std::vector<uint8_t> Be16Bytes(uint16_t v)
{
    std::vector<uint8_t> out;
    AppendBe16(out, v);
    return out;
}

inline std::vector<uint8_t> Be32Bytes(uint32_t v)
{
    std::vector<uint8_t> out;
    AppendBe32(out, v);
    return out;
}

// "0x01FFFA": at least six digits, the width of the controller's addresses.
inline std::string HexAddress(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%06X", v);
    return b;
}

// "0x48000": offsets and lengths, as few digits as they need.
inline std::string HexNumber(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

} // namespace mtxsim
