/*
 * Turns an erase request, given as a bank and a flash number (0, 2 or 3), into the flash, the
 * sectors and the byte range it erases. It fails with nothing and a readable problem text. Flashes
 * 2 and 3, and the on-board flash of a board with a file table, take the bank as a plain sector
 * index. On-board requests on other boards go through the bank table. That table maps banks to
 * addresses and lengths, and Covering then widens the result to whole sectors.
 */
#include "sim/EraseBanks.h"

#include "sim/BoardImage.h"
#include "sim/Bytes.h"

namespace mtxsim {

namespace {

constexpr uint32_t kBank = 0x10000;
constexpr uint32_t kLastOnBoardBank = 18;
constexpr uint32_t kFirstExpansionBank = 19;
constexpr uint32_t kLastExpansionBank = 34;
constexpr uint32_t kLogBank = 35;
constexpr uint32_t kLastBank = 39;

std::optional<FlashId> FlashOfNumber(uint16_t number)
{
    switch (number) {
    case 0: return FlashId::OnBoard;
    case 2: return FlashId::Expansion;
    case 3: return FlashId::Log;
    default: return std::nullopt;
    }
}

const char* FlashName(FlashId id)
{
    switch (id) {
    case FlashId::OnBoard: return "the on-board flash";
    case FlashId::Expansion: return "flash 2 (expansion memory)";
    case FlashId::Log: return "flash 3 (log memory)";
    }
    return "?";
}

std::optional<EraseTarget> Covering(const Flash& flash, Range range, std::string& problem, const std::string& what)
{
    // SectorsCovering yields nothing when the range does not lie inside the flash.
    const auto sectors = flash.SectorsCovering(range);
    if (!sectors) {
        problem = what + " (" + HexAddress(flash.Base() + range.offset) + ", " + HexAddress(range.length) +
                  " bytes) is not inside " + FlashName(flash.Id());
        return std::nullopt;
    }
    const Range first = *flash.Sector(sectors->first);
    const Range last = *flash.Sector(sectors->first + sectors->count - 1);
    // The range runs from the first sector's start to the last sector's end, so a length that ends
    // mid-sector still erases the whole last sector.
    return EraseTarget{flash.Id(), *sectors, Range{first.offset, last.offset + last.length - first.offset}};
}

// A board without a file table: the bank table, and the area that starts at
// the bank.
std::optional<EraseTarget> BankTableTarget(const BoardProfile& board, const ControllerMemory& memory, uint32_t bank,
                                           std::string& problem)
{
    const std::string what = "bank " + std::to_string(bank);
    uint32_t address = 0;
    uint32_t length = 0;
    if (bank <= kLastOnBoardBank) {
        // The bank table's first banks are the sectors of a boot-block flash.
        const Flash* onBoard = memory.FlashOf(FlashId::OnBoard);
        // Sector yields nothing for an index past the flash's last sector; that case and a missing
        // on-board flash fail alike.
        const auto sector = onBoard ? onBoard->Sector(bank) : std::nullopt;
        if (!sector) {
            problem = what + " lies past the end of the on-board flash";
            return std::nullopt;
        }
        address = sector->offset;
        length = sector->length;
        const BoardLayout layout = LayoutOf(board);
        // When the sector starts the BIOS, BLB or application area, the bank stands for that whole
        // area; Covering then rounds its length up to sectors.
        for (const std::optional<Range>& area : {std::optional<Range>(layout.biosArea), layout.blbArea,
                                                 layout.applicationArea})
            if (area && area->offset == address)
                length = area->length;
    } else if (bank <= kLastExpansionBank) {
        // Expansion banks are 64 KB apart from the expansion base: bank 19 at offset 0, bank 20 at
        // 0x10000, up to bank 34 at 0xF0000.
        address = kExpansionFlashBase + (bank - kFirstExpansionBank) * kBank;
        length = kBank;
    } else if (bank == kLogBank) {
        address = kLogFlashBase;
        length = kBank;
    } else if (bank <= kLastBank) {
        // These banks name no memory of their own: the table holds 0 for them.
        const Flash* onBoard = memory.FlashOf(FlashId::OnBoard);
        address = 0;
        // Treated as the on-board flash's first sector at address 0; without an on-board flash the
        // length is 0.
        length = onBoard ? onBoard->Sector(0)->length : 0;
    } else {
        problem = what + " is not in the bank table (0 to " + std::to_string(kLastBank) + ")";
        return std::nullopt;
    }
    // The flash holding the address is looked up, and the address is made relative to its base for
    // Covering.
    const Flash* flash = memory.FlashAt(address);
    if (!flash) {
        problem = what + " is at " + HexAddress(address) + ", where the board has no flash";
        return std::nullopt;
    }
    return Covering(*flash, Range{address - flash->Base(), length}, problem, what);
}

} // namespace

std::optional<EraseTarget> EraseTargetOf(const BoardProfile& board, const ControllerMemory& memory, uint32_t bank,
                                         uint16_t flashNumber, std::string& problem)
{
    const auto id = FlashOfNumber(flashNumber);
    if (!id) {
        problem = "flash number " + std::to_string(flashNumber) + " is none of 0, 2 and 3";
        return std::nullopt;
    }
    // Only boards without a file table read an on-board bank through the bank table.
    if (*id == FlashId::OnBoard && board.map != BankMap::FileTable)
        return BankTableTarget(board, memory, bank, problem);
    const Flash* flash = memory.FlashOf(*id);
    if (!flash) {
        problem = std::string("the board has no ") + FlashName(*id);
        return std::nullopt;
    }
    const auto sector = flash->Sector(bank);
    if (!sector) {
        problem = "bank " + std::to_string(bank) + " lies past the end of " + FlashName(*id);
        return std::nullopt;
    }
    // A sector index erases exactly that one sector: count 1 and the sector's own range.
    return EraseTarget{*id, {bank, 1}, *sector};
}

} // namespace mtxsim
