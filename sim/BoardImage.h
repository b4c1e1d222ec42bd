#pragma once
// Builds a board's memory from its profile: the flashes it has, and what is
// in them at power-up (the headers, pointers and images described in
// Boards.h). Areas that carry a pointer trailer or a whole image end in the
// CRC-16/MODBUS of everything before it in the area, high byte first, as
// uploaded images do.
#include "sim/Boards.h"
#include "sim/Memory.h"

#include <optional>
#include <string>

namespace mtxsim {

// The largest record a reply to 'a' can carry: 1500 bytes, less the address,
// the command, the L field and the CRC.
constexpr uint16_t kMaxRecordBytes = 1500 - 6;

struct BoardLayout {
    Range bootArea;                       // 0x0000, 0x4000
    Range biosArea;                       // from 0x10000
    uint32_t blbBank = 0;                 // the BLB pointer is at its start
    uint32_t applicationBank = 0;         // the application header is at its start
    bool dualBank = false;                // model '5' or '_': 8 KB sectors at the start of flash 0
    // Boards without a file table: the BLB and application areas.
    std::optional<Range> blbArea;
    std::optional<Range> applicationArea;
    // File-table boards: the application image, from the end of the BIOS area
    // to the end of its megabyte (none when the profile has no image).
    uint32_t applicationAddress = 0;
    std::optional<Range> image;
};

BoardLayout LayoutOf(const BoardProfile& board);

// The flashes of the board: sizes from the record, the sector geometry from
// the model (dual-bank boards have 8 KB sectors at the start of flash 0, and
// of flash 3 when it is there).
MemoryShape MemoryShapeOf(const BoardProfile& board);

// The board's memory at power-up, or nothing with the reason in problem (a
// text that is not 12 or 5 characters, something placed outside the flash or on top
// of another, a record too long for a reply...).
std::optional<ControllerMemory> BuildBoardMemory(const BoardProfile& board, std::string& problem);

// Empty when the profile builds; else what is wrong with it.
std::string CheckBoard(const BoardProfile& board);

// The file-table copy written at T: "MTXFAT", a header, one application file
// at image offset 0, the BLB, the end mark. Only "MTXFAT" is read by the
// information query; the rest is there so that a dump looks like one.
std::vector<uint8_t> FileTableCopy();

} // namespace mtxsim
