#pragma once
// Whether a file's content was read: the kernel reports every read of a
// watched file (inotify IN_ACCESS), whatever the file system's access-time
// settings. A sparse file of any size, so that a file far larger than a
// flash area takes no room on the disk. And a FIFO that a reader must not
// wait on.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace k32::test {

class ReadWatch {
public:
    explicit ReadWatch(const std::filesystem::path& file)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, file.c_str(), IN_ACCESS) < 0)
            ADD_FAILURE() << "cannot watch the reads of " << file << ": " << std::strerror(errno);
    }
    ~ReadWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // A read of the file was reported since the watch began (or the last call).
    bool WasRead()
    {
        alignas(inotify_event) char events[4096];
        bool read = false;
        for (;;) {
            const ssize_t n = ::read(fd_, events, sizeof events);
            if (n <= 0)
                return read;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                read = read || (e->mask & IN_ACCESS) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd_ = -1;
};

// A file of `size` bytes that holds `head` at its start and nothing stored after it.
inline std::filesystem::path SparseFile(const std::filesystem::path& path, uint64_t size, const std::string& head = {})
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (!ok)
        ADD_FAILURE() << "cannot make the sparse file " << path << ": " << std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return path;
}

// A FIFO nobody writes into. A program that opens it as a file waits in
// open() for a writer, or in read() for the end: should a reader still wait
// when the grace is over, the guard gives it a writer that closes at once, so
// that it ends (with an empty file) and the test can tell it waited instead
// of hanging.
class FifoGuard {
public:
    explicit FifoGuard(const std::filesystem::path& path, std::chrono::seconds grace = std::chrono::seconds(20))
        : path_(path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            ADD_FAILURE() << "cannot make the FIFO " << path << ": " << std::strerror(errno);
        guard_ = std::thread([this, grace] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_.wait_for(lock, grace, [this] { return stopped_; }))
                return;
            while (!stopped_) {
                // Opens only while a reader has the FIFO open (or waits to).
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    waited_ = true;
                }
                stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; });
            }
        });
    }
    ~FifoGuard() { Stop(); }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Ends the guard; whether a reader was found waiting on the FIFO.
    bool ReaderWaited()
    {
        Stop();
        return waited_;
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_all();
        if (guard_.joinable())
            guard_.join();
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::atomic<bool> waited_{false};
    std::thread guard_;
};

} // namespace k32::test
