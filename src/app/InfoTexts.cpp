/*
 * Turns raw figures reported by the controller into display texts. Codes go through fixed tables,
 * flash sizes through megabyte arithmetic, and version parts come from fixed character positions.
 * Unknown codes give nothing, a "?", or the byte count followed by " byte (?)".
 */
#include "InfoTexts.h"

#include "link/ControllerInfo.h"

namespace k32 {
namespace {

std::string Unknown(uint32_t size)
{
    return std::to_string(size) + " byte (?)";
}

} // namespace

std::optional<std::string> BoardTypeText(uint8_t boardCode)
{
    switch (boardCode) {
    case 1:
    case '<':
        return std::string("mTX\xC2\xB2");
    case '1':
        return std::string("mTX1");
    case '2':
        return std::string("Zentrel");
    case '3':
        return std::string("mTX3");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> ModelCodeTypeText(uint16_t modelCode)
{
    switch (modelCode) {
    case 3:
        return std::string("mTXC");
    case 4:
        return std::string("mTXXS");
    case 5:
        return std::string("mTX OEM");
    case 6:
        return std::string("Zentrel");
    default:
        return std::nullopt;
    }
}

std::string RamText(uint32_t size)
{
    // Sizes that KnownRamSizeText does not know fall back to the raw byte count, e.g. "1234 byte
    // (?)".
    return KnownRamSizeText(size).value_or(Unknown(size));
}

std::string SizeClassText(uint8_t sizeClass)
{
    switch (sizeClass) {
    case 0:
        return "Large";
    case 1:
        return "Medium";
    case 2:
        return "Small";
    case 3:
        return "Extra Large";
    default:
        return "?";
    }
}

std::string BootDeviceText(uint8_t bootDevice)
{
    // Only the lowest bit counts: 3 gives "Key Flash", 2 gives "On Board Flash".
    return (bootDevice & 1) ? "Key Flash" : "On Board Flash";
}

std::string OnBoardFlashText(uint32_t displayedOnBoard, uint32_t flash3)
{
    auto megabytes = [](uint32_t size) -> std::optional<std::string> {
        // Whole megabytes from 1 to 6 only. The trailing space separates the number from the next
        // piece: 0x200000 gives "2 ".
        if (size >= 0x100000 && size <= 0x600000 && size % 0x100000 == 0)
            return std::to_string(size / 0x100000) + " ";
        return std::nullopt;
    };
    std::string text;
    if (displayedOnBoard == 0x80000)
        text = "512 KB ";
    else if (auto mb = megabytes(displayedOnBoard))
        text = *mb;
    else
        text = Unknown(displayedOnBoard);
    // A log flash of zero adds nothing. Example: 0x100000 with 0x100000 builds "1 ", then "+ 1 ",
    // then "MB", giving "1 + 1 MB".
    if (flash3 != 0) {
        if (flash3 == 0x80000)
            text += "+ 512 KB ";
        else if (auto mb = megabytes(flash3))
            text += "+ " + *mb;
        else
            text += Unknown(flash3);
    }
    return text + "MB";
}

std::string ExternalFlashText(uint32_t size)
{
    if (size == 0)
        return "absent";
    if (size == 0x80000)
        return "512 KB";
    if (size >= 0x100000 && size <= 0x600000 && size % 0x100000 == 0)
        return std::to_string(size / 0x100000) + " MB";
    return Unknown(size);
}

std::string VersionMajorText(const std::string& version)
{
    // Texts shorter than 8 characters (11 for the minor part) give an empty string, so substr
    // never starts past the end.
    return version.size() >= 8 ? version.substr(6, 2) : std::string();
}

std::string VersionMinorText(const std::string& version)
{
    return version.size() >= 11 ? version.substr(9, 2) : std::string();
}

} // namespace k32
