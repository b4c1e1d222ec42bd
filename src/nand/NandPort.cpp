#include "NandPort.h"

#include "nand/NandFrame.h"
#include "platform/PortMap.h"
#include "platform/PosixSerialPort.h"

namespace k32 {

std::unique_ptr<SerialPort> OpenNandLinkPort(const std::filesystem::path& programFolder, int comNumber,
                                             PortOpenFailure& failure)
{
    const PortPath where = ResolveComPort(programFolder, comNumber);
    return PosixSerialPort::Open(where.device, NandBaudTable[kNandBaudIndex28800], failure);
}

} // namespace k32
