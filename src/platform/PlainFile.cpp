/*
 * Wraps one POSIX descriptor in fd_. Each open method first closes any previous descriptor.
 * OpenForReading, CreateForWriting and OpenForWriting then pass through KeepIfRegular, which
 * closes anything but a regular file. Read and Write loop over partial and interrupted calls
 * through ReadFully and WriteFully.
 */
#include "PlainFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k32 {

bool PlainFile::OpenForReading(const std::filesystem::path& path)
{
    Close();
    // O_NONBLOCK keeps this open from waiting on a FIFO or device; KeepIfRegular then refuses it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return KeepIfRegular();
}

bool PlainFile::Create(const std::filesystem::path& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

bool PlainFile::CreateForWriting(const std::filesystem::path& path)
{
    Close();
    // O_NONBLOCK: opening a FIFO without a reader fails at once instead of waiting.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    return KeepIfRegular();
}

bool PlainFile::OpenForWriting(const std::filesystem::path& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return KeepIfRegular();
}

bool PlainFile::KeepIfRegular()
{
    struct stat st {};
    // An fstat failure also closes, so the caller sees false just as for a non-regular file.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)))
        Close();
    return fd_ >= 0;
}

bool PlainFile::Size(uint64_t& size) const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool PlainFile::Seek(uint64_t offset)
{
    // lseek returns the offset it reached, so a value too large for off_t fails instead of seeking
    // elsewhere.
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool ReadFully(int fd, void* data, size_t length, size_t& done)
{
    done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, static_cast<char*>(data) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // End of file: true with done below length, e.g. 10 bytes asked, 4 left, done is 4.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* data, size_t length, size_t& done)
{
    done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;  // the file takes no more
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PlainFile::Read(void* data, size_t length, size_t& done)
{
    return ReadFully(fd_, data, length, done);
}

bool PlainFile::Write(const void* data, size_t length)
{
    size_t done = 0;
    return WriteFully(fd_, data, length, done);
}

bool PlainFile::CutTo(uint64_t size)
{
    // ftruncate leaves the offset alone: cutting a 100-byte file at offset 100 to 40 would make
    // the next write start at 100 without this Seek.
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0 && Seek(size);
}

bool PlainFile::Close()
{
    if (fd_ < 0)
        return true;
    const bool ok = ::close(fd_) == 0;
    // Reset even when close fails, so a second Close cannot close a reused descriptor number.
    fd_ = -1;
    return ok;
}

} // namespace k32
