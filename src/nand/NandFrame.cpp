/*
 * Builds the request frames of the NAND protocol and parses replies one byte at a time. The three
 * builders lay out the address, command and payload and have the link CRC appended.
 * NandParser::ParseByte runs a state machine whose step after the command byte comes from
 * NandReplyLayout. Once it returns true, Reply() copies the frame out of the same buffer, before
 * further bytes overwrite it.
 */
#include "NandFrame.h"

#include "link/Crc16.h"

namespace k32 {

NandLayout NandReplyLayout(uint8_t command)
{
    switch (command) {
    case 0x10: case 0x12:
    case 0x20: case 0x21: case 0x22:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
    case 0x40: case 0x41: case 0x42:
        return NandLayout::Length;
    case 0x29: case 0x55: case 0x70:
        return NandLayout::OneByte;
    default:
        return NandLayout::NotAFrame;
    }
}

std::vector<uint8_t> NandRequestFrame(uint8_t address, uint8_t command, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 6);
    frame.push_back(address);
    frame.push_back(command);
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    AppendLinkCrc(frame);
    return frame;
}

std::vector<uint8_t> NandPollFrame(uint8_t address)
{
    std::vector<uint8_t> frame{address, nandcmd::Poll};
    AppendLinkCrc(frame);
    return frame;
}

std::vector<uint8_t> NandBaudFrame(uint8_t address, uint8_t index)
{
    std::vector<uint8_t> frame{address, nandcmd::Baud, index, 0};
    AppendLinkCrc(frame);
    return frame;
}

void NandParser::Restart()
{
    state_ = 0;
    position_ = 0;
}

bool NandParser::ParseByte(uint8_t byte)
{
    buffer_[position_++] = byte;
    // Back to state 0: the next byte starts a frame at the buffer's start.
    auto drop = [this] {
        state_ = 0;
        position_ = 0;
        return false;
    };
    switch (state_) {
    case 0:
        if (byte != address_)
            return drop();
        state_ = 1;
        return false;
    case 1:
        // The error bit is cleared only to choose the layout, so an error reply to '1' (0xB1) is
        // parsed as '1' would be.
        layout_ = NandReplyLayout(static_cast<uint8_t>(byte & ~kNandErrorBit));
        if (layout_ == NandLayout::Length)
            state_ = 2;
        else if (layout_ == NandLayout::OneByte)
            state_ = 5;
        else
            return drop();
        return false;
    case 2:
        length_ = static_cast<uint16_t>(byte << 8);
        state_ = 3;
        return false;
    case 3:
        length_ = static_cast<uint16_t>(length_ | byte);
        if (length_ > kNandMaxReplyPayload)
            return drop();
        // An empty payload goes straight to the two CRC bytes. With L = 3 the frame is address,
        // command, 0, 3, three payload bytes and two CRC bytes: state 4 counts the 3 down, state 6
        // counts the 2, and frameLength_ becomes 9.
        remaining_ = length_ == 0 ? 2 : length_;
        state_ = length_ == 0 ? 6 : 4;
        return false;
    case 4:
        if (--remaining_ == 0) {
            remaining_ = 2;
            state_ = 6;
        }
        return false;
    case 5:
        remaining_ = 2;
        state_ = 6;
        return false;
    case 6:
    default:
        if (--remaining_ != 0)
            return false;
        frameLength_ = position_;
        // drop() resets the state before the CRC test, so whether the CRC is good or bad, the next
        // byte starts a new frame. The buffer keeps this frame for Reply(), and the check is given
        // the whole frame, CRC bytes included.
        drop();
        return LinkCrcMatches(buffer_.data(), frameLength_);
    }
}

NandReply NandParser::Reply() const
{
    NandReply r;
    r.rawCommand = buffer_[1];
    // Payload from byte 4 (byte 3 of a one-byte reply) up to the CRC.
    const size_t from = layout_ == NandLayout::OneByte ? 2 : 4;
    if (frameLength_ >= from + 2)
        r.payload.assign(buffer_.begin() + static_cast<long>(from), buffer_.begin() + static_cast<long>(frameLength_ - 2));
    return r;
}

} // namespace k32
