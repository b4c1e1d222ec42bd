/*
 * Keeps and prints what crossed the line. Add hands each record to the line sink if one is set and
 * stores it only while keeping is on, so Records, Frames and HasNote see nothing when records are
 * not kept. FormatLine prints the time as seconds and milliseconds, then RX or TX with the frame
 * in hex, or a note with at most 64 of its bytes.
 */
#include "sim/Transcript.h"

#include <cstdio>

namespace mtxsim {

namespace {

// Notes show this many bytes at most; frames are shown whole.
constexpr size_t kNoteBytesShown = 64;

std::string FormatTime(Micros t)
{
    // Times before the start of the time line print as 0.000.
    if (t < 0)
        t = 0;
    // The time is cut to whole milliseconds, then split: 12345 ms prints as 12.345.
    const long long ms = static_cast<long long>(t / kMicrosPerMs);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", ms / 1000, ms % 1000);
    return buffer;
}

} // namespace

void Transcript::Add(TranscriptRecord record)
{
    if (sink_)
        sink_(FormatLine(record));
    if (keep_)
        records_.push_back(std::move(record));
}

std::vector<std::vector<uint8_t>> Transcript::Frames(Direction direction) const
{
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& r : records_)
        if (r.direction == direction)
            frames.push_back(r.bytes);
    return frames;
}

bool Transcript::HasNote(const std::string& text) const
{
    for (const auto& r : records_)
        if (r.direction == Direction::Note && r.text.find(text) != std::string::npos)
            return true;
    return false;
}

std::string Transcript::Hex(const std::vector<uint8_t>& bytes, size_t maxShown)
{
    std::string s;
    // With the default maxShown of SIZE_MAX every byte is shown.
    const size_t shown = bytes.size() < maxShown ? bytes.size() : maxShown;
    s.reserve(shown * 3 + 24);
    for (size_t i = 0; i < shown; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i)
            s += ' ';
        s += b;
    }
    // A note with 100 bytes shows 64 of them, then " ... (100 bytes)".
    if (shown < bytes.size())
        s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

std::string Transcript::FormatLine(const TranscriptRecord& record)
{
    std::string line = FormatTime(record.time);
    switch (record.direction) {
    case Direction::Rx:
        return line + " RX " + Hex(record.bytes);
    case Direction::Tx:
        return line + " TX " + Hex(record.bytes);
    case Direction::Note:
        line += " -- " + record.text;
        if (!record.bytes.empty())
            line += ": " + Hex(record.bytes, kNoteBytesShown);
        return line;
    }
    // Reached only by a direction value outside the three named ones.
    return line;
}

} // namespace mtxsim
