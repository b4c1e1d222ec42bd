#pragma once
// CRC-16/MODBUS of the controller link: reflected polynomial 0xA001, initial
// value 0xFFFF, no final XOR. Frames carry it low byte first.
#include <cstdint>
#include <span>
#include <vector>

namespace mtxsim {

uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

// Goes on from crc (the value so far) over more bytes.
uint16_t Crc16Continue(uint16_t crc, std::span<const uint8_t> bytes);

// Goes on from crc over 64 KB of 0xFF (an erased flash page), in one step.
uint16_t Crc16ContinueOverErasedPage(uint16_t crc);

// Appends the CRC of everything in frame, low byte first.
void AppendCrc(std::vector<uint8_t>& frame);

// True when the last two bytes are the CRC (low byte first) of the rest.
bool HasValidCrc(std::span<const uint8_t> frame);

} // namespace mtxsim
