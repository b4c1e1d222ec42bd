/*
 * Scans a downloaded log data file one item at a time and decodes its records into ScanState.
 * NextLogRecord steps from where the last item ended and sorts each position into filler, disabled
 * mark, end mark, checked record or nothing. It decodes a found record's time and entries through
 * BeginRecord, CountVariables and TakeEventEntry. Event entries are handed over from the last one
 * backward, one per PreviousRecordEvent call, and ClassifyRecordVariable sets the value class of
 * the entry in hand. RecordCheck validates the length fields and sum, with ByteSum doing the
 * adding. Reset must come first for each file, because every position is derived from the state.
 */
#include "logs/LogRecords.h"

#include "logs/LogCsv.h"
#include "logs/VariableCode.h"

#include <cstring>

namespace k32 {

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint16_t kMaxRecordLength = 0xFFF4;  // lengths from here on are not records
constexpr uint16_t kMinRecordLength = 10;
constexpr uint16_t kEndMarkWord = 0xFFFF;
// Entries start after the 2-byte L and the 4-byte time.
constexpr uint64_t kEntriesOffset = 6;
constexpr uint64_t kEventEntrySize = 8;
constexpr uint64_t kVariableEntrySize = 4;

// The sum of n bytes, eight at a time: the bytes of a word are added in
// 16-bit lanes, which cannot overflow within one word.
uint32_t ByteSum(const uint8_t* p, size_t n)
{
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    uint64_t total = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Each 16-bit lane holds the sum of two bytes (at most 510), so byte order does not affect
        // the total.
        const uint64_t lanes = (w & kLowBytes) + ((w >> 8) & kLowBytes);
        // The multiply adds the four lanes into the top 16 bits (at most 2040), and the shift
        // brings that sum down.
        total += (lanes * 0x0001000100010001ull) >> 48;
    }
    for (; i < n; ++i)
        total += p[i];
    return static_cast<uint32_t>(total);
}

// The first byte after the entries: the record's check word.
uint64_t EntriesEnd(const ScanState& s)
{
    // ItemEnd is the trailing L (start + L - 2); for a record at 100 with L = 18, the check word
    // is at 114.
    return static_cast<uint64_t>(s.ItemEnd) - 2;
}

void TakeEventEntry(ScanState& s, uint32_t index)
{
    // Entry layout: code at +0, final value at +2, initial value at +6; the repeated code at +4 is
    // not read.
    const uint64_t at = static_cast<uint64_t>(s.ItemStart) + kEntriesOffset + kEventEntrySize * index;
    s.EventPosition = at;
    s.EventCode = s.WordAt(at);
    s.EventFinal = s.WordAt(at + 2);
    s.EventInitial = s.WordAt(at + 6);
    ClassifyRecordVariable(s);
}

// The record just found, minus its entries.
void BeginRecord(ScanState& s, uint64_t start)
{
    s.TimePosition = start + 2;
    s.RecordTime = (uint32_t{s.WordAt(start + 2)} << 16) | s.WordAt(start + 4);
    s.Time = DecodeRecordTime(s.RecordTime);
    s.EventCount = 0;
    s.EventsLeft = 0;
    s.VariableCount = 0;
    s.FirstVariable = start + kEntriesOffset;
    s.EventCode = s.EventFinal = s.EventInitial = 0;
    s.ValueClass = kClassUnknown;
    s.Signed = false;
    s.UnknownType = true;
}

void CountVariables(ScanState& s, uint64_t from)
{
    s.FirstVariable = from;
    const uint64_t end = EntriesEnd(s);
    // Example: a record at 100 with L = 22 and no events has entries from 106 to 118, which gives
    // (118 - 106) / 4 = 3 variables.
    s.VariableCount = from < end ? static_cast<uint32_t>((end - from) / kVariableEntrySize) : 0;
}

