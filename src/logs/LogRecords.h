#pragma once
// The log memory image and its records, and the scanner that walks a
// downloaded log data file record by record.
//
// A controller keeps its logs in a flash of 64 KB sectors; a log writes its
// records one after the other into its sectors. A log data file is what the
// controller sends of one log: records, with marks and other bytes between
// them. Numbers are big-endian.
//   Marks, 8 bytes of four equal words: 0x0000 filler, 0x0002 logging was
//   disabled here (the three words after the first are each 0 or 2), 0xFFFF
//   end of the written data.
//   Record of length L: 0 u16 L; 2 u32 RecordTime (seconds since
//   1970-01-01 00:00:00, no time zone); 6 event entries, 8 bytes each, in
//   records of event logs (u16 code, u16 final value, the same code again,
//   u16 initial value), as long as an entry's two codes are equal; then
//   variable entries of 4 bytes (u16 code, u16 value); L - 4 u16 check word;
//   L - 2 u16 L again. L is even and at least 10 (the time, the check word
//   and L twice); a record always is 10 + 8 x events + 4 x variables long.
//   Status records: an event record whose first event entry has code 0 twice
//   and equal final and initial values (2 logging disabled by the stop
//   variable, 0 enabled again); a frequency record whose first two variable
//   entries carry the same code (the stop variable's two values).
//
// The scanner looks at no more than a given number of positions per call and
// keeps everything it needs in ScanState, so a conversion can stop after any
// call and go on later.
#include "logs/VariableCode.h"

#include <cstdint>
#include <span>

namespace k32 {

class LogCsvWriter;

// Kinds of the last item the scanner found.
constexpr uint16_t kItemFiller = 0;
constexpr uint16_t kItemDisabled = 2;
constexpr uint16_t kItemRecord = 256;
constexpr uint16_t kItemNothing = 512;

// How a log's records are decoded.
constexpr int kEventLayout = 10;
constexpr int kFrequencyLayout = 11;

// The decoding of a log, by the low byte of its ID_STO: logs of the third
// kind decode like event logs, those of the fourth kind like frequency logs.
int LogKindOf(uint8_t idSto);

// The calendar date and time of a record.
struct TimeFields {
    uint32_t Year = 1970;  // the full year
    uint8_t Month = 1;
    uint8_t Day = 1;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
};
TimeFields DecodeRecordTime(uint32_t seconds);

// Value classes of a variable's type: one decimal (AC, AS), integer (IC, IS),
// digit (D), and no value for any other type.
constexpr uint8_t kClassOneDecimal = 0;
constexpr uint8_t kClassInteger = 1;
constexpr uint8_t kClassDigit = 2;
constexpr uint8_t kClassUnknown = 3;
struct ValueForm {
    uint8_t Class = kClassUnknown;
    bool Signed = false;
};
constexpr ValueForm ValueFormOf(uint16_t code)
{
    switch (code & kTypeMask) {
    case kTypeAC: return {kClassOneDecimal, true};
    case kTypeAS: return {kClassOneDecimal, false};
    case kTypeIC: return {kClassInteger, true};
    case kTypeIS: return {kClassInteger, false};
    case kTypeD: return {kClassDigit, false};
    default: return {kClassUnknown, false};
    }
}

struct ScanState {
    std::span<const uint8_t> Data;  // the log data file
    int DecodingKind = kEventLayout;

    // The last item found: its start and end (a record ends at its trailing
    // L) and its kind. -1 is before the first byte.
    int64_t ItemStart = -1;
    int64_t ItemEnd = -1;
    uint16_t ItemKind = kItemNothing;
    bool EndMarkSeen = false;

    // The current record.
    uint64_t TimePosition = 0;
    uint32_t RecordTime = 0;
    uint32_t EventCount = 0;
    uint32_t VariableCount = 0;
    uint64_t FirstVariable = 0;
    // The event entry in hand and how many entries are left to visit,
    // counting the one in hand.
    uint64_t EventPosition = 0;
    uint16_t EventCode = 0;
    uint16_t EventFinal = 0;
    uint16_t EventInitial = 0;
    uint32_t EventsLeft = 0;
    TimeFields Time;
    uint8_t ValueClass = kClassUnknown;
    bool Signed = false;
    bool UnknownType = true;

    // Ready for a new data file.
    void Reset(std::span<const uint8_t> data, int decodingKind);
    // Where the next step looks.
    uint64_t NextPosition() const
    {
        return static_cast<uint64_t>(ItemKind == kItemRecord ? ItemEnd + 2 : ItemStart + 1);
    }
    // The scan has passed the end of the data or met an end mark.
    bool Ended() const { return EndMarkSeen || NextPosition() > Data.size(); }

    // The word at a position, which the caller has checked lies in the data.
    uint16_t WordAt(uint64_t p) const { return static_cast<uint16_t>((Data[p] << 8) | Data[p + 1]); }
    uint16_t VariableCode(uint32_t i) const { return WordAt(FirstVariable + 4ull * i); }
    uint16_t VariableValue(uint32_t i) const { return WordAt(FirstVariable + 4ull * i + 2); }
};

// The record at p is sound: L even, at least 10 and below 0xFFF4, L repeated
// at its end, and the check word equal to the 16-bit sum of the record's
// bytes before it plus the two bytes of L once more.
bool RecordCheck(std::span<const uint8_t> data, uint64_t p);

// Looks at up to maxPositions positions. Returns 1 when a record was found
// and decoded into the state (the caller writes it), 0 otherwise: nothing
// found in this call, the end of the data, or an event status record, which
// it writes itself as a stop-variable line.
int NextLogRecord(ScanState& s, LogCsvWriter& csv, uint32_t maxPositions = 10);

// Event records: the entry before the one in hand becomes the entry in hand.
// The caller calls it while more than one entry is left.
void PreviousRecordEvent(ScanState& s);

// The entry in hand's value class and sign.
void ClassifyRecordVariable(ScanState& s);

bool IsEventStatusRecord(const ScanState& s, uint64_t start);
// The first two variable entries share a code (false with fewer than two).
bool IsFrequencyStatusRecord(const ScanState& s);

} // namespace k32
