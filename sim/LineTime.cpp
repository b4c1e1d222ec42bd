/*
 * Maps a 'p' request's speed code to a baud rate by table lookup.
 */
#include "sim/LineTime.h"

#include <array>

namespace mtxsim {

std::optional<uint32_t> BaudOfSpeedCode(unsigned code)
{
    static constexpr std::array<uint32_t, 14> kSpeeds = {
        0, 1200, 2400, 4800, 9600, 19200, 28800, 38400, 54211, 57600, 83781, 115200, 230400, 460800,
    };
    // Code 0 and any code past the table's end give no speed.
    if (code == 0 || code >= kSpeeds.size())
        return std::nullopt;
    return kSpeeds[code];
}

} // namespace mtxsim
