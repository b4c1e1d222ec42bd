#pragma once
// The sysfs walk behind UsbIdOfTty, with the sysfs folder as a parameter so
// that tests can run it over a tree of their own.
#include <filesystem>
#include <string>

namespace k32 {

// "vvvv:pppp" of the USB device above classFolder/ttyName/device (classFolder
// is /sys/class/tty on a real system); empty when there is none.
std::string UsbIdFromSysfs(const std::filesystem::path& classFolder, const std::string& ttyName);

} // namespace k32
