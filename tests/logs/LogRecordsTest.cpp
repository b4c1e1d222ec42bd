// The log data scanner: record times, the record check, the positions it
// steps over (marks, stray bytes, damaged and too short records), the end
// mark, event entries last to first, status records, and a scan stopped
// after any number of positions giving the same text as one pass.
#include "logs/LogConversion.h"
#include "logs/LogCsv.h"
#include "logs/LogRecords.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

#include <random>

namespace k32 {
namespace {

using namespace logtest;

// Record times are seconds from 1970 read as UTC. The cases cover leap days in 2000 and 2004, and
// 2100, which has no 29 February: 4107456001 is 28 February, and 86399 seconds later it is 1
// March. They also cover the zero time and the largest 32-bit value, which lands in 2106.
TEST(LogRecords, RecordTimesAreCalendarDatesWithoutTimeZone)
{
    struct Case {
        uint32_t seconds;
        uint32_t year;
        int month, day, hour, minute, second;
    };
    const Case cases[] = {
        {946684800, 2000, 1, 1, 0, 0, 0},        {1104451200, 2004, 12, 31, 0, 0, 0},
        {1104537600, 2005, 1, 1, 0, 0, 0},       {1078058096, 2004, 2, 29, 12, 34, 56},
        {951868799, 2000, 2, 29, 23, 59, 59},    {kT0, 2005, 1, 2, 3, 4, 5},
        {946684799, 1999, 12, 31, 23, 59, 59},   {0, 1970, 1, 1, 0, 0, 0},
        {4107456001, 2100, 2, 28, 0, 0, 1},      {4107542400, 2100, 3, 1, 0, 0, 0},
        {0xFFFFFFFF, 2106, 2, 7, 6, 28, 15},
    };
    for (const Case& c : cases) {
        const TimeFields t = DecodeRecordTime(c.seconds);
        EXPECT_EQ(t.Year, c.year) << c.seconds;
        EXPECT_EQ(t.Month, c.month) << c.seconds;
        EXPECT_EQ(t.Day, c.day) << c.seconds;
        EXPECT_EQ(t.Hour, c.hour) << c.seconds;
        EXPECT_EQ(t.Minute, c.minute) << c.seconds;
        EXPECT_EQ(t.Second, c.second) << c.seconds;
    }
}

TEST(LogRecords, RecordCheckTellsRecordsFromOtherBytes)
{
    // The record opens and ends with its length, 0x1A or 26 bytes, and carries a check word in
    // bytes 22 and 23 just before the trailing length; Record must build exactly these bytes.
    const Bytes good = FromDump("00 1A 41 D7 64 A5 00 01 00 D7 00 01 00 C8 20 01 00 01 C0 01 00 07 04 E0 00 1A");
    EXPECT_EQ(Record(kT0, {{0x0001, 215, 200}}, {{0x2001, 1}, {0xC001, 7}}), good);
    struct Case {
        const char* what;
        Bytes bytes;
        bool sound;
    };
    Bytes checkOff = good;
    // Changing the low byte of the check word by one must fail the check.
    checkOff[23] = 0xE1;
    Bytes tailDiffers = good;
    // The last byte belongs to the trailing length; 0x1C no longer matches the leading 0x1A.
    tailDiffers[25] = 0x1C;
    const Bytes cut(good.begin(), good.end() - 1);
    // Lengths of 4 and 6 and odd lengths are refused even when the rest agrees, and so is a length
    // larger than the data.
    const Case cases[] = {
        {"a record", good, true},
        {"the smallest record: its time only", Record(kT0, {}, {}), true},
        {"check word off by one", checkOff, false},
        {"trailing length differs", tailDiffers, false},
        {"record cut by the end of the data", cut, false},
        {"length 4, its own check", FromDump("00 04 00 04"), false},
        {"length 6", FromDump("00 06 00 0C 00 06"), false},
        {"odd length 11", FromDump("00 0B 00 00 00 00 00 00 0B 00 0B"), false},
        {"length 0xFFF4", FromDump("FF F4 00 00 00 00 00 00 00 00"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordCheck(c.bytes, 0), c.sound) << c.what;
    // A start beyond the data gives false.
    EXPECT_FALSE(RecordCheck(good, 100)) << "a position past the end";
}

TEST(LogRecords, DecodingKindOfEachLogKind)
{
    // Ids 0–31 and 64–95 give 10, and ids 32–63 and 96–127 give 11. From 128 on, the id keeps only
    // its top three bits: 200 is 0xC8, which gives 0xC0, or 192.
    const std::pair<int, int> cases[] = {{0, 10},  {1, 10},  {31, 10},   {32, 11},   {33, 11},   {63, 11},
                                         {64, 10}, {95, 10}, {96, 11},   {127, 11},  {128, 128}, {159, 128},
                                         {160, 160}, {200, 192}, {255, 224}};
    for (const auto& [id, kind] : cases)
        EXPECT_EQ(LogKindOf(static_cast<uint8_t>(id)), kind) << id;
}

// The records a scan finds, one call after the other with at most `k`
// positions per call, and the CSV text it writes.
struct Scan {
    // The offsets where each found record starts, in scan order.
    std::vector<int64_t> starts;
    std::string csv;
    bool ended = false;
};
// Starts the CSV with a log start line, then calls NextLogRecord with at most k positions per call
// until the state has ended; a return of 1 means a record was found, and that record is then
// written.
Scan ScanAll(const Bytes& data, int kind, uint32_t k, bool sorted, const PublicVariables& varp)
{
    Scan out;
    LogCsvWriter w(varp, sorted);
    w.WriteLogStart("L");
    ScanState s;
    s.Reset(data, kind);
    // The guard stops a scan that never reaches its end, so the test fails instead of looping.
    for (int guard = 0; !s.Ended() && guard < 1000000; ++guard) {
        if (NextLogRecord(s, w, k) == 1) {
            out.starts.push_back(s.ItemStart);
            w.WriteRecord(s);
        }
    }
    out.ended = s.Ended();
    out.csv = std::string(w.Out.View());
    return out;
}

TEST(LogRecords, TheScanStepsOverMarksStrayBytesAndDamagedRecords)
{
    LoadedVariables v;
    // rec is 14 bytes. After rec and the 8-byte disabled mark, the next record starts at 22, and
    // after the 14-byte damaged record the sound one starts at 14.
    const Bytes rec = Record(kT0, {}, {{0x4001, 5}});
    Bytes damaged = Record(kT0 + 1, {}, {{0x4001, 6}});
    damaged[damaged.size() - 3] ^= 1;  // the check word off by one
    const Bytes disabledMark = FromDump("00 02 00 00 00 02 00 02");

    struct Case {
        const char* what;
        Bytes data;
        std::vector<int64_t> starts;
    };
    // A record is found even at an odd offset after a stray byte. Eight 0xFF bytes end the scan,
    // so the record after them is never reported. A record cut by the end yields nothing, yet
    // every scan still ends.
    const Case cases[] = {
        {"8 zero bytes then a record", [&] { Bytes b(8, 0); Append(b, rec); return b; }(), {8}},
        {"a stray byte, then a record at an odd offset", [&] { Bytes b{0x13}; Append(b, rec); return b; }(), {1}},
        {"a disabled mark between records", [&] { Bytes b = rec; Append(b, disabledMark); Append(b, rec); return b; }(),
         {0, 22}},
        {"a damaged record, then a sound one", [&] { Bytes b = damaged; Append(b, rec); return b; }(), {14}},
        {"too short 'records' before a record",
         [&] { Bytes b = FromDump("13 00 04 00 04 00 06 00 0C 00 06"); Append(b, rec); return b; }(), {11}},
        {"an end mark with data after it",
         [&] { Bytes b = rec; Append(b, Bytes(8, 0xFF)); Append(b, rec); return b; }(), {0}},
        {"a record cut by the end of the data", Bytes(rec.begin(), rec.end() - 2), {}},
        {"nothing at all", {}, {}},
    };
    for (const Case& c : cases) {
        const Scan scan = ScanAll(c.data, kFrequencyLayout, 10, false, v.varp);
        EXPECT_EQ(scan.starts, c.starts) << c.what;
        EXPECT_TRUE(scan.ended) << c.what;
    }
    // The stray and too-short bytes write nothing.
    const Scan tiny = ScanAll(FromDump("13 00 04 00 04 00 06 00 0C 00 06"), kEventLayout, 10, false, v.varp);
    // Only the log start line is written: the log name row and a blank line.
    EXPECT_EQ(tiny.csv, ",Log Name : ,L\r\n\r\n");
}

TEST(LogRecords, EventEntriesAreHandedOverLastFirst)
{
    LoadedVariables v;
    // Three event entries and one variable in a single record.
    const Bytes data = Record(kT0, {{0x0001, 11, 10}, {0x0002, 21, 20}, {0x0003, 31, 30}}, {{0x2001, 1}});
    LogCsvWriter w(v.varp, false);
    ScanState s;
    s.Reset(data, kEventLayout);
    ASSERT_EQ(NextLogRecord(s, w), 1);
    EXPECT_EQ(s.EventCount, 3u);
    EXPECT_EQ(s.VariableCount, 1u);
    EXPECT_EQ(s.VariableCode(0), 0x2001);
    // Once the record is found, the state holds the last entry; PreviousRecordEvent steps back one
    // entry at a time while more than one is left, so the codes come out 3, 2, 1.
    std::vector<std::pair<uint16_t, uint16_t>> seen{{s.EventCode, s.EventFinal}};
    while (s.EventsLeft > 1) {
        PreviousRecordEvent(s);
        seen.emplace_back(s.EventCode, s.EventFinal);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint16_t>>{{3, 31}, {2, 21}, {1, 11}}));
    // After stepping back to the first entry, that entry's initial value, 10, is at hand.
    EXPECT_EQ(s.EventInitial, 10);
    // Finding the record writes nothing; writing is left to WriteRecord, as ScanAll does.
    EXPECT_TRUE(w.Out.Empty());
}

TEST(LogRecords, AnEventStatusRecordIsWrittenByTheScanAndYieldsNothing)
{
    LoadedVariables v;
    struct Case {
        uint16_t value;
        const char* line;
    };
    // An event entry of code 0 is a status record. Value 2 writes the disabled line, 0 writes the
    // enabled line, and any other value writes only the time. NextLogRecord writes it itself and
    // returns 0, the same in sorted and standard output.
    const Case cases[] = {{2, "\r\n,,,2005/01/02 03:04:05,LOG DISABLED by STOP VARIABLE"},
                          {0, "\r\n,,,2005/01/02 03:04:05,LOG  ENABLED by STOP VARIABLE"},
                          {5, "\r\n,,,2005/01/02 03:04:05"}};
    for (const Case& c : cases) {
        for (bool sorted : {false, true}) {
            const Bytes data = Record(kT0, {{0, c.value, c.value}}, {{0x2001, 1}});
            LogCsvWriter w(v.varp, sorted);
            ScanState s;
            s.Reset(data, kEventLayout);
            EXPECT_EQ(NextLogRecord(s, w), 0);
            EXPECT_EQ(w.Out.View(), c.line) << c.value << (sorted ? " sorted" : " standard");
        }
    }
}

// Log data of every kind of item, in a random order.
Bytes MixedLogData(int kind, unsigned seed)
{
    // Fixed seeds make the mix the same on every run. The nine choices give zero runs of 8 to 12
    // bytes, disabled marks, stray bytes, damaged records and records with varied items.
    std::mt19937 rnd(seed);
    Bytes b;
    uint32_t t = kT0;
    for (int i = 0; i < 60; ++i) {
        switch (rnd() % 9) {
        case 0: Append(b, Bytes(8 + rnd() % 5, 0)); break;
        case 1: Append(b, FromDump("00 02 00 00 00 02 00 00")); break;
        case 2: b.push_back(static_cast<uint8_t>(rnd())); break;
        case 3: {
            Bytes r = Record(t, {}, {{0x4001, 1}});
            // Flipping a bit in the check word's high byte makes this record fail the check.
            r[r.size() - 4] ^= 0x10;
            Append(b, r);
            break;
        }
        case 4:
            Append(b, kind == kEventLayout ? Record(t, {{0, 2, 2}}, {{0x2001, 1}})
                                           : Record(t, {}, {{0x2001, 2}, {0x2001, 0}}));
            break;
        case 5: Append(b, Record(t, {}, {{0, static_cast<uint16_t>(rnd() % 2 ? 2 : 0)}, {0x4001, 3}})); break;
        default: {
            std::vector<EventEntry> ev;
            if (kind == kEventLayout)
                for (unsigned e = 0; e < 1 + rnd() % 3; ++e)
                    ev.push_back({static_cast<uint16_t>(1 + rnd() % 3), static_cast<uint16_t>(rnd()), 7});
            Append(b, Record(t, ev, {{0x0002, static_cast<uint16_t>(rnd())}, {0x2001, 1}, {0x4002, 9}}));
        }
        }
        // Times advance by 60 to 3659 seconds, so records stay in time order.
        t += 60 + rnd() % 3600;
    }
    return b;
}

TEST(LogRecords, AScanStoppedAfterAnyNumberOfPositionsWritesTheSameTextAsOnePass)
{
    LoadedVariables v;
    ASSERT_EQ(v.varp.ReadFrom(FileOf(FromDump(kSixRowPvt))), PublicVariablesStatus::Ok);
    struct Data {
        const char* what;
        Bytes bytes;
        int kind;
    };
    const Data sets[] = {
        {"event log data", FromDump(kEventLogData), kEventLayout},
        {"frequency log data", FromDump(kFrequencyLogData), kFrequencyLayout},
        {"mixed event data", MixedLogData(kEventLayout, 1), kEventLayout},
        {"mixed frequency data", MixedLogData(kFrequencyLayout, 2), kFrequencyLayout},
    };
    for (const Data& d : sets) {
        for (bool sorted : {false, true}) {
            // Under LogKindOf, id 1 gives kind 10 and id 33 gives kind 11, one id per layout.
            const uint16_t id = d.kind == kEventLayout ? 1 : 33;
            std::string onePass = ConvertLogData(d.bytes, "L", id, sorted, v.varp);
            // The record count at ten positions per call is the baseline; it must be above zero so
            // that the comparisons check something.
            const size_t records = ScanAll(d.bytes, d.kind, 10, sorted, v.varp).starts.size();
            EXPECT_GT(records, 0u) << d.what;
            // Every limit from 1 to 10 positions per call must give the one-pass text and the same
            // number of records, so a scan can stop and resume at any position.
            for (uint32_t k = 1; k <= 10; ++k) {
                const Scan scan = ScanAll(d.bytes, d.kind, k, sorted, v.varp);
                EXPECT_EQ(scan.csv, onePass) << d.what << ", " << k << " positions per call"
                                             << (sorted ? ", sorted" : "");
                EXPECT_EQ(scan.starts.size(), records) << d.what << ", k " << k;
            }
        }
    }
}

} // namespace
} // namespace k32
