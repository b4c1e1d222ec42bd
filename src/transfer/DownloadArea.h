#pragma once
// What an item of the download list reads, and the header that marks a
// downloaded parameter or P-memory image.
//
// The header (16 or 18 bytes) stands in front of the data in the file; the
// controller never sees it. Its kind at byte 9 is what the upload side
// recognises a parameter file by, and it drops 16 bytes for "DEV" and 18
// for "DE4", so that such a download can be uploaded back as it is.
//
//   "DEV"   00 x 9, 'D' 'E' 'V', FF x 4           16 bytes
//   "DE4"   00 x 9, 'D' 'E' '4', FF x 6           18 bytes (boards '2' and '3')
//   "PMEM"  00 x 9, 'P' 'M' 'E' 'M', FF x 3       16 bytes
#include "link/ControllerInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k32 {

enum class DwlHeaderKind { Dev, De4, PMem };
std::vector<uint8_t> DwlHeader(DwlHeaderKind kind);

// The T-memory window of boards '2' and '3': where a parameter download
// reads their parameters.
constexpr uint32_t kTMemoryDownloadAddress = 0x248A80;

// Boards '2' and '3' keep their parameters in T memory.
bool TMemoryBoard(const ControllerInfo& info);

// The choice of an item of the download list.
struct DownloadAreaChoice {
    // The tag of the proposed file name ("filename_" + tag).
    std::string Tag = "???";
    uint32_t Start = 0;
    uint32_t Length = 0;
    // The T-memory item: the file gets a header.
    bool DwlHeaderPending = false;
    // The P-memory item: read with 'B'.
    bool PMemorySelected = false;
    // A log item: the log download window, for LogFlash 2 or 3.
    bool DownloadLog = false;
    int LogFlash = 0;
    // The Download button: off for "---", "LOG DATA", the "- NO ... -" items
    // and any text that names no area.
    bool Enabled = false;
};

DownloadAreaChoice ChooseDownloadArea(const std::string& itemText, const ControllerInfo& info);

// The area of a parameter download of the batch run: the parameters, or P
// memory when pMemory is set and the BIOS's minor version is at least 62
// and its major version at most 3. (Otherwise a P-memory download still
// reads with 'B', from the parameters' address.)
struct ParamsArea {
    uint32_t Start = 0;
    uint32_t Length = 0;
};
ParamsArea ParamsDownloadArea(const ControllerInfo& info, bool pMemory);

} // namespace k32
