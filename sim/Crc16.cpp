/*
 * Computes the CRC-16/MODBUS byte by byte with a 256-entry table built at compile time.
 * Crc16Modbus starts from 0xFFFF, and AppendCrc and HasValidCrc place and check that value low
 * byte first at the end of a frame. Crc16ContinueOverErasedPage skips 64 KB of 0xFF in one lookup.
 * It does so through a map, built on first use, from every CRC state to its state after that page.
 */
#include "sim/Crc16.h"

#include <array>

namespace mtxsim {

namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
        table[i] = v;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

} // namespace

uint16_t Crc16Continue(uint16_t crc, std::span<const uint8_t> bytes)
{
    for (uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFF]);
    return crc;
}

uint16_t Crc16Modbus(std::span<const uint8_t> bytes)
{
    return Crc16Continue(0xFFFF, bytes);
}

uint16_t Crc16ContinueOverErasedPage(uint16_t crc)
{
    // A table of where each CRC value goes over 0x10000 bytes of 0xFF, made
    // once: start from one byte and compose the table with itself 16 times.
    static const std::vector<uint16_t> kOverPage = [] {
        std::vector<uint16_t> table(0x10000), next(0x10000);
        for (uint32_t v = 0; v < 0x10000; ++v)
            table[v] = static_cast<uint16_t>((v >> 8) ^ kTable[(v ^ 0xFF) & 0xFF]);
        for (int doubling = 0; doubling < 16; ++doubling) {
            for (uint32_t v = 0; v < 0x10000; ++v)
                next[v] = table[table[v]];
            table.swap(next);
        }
        return table;
    }();
    return kOverPage[crc];
}

void AppendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = Crc16Modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool HasValidCrc(std::span<const uint8_t> frame)
{
    // Anything shorter than two bytes cannot hold a CRC, so it is rejected.
    if (frame.size() < 2)
        return false;
    const uint16_t crc = Crc16Modbus(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace mtxsim
