/*
 * Turns scanned log records into CSV text in a growable buffer. CsvText hands out room at its end,
 * and the Write methods fill it with the CsvNumbers forms and commit the end they return.
 * WriteLogStart sets CsvHeaderPending; WriteRecord then picks the plain layout, where each event
 * entry gets a block with the record's variable lines, or the sorted layout of a header row and
 * one line per event, re-arming the header after status entries. MakeTimeTexts caches the texts of
 * the last second used.
 */
#include "logs/LogCsv.h"

#include "logs/CsvNumbers.h"

namespace k32 {

void CsvText::Grow(size_t n)
{
    const size_t used = Size();
    const size_t capacity = static_cast<size_t>(end_ - buffer_.get());
    // Capacity doubles until it fits: 4096 used with 200 more wanted gives 8192; an empty buffer
    // starts at 4096.
    size_t wanted = capacity ? capacity * 2 : 4096;
    while (wanted < used + n)
        wanted *= 2;
    std::unique_ptr<char[]> bigger(new char[wanted]);
    if (used)
        std::memcpy(bigger.get(), buffer_.get(), used);
    buffer_ = std::move(bigger);
    // Pointers into the old buffer are dead after this; positions held as offsets stay valid.
    pos_ = buffer_.get() + used;
    end_ = buffer_.get() + wanted;
}

void LogCsvWriter::WriteOneDecimal(uint16_t value, bool isSigned)
{
    Out.Commit(csv::PutOneDecimal(Out.Room(csv::kMaxValueLength), value, isSigned));
}

void LogCsvWriter::WriteSignedInteger(uint16_t value, bool isSigned)
{
    Out.Commit(csv::PutInteger(Out.Room(csv::kMaxValueLength), value, isSigned));
}

void LogCsvWriter::WriteDigit(uint16_t value)
{
    Out.Commit(csv::PutDigit(Out.Room(csv::kMaxValueLength), value));
}

void LogCsvWriter::WriteUnsignedInteger(uint32_t value)
{
    // Ten bytes hold the largest uint32_t, 4294967295.
    Out.Commit(csv::PutUnsigned(Out.Room(10), value, 2));
}

void LogCsvWriter::WriteClassValue(uint8_t valueClass, bool isSigned, uint16_t value)
{
    Out.Commit(csv::PutClassValue(Out.Room(csv::kMaxValueLength), valueClass, isSigned, value));
}

void LogCsvWriter::WriteValue(uint16_t code, uint16_t value)
{
    Out.Commit(csv::PutValue(Out.Room(csv::kMaxValueLength), code, value));
}

void LogCsvWriter::MakeTimeTexts(const TimeFields& t)
{
    // Records within the same second reuse the texts built last time.
    if (timeTextsMade_ && t.Year == textTime_.Year && t.Month == textTime_.Month && t.Day == textTime_.Day &&
        t.Hour == textTime_.Hour && t.Minute == textTime_.Minute && t.Second == textTime_.Second)
        return;
    textTime_ = t;
    timeTextsMade_ = true;
    char* p = csv::PutUnsigned(dateTime_, t.Year, 2);
    *p++ = '/';
    p = csv::PutUnsigned(p, t.Month, 2);
    *p++ = '/';
    p = csv::PutUnsigned(p, t.Day, 2);
    const size_t dateLength = static_cast<size_t>(p - dateTime_);
    *p++ = ' ';
    p = csv::PutUnsigned(p, t.Hour, 2);
    *p++ = ':';
    p = csv::PutUnsigned(p, t.Minute, 2);
    *p++ = ':';
    p = csv::PutUnsigned(p, t.Second, 2);
    dateTimeLength_ = static_cast<size_t>(p - dateTime_);
    // The time cell: a comma in place of the blank, and one at the end.
    std::memcpy(timeCell_, dateTime_, dateTimeLength_);
    // With year 5 the date is "05/12/16", so dateLength 8 puts the comma where the blank was:
    // "05/12/16,12:00:00,".
    timeCell_[dateLength] = ',';
    timeCell_[dateTimeLength_] = ',';
    timeCellLength_ = dateTimeLength_ + 1;
}

void LogCsvWriter::WriteTimeStamp(const ScanState& s)
{
    MakeTimeTexts(s.Time);
    Out.Append({timeCell_, timeCellLength_});
}

void LogCsvWriter::WriteDateTime(const ScanState& s)
{
    MakeTimeTexts(s.Time);
    Out.Append({dateTime_, dateTimeLength_});
}

void LogCsvWriter::WriteStatusWord(uint16_t value)
{
    // Values other than 0 and 2 leave only an empty cell.
    if (value == 0)
        WriteText("enabled");
    else if (value == 2)
        WriteText("disabled");
    else
        WriteComma();
}

void LogCsvWriter::WriteStopVariableText(uint16_t value)
{
    // Values other than 0 and 2 write nothing.
    if (value == 2)
        WriteText(",LOG DISABLED by STOP VARIABLE");
    else if (value == 0)
        WriteText(",LOG  ENABLED by STOP VARIABLE");
}

void LogCsvWriter::WriteLogStart(std::string_view logName)
{
    WriteText(",Log Name : ,");
    WriteText(logName);
    WriteLineEnd();
    WriteLineEnd();
    // The first record then starts with two blank lines and, when sorted, the header row.
    CsvHeaderPending = true;
}

void LogCsvWriter::WriteEventCells(const ScanState& s)
{
    if (s.EventCount == 0)
        return;  // a record without an event entry has no event cells
    // Code 0 marks a log status entry, written with its status word instead of a name.
    if (s.EventCode == 0) {
        WriteText("LOG STATUS,");
        WriteStatusWord(s.EventFinal);
        return;
    }
    WriteNameCell(s.EventCode);
    WriteComma();
    // An event of unknown type keeps its name cell but gets no values.
    if (s.UnknownType)
        return;
    WriteClassValue(s.ValueClass, s.Signed, s.EventFinal);
    WriteText(" (");
    WriteClassValue(s.ValueClass, s.Signed, s.EventInitial);
    Out.Put(')');
}

void LogCsvWriter::WriteVariableLines(const ScanState& s)
{
    for (uint32_t i = 0; i < s.VariableCount; ++i) {
        const uint16_t code = s.VariableCode(i);
        // A code of 0 ends the list: its value is the log status, and entries after it are not
        // written.
        if (code == 0) {
            WriteText("LOG STATUS,");
            WriteStatusWord(s.VariableValue(i));
            return;
        }
        // CR LF, ",,", the name, ",", the value: one line at a time.
        const std::string_view name = varp_.NameCell(code);
        // Room is taken once for the whole line so that a single Commit covers it.
        char* p = Out.Room(4 + name.size() + 1 + csv::kMaxValueLength);
        std::memcpy(p, "\r\n,,", 4);
        std::memcpy(p + 4, name.data(), name.size());
        p += 4 + name.size();
        *p++ = ',';
        Out.Commit(csv::PutValue(p, code, s.VariableValue(i)));
    }
}

void LogCsvWriter::WriteSortedHeader(const ScanState& s)
{
    if (!CsvHeaderPending)
        return;
    CsvHeaderPending = false;
    WriteText("EVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,");
    const bool frequencyStatus = s.DecodingKind == kFrequencyLayout && IsFrequencyStatusRecord(s);
    for (uint32_t i = 0; i < s.VariableCount; ++i) {
        const uint16_t code = s.VariableCode(i);
        if (code == 0) {
            // A status entry re-arms the header, so the next record writes it again.
            CsvHeaderPending = true;
            WriteStatusWord(s.VariableValue(i));
            return;
        }
        // Once a variable is reached, a frequency status record ends the row after the fixed
        // columns and re-arms the header.
        if (frequencyStatus) {
            CsvHeaderPending = true;
            WriteLineEnd();
            return;
        }
        WriteNameCell(code);
        WriteComma();
    }
}

void LogCsvWriter::WriteSortedLine(const ScanState& s)
{
    if (s.DecodingKind == kEventLayout) {
        if (s.EventCount == 0) {
            WriteText(",,,");  // no event entry: its three cells stay empty
        } else {
            WriteNameCell(s.EventCode);
            WriteComma();
            if (s.UnknownType) {
                WriteComma();  // two empty value cells keep the columns in place
            } else {
                WriteClassValue(s.ValueClass, s.Signed, s.EventFinal);
                WriteComma();
                WriteClassValue(s.ValueClass, s.Signed, s.EventInitial);
            }
            WriteComma();
        }
    } else {
        if (IsFrequencyStatusRecord(s)) {
            WriteSortedStopVariableLine(s);
            return;
        }
        WriteText(",,,");
    }
    WriteDateTime(s);
    // Frequency status records reach this test only in the event layout, and there they get no
    // variable cells.
    if (IsFrequencyStatusRecord(s))
        return;
    for (uint32_t i = 0; i < s.VariableCount; ++i) {
        WriteComma();
        const uint16_t code = s.VariableCode(i);
        // Code 0 ends the row after its empty cell.
        if (code == 0)
            return;
        WriteValue(code, s.VariableValue(i));
    }
}

void LogCsvWriter::WriteSortedStopVariableLine(const ScanState& s)
{
    const uint16_t c = s.VariableCode(0);
    const uint16_t x = s.VariableValue(0);
    // A variable code gives a line of its name, its value, the value of entry 1 and the time; code
    // 0 gives the stop variable text from entry 0's value.
    if (c != 0) {
        WriteLineEnd();
        WriteNameCell(c);
        WriteComma();
        WriteValue(c, x);
        WriteComma();
        WriteValue(c, s.VariableValue(1));
        WriteComma();
        WriteDateTime(s);
        return;
    }
    WriteText(",,,");
    WriteDateTime(s);
    WriteStopVariableText(x);
}

void LogCsvWriter::WriteStopVariableLine(const ScanState& s)
{
    WriteText(",,,");
    WriteDateTime(s);
    WriteStopVariableText(s.EventFinal);
}

void LogCsvWriter::WriteRecord(ScanState& s)
{
    // Two line ends separate the log head, or the previous status, from this record.
    if (CsvHeaderPending) {
        WriteLineEnd();
        WriteLineEnd();
    }
    if (!SortedCsvFormat) {
        WriteTimeStamp(s);
        if (s.DecodingKind == kEventLayout) {
            WriteEventCells(s);
            // Every event entry's block repeats the record's variable lines:
            // they are made once and copied.
            const size_t linesStart = Out.Size();
            WriteVariableLines(s);
            // Kept as an offset and a length, not pointers, because growing the buffer in the loop
            // below moves it.
            const size_t linesLength = Out.Size() - linesStart;
            // Each pass writes another event's block with the saved variable lines copied in.
            while (s.EventsLeft > 1) {
                PreviousRecordEvent(s);
                WriteLineEnd();
                WriteLineEnd();
                WriteTimeStamp(s);
                WriteEventCells(s);
                Out.AppendCopy(linesStart, linesLength);
            }
        } else if (s.DecodingKind == kFrequencyLayout) {
            WriteVariableLines(s);
        }
        return;
    }
    WriteSortedHeader(s);
    WriteLineEnd();
    if (s.DecodingKind == kEventLayout) {
        WriteSortedLine(s);
        // Each further event entry gets its own line under the same header.
        while (s.EventsLeft > 1) {
            PreviousRecordEvent(s);
            WriteLineEnd();
            WriteSortedLine(s);
        }
    } else if (s.DecodingKind == kFrequencyLayout) {
        WriteSortedLine(s);
    }
}

} // namespace k32
