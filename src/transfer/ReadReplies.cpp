#include "ReadReplies.h"

#include <algorithm>

namespace k32 {

namespace {

constexpr size_t kMemoryReplyHead = 4;
constexpr size_t kLogFileHead = 10;
constexpr size_t kLogDataHead = 14;

uint16_t Be16(std::span<const uint8_t> f, size_t at)
{
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

uint32_t Be32(std::span<const uint8_t> f, size_t at)
{
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// The data of a frame whose head is `head` bytes and whose N field says
// `n`: the frame must be exactly head + N + CRC long.
std::optional<std::span<const uint8_t>> DataOf(std::span<const uint8_t> frame, size_t head, size_t n)
{
    if (frame.size() != head + n + 2)
        return std::nullopt;
    return frame.subspan(head, n);
}

} // namespace

std::span<const uint8_t> ReplyFrame(const LinkReply& reply)
{
    return std::span<const uint8_t>(reply.bytes).first(std::min<size_t>(reply.length, reply.bytes.size()));
}

std::optional<std::span<const uint8_t>> MemoryReadData(std::span<const uint8_t> frame, uint32_t asked)
{
    if (frame.size() < kMemoryReplyHead + 2)
        return std::nullopt;
    const uint16_t count = Be16(frame, 2);
    if (count != asked)
        return std::nullopt;
    return DataOf(frame, kMemoryReplyHead, count);
}

// The fields 'K', 'L' and 'M' share: flash, a 32-bit number, N and the last
// flag; and their N data bytes after `head` bytes, when the frame holds
// exactly those.
template <typename Packet>
std::optional<Packet> ParseLogPacket(std::span<const uint8_t> frame, size_t head)
{
    if (frame.size() < head + 2)
        return std::nullopt;
    Packet p;
    p.flash = frame[2];
    p.length = Be16(frame, 7);
    p.last = frame[9];
    const auto data = DataOf(frame, head, p.length);
    if (!data)
        return std::nullopt;
    p.data = *data;
    return p;
}

std::optional<LogFilePacket> ParseLogFilePacket(std::span<const uint8_t> frame)
{
    auto p = ParseLogPacket<LogFilePacket>(frame, kLogFileHead);
    if (p)
        p->number = Be32(frame, 3);
    return p;
}

std::optional<LogDataPacket> ParseLogDataPacket(std::span<const uint8_t> frame)
{
    auto p = ParseLogPacket<LogDataPacket>(frame, kLogDataHead);
    if (p) {
        p->from = Be32(frame, 3);
        p->to = Be32(frame, 10);
    }
    return p;
}

} // namespace k32
