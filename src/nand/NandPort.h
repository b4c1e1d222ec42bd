#pragma once
// The serial port of the NAND link: the same COM port as the controller
// link's, found through the port map, opened for this program alone.
#include "platform/SerialPort.h"

#include <filesystem>
#include <memory>

namespace k32 {

// Opens COMn for the NAND link at 28800 baud, 8 data bits, no parity, one
// stop bit. nullptr with the failure filled in.
std::unique_ptr<SerialPort> OpenNandLinkPort(const std::filesystem::path& programFolder, int comNumber,
                                             PortOpenFailure& failure);

} // namespace k32
