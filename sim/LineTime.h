#pragma once
// Time and speed on the simulated line.
//
// The simulator keeps its own time line in microseconds (a byte at 28800 baud
// takes 382 us, finer than the millisecond tick). Time 0 is the moment the
// controller was created.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mtxsim {

using Micros = int64_t;

constexpr Micros kMicrosPerMs = 1000;

// The link runs 8 data bits, no parity, two stop bits: 11 bits per byte.
constexpr unsigned kBitsPerByte = 11;

// The framing of the program's port as the line shows it: its speed (0:
// not known) and its stop bits, with 8 data bits and no parity. The
// controller link runs 8N2; the NAND link 8N1, 10 bits a byte.
struct LineFormat {
    uint32_t baud = 0;
    unsigned stopBits = 2;
    unsigned BitsPerByte() const { return 9 + stopBits; }
    bool operator==(const LineFormat&) const = default;
};

// Time that count bytes take on the line at baud.
inline Micros WireTime(size_t count, uint32_t baud, unsigned bitsPerByte = kBitsPerByte)
{
    if (baud == 0)
        return 0;
    return static_cast<Micros>(count) * bitsPerByte * 1'000'000 / baud;
}

// Speed codes of the 'p' request: an index into this table. Index 0 is no
// speed; an index past the table is unknown. Both are refused.
std::optional<uint32_t> BaudOfSpeedCode(unsigned code);

// What a receiver set to rxBaud makes of a byte sent at txBaud. A model, not
// the physics of a UART: a faster receiver reads the long low start bit as
// zeros (0x00), a slower one sees mostly idle line (0xFF). Runs of either
// byte never form a frame with a valid CRC, so a speed mismatch is never
// "understood" by accident.
inline uint8_t GarbledByte(uint32_t txBaud, uint32_t rxBaud)
{
    return rxBaud > txBaud ? 0x00 : 0xFF;
}

} // namespace mtxsim
