#include "UsbIdentity.h"

#include "PosixSerialPort.h"

#include <cctype>
#include <fstream>

namespace k32 {

namespace {

// The four hex digits of an idVendor/idProduct file, lower-case; empty when
// the file is missing or holds anything else.
std::string ReadUsbIdField(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text))
        return {};
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (text.size() != 4)
        return {};
    for (char& c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::string UsbIdFromSysfs(const std::filesystem::path& classFolder, const std::string& ttyName)
{
    if (ttyName.empty() || ttyName == "." || ttyName == ".." || ttyName.find('/') != std::string::npos)
        return {};
    std::error_code ec;
    // The tty's device is the USB interface (or the usb-serial port below
    // it); the USB device that carries idVendor/idProduct is an ancestor.
    std::filesystem::path folder = std::filesystem::canonical(classFolder / ttyName / "device", ec);
    if (ec)
        return {};
    for (;;) {
        if (std::filesystem::exists(folder / "idVendor", ec) && std::filesystem::exists(folder / "idProduct", ec)) {
            const std::string vendor = ReadUsbIdField(folder / "idVendor");
            const std::string product = ReadUsbIdField(folder / "idProduct");
            return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
        }
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
}

std::string UsbIdOfTty(const std::filesystem::path& device)
{
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(device, ec);
    if (ec)
        return {};
    // Ptys (/dev/pts/N) have no entry there, so they come out empty.
    return UsbIdFromSysfs("/sys/class/tty", real.filename().string());
}

} // namespace k32
