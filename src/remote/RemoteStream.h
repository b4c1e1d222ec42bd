#pragma once
// The packets a controller streams over a modem call after one 'K', 'L' or
// 'M' request, read byte by byte as they arrive. Numbers are big-endian:
//
//   'K', 'L'  address, echo, log number, packet number (32), N (16),
//             last flag, N data bytes, CRC
//   'M'       address, echo, log number, FROM record (32), N (16),
//             last flag, TO record (32), N data bytes, CRC
//
// N is below 512; the last flag is 0 (more follow) or 1 (the last); the CRC
// (CRC-16/MODBUS, low byte first) covers every byte before it. The packet
// number of a 'K' or 'L' packet counts the packets of the stream from 0; an
// 'M' packet's FROM follows the last record received, and its TO is not
// below FROM when it carries data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace k32 {

struct StreamPacket {
    uint32_t Number = 0;  // 'K', 'L': the packet number; 'M': FROM
    uint32_t To = 0;      // 'M' only
    bool Last = false;
    std::span<const uint8_t> Data;
};

class RemoteStreamParser {
public:
    static constexpr uint32_t kMaxData = 511;
    static constexpr size_t kMaxPacket = 14 + kMaxData + 2;

    // A stream of `echo` ('K', 'L' or 'M') from controller `address` for the
    // log flash `logNumber`; the parser waits for a packet's first byte.
    void Begin(uint8_t address, uint8_t echo, uint8_t logNumber);
    // The packet number ('K', 'L') or the FROM record ('M') the next packet
    // must carry.
    void Expect(uint32_t number) { expected_ = number; }
    // Back to the first byte of a packet (after an error or a new request).
    void Restart() { step_ = Step::Address; }

    enum class Result { More, Packet, Error };
    // One byte of the line. Packet: the packet it completed is Packet();
    // Error: the byte does not fit, and the parser waits for a new packet.
    Result Push(uint8_t byte);
    // The packet the last Push completed; its data stays until the next Push.
    StreamPacket Packet() const;
    bool Records() const { return echo_ == 'M'; }

private:
    enum class Step { Address, Echo, Log, Number, Length, LastFlag, To, Data, Crc };
    Result Fail();
    // The field's bytes so far as a number.
    uint32_t Field(size_t from, size_t width) const;

    uint8_t address_ = 0;
    uint8_t echo_ = 0;
    uint8_t log_ = 0;
    uint32_t expected_ = 0;
    Step step_ = Step::Address;
    size_t counter_ = 0;   // bytes still due in the field
    size_t index_ = 0;     // next place in the packet
    uint32_t length_ = 0;  // N
    uint16_t crc_ = 0;
    std::array<uint8_t, kMaxPacket> packet_{};
};

} // namespace k32
