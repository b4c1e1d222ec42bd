#include "ReportFile.h"

#include "platform/PlainFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace k32 {

namespace {

std::string TwoDigits(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02u", v);
    return b;
}

void WriteAll(int fd, const std::string& text)
{
    // A line that cannot be written is lost, the run goes on.
    size_t done = 0;
    WriteFully(fd, text.data(), text.size(), done);
}

bool WriteFile(const std::string& path, int flags, const std::string& text)
{
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    WriteAll(fd, text);
    close(fd);
    return true;
}

} // namespace

std::string ReportDateText(const LocalTime& t)
{
    return TwoDigits(t.Day) + "/" + TwoDigits(t.Month) + "/" + std::to_string(t.Year);
}

std::string ReportTimeText(const LocalTime& t)
{
    return TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second);
}

std::string ReportHeader(const std::string& caption, const LocalTime& t)
{
    return "Report created by Vesko " + caption + "\r\n" + ReportDateText(t) + "\r\n\r\n";
}

bool CreateReportFile(const std::string& path, const std::string& header)
{
    return WriteFile(path, O_CREAT | O_TRUNC, header);
}

bool AppendToReportFile(const std::string& path, const std::string& text)
{
    return WriteFile(path, O_APPEND, text);
}

} // namespace k32
