#pragma once
// The CSV text of a log, in two layouts: "standard (not formatted)", a block
// of lines per record with one line per variable, and "sorted by time and by
// variable names", one line per record with one column per variable.
//
// Cells are separated by ",", lines end with CR LF, nothing is quoted, and
// texts (descriptions of variables, names of logs) are copied byte for byte.
// Numbers are the raw 16-bit values of the entries, formatted by the
// variable's type: one decimal for AC and AS ("00.7", "-00.7", "6552.9"),
// an integer of at least two digits for IC and IS ("05", "-05", "65531"), a
// digit for D (a value beyond 9 as its decimal number); signed for AC and IC.
// Dates read 2005/01/02 with the full year.
//
// The writer keeps its text in Out; the caller moves it to the file
// (LogConversion flushes at the end of every slice and when it stops).
#include "logs/LogRecords.h"
#include "logs/PublicVariables.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace k32 {

class LogCsvWriter {
public:
    LogCsvWriter(const PublicVariables& varp, bool sorted) : varp_(varp), SortedCsvFormat(sorted) {}

private:
    const PublicVariables& varp_;

public:
    bool SortedCsvFormat;
    // A new block begins: set when a log's conversion begins and, in the
    // sorted layout, after a header that stopped at a status entry.
    bool CsvHeaderPending = false;
    // Text written and not yet taken by the caller.
    std::string Out;

    // The head of a log's CSV text: ",Log Name : ," name, two line ends.
    void WriteLogStart(std::string_view logName);
    // The lines of a record for which NextLogRecord returned 1, in the
    // chosen layout; an event record's entries are visited last to first.
    void WriteRecord(ScanState& s);

    // Cells.
    void WriteOneDecimal(uint16_t value, bool isSigned);
    void WriteSignedInteger(uint16_t value, bool isSigned);
    void WriteDigit(uint16_t value);
    void WriteUnsignedInteger(uint32_t value);
    void WriteText(std::string_view text) { Out.append(text); }
    void WriteLineEnd() { Out.append("\r\n", 2); }
    void WriteBlank() { Out.push_back(' '); }
    void WriteComma() { Out.push_back(','); }
    // A value in the form of its variable's type; nothing for another type.
    void WriteValue(uint16_t code, uint16_t value);
    // The description of the variable, or "VARIABLE NOT IN PVT-file".
    void WriteNameCell(uint16_t code) { Out.append(varp_.NameCell(code)); }
    // "2005/01/02,03:04:05," (standard layout's time cell).
    void WriteTimeStamp(const ScanState& s);
    // "2005/01/02 03:04:05".
    void WriteDateTime(const ScanState& s);

    // Parts of a record.
    void WriteEventCells(const ScanState& s);
    void WriteVariableLines(const ScanState& s);
    void WriteSortedHeader(const ScanState& s);
    void WriteSortedLine(const ScanState& s);
    void WriteSortedStopVariableLine(const ScanState& s);
    // The line of an event status record, in either layout.
    void WriteStopVariableLine(const ScanState& s);

private:
    void WriteDate(const ScanState& s);
    void WriteClassValue(uint8_t valueClass, bool isSigned, uint16_t value);
    void WriteStatusWord(uint16_t value);
    void WriteStopVariableText(uint16_t value);
    void WriteDigits(uint32_t value, int minDigits);
};

} // namespace k32
