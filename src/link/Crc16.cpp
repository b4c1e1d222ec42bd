/*
 * Computes the link's 16-bit CRC a byte at a time from two lookup tables, built once on first use
 * by a function-local static. Writing a frame's CRC and checking it both run the same computation
 * over all bytes before the CRC.
 */
#include "Crc16.h"

#include <array>

namespace k32 {
namespace {

struct CrcTables {
    std::array<uint8_t, 256> low{};
    std::array<uint8_t, 256> high{};
    CrcTables()
    {
        // Each entry is i shifted right eight times, XORed with 0xA001 whenever a 1 bit falls out;
        // its low and high bytes go to separate tables.
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
            low[i] = static_cast<uint8_t>(v & 0xFF);
            high[i] = static_cast<uint8_t>(v >> 8);
        }
    }
};

const CrcTables& Tables()
{
    // Built once, on the first call; C++ makes that first initialization safe across threads.
    static const CrcTables tables;
    return tables;
}

} // namespace

void BuildCrcTables()
{
    (void)Tables();
}

uint16_t LinkCrc16(const uint8_t* data, size_t length)
{
    return LinkCrc16Continue(0xFFFF, data, length);
}

uint16_t LinkCrc16Continue(uint16_t crc, const uint8_t* data, size_t length)
{
    const CrcTables& t = Tables();
    uint8_t lo = static_cast<uint8_t>(crc & 0xFF);
    uint8_t hi = static_cast<uint8_t>(crc >> 8);
    for (size_t i = 0; i < length; ++i) {
        // The register's low byte, XORed with the data byte, picks the entry; the old high byte
        // shifts into the low byte, giving one byte-wide step of the bitwise loop.
        const uint8_t k = data[i] ^ lo;
        lo = hi ^ t.low[k];
        hi = t.high[k];
    }
    return static_cast<uint16_t>((hi << 8) | lo);
}

void PutLinkCrc(uint8_t* frame, size_t length)
{
    const uint16_t crc = LinkCrc16(frame, length);
    frame[length] = static_cast<uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

void AppendLinkCrc(std::vector<uint8_t>& frame)
{
    const size_t length = frame.size();
    // PutLinkCrc writes two bytes past length, so the frame needs room for them; the resize gives
    // it that room.
    frame.resize(length + 2);
    PutLinkCrc(frame.data(), length);
}

bool LinkCrcMatches(const uint8_t* frame, size_t length)
{
    if (length < 2)
        return false;
    const uint16_t crc = LinkCrc16(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

} // namespace k32
