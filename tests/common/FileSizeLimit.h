#pragma once
// A full disk for a while, as root too: while a FileSizeLimit lives, no file
// of this process may grow past `bytes` (RLIMIT_FSIZE); a write beyond it
// fails with EFBIG instead of raising SIGXFSZ. For another process, Apply
// sets its limit from outside (prlimit).
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

namespace k32::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved_;
        l.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

    // The limit of process pid (which must ignore SIGXFSZ itself); true when
    // it was set. RLIM_INFINITY gives the room back.
    static bool Apply(pid_t pid, rlim_t bytes)
    {
        rlimit l{};
        if (prlimit(pid, RLIMIT_FSIZE, nullptr, &l) != 0)
            return false;
        l.rlim_cur = bytes;
        return prlimit(pid, RLIMIT_FSIZE, &l, nullptr) == 0;
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace k32::test
