/*
 * Splits received bytes into requests by length rather than by gaps. RequestLength takes a
 * request's total length from its command byte: either a fixed length, or a fixed part plus a
 * 16-bit field in the header. Push first lets passed deadlines act, then collects bytes in buffer_
 * and emits an event when a frame is whole. An unreadable byte, unknown command, excessive length
 * or bad CRC starts a resync, during which every byte goes to dropped_. Deadline and Expire turn a
 * quiet line into a Resynchronised or Incomplete event.
 */
#include "sim/RequestFramer.h"

#include "sim/Bytes.h"
#include "sim/Crc16.h"

namespace mtxsim {

namespace {

// Length = fixed part + the 16-bit big-endian field at lengthAt.
struct BlockLayout {
    size_t fixed;
    size_t lengthAt;
};

// Total lengths with address, command and the two CRC bytes: 'U' is just those four.
std::optional<size_t> FixedLength(uint8_t command)
{
    switch (command) {
    case 'U': case 'D': case 'f': case 'E': case 'C': case 'Z': case '[': case 'a':
        return 4;
    case 'p':
        return 6;
    case 'A': case 'F': case 0x60: // 0x60: password
        return 10;
    case 'B': case 'K': case 'L': case 'M': case 'N':
        return 11;
    default:
        return std::nullopt;
    }
}

std::optional<BlockLayout> BlockLength(uint8_t command)
{
    switch (command) {
    // Example: 'G' with L = 1024 is 10 + 1024 = 1034 bytes; its L sits after address, command and
    // the 32-bit address, at byte 6.
    case 'G': return BlockLayout{10, 6}; // address (32), L, data
    case '9': return BlockLayout{11, 7}; // memory type, address (32), L, data
    case '8': return BlockLayout{8, 4};  // offset (16), L, data
    case '7': return BlockLayout{14, 6}; // address (32), L, compressed length - 2 (32), data
    // The NAND file requests: L and the payload.
    case '1': case '2': case '3': case '4': case '5': case '6': case ' ': case '!':
        return BlockLayout{6, 2};
    default: return std::nullopt;
    }
}

} // namespace

RequestSize RequestLength(std::span<const uint8_t> head)
{
    using Kind = RequestSize::Kind;
    if (head.size() < 2)
        return {Kind::NeedMore, 0};
    const uint8_t command = head[1];
    if (auto fixed = FixedLength(command))
        return {Kind::Known, *fixed};
    if (auto block = BlockLength(command)) {
        // Both bytes of the length field must be in before the length can be known.
        if (head.size() < block->lengthAt + 2)
            return {Kind::NeedMore, 0};
        const size_t length = block->fixed + Be16At(head, block->lengthAt);
        // 'G' with L = 1491 gives 1501, above 1500, so TooLong.
        if (length > kMaxRequestLength)
            return {Kind::TooLong, length};
        return {Kind::Known, length};
    }
    return {Kind::UnknownCommand, 0};
}

void RequestFramer::StartResync(std::vector<uint8_t> dropped)
{
    resyncing_ = true;
    dropped_ = std::move(dropped);
    buffer_.clear();
}

void RequestFramer::Push(uint8_t byte, bool understood, Micros at, std::vector<Event>& out)
{
    using Kind = Event::Kind;
    // Passed deadlines act before this byte is taken: a stale part request is flushed as
    // Incomplete, or a finished quiet ends resync, so this byte starts a fresh frame.
    Expire(at, out);
    // Updated during resync too, so each dropped byte pushes the end of the quiet further out.
    lastByteAt_ = at;
    if (resyncing_) {
        dropped_.push_back(byte);
        return;
    }
    buffer_.push_back(byte);
    if (!understood) {
        // The bytes of the spoiled request, this one included, become the start of what is
        // dropped.
        StartResync(std::move(buffer_));
        return;
    }
    // In WakeFrames mode a first byte 'W' makes a 6-byte frame whatever follows; in PasswordFrames
    // every frame is 6 bytes.
    const bool loginFrame = login_ == LoginFraming::PasswordFrames ||
                            (login_ == LoginFraming::WakeFrames && buffer_[0] == kWakeByte);
    const RequestSize size = loginFrame ? RequestSize{RequestSize::Kind::Known, kLoginFrameLength}
                                        : RequestLength(buffer_);
    switch (size.kind) {
    case RequestSize::Kind::NeedMore:
        return;
    case RequestSize::Kind::UnknownCommand:
        out.push_back({Kind::UnknownCommand, at, buffer_});
        StartResync({});
        return;
    case RequestSize::Kind::TooLong:
        out.push_back({Kind::TooLong, at, buffer_});
        StartResync({});
        return;
    case RequestSize::Kind::Known:
        if (buffer_.size() < size.length)
            return;
        if (HasValidCrc(buffer_)) {
            out.push_back({loginFrame ? Kind::LoginFrame : Kind::Request, at, std::move(buffer_)});
            buffer_.clear();
        } else {
            // The frame is reported here, so resync starts with nothing dropped; the same holds
            // for unknown commands and excessive lengths.
            out.push_back({Kind::BadCrc, at, buffer_});
            StartResync({});
        }
        return;
    }
}

std::optional<Micros> RequestFramer::Deadline() const
{
    if (resyncing_)
        return lastByteAt_ + quiet_;
    if (!buffer_.empty())
        return lastByteAt_ + stale_;
    return std::nullopt;
}

void RequestFramer::Expire(Micros now, std::vector<Event>& out)
{
    const auto deadline = Deadline();
    if (!deadline || now < *deadline)
        return;
    if (resyncing_) {
        // The event carries the deadline, not now, as the time the line went quiet long enough.
        out.push_back({Event::Kind::Resynchronised, *deadline, std::move(dropped_)});
        dropped_.clear();
        resyncing_ = false;
    } else {
        out.push_back({Event::Kind::Incomplete, *deadline, std::move(buffer_)});
        buffer_.clear();
    }
}

} // namespace mtxsim
