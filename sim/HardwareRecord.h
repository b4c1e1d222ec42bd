#pragma once
// The hardware record: what a controller whose boot keeps a file table says
// about itself in its reply to 'a':
//
//   address, 'a', L (16-bit), record bytes, CRC
//
// Byte numbers below count from the reply's first byte (the address), as the
// program reads them; numbers are big-endian. The full record runs from byte
// 4 to byte 73: L = 70, a 76-byte reply.
//
// Generation 1 records end their fields at byte 41, with the model code at
// bytes 40-41; generations 2 and 3 carry the full layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mtxsim {

// Record bytes of the full layout (reply bytes 4 to 73).
constexpr uint16_t kFullRecordLength = 70;

struct HardwareRecord {
    // The frame: the L field (bytes 2-3) and how many record bytes really
    // go out. They are apart so that a record can claim more bytes than it
    // carries, or the other way round; past the full layout the record is
    // padded with zeros.
    uint16_t lengthField = kFullRecordLength;
    uint16_t bytesSent = kFullRecordLength;

    uint8_t sizeClass = 0;              // 4: 0 Large, 1 Medium, 2 Small, 3 Extra Large
    uint32_t onBoardFlashSize = 0;      // 7-10
    char modelChar = 0;                 // 11: '5' and '_' are dual-bank flashes
    uint32_t ramSize = 0;               // 15-18
    uint32_t flash2Size = 0;            // 23-26: expansion memory, 0 for none
    uint32_t flash3Size = 0;            // 31-34: on-board log memory, 0 for none
    uint8_t bootDevice = 0;             // 37: bit 0 set = boots from a key flash
    uint8_t generation = 0;             // 38
    uint8_t applicationStartBank = 0;   // 39: the BIOS's 64 KB banks from 0x10000; the application follows
    // Generations 2 and 3 only:
    uint8_t extendedAreaCode = 0;       // 40
    uint16_t flash2PvtCrc = 0;          // 43-44
    uint16_t flash2LctCrc = 0;          // 45-46
    uint16_t flash3PvtCrc = 0;          // 47-48
    uint16_t flash3LctCrc = 0;          // 49-50
    std::array<uint8_t, 2> flash2LogMarks{}; // 51-52: both non-zero = log data in flash 2
    std::array<uint8_t, 2> flash3LogMarks{}; // 53-54: both non-zero = log data in flash 3
    uint16_t modelCode = 0;             // 55-56 (generation 1: 40-41): 3 mTXC, 4 mTXXS, 5 mTX OEM, 6 Zentrel
    uint32_t maxCompressedBlock = 0;    // 57-60
    uint32_t compressionBlockSize = 0;  // 61-64
    uint8_t board2Override = 0;         // 69: non-zero = a board '2' is handled like the others
    uint16_t nandType = 0;              // 70-71
    uint16_t nandCount = 0;             // 72-73
    // Sent at byte 39 in place of applicationStartBank when set: a controller
    // that reports a BIOS area other than the one its flash holds.
    std::optional<uint8_t> reportedApplicationStartBank = std::nullopt;
};

// The record in its layout (generation 1, or the full one), kFullRecordLength
// bytes: reply bytes 4 onwards.
std::array<uint8_t, kFullRecordLength> EncodeHardwareRecord(const HardwareRecord& record);

// The reply from byte 2 up to the CRC: the L field, then bytesSent record bytes.
std::vector<uint8_t> HardwareRecordReplyBody(const HardwareRecord& record);

} // namespace mtxsim
