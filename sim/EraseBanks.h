#pragma once
// Which sectors one erase request ('F' bank, flash) erases.
//
// Flashes 2 and 3, and the on-board flash of a file-table board: the sector
// of that number in the flash's own layout (Memory.h): 16 KB, 8 KB, 8 KB,
// 32 KB, then 64 KB sectors, or eight 8 KB sectors first on a dual-bank flash.
// So bank 18 of flash 2 is 0x4F0000, bank 34 of flash 2 0x5F0000, bank 38 of
// a dual-bank flash 3 0x7F0000.
//
// The on-board "flash" number of a board without a file table stands for
// the boot's bank table, which spans all its memory:
//
//   bank 0-18    on board: 0x0000, 0x4000, 0x6000, 0x8000, then (b - 3) x 64 KB
//   bank 19-34   expansion memory: 0x400000 + (b - 19) x 64 KB, 64 KB each
//   bank 35      log memory: 0x600000, 64 KB
//   bank 36-39   address 0
//
// and such a boot erases the whole area that starts at the bank: one erase
// request clears the BIOS, the BLB or the application area (several 64 KB
// sectors), as the program's write that follows skips blocks that are all
// 0xFF and relies on them being erased.
#include "sim/Boards.h"
#include "sim/Memory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mtxsim {

struct EraseTarget {
    FlashId flash = FlashId::OnBoard;
    Flash::SectorSpan sectors;
    Range range; // offsets in that flash: from the first sector's start to the last one's end
};

// The sectors to erase, or nothing with the reason in problem (no such flash
// number, no such flash on the board, no such bank).
std::optional<EraseTarget> EraseTargetOf(const BoardProfile& board, const ControllerMemory& memory, uint32_t bank,
                                         uint16_t flashNumber, std::string& problem);

} // namespace mtxsim
