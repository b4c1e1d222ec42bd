#pragma once
// Helpers of the platform tests: a scratch folder, and running a check as an
// unprivileged user (root passes every permission check, so a test of a
// permission proves nothing as root).
#include "common/TempFolder.h"
#include "common/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace k32::test {

// The uid/gid the unprivileged checks run as when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

using ScratchFolder = TempFolder;

// Exit codes of RunUnprivileged beyond the check's own.
constexpr int kCannotDrop = 250;   // root could not become the unprivileged user
constexpr int kChildCrashed = 251; // killed by a signal

// Runs check in a child process, as uid/gid 65534 without supplementary
// groups when the tests run as root, as the current user otherwise. Returns
// check's result (0..249) or one of the codes above.
inline int RunUnprivileged(const std::function<int()>& check)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return kChildCrashed;
    if (pid == 0) {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0 || ::geteuid() == 0)
                ::_exit(kCannotDrop);
        }
        ::_exit(check());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildCrashed;
}

// Gives the unprivileged user (when running as root) a path of its own.
inline bool HandToUnprivileged(const std::filesystem::path& path)
{
    return ::geteuid() != 0 || ::chown(path.c_str(), kNobody, kNoGroup) == 0;
}

} // namespace k32::test
