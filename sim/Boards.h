#pragma once
// The boards the simulated controller can be: one profile per board, all in
// the table below, so that a test of the program can work out by hand what
// the program must find on each.
//
// What a profile puts in memory (BoardImage.cpp builds it):
//
// - Boot area, 0x0000-0x3FFF. Its last 6 bytes hold the boot header pointer
//   P (32-bit) and the area's CRC. The header is 30 bytes at P + 2: the date
//   (12 characters), the version (12 characters), 4 unused bytes, the board
//   code.
// - BIOS area from 0x10000: 3 banks of 64 KB on the initial bank map, 4 on
//   the default map, ApplicationStartBank banks on a file-table board. Its
//   last 6 bytes hold the BIOS header pointer P (an absolute address) and
//   the CRC; the header is at P + 2, laid out as the boot header.
// - BLB bank: its first 4 bytes are a pointer P; the 50-byte BLB header is at
//   bank start + P + 4: "Blb" at header offset 1, the version (5 characters)
//   at offset 4.
// - Application bank: a 60-byte header at its start, "Iup" at offset 7, the
//   version (5 characters) at offset 16.
// - On a file-table board, the application image from the end of the BIOS
//   area: a copy of the file table ("MTXFAT") at image offset T, and T in the
//   last 6 bytes of the megabyte the image ends in (0xFFFFA or 0x1FFFFA).
//
// Where the BLB bank and the application bank are:
//
//   bank map     BLB bank   application bank
//   initial      0x40000    0x60000
//   default      0x50000    0x90000
//   file table   0x50000    0x90000, or 0x10000 and 0x50000 on a dual-bank
//                                     flash (model character '5' or '_')
//
// Version texts: major at characters 7-8, minor at 10-11, counted from 1
// ("BOOT  03.10 " is 3.10). Dates are written as the firmware's build date,
// "Mar 15 2011 "; the program blanks their 4th character.
#include "sim/HardwareRecord.h"

#include <span>
#include <string>
#include <string_view>

