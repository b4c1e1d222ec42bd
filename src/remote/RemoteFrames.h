#pragma once
// The two log-in frames of a modem call. They carry no address and no
// command: four bytes, then their CRC-16/MODBUS, low byte first.
//
//   password frame  the first four characters of the remote password
//                   (Latin-1; 0x00 for each character it lacks)
//   wake frame      "WWWW"
#include <array>
#include <cstdint>
#include <string_view>

namespace k32 {

using LoginFrame = std::array<uint8_t, 6>;

LoginFrame RemotePasswordFrame(std::string_view latin1Password);
LoginFrame WakeFrame();

} // namespace k32
