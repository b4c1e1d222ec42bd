/*
 * Builds the six-byte log-in frames by copying four payload bytes into a zeroed frame and letting
 * PutLinkCrc fill the last two.
 */
#include "remote/RemoteFrames.h"

#include "link/Crc16.h"

namespace k32 {

namespace {

LoginFrame WithCrc(std::array<uint8_t, 4> four)
{
    LoginFrame frame{four[0], four[1], four[2], four[3], 0, 0};
    PutLinkCrc(frame.data(), four.size());
    return frame;
}

} // namespace

LoginFrame RemotePasswordFrame(std::string_view latin1Password)
{
    std::array<uint8_t, 4> four{};
    // Characters past the fourth are ignored; any that are missing stay 0x00.
    for (size_t i = 0; i < four.size() && i < latin1Password.size(); ++i)
        four[i] = static_cast<uint8_t>(latin1Password[i]);
    return WithCrc(four);
}

LoginFrame WakeFrame()
{
    return WithCrc({'W', 'W', 'W', 'W'});
}

} // namespace k32
