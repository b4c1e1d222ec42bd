#pragma once
// What crossed the controller's line, with the time: every request received
// (RX) and reply sent (TX), and notes on what was dropped, garbled or
// injected. Tests query the records; mtxsim writes each as a line as it comes:
//
//   12.345 RX 00 55 C1 8F
//   12.352 TX 00 55 00 4E 90
//   12.400 -- bad CRC, resynchronising: 00 55 C1 8E
#include "sim/LineTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mtxsim {

enum class Direction { Rx, Tx, Note };

struct TranscriptRecord {
    Micros time = 0;             // on the controller's time line
    Direction direction = Direction::Note;
    std::vector<uint8_t> bytes;  // the frame; for notes, the bytes concerned (may be empty)
    uint32_t baud = 0;           // speed the bytes were sent at (0: not known, as on a pseudo-terminal)
    std::string text;            // notes only
};

class Transcript {
public:
    void Add(TranscriptRecord record);

    const std::vector<TranscriptRecord>& Records() const { return records_; }
    // The frames of one direction, in order.
    std::vector<std::vector<uint8_t>> Frames(Direction direction) const;
    // True when a note contains text.
    bool HasNote(const std::string& text) const;
    void Clear() { records_.clear(); }

    // Each record is also handed to the sink as one line (without a line end).
    void SetLineSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    // A long-running mtxsim writes lines only and keeps no records.
    void SetKeepRecords(bool keep) { keep_ = keep; }

    static std::string FormatLine(const TranscriptRecord& record);
    static std::string Hex(const std::vector<uint8_t>& bytes, size_t maxShown = SIZE_MAX);

private:
    std::vector<TranscriptRecord> records_;
    std::function<void(const std::string&)> sink_;
    bool keep_ = true;
};

} // namespace mtxsim
