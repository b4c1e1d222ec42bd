#pragma once
// What the log download window would hear of a log job: its lines and how
// it ended; `nextLog` answers NextLogRequest.
#include "logs/LogTransferPort.h"

#include <ostream>
#include <string>
#include <vector>

namespace k32::test {

struct RecordingClient final : LogJobClient {
    bool NextLogRequest() const override { return nextLog; }
    void AddLogDownloadLine(const std::string& line) override { lines.push_back(line); }
    void LogJobEnded(LogJob job, LogJobEnd end, uint32_t indexReached, uint32_t lastRecord) override
    {
        ends.push_back({job, end, indexReached});
        lastRecords.push_back(lastRecord);
    }
    struct Ended {
        LogJob job;
        LogJobEnd end;
        uint32_t index;
        bool operator==(const Ended&) const = default;
    };
    bool nextLog = false;
    std::vector<std::string> lines;
    std::vector<Ended> ends;
    // The number of the last record written, at each end.
    std::vector<uint32_t> lastRecords;
};

inline std::ostream& operator<<(std::ostream& out, const RecordingClient::Ended& e)
{
    return out << "job " << static_cast<int>(e.job) << " end " << static_cast<int>(e.end) << " index " << e.index;
}

} // namespace k32::test
