#pragma once
// The replies of the reads, taken apart. A reply's frame has passed the
// receiver's length and CRC checks; what is checked here is that its fields
// agree with the frame's length, so that nothing is read past the frame:
//
//   'A', 'B'   addr cmd C1 C0 data[C] CRC            6 + C bytes
//   'K', 'L'   addr cmd F P3..P0 N1 N0 LAST data[N] CRC   12 + N bytes
//   'M'        addr 'M' F FROM(32) N1 N0 LAST TO(32) data[N] CRC  16 + N bytes
//
// Numbers are big-endian. F is the log flash, P a packet number, FROM and TO
// the numbers of the first and last record the packet carries, LAST 1 on
// the last packet.
#include "link/LinkReply.h"

#include <cstdint>
#include <optional>
#include <span>

namespace k32 {

// The bytes of a reply that the frame holds (at most the frame buffer).
std::span<const uint8_t> ReplyFrame(const LinkReply& reply);

// The data of a memory read's reply, when its count is the length asked for
// and the frame carries exactly that many bytes; nothing otherwise.
std::optional<std::span<const uint8_t>> MemoryReadData(std::span<const uint8_t> frame, uint32_t asked);

// A packet of the public variables ('K') or the log project ('L').
struct LogFilePacket {
    uint8_t flash = 0;
    uint32_t number = 0;
    uint16_t length = 0;  // N
    uint8_t last = 0;
    std::span<const uint8_t> data;
};
// Nothing when the frame is not 12 + N bytes long.
std::optional<LogFilePacket> ParseLogFilePacket(std::span<const uint8_t> frame);

// A packet of a log's data ('M').
struct LogDataPacket {
    uint8_t flash = 0;
    uint32_t from = 0;
    uint16_t length = 0;  // N
    uint8_t last = 0;
    uint32_t to = 0;
    std::span<const uint8_t> data;
};
// Nothing when the frame is not 16 + N bytes long.
std::optional<LogDataPacket> ParseLogDataPacket(std::span<const uint8_t> frame);

} // namespace k32
