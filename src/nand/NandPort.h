#pragma once
// The serial port of the NAND link: the same COM port as the controller
// link's, found through the port map, opened for this program alone, with
// the NAND link's line: 8 data bits, no parity, one stop bit, DTR low, RTS
// raised and held, the driver's RS-485 mode off, all set while the port
// opens, so that DTR never pulses.
#include "platform/SerialPort.h"

#include <filesystem>
#include <memory>

namespace k32 {

// 28800 baud, 8N1, DTR low, RTS raised, no flow control, no RS-485 mode.
LineSettings NandLineSettings();

// Opens COMn through the port map of the program folder.
std::unique_ptr<SerialPort> OpenNandLinkPort(const std::filesystem::path& programFolder, int comNumber,
                                             PortOpenFailure& failure);
// Opens a device by its path.
std::unique_ptr<SerialPort> OpenNandLinkDevice(const std::filesystem::path& device, PortOpenFailure& failure);

} // namespace k32
