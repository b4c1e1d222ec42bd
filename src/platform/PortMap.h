#pragma once
// COM port numbers to Linux devices.
//
// The program folder holds a port map, "ports/COMn", one entry per port, each
// a symbolic link to the real device (for example /dev/serial/by-id/...); the
// simulator puts its own link there. An entry that is present decides, even
// when its target is gone (it is looked at with lstat): the port is then "not
// available". Without an entry COMn is /dev/ttyS<n-1>.
#include <filesystem>
#include <string>

namespace k32 {

struct PortPath {
    std::filesystem::path device;  // what to open
    bool fromMap = false;          // taken from ports/COMn
};

PortPath ResolveComPort(const std::filesystem::path& programFolder, int comNumber);

} // namespace k32
