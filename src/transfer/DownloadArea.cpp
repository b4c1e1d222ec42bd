/*
 * Turns the text of a download-list item into the area to read, its file tag and its flags, and
 * builds the header placed in front of downloaded parameter or P-memory files. Bank-based areas
 * take their start from the bank table. A dual-bank layout moves the parameter bank up by one and
 * the BIOS bank up by four. The list choice and the batch run share the same parameter area.
 */
#include "DownloadArea.h"

#include "link/AreaNames.h"

#include <algorithm>
#include <string>

namespace k32 {

namespace {

// The header's kind starts after nine zero bytes.
constexpr size_t kHeaderTagAt = 9;

uint32_t BankStart(const ControllerInfo& info, uint32_t bank)
{
    // A bank past the table gives a start of 0.
    return bank < info.Banks.size() ? info.Banks[bank] : 0;
}

bool DualBank(const ControllerInfo& info)
{
    return info.LayoutFlagA || info.LayoutFlagB;
}

// The parameters: in the T-memory window on boards '2' and '3', else in the
// main-copy bank (the bank after it on a dual-bank flash, where uploads
// write them).
ParamsArea ParameterArea(const ControllerInfo& info)
{
    if (TMemoryBoard(info))
        return {kTMemoryDownloadAddress, info.Map.TMemoryDownloadLength};
    return {BankStart(info, info.Map.ParamMainBank + (DualBank(info) ? 1 : 0)), info.Map.ParamLength};
}

} // namespace

std::vector<uint8_t> DwlHeader(DwlHeaderKind kind)
{
    const char* tag = kind == DwlHeaderKind::Dev ? "DEV" : kind == DwlHeaderKind::De4 ? "DE4" : "PMEM";
    // For "DE4": 18 bytes of 0xFF, bytes 0..8 set to 0, and "DE4" at 9..11, which leaves six
    // trailing 0xFF bytes.
    std::vector<uint8_t> h(kind == DwlHeaderKind::De4 ? 18 : 16, 0xFF);
    std::fill(h.begin(), h.begin() + kHeaderTagAt, 0x00);
    std::copy(tag, tag + std::char_traits<char>::length(tag), h.begin() + kHeaderTagAt);
    return h;
}

bool TMemoryBoard(const ControllerInfo& info)
{
    return info.BoardCode == '3' || info.BoardCode == '2';
}

DownloadAreaChoice ChooseDownloadArea(const std::string& text, const ControllerInfo& info)
{
    DownloadAreaChoice c;
    const auto is = [&text](int area) { return text == AreaNameText(area); };
    const auto area = [&c](const char* tag, uint32_t start, uint32_t length) {
        c.Tag = tag;
        c.Start = start;
        c.Length = length;
        // An area of no bytes would make an empty file.
        c.Enabled = length != 0;
    };
    const BankMap& m = info.Map;
    if (is(kAreaTMemory)) {
        const ParamsArea p = ParameterArea(info);
        area("DE4", p.Start, p.Length);
        c.DwlHeaderPending = true;
    } else if (is(kAreaPMemory)) {
        area("PMEM", 0, m.PMemoryLength);
        c.PMemorySelected = true;
    } else if (is(kAreaBoot)) {
        area("BOOT", BankStart(info, m.BootAreaBank), m.BootLength);
    } else if (is(kAreaBios)) {
        // A board with a file table takes the BIOS length from its layout instead of the bank map.
        area("BIOS", BankStart(info, m.BiosBank + (DualBank(info) ? 4 : 0)),
             info.FileTableBoard ? info.Layout.BiosAreaLength : m.BiosLength);
    } else if (is(kAreaBlk)) {
        area("BLK", BankStart(info, m.BlbBank), m.BlbLength);
    } else if (is(kAreaVeltoFace)) {
        area("IUP", BankStart(info, m.ApplicationBank), m.ApplicationLength);
    } else if (is(kAreaApplication)) {
        area("MTXFAT", info.Layout.ApplicationAddress, info.Layout.ApplicationAreaLength);
    } else if (is(kAreaLogDataExpansion) || is(kAreaLogDataOnBoard)) {
        c.DownloadLog = true;
        // A log item has no start or length; the Download button is enabled regardless.
        c.LogFlash = is(kAreaLogDataExpansion) ? 2 : 3;
        c.Enabled = true;
    }
    return c;
}

ParamsArea ParamsDownloadArea(const ControllerInfo& info, bool pMemory)
{
    // Both version bounds must hold. For example, BIOS 3.62 reads P memory from 0, while 4.70
    // reads the parameter area.
    if (pMemory && info.BiosMinor >= 62 && info.BiosMajor <= 3)
        return {0, info.Map.PMemoryLength};
    return ParameterArea(info);
}

} // namespace k32
