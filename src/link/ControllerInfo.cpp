/*
 * Fills in the controller description's tables and codes: the two flash bank tables, the bank
 * map's two columns, the BIOS and application split of the area layout, version-code values, the
 * board-to-type mapping, RAM size texts and the reset of a ControllerInfo. Both bank-map columns
 * come from one table of member pointers, so LoadInitial and SetDefault walk the same rows, and a
 * BankMap field with no row is set by neither. ClearControllerInfo applies the old boots' column.
 */
#include "ControllerInfo.h"

namespace k32 {

BankTable DefaultBankTable()
{
    BankTable t{};
    t[0] = 0;
    t[1] = 0x4000;
    t[2] = 0x6000;
    t[3] = 0x8000;
    // Banks 4 to 18 are 64 KB apart from 0x10000: bank 4 at 0x10000, bank 18 at 0xF0000.
    for (int b = 4; b <= 18; ++b)
        t[b] = 0x10000u * static_cast<uint32_t>(b - 3);
    // Banks 19 to 34 start at 0x400000 in 64 KB steps, so bank 34 lies at 0x4F0000; banks 36 to 39
    // keep the zero of the value-initialised array.
    for (int b = 19; b <= 34; ++b)
        t[b] = 0x400000u + 0x10000u * static_cast<uint32_t>(b - 19);
    t[35] = 0x600000;
    return t;
}

BankTable SecondLayoutBankTable()
{
    BankTable t = DefaultBankTable();
    // Banks 0 to 7 become 8 KB apart (bank 7 at 0xE000) and banks 8 to 18 move down seven slots:
    // bank 8 at 0x10000, bank 18 at 0xB0000.
    for (int b = 0; b <= 7; ++b)
        t[b] = 0x2000u * static_cast<uint32_t>(b);
    for (int b = 8; b <= 18; ++b)
        t[b] = 0x10000u * static_cast<uint32_t>(b - 7);
    return t;
}

namespace {

// The two columns of the bank map, side by side: the old boots' (boot 1
// below release 70) and every other controller's. A field the old boots'
// column leaves out keeps the value it had.
struct BankMapRow {
    uint32_t BankMap::*field;
    std::optional<uint32_t> initial;
    uint32_t standard;
};
constexpr std::optional<uint32_t> kKept;
constexpr BankMapRow kBankMapRows[] = {
    // field                             old boots  others
    {&BankMap::BootAreaBank,             0,         0},
    {&BankMap::BootBank,                 18,        3},
    {&BankMap::BootLength,               0x4000,    0x4000},
    {&BankMap::BootAddress,              kKept,     0x8000},
    {&BankMap::ParamMainBank,            1,         1},
    {&BankMap::ParamBackupBank,          2,         2},
    {&BankMap::ParamQueueBank,           3,         3},
    {&BankMap::ParamMainAddress,         kKept,     0x4000},
    {&BankMap::ParamBackupAddress,       kKept,     0x6000},
    {&BankMap::ParamQueueAddress,        kKept,     0x8000},
    {&BankMap::ParamLength,              2048,      4096},
    {&BankMap::TMemoryParamLength,       kKept,     16384},
    {&BankMap::TMemoryDownloadLength,    kKept,     13696},
    {&BankMap::PMemoryLength,            kKept,     0x8000},
    {&BankMap::BiosBank,                 4,         4},
    {&BankMap::BiosLength,               0x30000,   0x40000},
    {&BankMap::BlbBank,                  7,         8},
    {&BankMap::BlbLength,                0x20000,   0x40000},
    {&BankMap::ApplicationBank,          9,         12},
    {&BankMap::ApplicationLength,        0x40000,   0x70000},
};

} // namespace

void BankMap::LoadInitial()
{
    // Rows marked kKept are not written, so those fields keep the values they held before the
    // call.
    for (const BankMapRow& row : kBankMapRows)
        if (row.initial)
            this->*row.field = *row.initial;
}

void BankMap::SetDefault()
{
    for (const BankMapRow& row : kBankMapRows)
        this->*row.field = row.standard;
}

// With BiosFirstBank 4, BiosAreaStart 0x40000 and n = 3: length 0x30000, last bank 6, application
// from bank 7 at 0x70000.
void AreaLayout::SetBiosBanks(uint32_t n)
{
    BiosBankCount = n;
    BiosAreaLength = n * 0x10000u;
    BiosLastBank = BiosFirstBank + n - 1;
    ApplicationFirstBank = BiosLastBank + 1;
    ApplicationAddress = BiosAreaStart + BiosAreaLength;
}

namespace {

int CodeDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // T and Z count 50, so as a first character they outweigh any hex digit: "T0" gives 500, while
    // "FF" gives 165.
    if (c == 'T' || c == 'Z' || c == 't' || c == 'z')
        return 50;
    return -1;
}

} // namespace

uint32_t VersionCodeValue(char first, char second)
{
    // An unreadable first character counts as 0; an unreadable second one gives 1000, above any
    // valid code (at most 10 × 50 + 50 = 550). Example: "1A" gives 10 + 10 = 20.
    int hi = CodeDigit(first);
    if (hi < 0)
        hi = 0;
    const int lo = CodeDigit(second);
    if (lo < 0)
        return 1000;
    return static_cast<uint32_t>(10 * hi + lo);
}

uint32_t VersionCodeValue(const std::string& s)
{
    // A missing character is passed as '\0', which CodeDigit rejects, so an empty or one-character
    // string gives 1000.
    return VersionCodeValue(s.size() > 0 ? s[0] : '\0', s.size() > 1 ? s[1] : '\0');
}

std::optional<uint8_t> ControllerTypeOfBoard(uint8_t boardCode)
{
    // The cases mix characters with the raw byte 1, which is a different value from '1'.
    switch (boardCode) {
    case '1':
    case '2':
        return 1;
    case 1:
    case '<':
        return 2;
    case '3':
        return 3;
    default:
        return std::nullopt;
    }
}

void ClearControllerInfo(ControllerInfo& info)
{
    // Only the old boots' column is applied; its kKept rows are not rewritten.
    info.Map.LoadInitial();
    info.FileTableBoard = false;
    info.GraphicsCapable = false;
    info.ControllerType = 0;
    // Empty header texts mean "not read yet", as the emptied pages do.
    info.BootHeaderDate.clear();
    info.BootHeaderVersion.clear();
    info.BiosHeaderDate.clear();
    info.BiosHeaderVersion.clear();
    // Nothing of an earlier controller may decide how the next one is read
    // or written: the whole hardware record, the flags and sizes derived from
    // it and the bank layout start again from what a new board has.
    info.Record = HardwareRecord{};
    info.LayoutFlagA = false;
    info.LayoutFlagB = false;
    info.CompressionUsable = false;
    info.CompressionUsableSaved = false;
    info.WriteBlockSize = 1024;
    info.ReadBlockSize = 1024;
    info.TMemoryOffset = 0;
    info.Layout = AreaLayout{};
    // The default table replaces whichever bank table was in use, the second layout's included.
    info.Banks = DefaultBankTable();
    info.DisplayedOnBoardSize = 0;
    info.DisplayedExternalSize = 0;
}

// An exact match only: a size between the listed values, such as 0x30000, gives nothing.
std::optional<std::string> KnownRamSizeText(uint32_t size)
{
    switch (size) {
    case 0x10000:
        return "64 KB";
    case 0x20000:
        return "128 KB";
    case 0x40000:
        return "256 KB";
    case 0x80000:
        return "512 KB";
    case 0x100000:
        return "1 MB";
    case 0x200000:
        return "2 MB";
    default:
        return std::nullopt;
    }
}

} // namespace k32
