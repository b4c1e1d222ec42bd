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
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace k32 {

// Text that grows at its end; made for many short appends.
class CsvText {
public:
    void Put(char c)
    {
        if (pos_ == end_)
            Grow(1);
        *pos_++ = c;
    }
    void Append(std::string_view s)
    {
        if (static_cast<size_t>(end_ - pos_) < s.size())
            Grow(s.size());
        // Most cells are a few characters: a plain loop beats a library call.
        if (s.size() <= 16) {
            for (char c : s)
                *pos_++ = c;
            return;
        }
        std::memcpy(pos_, s.data(), s.size());
        pos_ += s.size();
    }
    // Room for n more characters, written through the returned pointer;
    // Commit takes what was written up to `to`.
    char* Room(size_t n)
    {
        if (static_cast<size_t>(end_ - pos_) < n)
            Grow(n);
        return pos_;
    }
    void Commit(char* to) { pos_ = to; }
    // Appends a copy of `length` characters of this text from `from`.
    void AppendCopy(size_t from, size_t length)
    {
        if (length == 0)
            return;
        char* to = Room(length);  // may move the text
        std::memcpy(to, buffer_.get() + from, length);
        pos_ = to + length;
    }
    void Reserve(size_t n) { Room(n); }

    std::string_view View() const { return {buffer_.get(), static_cast<size_t>(pos_ - buffer_.get())}; }
    size_t Size() const { return static_cast<size_t>(pos_ - buffer_.get()); }
    bool Empty() const { return pos_ == buffer_.get(); }
    void Clear() { pos_ = buffer_.get(); }

private:
    void Grow(size_t n);
    std::unique_ptr<char[]> buffer_;
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

class LogCsvWriter {
public:
    LogCsvWriter(const PublicVariables& varp, bool sorted) : SortedCsvFormat(sorted), varp_(varp) {}

    bool SortedCsvFormat;
    // A new block begins: set when a log's conversion begins and, in the
    // sorted layout, after a header that stopped at a status entry.
    bool CsvHeaderPending = false;
    // Text written and not yet taken by the caller.
    CsvText Out;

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
    void WriteText(std::string_view text) { Out.Append(text); }
    void WriteLineEnd() { Out.Append("\r\n"); }
    void WriteBlank() { Out.Put(' '); }
    void WriteComma() { Out.Put(','); }
    // A value in the form of its variable's type; nothing for another type.
    void WriteValue(uint16_t code, uint16_t value);
    // The description of the variable, or "VARIABLE NOT IN PVT-file".
    void WriteNameCell(uint16_t code) { Out.Append(varp_.NameCell(code)); }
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
    void WriteClassValue(uint8_t valueClass, bool isSigned, uint16_t value);
    void WriteStatusWord(uint16_t value);
    void WriteStopVariableText(uint16_t value);
    // Makes the two texts of a record's time when it differs from the last.
    void MakeTimeTexts(const TimeFields& t);

    const PublicVariables& varp_;
    // The texts of the last record time written: the date-time and the
    // standard layout's time cell.
    TimeFields textTime_;
    bool timeTextsMade_ = false;
    char dateTime_[24] = {};
    size_t dateTimeLength_ = 0;
    char timeCell_[24] = {};
    size_t timeCellLength_ = 0;
};

} // namespace k32
