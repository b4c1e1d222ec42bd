#pragma once
// The batch report file, Report.txt in the batch folder: plain 8-bit text
// with CR LF line ends. A header (who made it, the date, an empty line), then
// one line per report call: the local time "hh:mm:ss" followed directly by
// the message.
#include "platform/LocalClock.h"

#include <string>

namespace k32 {

// "dd/mm/yyyy": day and month with two digits, the year as its number.
std::string ReportDateText(const LocalTime& t);
// "hh:mm:ss", 24-hour, two digits each.
std::string ReportTimeText(const LocalTime& t);
// "Report created by Vesko " + caption, CR LF, the date, CR LF, CR LF.
std::string ReportHeader(const std::string& caption, const LocalTime& t);

// The report of one run in its folder. A run holds an exclusive lock on the
// report (flock) from before its first write until the program ends, so a
// second run on the same folder can tell that one is under way and leave the
// report alone. The kernel drops the lock however the program ends, so a
// killed run leaves nothing that stops the next one.
class ReportFile {
public:
    enum class Claim {
        Held,        // the report is this run's
        InUse,       // another run holds it
        CannotOpen,  // it cannot be opened for writing (a read-only folder)
    };

    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens the file at `path`, creating it when it is not there but cutting
    // nothing, and takes the lock without waiting. Anything but a regular
    // file is refused without waiting (a FIFO in its place).
    Claim Take(const std::string& path);
    bool Held() const { return fd_ >= 0; }

    // Empties the held report and writes `header` in one write. False when
    // the report is not held.
    bool Create(const std::string& header);
    // Appends `text` while the report's path still names the held file: a
    // report removed or replaced during the run (perhaps by another run) gets
    // nothing more. False when nothing was written.
    bool Append(const std::string& text);

private:
    bool StillAtItsPath() const;

    int fd_ = -1;
    std::string path_;
};

} // namespace k32