// Civil date of a day count from 1970-01-01 in the proleptic Gregorian
// calendar (H. Hinnant's days_from_civil inverse).
void CivilFromDays(int64_t z, uint32_t& year, uint8_t& month, uint8_t& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    day = static_cast<uint8_t>(doy - (153 * mp + 2) / 5 + 1);
    // The year is counted from March, so the leap day falls at its end; January and February are
    // then moved into the next civil year.
    month = static_cast<uint8_t>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<uint32_t>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

int LogKindOf(uint8_t idSto)
{
    // 0..31 and 64..95 decode as events, and 32..63 and 96..127 as frequencies; from 128 on the
    // kind bits are returned, which NextLogRecord decodes as time only.
    if (idSto < 32 || (idSto >= 64 && idSto < 96))
        return kEventLayout;
    if (idSto < 128)
        return kFrequencyLayout;
    return idSto & 0xE0;
}

TimeFields DecodeRecordTime(uint32_t seconds)
{
    TimeFields t;
    CivilFromDays(seconds / kSecondsPerDay, t.Year, t.Month, t.Day);
    const uint32_t inDay = seconds % kSecondsPerDay;
    t.Hour = static_cast<uint8_t>(inDay / 3600);
    t.Minute = static_cast<uint8_t>(inDay / 60 % 60);
    // Taking seconds % 60 equals inDay % 60 here, because a day is a whole number of minutes.
    t.Second = static_cast<uint8_t>(seconds % 60);
    return t;
}

void ScanState::Reset(std::span<const uint8_t> data, int decodingKind)
{
    *this = ScanState{};
    Data = data;
    DecodingKind = decodingKind;
}

bool RecordCheck(std::span<const uint8_t> data, uint64_t p)
{
    // At least 10 bytes must remain at p before L is read.
    if (p > data.size() || data.size() - p < kMinRecordLength)
        return false;
    const uint8_t* r = data.data() + p;
    const uint16_t length = static_cast<uint16_t>((r[0] << 8) | r[1]);
    if (length < kMinRecordLength || length >= kMaxRecordLength || (length & 1) || length > data.size() - p)
        return false;
    if (static_cast<uint16_t>((r[length - 2] << 8) | r[length - 1]) != length)
        return false;
    // The sum covers the bytes up to the check word, and L once more.
    const uint32_t sum = (length >> 8) + (length & 0xFF) + ByteSum(r, length - 4u);
    const uint16_t check = static_cast<uint16_t>((r[length - 4] << 8) | r[length - 3]);
    return static_cast<uint16_t>(sum) == check;
}

void ClassifyRecordVariable(ScanState& s)
{
    const ValueForm f = ValueFormOf(s.EventCode);
    s.ValueClass = f.Class;
    s.Signed = f.Signed;
    s.UnknownType = f.Class == kClassUnknown;
}

void PreviousRecordEvent(ScanState& s)
{
    // EventsLeft counts the entry in hand. Example: with 3 events, the hand is at index 2; one
    // call leaves 2 and takes index 1.
    if (s.EventsLeft < 2)
        return;
    --s.EventsLeft;
    TakeEventEntry(s, s.EventsLeft - 1);
}

bool IsEventStatusRecord(const ScanState& s, uint64_t start)
{
    // Status form: the first entry has code 0 at +0 and +4, and equal final and initial values.
    const uint64_t entry = start + kEntriesOffset;
    if (entry + kEventEntrySize > EntriesEnd(s))
        return false;
    return s.WordAt(entry) == 0 && s.WordAt(entry + 4) == 0 && s.WordAt(entry + 2) == s.WordAt(entry + 6);
}

bool IsFrequencyStatusRecord(const ScanState& s)
{
    return s.VariableCount >= 2 && s.VariableCode(0) == s.VariableCode(1);
}

int NextLogRecord(ScanState& s, LogCsvWriter& csv, uint32_t maxPositions)
{
    const uint64_t size = s.Data.size();
    bool found = false;
    // Each step examines one position and records it as the last item, so a call that runs out of
    // steps resumes there. Records are skipped whole, while any other item moves only one byte
    // from its start.
    for (uint32_t step = 0; step < maxPositions && !found; ++step) {
        if (s.EndMarkSeen)
            return 0;
        const uint64_t p = s.NextPosition();
        if (p > size)
            return 0;
        // Nothing, unless the words at p say otherwise; bytes past the end
        // of the data form neither a mark nor a record.
        int64_t start = static_cast<int64_t>(p), end = start;
        uint16_t kind = kItemNothing;
        // With fewer than 8 bytes left, the position counts as nothing.
        if (size - p >= 8) {
            const uint16_t w = s.WordAt(p);
            const uint16_t a = s.WordAt(p + 2), b = s.WordAt(p + 4), c = s.WordAt(p + 6);
            if (w == 0) {
                if ((a | b | c) == 0)
                    kind = kItemFiller, end = start + 6;
            } else if (w == kItemDisabled) {
                if ((a | b | c) == kItemDisabled)
                    kind = kItemDisabled, end = start + 6;
            } else if (w == kEndMarkWord) {
                if (a == kEndMarkWord && b == kEndMarkWord && c == kEndMarkWord) {
                    s.EndMarkSeen = true;
                    s.ItemStart = s.ItemEnd = start;
                    return 0;
                }
            } else if (RecordCheck(s.Data, p)) {
                // Example: L = 18 at 100 gives ItemEnd = 116, and the next position is 118.
                kind = kItemRecord, end = start + w - 2;
                found = true;
            }
        }
        s.ItemStart = start;
        s.ItemEnd = end;
        s.ItemKind = kind;
    }
    // The step budget ran out without a record; the state keeps the position reached.
    if (!found)
        return 0;

    const uint64_t start = static_cast<uint64_t>(s.ItemStart);
    BeginRecord(s, start);
    if (s.DecodingKind == kEventLayout) {
        // A status record ends the current line and is written here as a stop-variable line, so 0
        // tells the caller there is nothing to write.
        if (IsEventStatusRecord(s, start)) {
            s.EventCode = 0;
            s.EventFinal = s.WordAt(start + kEntriesOffset + 2);
            csv.WriteLineEnd();
            csv.WriteStopVariableLine(s);
            return 0;
        }
        uint64_t q = start + kEntriesOffset;
        const uint64_t end = EntriesEnd(s);
        // Entries are events as long as the codes at +0 and +4 agree; whatever follows is variable
        // entries.
        while (q + kEventEntrySize <= end && s.WordAt(q) == s.WordAt(q + 4)) {
            ++s.EventCount;
            q += kEventEntrySize;
        }
        CountVariables(s, q);
        s.EventsLeft = s.EventCount;
        // The last event entry is taken first, and the caller walks back from it.
        if (s.EventCount)
            TakeEventEntry(s, s.EventCount - 1);
    } else if (s.DecodingKind == kFrequencyLayout) {
        CountVariables(s, start + kEntriesOffset);
    }
    // Any other decoding kind: the record's time only, without entries.
    return 1;
}

} // namespace k32
