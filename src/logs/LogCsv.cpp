#include "logs/LogCsv.h"

namespace k32 {

namespace {

// A negative signed value gets its sign and is written as its magnitude.
uint32_t Magnitude(uint16_t value, bool isSigned, bool& negative)
{
    negative = isSigned && value > 0x7FFF;
    return negative ? 0x10000u - value : value;
}

} // namespace

void LogCsvWriter::WriteDigits(uint32_t value, int minDigits)
{
    char buf[12];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n < minDigits)
        buf[n++] = '0';
    while (n)
        Out.push_back(buf[--n]);
}

void LogCsvWriter::WriteOneDecimal(uint16_t value, bool isSigned)
{
    bool negative;
    const uint32_t v = Magnitude(value, isSigned, negative);
    if (negative)
        Out.push_back('-');
    WriteDigits(v / 10, 2);
    Out.push_back('.');
    Out.push_back(static_cast<char>('0' + v % 10));
}

void LogCsvWriter::WriteSignedInteger(uint16_t value, bool isSigned)
{
    bool negative;
    const uint32_t v = Magnitude(value, isSigned, negative);
    if (negative)
        Out.push_back('-');
    WriteDigits(v, 2);
}

void LogCsvWriter::WriteDigit(uint16_t value)
{
    WriteDigits(value, 1);
}

void LogCsvWriter::WriteUnsignedInteger(uint32_t value)
{
    WriteDigits(value, 2);
}

void LogCsvWriter::WriteClassValue(uint8_t valueClass, bool isSigned, uint16_t value)
{
    switch (valueClass) {
    case kClassOneDecimal: WriteOneDecimal(value, isSigned); break;
    case kClassInteger: WriteSignedInteger(value, isSigned); break;
    case kClassDigit: WriteDigit(value); break;
    default: break;
    }
}

void LogCsvWriter::WriteValue(uint16_t code, uint16_t value)
{
    const ValueForm f = ValueFormOf(code);
    WriteClassValue(f.Class, f.Signed, value);
}

void LogCsvWriter::WriteDate(const ScanState& s)
{
    WriteUnsignedInteger(s.Time.Year);
    Out.push_back('/');
    WriteUnsignedInteger(s.Time.Month);
    Out.push_back('/');
    WriteUnsignedInteger(s.Time.Day);
}

void LogCsvWriter::WriteTimeStamp(const ScanState& s)
{
    WriteDate(s);
    WriteComma();
    WriteUnsignedInteger(s.Time.Hour);
    Out.push_back(':');
    WriteUnsignedInteger(s.Time.Minute);
    Out.push_back(':');
    WriteUnsignedInteger(s.Time.Second);
    WriteComma();
}

void LogCsvWriter::WriteDateTime(const ScanState& s)
{
    WriteDate(s);
    WriteBlank();
    WriteUnsignedInteger(s.Time.Hour);
    Out.push_back(':');
    WriteUnsignedInteger(s.Time.Minute);
    Out.push_back(':');
    WriteUnsignedInteger(s.Time.Second);
}

void LogCsvWriter::WriteStatusWord(uint16_t value)
{
    if (value == 0)
        WriteText("enabled");
    else if (value == 2)
        WriteText("disabled");
    else
        WriteComma();
}

void LogCsvWriter::WriteStopVariableText(uint16_t value)
{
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
    CsvHeaderPending = true;
}

void LogCsvWriter::WriteEventCells(const ScanState& s)
{
    if (s.EventCount == 0)
        return;  // a record without an event entry has no event cells
    if (s.EventCode == 0) {
        WriteText("LOG STATUS,");
        WriteStatusWord(s.EventFinal);
        return;
    }
    WriteNameCell(s.EventCode);
    WriteComma();
    if (s.UnknownType)
        return;
    WriteClassValue(s.ValueClass, s.Signed, s.EventFinal);
    WriteText(" (");
    WriteClassValue(s.ValueClass, s.Signed, s.EventInitial);
    Out.push_back(')');
}

void LogCsvWriter::WriteVariableLines(const ScanState& s)
{
    for (uint32_t i = 0; i < s.VariableCount; ++i) {
        const uint16_t code = s.VariableCode(i);
        if (code == 0) {
            WriteText("LOG STATUS,");
            WriteStatusWord(s.VariableValue(i));
            return;
        }
        WriteLineEnd();
        WriteText(",,");
        WriteNameCell(code);
        WriteComma();
        WriteValue(code, s.VariableValue(i));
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
            CsvHeaderPending = true;
            WriteStatusWord(s.VariableValue(i));
            return;
        }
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
    if (IsFrequencyStatusRecord(s))
        return;
    for (uint32_t i = 0; i < s.VariableCount; ++i) {
        WriteComma();
        const uint16_t code = s.VariableCode(i);
        if (code == 0)
            return;
        WriteValue(code, s.VariableValue(i));
    }
}

void LogCsvWriter::WriteSortedStopVariableLine(const ScanState& s)
{
    const uint16_t c = s.VariableCode(0);
    const uint16_t x = s.VariableValue(0);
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
    if (CsvHeaderPending) {
        WriteLineEnd();
        WriteLineEnd();
    }
    if (!SortedCsvFormat) {
        WriteTimeStamp(s);
        if (s.DecodingKind == kEventLayout) {
            WriteEventCells(s);
            WriteVariableLines(s);
            while (s.EventsLeft > 1) {
                PreviousRecordEvent(s);
                WriteLineEnd();
                WriteLineEnd();
                WriteTimeStamp(s);
                WriteEventCells(s);
                WriteVariableLines(s);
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
