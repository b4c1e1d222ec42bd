// The CSV text of log data in both layouts: the event and frequency log
// data converted against the six-row public variables, number forms, the
// sorted layout's headers, records without an event entry, event entries of
// a type without values, dates outside 2000-2099, and the conversion in
// slices into a file.
#include "logs/LogConversion.h"
#include "logs/LogCsv.h"
#include "common/FileSizeLimit.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

using namespace logtest;

class LogCsv : public ::testing::Test {
protected:
    // Each test starts from the six-row public variables. A status other than Ok stops the test
    // before its body runs.
    void SetUp() override { ASSERT_EQ(v.varp.ReadFrom(FileOf(FromDump(kSixRowPvt))), PublicVariablesStatus::Ok); }
    // The text of one log's data after its head.
    std::string Body(const Bytes& data, uint16_t idSto, bool sorted)
    {
        const std::string head = ",Log Name : ,L\r\n\r\n";
        // Body checks that the text begins with the log name head and returns what follows, so the
        // cases compare only the records' text.
        const std::string all = ConvertLogData(data, "L", idSto, sorted, v.varp);
        EXPECT_EQ(all.substr(0, head.size()), head);
        return all.substr(head.size());
    }
    LoadedVariables v;
};

TEST_F(LogCsv, EventAndFrequencyLogDataInBothLayouts)
{
    const Bytes ev = FromDump(kEventLogData);
    const Bytes fq = FromDump(kFrequencyLogData);
    // The sizes guard the dumps, so a change in them shows here rather than as a text mismatch.
    ASSERT_EQ(ev.size(), 125u);
    ASSERT_EQ(fq.size(), 54u);
    // idSto 1 converts as an event log and 33 as a frequency log. The flag chooses the standard
    // layout (false) or the sorted one (true).
    EXPECT_EQ(ConvertLogData(ev, "TEMP", 1, false, v.varp), kEventCsvStandard);
    EXPECT_EQ(ConvertLogData(ev, "TEMP", 1, true, v.varp), kEventCsvSorted);
    EXPECT_EQ(ConvertLogData(fq, "FREQ LOG", 33, false, v.varp), kFrequencyCsvStandard);
    EXPECT_EQ(ConvertLogData(fq, "FREQ LOG", 33, true, v.varp), kFrequencyCsvSorted);
    // Logs of the third and fourth kind decode like event and frequency logs.
    EXPECT_EQ(ConvertLogData(ev, "TEMP", 65, true, v.varp), kEventCsvSorted);
    EXPECT_EQ(ConvertLogData(fq, "FREQ LOG", 97, false, v.varp), kFrequencyCsvStandard);
}

TEST_F(LogCsv, NumberFormsByType)
{
    struct Case {
        uint16_t code;
        uint16_t value;
        const char* text;
    };
    // For 0x0001 the value is signed and shown in tenths with at least two integer digits: 0xFFF9
    // is -7, shown "-00.7". 0x8001 reads the same bits unsigned, 65529, shown "6552.9". 0x4001 and
    // 0xC001 are the signed and unsigned integer forms padded to two digits, and 0x2001 is
    // unsigned without padding. The last three codes write nothing.
    const Case cases[] = {
        {0x0001, 0, "00.0"},       {0x0001, 7, "00.7"},       {0x0001, 0xFFF9, "-00.7"},
        {0x8001, 0xFFF9, "6552.9"}, {0x0001, 250, "25.0"},     {0x0001, 4321, "432.1"},
        {0x8001, 0xFFFF, "6553.5"}, {0x0001, 0x8000, "-3276.8"}, {0x0001, 0x7FFF, "3276.7"},
        {0x4001, 5, "05"},         {0x4001, 0xFFFB, "-05"},   {0xC001, 0xFFFB, "65531"},
        {0x4001, 123, "123"},      {0x4001, 0x8000, "-32768"}, {0xC001, 0, "00"},
        {0x2001, 0, "0"},          {0x2001, 1, "1"},          {0x2001, 9, "9"},
        {0x2001, 10, "10"},        {0x2001, 0x0101, "257"},   {0x2001, 0xFFFF, "65535"},
        {0xA001, 5, ""},           {0x6001, 5, ""},           {0xE001, 5, ""},
    };
    for (const Case& c : cases) {
        // A fresh writer per case, so Out holds that value's text only.
        LogCsvWriter w(v.varp, false);
        w.WriteValue(c.code, c.value);
        EXPECT_EQ(w.Out.View(), c.text) << std::hex << c.code << " " << c.value;
    }
    LogCsvWriter w(v.varp, false);
    // WriteUnsignedInteger pads to two digits too: 7 gives "07", while 2005 keeps its four.
    w.WriteUnsignedInteger(7);
    w.WriteComma();
    w.WriteUnsignedInteger(2005);
    EXPECT_EQ(w.Out.View(), "07,2005");
}

