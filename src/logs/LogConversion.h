#pragma once
// The conversion of one downloaded log data file into its CSV file, a slice
// at a time: the caller's timer step runs a slice of a few milliseconds, and
// the text of a slice is in the file when the slice ends, so a conversion
// that is stopped (cancelled, or the program ended) leaves every line of the
// slices before it. Runs without any window, as a batch run needs.
#include "logs/BinaryFile.h"
#include "logs/LogCsv.h"
#include "logs/LogRecords.h"
#include "logs/PublicVariables.h"
#include "platform/TickClock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

class LogConversion {
public:
    LogConversion(const PublicVariables& varp, bool sorted);
    ~LogConversion();
    LogConversion(const LogConversion&) = delete;
    LogConversion& operator=(const LogConversion&) = delete;

    // Reads the log data file and creates the CSV file (replacing one of the
    // same name) with the log's head. idSto chooses the decoding (LogKindOf
    // of its low byte). False when either file fails, with the reason; then
    // nothing stays open.
    bool Start(const std::filesystem::path& binPath, const std::filesystem::path& csvPath, std::string_view logName,
               uint16_t idSto, std::string* reason = nullptr);
    // Scans and writes for up to budgetMs milliseconds of the clock (at
    // least one scanner call), then puts the slice's text into the file.
    void RunSlice(TickClock& clock, uint32_t budgetMs);
    // The whole data has been scanned (or an end mark met).
    bool Ended() const { return state_.Ended(); }
    // The last record found: its position x 100 / the data's size + 1; 0
    // before the first record.
    uint32_t RecordPercent() const;
    uint64_t RecordsFound() const { return records_; }
    uint64_t DataSize() const { return data_.Size(); }
    // Puts what is pending into the file and closes it: at the end of the
    // conversion and when it is cancelled. Safe to call twice.
    void Close();
    bool IsOpen() const { return csv_ != nullptr; }
    // A write to the CSV file failed (the disk is full, say).
    bool WriteFailed() const { return writeFailed_; }

private:
    void Flush();

    BinaryFile data_;
    ScanState state_;
    LogCsvWriter writer_;
    std::FILE* csv_ = nullptr;
    bool writeFailed_ = false;
    uint64_t records_ = 0;
    int64_t lastRecordStart_ = -1;
};

// A whole conversion in memory, as one pass: the CSV text of a log's data.
std::string ConvertLogData(std::span<const uint8_t> data, std::string_view logName, uint16_t idSto, bool sorted,
                           const PublicVariables& varp);

} // namespace k32
