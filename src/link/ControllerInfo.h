#pragma once
// What the program knows about the connected controller: identity and
// versions from the boot and BIOS headers, the hardware record of newer
// boards, the bank map (which bank holds what and how long each area is), the
// bank table of flash addresses, the area layout of boards with a file table,
// and what follows from all of it (layout flags, compression, frame sizes).
// Written by the information query; read by uploads, downloads and the
// windows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace k32 {

// Flash start address of each bank (banks 36 to 39 hold 0).
using BankTable = std::array<uint32_t, 40>;

BankTable DefaultBankTable();
// Model characters '5' and '_': 8 KB banks below 0x10000.
BankTable SecondLayoutBankTable();

struct BankMap {
    uint32_t BootAreaBank = 0;
    uint32_t BootBank = 18;
    uint32_t BootLength = 0x4000;
    uint32_t BootAddress = 0;
    uint32_t ParamMainBank = 1, ParamBackupBank = 2, ParamQueueBank = 3;
    uint32_t ParamMainAddress = 0, ParamBackupAddress = 0, ParamQueueAddress = 0;
    uint32_t ParamLength = 2048;
    uint32_t TMemoryParamLength = 0;
    uint32_t TMemoryDownloadLength = 0;
    uint32_t PMemoryLength = 0;
    uint32_t BiosBank = 4;
    uint32_t BiosLength = 0x30000;
    uint32_t BlbBank = 7;
    uint32_t BlbLength = 0x20000;
    uint32_t ApplicationBank = 9;
    uint32_t ApplicationLength = 0x40000;
    // Set once when the program starts; nothing changes them.
    uint32_t OldBootBank = 19;
    uint32_t LogProjectBank = 20;
    uint32_t PublicVariablesBank = 34;
    uint32_t Stp3Bank = 36;
    uint32_t LogProjectLength = 0x10000;
    uint32_t Stp3Length = 0x10000;
    uint32_t PublicVariablesLength = 0x10000;

    // The map of old boots (boot 1 below release 70).
    void LoadInitial();
    // The map of every other controller.
    void SetDefault();
};

// Where BIOS and application lie on a board with a file table.
struct AreaLayout {
    // BIOS and application both have banks: the hardware record's
    // application start bank leaves room for both.
    bool Usable = false;
    uint32_t BiosAreaStart = 0;
    uint32_t BiosFirstBank = 0;
    uint32_t BiosBankCount = 0;
    uint32_t BiosAreaLength = 0;
    uint32_t BiosLastBank = 0;
    uint32_t ApplicationFirstBank = 0;
    uint32_t ApplicationAddress = 0;
    uint32_t LastOnBoardBank = 0;
    uint32_t ApplicationAreaLength = 0;
    uint32_t OneMbApplicationLength = 0;
    uint32_t Flash3TestStart = 0;
    uint32_t Flash3TestFirstBank = 0;
    uint32_t Flash3TestLastBank = 0;

    // A BIOS of n banks from the BIOS area's first bank; the application
    // starts at the bank after it.
    void SetBiosBanks(uint32_t n);

    bool operator==(const AreaLayout&) const = default;
};

// The RAM sizes a controller reports, as the information page and the batch
// report write them ("512 KB", "1 MB"); nothing for any other value.
std::optional<std::string> KnownRamSizeText(uint32_t size);

struct HardwareRecord {
    uint8_t SizeClass = 0;
    uint32_t OnBoardFlashSize = 0;
    uint8_t ModelChar = 0;
    uint32_t RamSize = 0;
    uint32_t Flash2Size = 0;
    uint32_t Flash3Size = 0;
    uint8_t BootDevice = 0;
    uint8_t ControllerGeneration = 0;
    uint8_t ApplicationStartBank = 0;
    uint8_t ExtendedAreaCode = 0;
    uint16_t Flash2PvtCrc = 0, Flash2LctCrc = 0, Flash3PvtCrc = 0, Flash3LctCrc = 0;
    std::array<uint8_t, 2> Flash2LogMarks{};
    std::array<uint8_t, 2> Flash3LogMarks{};
    uint16_t ModelCode = 0;
    uint32_t MaxCompressedBlock = 0;
    uint32_t CompressionBlockSize = 0;
    uint8_t Board2Override = 0;
    uint16_t NandType = 0;
    uint16_t NandCount = 0;
};

// An '8' frame addresses a compressed block with a 16-bit offset: a
// controller whose largest compressed block is above 64 KiB cannot take
// compressed writes, nor one that gives no sizes.
constexpr uint32_t kLargestAddressableCompressedBlock = 0x10000;
inline bool CompressionSizesUsable(const HardwareRecord& r)
{
    return r.MaxCompressedBlock != 0 && r.MaxCompressedBlock <= kLargestAddressableCompressedBlock &&
           r.CompressionBlockSize != 0;
}

struct ControllerInfo {
    // Identity and versions.
    uint8_t BoardCode = 0;          // '1', '2', '3', '<' or 1
    uint8_t ControllerType = 0;     // 1, 2 or 3; 0 until known
    uint8_t BiosBoardCode = 0;
    std::string BootHeaderDate, BootHeaderVersion, BiosHeaderDate, BiosHeaderVersion;
    uint32_t BootMajor = 0, BootMinor = 0, BiosMajor = 0, BiosMinor = 0;
    std::string BlbHeaderVersion, IupHeaderVersion;
    uint32_t BlbVersion = 0, IupVersion = 0;
    bool FileTableBoard = false;
    bool GraphicsCapable = false;
    uint32_t FileSystemImageFlash = 1;

    HardwareRecord Record;

    // Derived.
    bool LayoutFlagA = false;   // 2 MB dual-bank on-board flash
    bool LayoutFlagB = false;   // 4 MB dual-bank on-board flash
    bool CompressionUsable = false;
    bool CompressionUsableSaved = false;
    uint32_t WriteBlockSize = 1024;
    uint32_t ReadBlockSize = 1024;
    uint8_t ImageSearchFlash = 2;
    // Added to T-memory write addresses (0 main copy, 0x4000 backup copy).
    uint32_t TMemoryOffset = 0;
    // The sizes the Hardware Information page shows (swapped on key-flash boots).
    uint32_t DisplayedOnBoardSize = 0;
    uint32_t DisplayedExternalSize = 0;

    BankMap Map;
    AreaLayout Layout;
    BankTable Banks = DefaultBankTable();
};

// The controller's type by its board code ('1' and '2': 1; 0x01 and '<': 2;
// '3': 3); nothing for any other code (the type stays as it was).
std::optional<uint8_t> ControllerTypeOfBoard(uint8_t boardCode);

// Forgets what was known about the controller: the bank map's initial
// column, the header texts, the hardware record, the flags and sizes derived
// from it and the bank layout. The version values stay.
void ClearControllerInfo(ControllerInfo& info);

// 10 × first + second character of a version code: '1'..'9' count 1..9,
// 'A'..'F' (either case) 10..15, 'T' and 'Z' (either case) 50, any other
// first character 0; a second character outside those makes it 1000.
uint32_t VersionCodeValue(char first, char second);
uint32_t VersionCodeValue(const std::string& twoCharacters);

} // namespace k32