namespace mtxsim {

enum class BankMap {
    Initial,    // no file table; a boot 1.xx below 1.70
    Default,    // no file table; a boot 1.70 to 1.99, or 2.xx
    FileTable,  // boot 3.xx or later: answers 'a'; the application is a file-table image
};

// Where the file-table application image ends, and so which pointer leads to
// its "MTXFAT".
enum class ImageEnd {
    None,            // no image: the application area is erased
    FirstMegabyte,   // ends at 0x100000: pointer at 0xFFFFA
    SecondMegabyte,  // ends at 0x200000 (2 MB on-board flash): pointer at 0x1FFFFA
};

struct HeaderContent {
    uint32_t pointer = 0;       // P: the 30-byte header is at P + 2
    std::string_view date;      // 12 characters
    std::string_view version;   // 12 characters
    char boardCode = 0;         // header byte 28 (flash P + 30)
};

struct BlbContent {
    uint32_t pointer = 0;       // at the BLB bank's start; the header is at bank start + P + 4
    std::string_view version;   // 5 characters; empty: no BLB (the bank is erased)
};

struct ImageContent {
    ImageEnd end = ImageEnd::None;
    uint32_t tableOffset = 0;   // T: "MTXFAT" at application address + T
};

struct BoardProfile {
    std::string_view name;
    std::string_view description;
    BankMap map = BankMap::Default;
    HeaderContent boot;
    HeaderContent bios;
    BlbContent blb;
    std::string_view applicationVersion; // 5 characters; empty: no application header
    ImageContent image;
    // Sent in reply to 'a' on file-table boards only. On the others only the
    // sizes count: they size the flashes.
    HardwareRecord record;
};

// The first board is the default.
inline constexpr BoardProfile kBoards[] = {
    {
        .name = "classic",
        .description = "no file table, default bank map (boot 2.10); BIOS 2.40 takes graphics",
        .map = BankMap::Default,
        .boot = {.pointer = 0x3F00, .date = "Mar 15 2011 ", .version = "BOOT  02.10 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "Feb 02 2012 ", .version = "BIOS  02.40 ", .boardCode = '1'},
        .blb = {.pointer = 0x100, .version = "02.15"},
        .applicationVersion = "03.07",
        .image = {.end = ImageEnd::None, .tableOffset = 0},
        .record = {.onBoardFlashSize = 0x100000, .flash2Size = 0x100000, .flash3Size = 0},
    },
    {
        .name = "classic-old",
        .description = "no file table, initial bank map (boot 1.65); BIOS 1.52, no expansion memory",
        .map = BankMap::Initial,
        .boot = {.pointer = 0x3E80, .date = "Nov 07 2006 ", .version = "BOOT  01.65 ", .boardCode = '1'},
        .bios = {.pointer = 0x10180, .date = "Jun 21 2007 ", .version = "BIOS  01.52 ", .boardCode = '1'},
        .blb = {.pointer = 0x80, .version = "01.08"},
        .applicationVersion = "02.11",
        .image = {.end = ImageEnd::None, .tableOffset = 0},
        .record = {.onBoardFlashSize = 0x100000, .flash2Size = 0, .flash3Size = 0},
    },
    {
        .name = "classic-170",
        .description = "no file table, boot 1.70: the first 1.xx boot with the default map; BIOS 2.20, board code 0x01",
        .map = BankMap::Default,
        .boot = {.pointer = 0x3F00, .date = "Apr 30 2008 ", .version = "BOOT  01.70 ", .boardCode = '\x01'},
        .bios = {.pointer = 0x10200, .date = "Sep 12 2008 ", .version = "BIOS  02.20 ", .boardCode = '\x01'},
        .blb = {.pointer = 0x100, .version = "01.90"},
        .applicationVersion = "02.40",
        .image = {.end = ImageEnd::None, .tableOffset = 0},
        .record = {.onBoardFlashSize = 0x100000, .flash2Size = 0x100000, .flash3Size = 0},
    },
    {
        .name = "ft-gen1",
        .description = "file table, generation 1 (model code at 40-41), board '<'; BIOS 3.40: no P-memory item",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Jan 18 2013 ", .version = "BOOT  03.05 ", .boardCode = '<'},
        .bios = {.pointer = 0x10200, .date = "Jul 05 2013 ", .version = "BIOS  03.40 ", .boardCode = '<'},
        .blb = {.pointer = 0x100, .version = "03.01"},
        .applicationVersion = "04.02",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 1, .onBoardFlashSize = 0x100000, .modelChar = 'A', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0, .bootDevice = 0, .generation = 1,
                   .applicationStartBank = 4,
                   .modelCode = 3},
    },
    {
        .name = "ft-gen2",
        .description = "file table, generation 2, compression 0x8000/0x8000, flash 2 and 3 of 1 MB "
                       "(the sample hardware record); BIOS 3.62",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Oct 11 2014 ", .version = "BOOT  03.10 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "May 23 2015 ", .version = "BIOS  03.62 ", .boardCode = '1'},
        .blb = {.pointer = 0x100, .version = "03.12"},
        .applicationVersion = "05.20",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 0, .onBoardFlashSize = 0x100000, .modelChar = 'A', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0x100000, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0x1234, .flash2LctCrc = 0x5678, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {0, 0},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "ft-gen3",
        .description = "file table, generation 3 (500-byte blocks), board '3' with NAND that generation 3 "
                       "does not show, 2 MB on board, 5 BIOS banks, no compression; image in the second megabyte",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Dec 09 2016 ", .version = "BOOT  04.01 ", .boardCode = '3'},
        .bios = {.pointer = 0x10200, .date = "Mar 14 2017 ", .version = "BIOS  04.03 ", .boardCode = '3'},
        .blb = {.pointer = 0x100, .version = "04.00"},
        .applicationVersion = "06.01",
        .image = {.end = ImageEnd::SecondMegabyte, .tableOffset = 0x38000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 3, .onBoardFlashSize = 0x200000, .modelChar = 'B', .ramSize = 0x100000,
                   .flash2Size = 0x100000, .flash3Size = 0x100000, .bootDevice = 0, .generation = 3,
                   .applicationStartBank = 5, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0x0A0B, .flash2LctCrc = 0x0C0D, .flash3PvtCrc = 0x1A1B, .flash3LctCrc = 0x1C1D,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {1, 1},
                   .modelCode = 5, .maxCompressedBlock = 0, .compressionBlockSize = 0,
                   .board2Override = 0, .nandType = 3, .nandCount = 1},
    },
    {
        .name = "dual-2mb",
        .description = "model '5': 2 MB dual-bank flash (layout flag A), area code 2, log data on board "
                       "memory, no flash 3; image in the second megabyte",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Aug 27 2015 ", .version = "BOOT  03.20 ", .boardCode = '<'},
        .bios = {.pointer = 0x10200, .date = "Nov 03 2015 ", .version = "BIOS  03.70 ", .boardCode = '<'},
        .blb = {.pointer = 0x100, .version = "03.30"},
        .applicationVersion = "05.31",
        .image = {.end = ImageEnd::SecondMegabyte, .tableOffset = 0x2A40},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 0, .onBoardFlashSize = 0x200000, .modelChar = '5', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 2,
                   .flash2PvtCrc = 0x2211, .flash2LctCrc = 0x4433, .flash3PvtCrc = 0x6655, .flash3LctCrc = 0x8877,
                   .flash2LogMarks = {0, 0}, .flash3LogMarks = {2, 7},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "dual-4mb",
        .description = "model '_' with a 2 MB flash 3: 4 MB dual-bank (layout flag B), flash 2 of 2 MB; "
                       "image in the second megabyte",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Feb 16 2018 ", .version = "BOOT  03.30 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "Apr 20 2018 ", .version = "BIOS  03.75 ", .boardCode = '1'},
        .blb = {.pointer = 0x100, .version = "03.40"},
        .applicationVersion = "05.40",
        .image = {.end = ImageEnd::SecondMegabyte, .tableOffset = 0x2A40},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 3, .onBoardFlashSize = 0x200000, .modelChar = '_', .ramSize = 0x100000,
                   .flash2Size = 0x200000, .flash3Size = 0x200000, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0x3141, .flash2LctCrc = 0x5926, .flash3PvtCrc = 0x5358, .flash3LctCrc = 0x9793,
                   .flash2LogMarks = {1, 2}, .flash3LogMarks = {3, 4},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "dual-2mb-underscore",
        .description = "model '_' without flash 3: 2 MB dual-bank (layout flag A); image in the second megabyte",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Jun 01 2017 ", .version = "BOOT  03.30 ", .boardCode = '<'},
        .bios = {.pointer = 0x10200, .date = "Sep 19 2017 ", .version = "BIOS  03.72 ", .boardCode = '<'},
        .blb = {.pointer = 0x100, .version = "03.35"},
        .applicationVersion = "05.35",
        .image = {.end = ImageEnd::SecondMegabyte, .tableOffset = 0x2A40},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 1, .onBoardFlashSize = 0x200000, .modelChar = '_', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0, .flash2LctCrc = 0, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {1, 1},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "nand",
        .description = "board '3' with NAND (type 3, 2 chips), generation 2, compression; BIOS 3.61: no P-memory item",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Mar 05 2019 ", .version = "BOOT  03.40 ", .boardCode = '3'},
        .bios = {.pointer = 0x10200, .date = "May 28 2019 ", .version = "BIOS  03.61 ", .boardCode = '3'},
        .blb = {.pointer = 0x100, .version = "03.50"},
        .applicationVersion = "06.10",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 0, .onBoardFlashSize = 0x100000, .modelChar = 'A', .ramSize = 0x100000,
                   .flash2Size = 0x100000, .flash3Size = 0x100000, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0xBEEF, .flash2LctCrc = 0xCAFE, .flash3PvtCrc = 0xF00D, .flash3LctCrc = 0xD00D,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {1, 1},
                   .modelCode = 3, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 3, .nandCount = 2},
    },
    {
        .name = "no-expansion",
        .description = "file table, generation 2, no expansion memory and no flash 3, no compression, 2 MB on "
                       "board with the image found only in the first megabyte",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Jul 22 2016 ", .version = "BOOT  03.15 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "Oct 30 2016 ", .version = "BIOS  03.65 ", .boardCode = '1'},
        .blb = {.pointer = 0x100, .version = "03.20"},
        .applicationVersion = "05.25",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 2, .onBoardFlashSize = 0x200000, .modelChar = 'C', .ramSize = 0x40000,
                   .flash2Size = 0, .flash3Size = 0, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0, .flash2LctCrc = 0, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {0, 0}, .flash3LogMarks = {0, 0},
                   .modelCode = 4, .maxCompressedBlock = 0, .compressionBlockSize = 0,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "zentrel",
        .description = "board '2' without the override (Zentrel handling), generation 2, log data on expansion "
                       "memory, compression 0x8000/0x4000",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Jan 13 2016 ", .version = "BOOT  03.12 ", .boardCode = '2'},
        .bios = {.pointer = 0x10200, .date = "Mar 24 2016 ", .version = "BIOS  03.64 ", .boardCode = '2'},
        .blb = {.pointer = 0x100, .version = "03.14"},
        .applicationVersion = "05.10",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 1, .onBoardFlashSize = 0x100000, .modelChar = 'Z', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0x0102, .flash2LctCrc = 0x0304, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {0, 0},
                   .modelCode = 6, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x4000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "key-flash",
        .description = "boots from a key flash (boot device bit 0): no expansion-memory log item although "
                       "flash 2 holds log data",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Aug 08 2018 ", .version = "BOOT  03.35 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "Oct 17 2018 ", .version = "BIOS  03.80 ", .boardCode = '1'},
        .blb = {.pointer = 0x100, .version = "03.45"},
        .applicationVersion = "05.50",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 0, .onBoardFlashSize = 0x100000, .modelChar = 'A', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0x100000, .bootDevice = 0x01, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0x1111, .flash2LctCrc = 0x2222, .flash3PvtCrc = 0x3333, .flash3LctCrc = 0x4444,
                   .flash2LogMarks = {1, 1}, .flash3LogMarks = {1, 1},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "ft-blank",
        .description = "file table, generation 2, application area erased: no image, no BLB and no application "
                       "header",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Apr 04 2020 ", .version = "BOOT  03.50 ", .boardCode = '1'},
        .bios = {.pointer = 0x10200, .date = "Jun 06 2020 ", .version = "BIOS  03.90 ", .boardCode = '1'},
        .blb = {.pointer = 0, .version = ""},
        .applicationVersion = "",
        .image = {.end = ImageEnd::None, .tableOffset = 0},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 0, .onBoardFlashSize = 0x100000, .modelChar = 'A', .ramSize = 0x80000,
                   .flash2Size = 0x100000, .flash3Size = 0, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0, .flash2LctCrc = 0, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {0, 0}, .flash3LogMarks = {0, 0},
                   .modelCode = 4, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
    {
        .name = "bench-4mb",
        .description = "board '3', generation 2, compression 0x8000/0x8000, a 4 MB on-board flash: room for "
                       "2 MB images (the transfer benchmark's board)",
        .map = BankMap::FileTable,
        .boot = {.pointer = 0x3F00, .date = "Jan 10 2021 ", .version = "BOOT  03.60 ", .boardCode = '3'},
        .bios = {.pointer = 0x10200, .date = "Feb 22 2021 ", .version = "BIOS  03.95 ", .boardCode = '3'},
        .blb = {.pointer = 0x100, .version = "03.60"},
        .applicationVersion = "06.30",
        .image = {.end = ImageEnd::FirstMegabyte, .tableOffset = 0x48000},
        .record = {.lengthField = 70, .bytesSent = 70,
                   .sizeClass = 3, .onBoardFlashSize = 0x400000, .modelChar = 'A', .ramSize = 0x200000,
                   .flash2Size = 0x100000, .flash3Size = 0x100000, .bootDevice = 0, .generation = 2,
                   .applicationStartBank = 4, .extendedAreaCode = 1,
                   .flash2PvtCrc = 0, .flash2LctCrc = 0, .flash3PvtCrc = 0, .flash3LctCrc = 0,
                   .flash2LogMarks = {0, 0}, .flash3LogMarks = {0, 0},
                   .modelCode = 3, .maxCompressedBlock = 0x8000, .compressionBlockSize = 0x8000,
                   .board2Override = 0, .nandType = 0, .nandCount = 0},
    },
};

inline constexpr const BoardProfile& DefaultBoard()
{
    return kBoards[0];
}

inline constexpr std::span<const BoardProfile> Boards()
{
    return kBoards;
}

// nullptr when there is no board of that name.
const BoardProfile* FindBoard(std::string_view name);

// One line per board, "name  description", each ending in a newline.
std::string BoardList();

} // namespace mtxsim
