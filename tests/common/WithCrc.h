#pragma once
// A frame of the controller link with its CRC-16 after it, low byte first,
// as the controller and the program send it.
#include "link/Crc16.h"

#include <cstdint>
#include <vector>

namespace k32::test {

inline std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame)
{
    const uint16_t crc = LinkCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

} // namespace k32::test
