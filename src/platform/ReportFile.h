#pragma once
// The batch report file, Report.txt in the batch folder: plain 8-bit text
// with CR LF line ends. A header (who made it, the date, an empty line), then
// one line per report call: the local time "hh:mm:ss" followed directly by
// the message. The file is opened, written and closed within each call, so
// no handle stays open between lines.
#include "platform/LocalClock.h"

#include <string>

namespace k32 {

// "dd/mm/yyyy": day and month with two digits, the year as its number.
std::string ReportDateText(const LocalTime& t);
// "hh:mm:ss", 24-hour, two digits each.
std::string ReportTimeText(const LocalTime& t);
// "Report created by Vesko " + caption, CR LF, the date, CR LF, CR LF.
std::string ReportHeader(const std::string& caption, const LocalTime& t);

// Creates the file (replacing one of that name) and writes `header` in one
// write. False when the file cannot be created.
bool CreateReportFile(const std::string& path, const std::string& header);
// Appends `text` to the file, which must exist already (a report removed
// during the run is not created again). False when it cannot be opened.
bool AppendToReportFile(const std::string& path, const std::string& text);

} // namespace k32
