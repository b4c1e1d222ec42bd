#include "ReportFile.h"

#include "platform/PlainFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k32 {

namespace {

std::string TwoDigits(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02u", v);
    return b;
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

ReportFile::~ReportFile()
{
    if (fd_ >= 0)
        close(fd_);
}

ReportFile::Claim ReportFile::Take(const std::string& path)
{
    if (fd_ >= 0 || path.empty())
        return Claim::CannotOpen;
    // Nothing is cut before the lock is held: the file may be the report of
    // a run under way.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return Claim::CannotOpen;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Claim::CannotOpen;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Claim::InUse : Claim::CannotOpen;
    }
    fd_ = fd;
    path_ = path;
    return Claim::Held;
}

bool ReportFile::StillAtItsPath() const
{
    struct stat held {}, named {};
    return fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool ReportFile::Create(const std::string& header)
{
    if (fd_ < 0 || ftruncate(fd_, 0) != 0)
        return false;
    // A header that cannot be written is lost like any line; the run goes on.
    size_t done = 0;
    WriteFully(fd_, header.data(), header.size(), done);
    return true;
}

bool ReportFile::Append(const std::string& text)
{
    if (fd_ < 0 || !StillAtItsPath())
        return false;
    // A line that cannot be written is lost, the run goes on.
    size_t done = 0;
    return WriteFully(fd_, text.data(), text.size(), done);
}

} // namespace k32