TEST_F(LogCsv, AnEventRecordWithOneEntryAndTwoVariables)
{
    LoadedVariables named;
    ASSERT_EQ(named.varp.ReadFrom(FileOf(PvtFile({{"ev"}, {}, {}, {"is var"}, {"d var"}}, {"EN"}))),
              PublicVariablesStatus::Ok);
    // The event entry's final value 215 and initial value 200 give "21.5 (20.0)" in the standard
    // layout, and two separate columns in the sorted one. Each variable then gets a ",,name,value"
    // line, in record order.
    const Bytes data = Record(kT0, {{0x0001, 215, 200}}, {{0x2001, 1}, {0xC001, 7}});
    const std::string head = ",Log Name : ,L\r\n\r\n";
    EXPECT_EQ(ConvertLogData(data, "L", 1, false, named.varp),
              head + "\r\n\r\n2005/01/02,03:04:05,ev,21.5 (20.0)\r\n,,d var,1\r\n,,is var,07");
    EXPECT_EQ(ConvertLogData(data, "L", 1, true, named.varp),
              head + "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,d var,is var,\r\n"
                     "ev,21.5,20.0,2005/01/02 03:04:05,1,07");
}

TEST_F(LogCsv, SortedHeadersStartAgainAfterAStatusEntry)
{
    // A frequency record that begins with the status entry (disabled), then
    // two ordinary records.
    Bytes data = Record(kT0, {}, {{0, 2}, {0x4001, 3}});
    Append(data, Record(kT0 + 60, {}, {{0x4001, 4}, {0x2001, 1}}));
    Append(data, Record(kT0 + 120, {}, {{0x4001, 5}, {0x2001, 0}}));
    // In the sorted layout the status record gets a header of its own, ending in "disabled", over
    // empty cells. The next record starts a new header naming its variables, and the third record,
    // with the same variables, adds only its line.
    EXPECT_EQ(Body(data, 33, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,disabled\r\n"
              ",,,2005/01/02 03:04:05,"
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count A,Pump on,\r\n"
              ",,,2005/01/02 03:05:05,04,1\r\n"
              ",,,2005/01/02 03:06:05,05,0");
    // The standard layout shows the status as "LOG STATUS" with its text. Records without an event
    // entry leave the cell after the time empty.
    EXPECT_EQ(Body(data, 33, false),
              "\r\n\r\n2005/01/02,03:04:05,LOG STATUS,disabled"
              "\r\n\r\n2005/01/02,03:05:05,\r\n,,Count A,04\r\n,,Pump on,1"
              "\r\n\r\n2005/01/02,03:06:05,\r\n,,Count A,05\r\n,,Pump on,0");
    // A frequency status record first: the header stops, and so does its line.
    const Bytes status = Record(kT0, {}, {{0x2001, 2}, {0x2001, 0}});
    // Here the sorted header names no variables, and the record is written as an event line with
    // its two values, 2 and 0, in the final and initial columns.
    EXPECT_EQ(Body(status, 33, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,\r\n\r\n"
              "\r\nPump on,2,0,2005/01/02 03:04:05");
    const Bytes stopZero = Record(kT0, {}, {{0, 0}, {0, 0}});
    // Code 0 with value 0 reads as "enabled".
    EXPECT_EQ(Body(stopZero, 33, false), "\r\n\r\n2005/01/02,03:04:05,LOG STATUS,enabled");
}

TEST_F(LogCsv, ThreeEventEntriesGiveThreeBlocksOrLinesLastFirst)
{
    const Bytes data = Record(kT0, {{0x0001, 11, 10}, {0x0002, 21, 20}, {0x2001, 1, 0}}, {{0x4001, 5}});
    // The standard layout writes one block per event entry, last entry first, and each block
    // repeats the record's variables. The sorted one writes one header and one line per entry, in
    // the same reverse order.
    EXPECT_EQ(Body(data, 1, false),
              "\r\n\r\n2005/01/02,03:04:05,Pump on,1 (0)\r\n,,Count A,05"
              "\r\n\r\n2005/01/02,03:04:05,Temp out,02.1 (02.0)\r\n,,Count A,05"
              "\r\n\r\n2005/01/02,03:04:05,Temp in,01.1 (01.0)\r\n,,Count A,05");
    EXPECT_EQ(Body(data, 1, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count A,\r\n"
              "Pump on,1,0,2005/01/02 03:04:05,05\r\n"
              "Temp out,02.1,02.0,2005/01/02 03:04:05,05\r\n"
              "Temp in,01.1,01.0,2005/01/02 03:04:05,05");
}

TEST_F(LogCsv, AnEventRecordWithoutEventEntryHasNoEventCells)
{
    const Bytes data = Record(kT0, {}, {{0x4001, 5}, {0x2001, 1}});
    // Without an event entry the standard line ends after the time. The sorted line leaves the
    // three event cells empty.
    EXPECT_EQ(Body(data, 1, false), "\r\n\r\n2005/01/02,03:04:05,\r\n,,Count A,05\r\n,,Pump on,1");
    EXPECT_EQ(Body(data, 1, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count A,Pump on,\r\n"
              ",,,2005/01/02 03:04:05,05,1");
}

TEST_F(LogCsv, AnEventEntryOfATypeWithoutValuesKeepsTheColumnsInPlace)
{
    const Bytes data = Record(kT0, {{0xA001, 5, 4}}, {{0x4001, 5}});
    // 0xA001 gives no value text, so the sorted line keeps two empty value cells after the name
    // and the columns stay aligned. The standard line ends after the name.
    EXPECT_EQ(Body(data, 1, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count A,\r\n"
              "VARIABLE NOT IN PVT-file,,,2005/01/02 03:04:05,05");
    EXPECT_EQ(Body(data, 1, false), "\r\n\r\n2005/01/02,03:04:05,VARIABLE NOT IN PVT-file,\r\n,,Count A,05");
    // An event entry with code 0 that is no status record: no name, but its values.
    const Bytes zero = Record(kT0, {{0, 3, 1}}, {{0x4001, 5}});
    EXPECT_EQ(Body(zero, 1, true),
              "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count A,\r\n"
              "VARIABLE NOT IN PVT-file,00.3,00.1,2005/01/02 03:04:05,05");
    // In the standard layout, a code 0 entry that is no status record still shows "LOG STATUS",
    // here with two empty cells.
    EXPECT_EQ(Body(zero, 1, false), "\r\n\r\n2005/01/02,03:04:05,LOG STATUS,,\r\n,,Count A,05");
}

TEST_F(LogCsv, DatesOutsideTwoThousandToTwentyNinetyNineShowTheirFullYear)
{
    struct Case {
        uint32_t seconds;
        const char* cell;
    };
    // Seconds count from 1970/01/01 00:00:00 with no zone shift, and the full unsigned 32-bit
    // range is shown: 0xFFFFFFFF is 2106/02/07 06:28:15.
    const Case cases[] = {{0, "1970/01/01,00:00:00,"},
                          {946684799, "1999/12/31,23:59:59,"},
                          {946684800, "2000/01/01,00:00:00,"},
                          {4102444799, "2099/12/31,23:59:59,"},
                          {4102444800, "2100/01/01,00:00:00,"},
                          {0xFFFFFFFF, "2106/02/07,06:28:15,"}};
    for (const Case& c : cases)
        EXPECT_EQ(Body(Record(c.seconds, {}, {}), 33, false), std::string("\r\n\r\n") + c.cell) << c.seconds;
}

TEST_F(LogCsv, ALogOfAnotherDecodingKindGetsTheTimeOfEachRecordOnly)
{
    Bytes data = Record(kT0, {}, {{0x4001, 5}});
    Append(data, Record(kT0 + 60, {}, {{0x4001, 6}}));
    // idSto 128 is none of the four kinds. The standard layout writes only each record's date and
    // time, and the sorted one writes the header once and no record lines.
    EXPECT_EQ(Body(data, 128, false), "\r\n\r\n2005/01/02,03:04:05,\r\n\r\n2005/01/02,03:05:05,");
    EXPECT_EQ(Body(data, 128, true), "\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,\r\n\r\n");
}

// A clock that moves one millisecond each time it is read.
class SteppingClock final : public TickClock {
public:
    // Each read returns the time, then advances it by one millisecond, so a slice's own clock
    // reads use up its budget.
    uint32_t Now() override { return now_++; }
    void BusyWait(uint32_t ms) override { now_ += ms; }

private:
    // It starts 16 ms before the 32-bit count wraps to zero, so the slices run across the wrap.
    uint32_t now_ = 0xFFFFFFF0u;
};

Bytes ManyRecords(int n)
{
    Bytes b;
    // Each record is a minute after the last, with event entry value i (cut to 16 bits) and the
    // same two variables.
    for (int i = 0; i < n; ++i)
        Append(b, Record(kT0 + 60u * i, {{0x0001, static_cast<uint16_t>(i), 0}}, {{0x4001, 5}, {0x2001, 1}}));
    return b;
}

// The file written aside beside `name`: the only one whose name begins
// with "." and the name.
std::filesystem::path AsideOf(const std::filesystem::path& name)
{
    std::vector<std::filesystem::path> found;
    // Looks in the CSV's folder for names starting with "." + the CSV's name + ".tmp-". It expects
    // exactly one, and returns an empty path when none is found.
    for (const auto& e : std::filesystem::directory_iterator(name.parent_path()))
        if (e.path().filename().string().rfind("." + name.filename().string() + ".tmp-", 0) == 0)
            found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::filesystem::path() : found.front();
}

TEST_F(LogCsv, ConversionInSlicesPutsEachSlicesTextIntoTheFile)
{
    test::TempFolder dir;
    // 3000 records, so the 5 ms budget needs several slices.
    const Bytes data = ManyRecords(3000);
    test::WriteWholeFile(dir / "1 TEMP.bin", std::string(data.begin(), data.end()));
    // The one-call conversion is the reference: slicing must produce the same bytes.
    const std::string expected = ConvertLogData(data, "TEMP", 1, true, v.varp);

    SteppingClock clock;
    LogConversion c(v.varp, true);
    ASSERT_TRUE(c.Start(dir / "1 TEMP.bin", dir / "1 TEMP.csv", "TEMP", 1));
    // The text goes aside; the CSV stands under its name once it is whole.
    const std::filesystem::path aside = AsideOf(dir / "1 TEMP.csv");
    // Start writes the head at once, into the aside file only.
    EXPECT_EQ(test::ReadWholeFile(aside), ",Log Name : ,TEMP\r\n\r\n");
    EXPECT_EQ(c.RecordPercent(), 0u);
    int slices = 0;
    size_t before = 0;
    while (!c.Ended()) {
        c.RunSlice(clock, 5);
        ++slices;
        const std::string now = test::ReadWholeFile(aside);
        EXPECT_GT(now.size(), before) << "slice " << slices;
        // After every slice the aside text has grown and is a prefix of the reference. The CSV's
        // own name stays absent until Close.
        EXPECT_EQ(now, expected.substr(0, now.size()));
        before = now.size();
        EXPECT_FALSE(std::filesystem::exists(dir / "1 TEMP.csv"));
    }
    EXPECT_GT(slices, 3);
    EXPECT_EQ(c.RecordsFound(), 3000u);
    EXPECT_EQ(c.RecordPercent(), 100u);
    c.Close();
    // A second Close is allowed and leaves the finished file as the first one put it.
    c.Close();
    EXPECT_FALSE(c.WriteFailed());
    EXPECT_EQ(test::ReadWholeFile(dir / "1 TEMP.csv"), expected);
}

TEST_F(LogCsv, ACancelledConversionKeepsTheLinesWrittenSoFar)
{
    test::TempFolder dir;
    Bytes data = Record(kT0, {}, {{0x4001, 5}});
    // 0x13 filler after one record, so the scanner has more bytes to go after its first call.
    data.resize(1000, 0x13);
    test::WriteWholeFile(dir / "a.bin", std::string(data.begin(), data.end()));
    SimulatedTickClock clock;
    LogConversion c(v.varp, false);
    ASSERT_TRUE(c.Start(dir / "a.bin", dir / "a.csv", "A", 33));
    c.RunSlice(clock, 0);  // one scanner call: the record at 0
    EXPECT_EQ(c.RecordPercent(), 1u);
    EXPECT_FALSE(c.Ended());
    // Closing before the end cancels, and unlike a failed write the lines so far stand under the
    // CSV's name.
    c.Close();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(test::ReadWholeFile(dir / "a.csv"), ",Log Name : ,A\r\n\r\n\r\n\r\n2005/01/02,03:04:05,\r\n,,Count A,05");
    // After the cancel a slice writes nothing, and the file keeps exactly the same text.
    c.RunSlice(clock, 0);  // nothing more after the cancel
    EXPECT_EQ(test::ReadWholeFile(dir / "a.csv"), ",Log Name : ,A\r\n\r\n\r\n\r\n2005/01/02,03:04:05,\r\n,,Count A,05");
}

TEST_F(LogCsv, ConversionFailuresAreReported)
{
    test::TempFolder dir;
    test::WriteWholeFile(dir / "a.bin", "x");
    std::string reason;
    LogConversion c(v.varp, false);
    // A missing source fails with a reason and creates no CSV.
    EXPECT_FALSE(c.Start(dir / "missing.bin", dir / "m.csv", "M", 1, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "m.csv"));
    reason.clear();
    EXPECT_FALSE(c.Start(dir / "a.bin", dir / "no such folder" / "a.csv", "A", 1, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(c.IsOpen());

    // A FIFO or a device in the CSV's place is not written.
    reason.clear();
    // A device in the CSV's place is refused at Start, with a reason.
    EXPECT_FALSE(c.Start(dir / "a.bin", "/dev/null", "A", 1, &reason));
    EXPECT_FALSE(reason.empty());

    // A full disk: the conversion stops, tells that the text is short, and
    // leaves no CSV file at all, not even in part.
    const Bytes data = ManyRecords(3000);
    test::WriteWholeFile(dir / "d.bin", std::string(data.begin(), data.end()));
    SimulatedTickClock clock;
    ASSERT_TRUE(c.Start(dir / "d.bin", dir / "d.csv", "D", 1));
    {
        // Writes past 100000 bytes fail within this block, as on a full disk.
        test::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.Ok()) << "the file size limit could not be set";
        while (!c.Ended())
            c.RunSlice(clock, 5);
        // Close reports the failed write by returning false.
        EXPECT_FALSE(c.Close());
    }
    EXPECT_TRUE(c.WriteFailed());
    EXPECT_FALSE(std::filesystem::exists(dir / "d.csv"));
    // The aside file is removed too: only the two source files remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
              2) << "a.bin and d.bin only";
}

} // namespace
} // namespace k32
