#pragma once
// A program started by a test: arguments, extra environment, its standard
// output read line by line, and a clean end (SIGTERM, then SIGKILL).
#include "common/WaitFor.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace k32::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    // env entries "NAME=value" are added to (or replace) the test's environment;
    // "NAME=" with nothing after removes NAME.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (readStandardError)
                dup2(out[1], STDERR_FILENO);
            // Kept through exec: a file-size limit set on the program from
            // outside makes its writes fail instead of ending it.
            if (ignoreFileSizeSignal || fileSizeLimit != RLIM_INFINITY)
                signal(SIGXFSZ, SIG_IGN);
            if (fileSizeLimit != RLIM_INFINITY) {
                rlimit l{};
                getrlimit(RLIMIT_FSIZE, &l);
                l.rlim_cur = fileSizeLimit;
                if (setrlimit(RLIMIT_FSIZE, &l) != 0)
                    _exit(126);
            }
            for (const std::string& e : env) {
                const size_t eq = e.find('=');
                const std::string name = e.substr(0, eq);
                if (eq + 1 == e.size())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        return true;
    }

    // The next line of standard output within timeout; empty on time-out.
    std::string ReadLine(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0)
                return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                close(out_);
                out_ = -1;
                continue;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Waits for the program to end; its exit status, or -1 on time-out
    // (128 + signal when a signal ended it). The time-out grows under the
    // sanitizers (Scaled); 0 only looks.
    int Wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void Signal(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }

    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (Wait(std::chrono::milliseconds(3000)) < 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
    }

    pid_t Pid() const { return pid_; }

    // Set before Start: the program ignores SIGXFSZ, so that a full disk can
    // be played with a file-size limit (FileSizeLimit::Apply).
    bool ignoreFileSizeSignal = false;
    // Set before Start: ReadLine also reads what the program writes to its
    // standard error.
    bool readStandardError = false;
    // Set before Start: a disk that is full from the start for the program;
    // no file of it may grow past this many bytes (and it ignores SIGXFSZ).
    rlim_t fileSizeLimit = RLIM_INFINITY;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace k32::test
