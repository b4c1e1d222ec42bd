#include "PortMap.h"

#include <cerrno>
#include <sys/stat.h>

namespace k32 {

PortPath ResolveComPort(const std::filesystem::path& programFolder, int comNumber)
{
    const std::filesystem::path entry = programFolder / "ports" / ("COM" + std::to_string(comNumber));
    // lstat, not stat: an entry whose target is gone still decides (the port
    // is then "not available" instead of quietly becoming /dev/ttyS<n-1>).
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0)
        return {entry, true};
    // Only a missing entry (or a missing ports folder) falls back. Any other
    // failure (an unreadable ports folder) keeps the entry, so that opening it
    // reports the real reason rather than opening some other device.
    if (errno != ENOENT && errno != ENOTDIR)
        return {entry, true};
    return {std::filesystem::path("/dev/ttyS" + std::to_string(comNumber - 1)), false};
}

} // namespace k32
