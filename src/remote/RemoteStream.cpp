/*
 * Reads a log stream's packets one byte at a time and checks each byte against the expected
 * layout. The layout is address, command echo, log number, a 4-byte packet number, a 2-byte length
 * and a last flag (0 or 1); a records stream adds a 4-byte TO field, then come the data and a
 * 2-byte CRC. Any mismatch sends the parser back to waiting for the address byte and returns
 * Error. A completed packet returns Packet, and Packet() then reads its fields from the buffer.
 */
#include "remote/RemoteStream.h"

#include "link/Crc16.h"

namespace k32 {

// The expected number starts at 0 here; a records stream sets its first record afterwards with
// Expect.
void RemoteStreamParser::Begin(uint8_t address, uint8_t echo, uint8_t logNumber)
{
    address_ = address;
    echo_ = echo;
    log_ = logNumber;
    expected_ = 0;
    Restart();
}

RemoteStreamParser::Result RemoteStreamParser::Fail()
{
    step_ = Step::Address;
    return Result::Error;
}

// Big-endian: the bytes 00 00 01 02 give 258.
uint32_t RemoteStreamParser::Field(size_t from, size_t width) const
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v = (v << 8) | packet_[from + i];
    return v;
}

RemoteStreamParser::Result RemoteStreamParser::Push(uint8_t byte)
{
    // The data start after the TO field of an 'M' packet.
    const size_t head = Records() ? 14 : 10;
    // While waiting for a packet, any other byte is an error, so the caller purges the line and
    // asks again.
    if (step_ == Step::Address) {
        if (byte != address_)
            return Fail();
        index_ = 0;
    }
    packet_[index_++] = byte;
    switch (step_) {
    case Step::Address:
        step_ = Step::Echo;
        return Result::More;
    case Step::Echo:
        if (byte != echo_)
            return Fail();
        step_ = Step::Log;
        return Result::More;
    case Step::Log:
        if (byte != log_)
            return Fail();
        step_ = Step::Number;
        // Four number bytes follow; the fourth brings the counter to 0, and only then is the field
        // (bytes 3 to 6) compared.
        counter_ = 4;
        return Result::More;
    case Step::Number:
        if (--counter_ > 0)
            return Result::More;
        if (Field(3, 4) != expected_)
            return Fail();
        step_ = Step::Length;
        counter_ = 2;
        return Result::More;
    case Step::Length:
        if (--counter_ > 0)
            return Result::More;
        length_ = Field(7, 2);
        if (length_ > kMaxData)
            return Fail();
        step_ = Step::LastFlag;
        return Result::More;
    case Step::LastFlag:
        if (byte > 1)
            return Fail();
        if (Records()) {
            step_ = Step::To;
            counter_ = 4;
        } else {
            step_ = length_ > 0 ? Step::Data : Step::Crc;
            counter_ = length_ > 0 ? length_ : 2;
        }
        return Result::More;
    case Step::To:
        if (--counter_ > 0)
            return Result::More;
        // A packet without records carries no range to check.
        if (length_ > 0 && Field(10, 4) < Field(3, 4))
            return Fail();
        step_ = length_ > 0 ? Step::Data : Step::Crc;
        counter_ = length_ > 0 ? length_ : 2;
        return Result::More;
    case Step::Data:
        if (--counter_ > 0)
            return Result::More;
        step_ = Step::Crc;
        counter_ = 2;
        return Result::More;
    case Step::Crc:
        if (counter_ == 2) {
            // The CRC covers the header and the data; for example, a non-records packet of length
            // 3 covers 13 bytes. The low byte comes first.
            crc_ = LinkCrc16(packet_.data(), head + length_);
            if (byte != (crc_ & 0xFF))
                return Fail();
            counter_ = 1;
            return Result::More;
        }
        if (byte != (crc_ >> 8))
            return Fail();
        step_ = Step::Address;
        return Result::Packet;
    }
    return Fail();
}

// Data points into the parser's buffer, so the next Push may overwrite it.
StreamPacket RemoteStreamParser::Packet() const
{
    const size_t head = Records() ? 14 : 10;
    StreamPacket p;
    p.Number = Field(3, 4);
    p.To = Records() ? Field(10, 4) : 0;
    p.Last = packet_[9] == 1;
    p.Data = std::span<const uint8_t>(packet_.data() + head, length_);
    return p;
}

} // namespace k32
