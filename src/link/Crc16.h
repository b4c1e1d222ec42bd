#pragma once
// CRC-16/MODBUS of the controller link: reflected polynomial 0xA001, initial
// value 0xFFFF, no final XOR. Frames carry the low byte first.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace k32 {

// Fills the two 256-byte tables (low and high bytes of the 256 table values).
void BuildCrcTables();
uint16_t LinkCrc16(const uint8_t* data, size_t length);
// Goes on from crc (the value so far, 0xFFFF at the start) over more bytes.
uint16_t LinkCrc16Continue(uint16_t crc, const uint8_t* data, size_t length);

// The frames of every protocol on the line end in the CRC of all that comes
// before it, low byte first.
// Writes the CRC of the first `length` bytes of frame at frame[length] and
// frame[length + 1].
void PutLinkCrc(uint8_t* frame, size_t length);
void AppendLinkCrc(std::vector<uint8_t>& frame);
// The last two of the `length` bytes are the CRC of those before them
// (false for fewer than two bytes).
bool LinkCrcMatches(const uint8_t* frame, size_t length);

} // namespace k32
