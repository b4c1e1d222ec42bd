#pragma once
// Frames of the NAND flash file protocol, a second protocol on the same
// serial line as the controller link, spoken while the NAND tab holds the
// port.
//
// Request: address, command, payload length L (u16, big-endian), payload,
// CRC-16/MODBUS of everything before it, low byte first. The poll 'U' and the
// speed change 'p' have no length field: address, 'U', CRC and address, 'p',
// speed index, 0, CRC.
//
// Reply: the same layout, L at most 1040. Bit 7 of the command marks an error
// reply, laid out as the command without it. Replies 0x29, 'U' and 'p' carry
// exactly one byte and no length field: address, command, byte, CRC. Any
// other command byte does not start a frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace k32 {

// Port speeds by the speed index that 'p' carries. 54211 and 83781 are
// what the controller's table holds.
constexpr std::array<uint32_t, 14> NandBaudTable = {0,     1200,  2400,  4800,  9600,   19200,  28800,
                                                    38400, 54211, 57600, 83781, 115200, 230400, 460800};
constexpr uint8_t kNandBaudIndex28800 = 6;
constexpr uint8_t kNandBaudIndex115200 = 11;

// Commands of the requests (a reply carries the command it answers).
namespace nandcmd {
constexpr uint8_t ListFiles = '1';
constexpr uint8_t FileInfo = '4';
constexpr uint8_t FreeSpace = ' ';
constexpr uint8_t CreateFile = '2';
constexpr uint8_t WriteBlock = '3';
constexpr uint8_t ReadBlock = '5';
constexpr uint8_t DeleteFile = '6';
constexpr uint8_t EraseAll = '!';
constexpr uint8_t Poll = 'U';
constexpr uint8_t Baud = 'p';
// Replies the controller sends of its own accord: the EEPROM log is kept,
// the others are accepted and left alone.
constexpr uint8_t EepromLog = 'B';
constexpr uint8_t Unsolicited10 = 0x10;
constexpr uint8_t Unsolicited40 = 0x40;
constexpr uint8_t UnsolicitedA = 'A';
} // namespace nandcmd

// The status byte that opens most reply payloads.
enum NandStatus : uint8_t { kNandStatusOk = 0 };
// The last-block flag: the first payload byte of a write-block request and of
// a read-block reply.
enum NandBlockFlag : uint8_t { kNandMoreBlocks = 0, kNandLastBlock = 1 };
// The first payload byte of a read-block request, and of a delete-file or
// erase-all request.
enum NandRequestLead : uint8_t { kNandReadLead = 0, kNandRemoveLead = 1 };

constexpr uint8_t kNandErrorBit = 0x80;
constexpr size_t kNandMaxReplyPayload = 1040;
// The parser's buffer; the longest reply (4 + 1040 + 2 bytes) fits well.
constexpr size_t kNandReceiveBufferSize = 2000;

enum class NandLayout { NotAFrame, Length, OneByte };
// The layout of a reply by its command with bit 7 cleared.
NandLayout NandReplyLayout(uint8_t command);

// A request with a length field, CRC appended.
std::vector<uint8_t> NandRequestFrame(uint8_t address, uint8_t command, std::span<const uint8_t> payload);
// The poll: address, 'U', CRC.
std::vector<uint8_t> NandPollFrame(uint8_t address);
// The speed change: address, 'p', index, 0, CRC.
std::vector<uint8_t> NandBaudFrame(uint8_t address, uint8_t index);

// A good reply, copied out of the parser.
struct NandReply {
    uint8_t rawCommand = 0;       // as received
    std::vector<uint8_t> payload; // after the length field (the one byte of a one-byte reply)
    uint8_t Command() const { return rawCommand & static_cast<uint8_t>(~kNandErrorBit); }
    bool Error() const { return (rawCommand & kNandErrorBit) != 0; }
    // Payload fields, 0 past its end.
    uint8_t Byte(size_t at) const { return at < payload.size() ? payload[at] : 0; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(Byte(at) << 8 | Byte(at + 1)); }
    uint32_t U32(size_t at) const { return uint32_t{U16(at)} << 16 | U16(at + 2); }
};

// The reply parser, one byte at a time. Every frame is collected from the
// start of its buffer, so that its payload lies at byte 4 (byte 3 for the
// one-byte replies). A frame of another address, an unknown command, a
// length above 1040 or a bad CRC is dropped, and the parser looks for an
// address again.
class NandParser {
public:
    explicit NandParser(uint8_t address = 0) : address_(address) {}
    void SetAddress(uint8_t address) { address_ = address; }

    // Stores the byte and parses it. True when it completed a good reply,
    // which Reply() then gives until the next byte.
    bool ParseByte(uint8_t byte);
    // Back to looking for an address, the next byte stored at 0.
    void Restart();
    NandReply Reply() const;

    int State() const { return state_; }
    size_t Position() const { return position_; }
    const std::array<uint8_t, kNandReceiveBufferSize>& Buffer() const { return buffer_; }

private:
    uint8_t address_;
    std::array<uint8_t, kNandReceiveBufferSize> buffer_{};
    size_t position_ = 0;
    size_t frameLength_ = 0;
    int state_ = 0;
    uint16_t remaining_ = 0;
    uint16_t length_ = 0;
    NandLayout layout_ = NandLayout::NotAFrame;
};

} // namespace k32
