/*
 * Builds the batch report's identity lines from a ControllerInfo in a fixed order: type and model,
 * size class, on-board flash, flash 2, flash 3, then RAM. Each helper appends to the same vector,
 * most of them at most one line, and a code that no case names adds nothing.
 */
#include "IdentityLines.h"

namespace k32 {

namespace {

constexpr uint32_t kMegabyte = 0x100000;

void TypeLines(const ControllerInfo& info, std::vector<std::string>& out)
{
    switch (info.ControllerType) {
    case 1:
        // A Zentrel (model code 6) is named by its model line alone.
        if (info.Record.ModelCode != 6)
            out.push_back(" DEVICE TYPE : mTX1");
        // A model line follows the device line; model codes other than 3 to 6 add none, so such a
        // board gets only " DEVICE TYPE : mTX1".
        switch (info.Record.ModelCode) {
        case 3:
            out.push_back(" MODEL : mTXC");
            break;
        case 4:
            out.push_back(" MODEL : mTX1 XS");
            break;
        case 5:
            out.push_back(" MODEL : mTX1 OEM");
            break;
        case 6:
            out.push_back(" MODEL : Zentrel");
            break;
        default:
            break;
        }
        break;
    case 2:
        out.push_back(" DEVICE TYPE : mTX2");
        break;
    case 3:
        out.push_back(" DEVICE TYPE : mTX3");
        break;
    default:
        break;
    }
}

void SizeClassLine(uint8_t sizeClass, std::vector<std::string>& out)
{
    switch (sizeClass) {
    case 0:
        out.push_back(" MODEL SIZE : LARGE");
        break;
    case 1:
        out.push_back(" MODEL SIZE : MEDIUM");
        break;
    case 2:
        out.push_back(" MODEL SIZE : SMALL");
        break;
    case 3:
        out.push_back(" MODEL SIZE : EXTRA LARGE");
        break;
    default:
        break;
    }
}

void OnBoardFlashLine(const ControllerInfo& info, std::vector<std::string>& out)
{
    // A 4 MB dual-bank board reports the 2 MB of its first flash.
    switch (info.Record.OnBoardFlashSize / kMegabyte) {
    case 1:
        out.push_back(" FLASH 0 SIZE: 1 MB");
        break;
    case 2:
        // Flag B is tested first, so a board with both flags set is reported as 4 MB dual bank.
        if (info.LayoutFlagB)
            out.push_back(" FLASH 0 SIZE: 4 MB DUAL BANK");
        else if (info.LayoutFlagA)
            out.push_back(" FLASH 0 SIZE: 2 MB DUAL BANK");
        else
            out.push_back(" FLASH 0 SIZE: 2 MB");
        break;
    default:
        break;
    }
}

void LogFlashLine(const char* name, uint32_t size, std::vector<std::string>& out)
{
    // Integer division by one megabyte: 0x180000 gives 1 and prints "1 MB", while a size below 1
    // MB or of 3 MB and up gives no line.
    switch (size / kMegabyte) {
    case 1:
        out.push_back(std::string(" FLASH ") + name + " SIZE: 1 MB");
        break;
    case 2:
        out.push_back(std::string(" FLASH ") + name + " SIZE: 2 MB");
        break;
    default:
        break;
    }
}

std::string RamLine(uint32_t size)
{
    // An unknown size, zero included, still gives a line ending in "(?) KB".
    return " RAM SIZE: " + KnownRamSizeText(size).value_or("(?) KB");
}

} // namespace

std::vector<std::string> IdentityLines(const ControllerInfo& info)
{
    const HardwareRecord& r = info.Record;
    std::vector<std::string> out;
    TypeLines(info, out);
    SizeClassLine(r.SizeClass, out);
    OnBoardFlashLine(info, out);
    // Only flash 2 is skipped on a zero size; for flash 3 a zero size reaches LogFlashLine, which
    // gives no line for it either.
    if (r.Flash2Size != 0)
        LogFlashLine("2", r.Flash2Size, out);
    // On a dual-bank board the on-board line has said it all.
    if (!info.LayoutFlagA && !info.LayoutFlagB)
        LogFlashLine("3", r.Flash3Size, out);
    out.push_back(RamLine(r.RamSize));
    return out;
}

} // namespace k32
