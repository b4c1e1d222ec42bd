/*
 * Drives one log's CSV conversion in timed slices: Start loads the data and opens the CSV aside,
 * RunSlice feeds the scanner's records to the writer and flushes its buffer into the file, and
 * Close commits or discards. writeFailed_ is the shared stop flag: once set, slices do nothing and
 * Close discards. ConvertLogData runs the same scan in one pass into memory.
 */
#include "logs/LogConversion.h"

#include "logs/BinaryFile.h"


namespace k32 {

namespace {

// The scanner's own step limit per call.
constexpr uint32_t kPositionsPerCall = 10;
// The clock is read every so many scanner calls.
constexpr uint32_t kCallsPerClockReading = 64;
// Text kept in memory before it goes to the file within a slice.
constexpr size_t kFlushThreshold = 256 * 1024;

} // namespace

LogConversion::LogConversion(const PublicVariables& varp, bool sorted) : writer_(varp, sorted)
{
    state_.Reset({}, kEventLayout);
}

// A conversion dropped without Close leaves nothing under the CSV's name.
LogConversion::~LogConversion() = default;

bool LogConversion::Start(const std::filesystem::path& binPath, const std::filesystem::path& csvPath,
                          std::string_view logName, uint16_t idSto, std::string* reason, Existing existing)
{
    // Any CSV left open by an earlier Start is dropped first, so the object can be started again.
    csv_.Discard();
    writeFailed_ = false;
    records_ = 0;
    lastRecordStart_ = -1;
    std::optional<BinaryFile> bin = BinaryFile::Load(binPath, reason);
    if (!bin)
        return false;
    data_ = std::move(*bin);
    if (!csv_.Open(csvPath, reason, existing)) {
        // The loaded data is dropped too, so a failed Start leaves nothing open.
        data_ = BinaryFile();
        return false;
    }
    writer_.Out.Clear();
    writer_.Out.Reserve(kFlushThreshold + 4096);
    writer_.WriteLogStart(logName);
    // Only the low byte of idSto picks the layout: 0x0102 gives LogKindOf(0x02).
    state_.Reset(data_.Bytes(), LogKindOf(static_cast<uint8_t>(idSto & 0xFF)));
    Flush();
    return true;
}

void LogConversion::RunSlice(TickClock& clock, uint32_t budgetMs)
{
    if (!csv_.IsOpen() || writeFailed_)
        return;
    const uint32_t started = clock.Now();
    for (uint32_t calls = 1;; ++calls) {
        if (NextLogRecord(state_, writer_, kPositionsPerCall) == 1) {
            lastRecordStart_ = state_.ItemStart;
            ++records_;
            writer_.WriteRecord(state_);
        }
        if (state_.Ended() || writeFailed_)
            break;
        if (writer_.Out.Size() >= kFlushThreshold)
            Flush();
        // The clock is read only every 64th call; with budgetMs 0 the next check stops after the
        // first call.
        if (calls % kCallsPerClockReading == 0 && TickClock::Elapsed(clock.Now(), started) >= budgetMs)
            break;
        if (budgetMs == 0)
            break;
    }
    Flush();
}

uint32_t LogConversion::RecordPercent() const
{
    if (lastRecordStart_ < 0 || data_.Size() == 0)
        return 0;
    // A record starting at 500 of 1000 bytes gives 50 + 1 = 51; one at 0 gives 1, so 0 means no
    // record yet.
    return static_cast<uint32_t>(static_cast<uint64_t>(lastRecordStart_) * 100 / data_.Size() + 1);
}

void LogConversion::Flush()
{
    if (!csv_.IsOpen() || writer_.Out.Empty())
        return;
    const std::string_view text = writer_.Out.View();
    if (!writeFailed_ && !csv_.Write(text.data(), text.size()))
        writeFailed_ = true;
    // The text is cleared even after a failed write, so the buffer does not keep growing.
    writer_.Out.Clear();
}

bool LogConversion::Close()
{
    // A second Close finds the file no longer open and repeats the first result.
    if (!csv_.IsOpen())
        return !writeFailed_;
    Flush();
    if (writeFailed_) {
        csv_.Discard();
        return false;
    }
    if (!csv_.Commit())
        writeFailed_ = true;
    return !writeFailed_;
}

std::string ConvertLogData(std::span<const uint8_t> data, std::string_view logName, uint16_t idSto, bool sorted,
                           const PublicVariables& varp)
{
    LogCsvWriter writer(varp, sorted);
    writer.WriteLogStart(logName);
    ScanState s;
    s.Reset(data, LogKindOf(static_cast<uint8_t>(idSto & 0xFF)));
    while (!s.Ended())
        if (NextLogRecord(s, writer, kPositionsPerCall) == 1)
            writer.WriteRecord(s);
    return std::string(writer.Out.View());
}

} // namespace k32
