#pragma once
// The conversion of one downloaded log data file into its CSV file, a slice
// at a time: the caller's timer step runs a slice of a few milliseconds. The
// CSV text is written aside and stands under its name once the conversion is
// closed (at its end, or when a caller keeps what a cancel stopped); one
// dropped without closing, one that cannot be written whole (a full disk),
// or a process killed meanwhile leave nothing under the name. Runs without
// any window, as a batch run needs.
#include "logs/BinaryFile.h"
#include "logs/LogCsv.h"
#include "logs/LogRecords.h"
#include "logs/PublicVariables.h"
#include "platform/ReplaceFile.h"
#include "platform/TickClock.h"

#include <cstdint>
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

    // Reads the log data file and starts the CSV file (to replace one of the
    // same name, or, with Existing::Refuse, as a new file) with the log's
    // head. idSto chooses the decoding (LogKindOf of its low byte). False
    // when either file fails, with the reason; then nothing stays open.
    bool Start(const std::filesystem::path& binPath, const std::filesystem::path& csvPath, std::string_view logName,
               uint16_t idSto, std::string* reason = nullptr, Existing existing = Existing::Replace);
    // Scans and writes for up to budgetMs milliseconds of the clock (at
    // least one scanner call), then puts the slice's text into the file.
    // Nothing more is done once a write has failed.
    void RunSlice(TickClock& clock, uint32_t budgetMs);
    // The whole data has been scanned (or an end mark met), or the CSV text
    // cannot be written: nothing more to do but Close.
    bool Ended() const { return state_.Ended() || writeFailed_; }
    // The last record found: its position x 100 / the data's size + 1; 0
    // before the first record.
    uint32_t RecordPercent() const;
    uint64_t RecordsFound() const { return records_; }
    uint64_t DataSize() const { return data_.Size(); }
    // Puts what is pending into the file and the file under its name: at
    // the end of the conversion, or when a cancel keeps what was written.
    // False, and nothing under the name, when the CSV text could not be
    // written whole. Safe to call twice. A conversion dropped without it
    // leaves nothing under the name.
    bool Close();
    bool IsOpen() const { return csv_.IsOpen(); }
    // A write to the CSV file failed (the disk is full, say).
    bool WriteFailed() const { return writeFailed_; }

private:
    void Flush();

    BinaryFile data_;
    ScanState state_;
    LogCsvWriter writer_;
    AsideFile csv_;
    bool writeFailed_ = false;
    uint64_t records_ = 0;
    int64_t lastRecordStart_ = -1;
};

// A whole conversion in memory, as one pass: the CSV text of a log's data.
std::string ConvertLogData(std::span<const uint8_t> data, std::string_view logName, uint16_t idSto, bool sorted,
                           const PublicVariables& varp);

} // namespace k32
