#pragma once
// A reply of the controller as a value, and the mailbox where it waits for
// the machine that takes it.
//
// A reply is: the controller's address, the command (with bit 7 set for
// flash operations), a status or length byte, data, CRC. The receiver has
// checked its length and CRC; the machine that sent the request reads what
// the bytes mean.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace k32 {

// The longest frame the link takes.
constexpr size_t kFrameBufferSize = 1500;

// A good reply: its bytes (zero beyond its length), its length.
struct LinkReply {
    std::array<uint8_t, kFrameBufferSize> bytes{};
    uint32_t length = 0;
    uint8_t Address() const { return bytes[0]; }
    uint8_t Command() const { return bytes[1]; }
    uint8_t Status() const { return bytes[2]; }
};

// What a machine waits for: true for the reply it takes.
using ReplyWanted = std::function<bool(const LinkReply&)>;

// A good reply waits here until a machine takes it or a newer reply
// replaces it; it is handed over once.
class ReplyMailbox {
public:
    void Post(const LinkReply& reply)
    {
        reply_ = reply;
        waiting_ = true;
    }
    // The reply waiting, when `wanted` takes it; it is gone from here then.
    std::optional<LinkReply> TakeIf(const ReplyWanted& wanted)
    {
        if (!waiting_ || !wanted(reply_))
            return std::nullopt;
        waiting_ = false;
        return reply_;
    }
    // The command of the reply waiting; nothing when none waits.
    std::optional<uint8_t> Waiting() const
    {
        return waiting_ ? std::optional<uint8_t>(reply_.Command()) : std::nullopt;
    }
    void Clear() { waiting_ = false; }

private:
    LinkReply reply_;
    bool waiting_ = false;
};

} // namespace k32
