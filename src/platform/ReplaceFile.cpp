#include "ReplaceFile.h"

#include "platform/PlainFile.h"
#include "platform/TemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace k32 {

namespace {

bool Fail(std::string* reason, int error)
{
    if (reason)
        *reason = std::strerror(error ? error : EIO);
    return false;
}

// When this run began: a temporary file of an earlier build's form older
// than that is a leftover of an earlier run that was killed before its rename.
const std::filesystem::file_time_type kRunStart = std::filesystem::file_time_type::clock::now();

// ".<name>.tmp-<digits>": the form of earlier builds, which does not say
// who wrote it.
bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
    const std::string head = "." + name + ".tmp-";
    return entry.size() > head.size() && entry.compare(0, head.size(), head) == 0 &&
           entry.find_first_not_of("0123456789", head.size()) == std::string::npos;
}

// Removes the temporary files of `target` in the form of earlier builds that
// earlier runs left beside it, so that they do not pile up; those of this
// run stay.
void RemoveLeftovers(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!IsTemporaryOf(it->path().filename().string(), name) || !it->is_regular_file(entryError))
            continue;
        const auto written = std::filesystem::last_write_time(it->path(), entryError);
        if (!entryError && written < kRunStart)
            std::filesystem::remove(it->path(), entryError);
    }
}

// Renames from over to, but never over a file that has the name.
bool RenameAsNew(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename so: look first.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

std::filesystem::path WriteTarget(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            return real;
    }
    return path;
}

bool AsideFile::Open(const std::filesystem::path& target, std::string* reason, Existing existing)
{
    Discard();
    existing_ = existing;
    struct stat old {};
    if (existing == Existing::Refuse) {
        // The name itself, a link included, must be free.
        target_ = target;
        if (::lstat(target_.c_str(), &old) == 0)
            return Fail(reason, EEXIST);
    } else {
        target_ = WriteTarget(target);
    }
    existed_ = ::stat(target_.c_str(), &old) == 0;
    if (existed_ && S_ISDIR(old.st_mode))
        return Fail(reason, EISDIR);
    if (existed_ && !S_ISREG(old.st_mode))
        return Fail(reason, EINVAL);
    keepMode_ = existed_ ? (old.st_mode & 07777) : 0;
    const std::filesystem::path folder =
        target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();

    RemoveLeftovers(folder, target_.filename().string());
    RemoveAbandonedTemporaries(folder);
    std::random_device random;
    const TemporaryWriter writer = ThisWriter();
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = folder / TemporaryName(target_.filename().string(), writer, random() % 1000000000u);
        // Mode 0666 less the umask, as a plain new file gets.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0)
            break;
        const int error = errno;
        temp_.clear();  // not ours: never removed by Discard
        if (error != EEXIST && error != EINTR)
            return Fail(reason, error);
    }
    if (fd_ < 0)
        return Fail(reason, EEXIST);
    size_ = 0;
    error_ = 0;
    return true;
}

bool AsideFile::Write(const void* data, size_t length)
{
    if (fd_ < 0)
        return false;
    size_t done = 0;
    const bool written = WriteFully(fd_, data, length, done);
    size_ += done;
    if (!written)
        error_ = errno;
    return written;
}

bool AsideFile::CutTo(uint64_t size)
{
    if (fd_ < 0 || size > size_)
        return false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) != static_cast<off_t>(size))
        return false;
    size_ = size;
    error_ = 0;
    return true;
}

bool AsideFile::Commit(std::string* reason)
{
    if (fd_ < 0)
        return Fail(reason, EBADF);
    if (error_ != 0) {
        // A write failed: what is there is not the whole content.
        const int error = error_;
        Discard();
        return Fail(reason, error);
    }
    bool ok = (!existed_ || ::fchmod(fd_, keepMode_) == 0) && ::fsync(fd_) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok && !(existing_ == Existing::Refuse ? RenameAsNew(temp_, target_)
                                              : ::rename(temp_.c_str(), target_.c_str()) == 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return Fail(reason, error);
    }
    temp_.clear();
    // Make the rename itself durable.
    const std::filesystem::path folder =
        target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AsideFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool ReplaceFileContents(const std::filesystem::path& path, std::string_view data, std::string* reason)
{
    AsideFile file;
    if (!file.Open(path, reason))
        return false;
    file.Write(data.data(), data.size());
    // Refused, with the write's reason, when the write failed.
    return file.Commit(reason);
}

bool CanReplaceFile(const std::filesystem::path& path, std::string* reason)
{
    AsideFile file;
    return file.Open(path, reason);
}

} // namespace k32
