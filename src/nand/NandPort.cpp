/*
 * Builds the NAND link's line settings and opens its port; a COM number is first resolved to a
 * device through the program folder's port map, so both openers end in the same
 * PosixSerialPort::Open call.
 */
#include "NandPort.h"

#include "nand/NandFrame.h"
#include "platform/PortMap.h"
#include "platform/PosixSerialPort.h"

namespace k32 {

LineSettings NandLineSettings()
{
    LineSettings line;
    line.baud = NandBaudTable[kNandBaudIndex28800];
    line.stopBits = 1;
    line.dtr = false;
    line.rts = true;
    line.rtsCtsFlowControl = false;
    line.rs485 = false;
    return line;
}

std::unique_ptr<SerialPort> OpenNandLinkPort(const std::filesystem::path& programFolder, int comNumber,
                                             PortOpenFailure& failure)
{
    return OpenNandLinkDevice(ResolveComPort(programFolder, comNumber).device, failure);
}

std::unique_ptr<SerialPort> OpenNandLinkDevice(const std::filesystem::path& device, PortOpenFailure& failure)
{
    return PosixSerialPort::Open(device, NandLineSettings(), failure);
}

} // namespace k32
