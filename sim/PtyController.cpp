/*
 * Runs a Controller on a PtyLine from a thread of its own. Start opens the line and an eventfd and
 * launches Serve. Serve, under mutex_, services the line, then waits in poll for line input, a
 * wake-up or the next timed event. Control and With take the same mutex, and Control writes the
 * eventfd so Serve recomputes its timeout after a change. Transcript lines are gathered into one
 * string instead of kept as records.
 */
#include "sim/PtyController.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mtxsim {

PtyController::PtyController(ControllerConfig config) : controller_(clock_, config)
{
    const auto started = std::chrono::steady_clock::now();
    // The fine clock counts microseconds since construction.
    controller_.SetFineClock([started] {
        return static_cast<Micros>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    });
    controller_.transcript().SetKeepRecords(false);
    controller_.transcript().SetLineSink([this](const std::string& text) { transcript_ += text + "\n"; });
}

PtyController::~PtyController()
{
    Stop();
}

bool PtyController::Start(std::string& error)
{
    if (!line_.Open(error))
        return false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = "eventfd failed";
        return false;
    }
    service_ = std::make_unique<PtyService>(controller_, line_.Master(), controller_.Config().wireTime);
    // running_ is set before the thread starts so that its loop runs.
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void PtyController::Stop()
{
    // exchange makes Stop run once, so the destructor after an explicit Stop, or without Start,
    // does nothing.
    if (!running_.exchange(false))
        return;
    Wake();
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
}

void PtyController::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

std::string PtyController::Control(const std::string& line)
{
    std::string error;
    {
        std::lock_guard lock(mutex_);
        error = ApplyControlCommand(line, controller_);
    }
    Wake();
    return error;
}

std::string PtyController::Transcript()
{
    std::lock_guard lock(mutex_);
    return transcript_;
}

size_t PtyController::Count(const std::string& text)
{
    const std::string t = Transcript();
    size_t n = 0;
    // Every occurrence is counted, overlapping ones too, because the search resumes one character
    // on: "aa" in "aaa" counts 2.
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
        ++n;
    return n;
}

void PtyController::Serve()
{
    while (running_) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            service_->Service();
            if (const auto next = service_->NextWake()) {
                const Micros left = std::max<Micros>(0, *next - controller_.Now());
                // The timeout is rounded up so poll does not return early: 1500 µs becomes 2 ms.
                // With no next wake, -1 waits until input or Wake.
                timeoutMs = static_cast<int>((left + 999) / 1000);
            }
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {line_.Master(), POLLIN, 0}};
        // An error other than EINTR ends the thread while running_ is still true.
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the eventfd counter so the next poll blocks again.
            [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            std::lock_guard lock(mutex_);
            controller_.Poll();
            service_->ReadRequests();
        }
    }
}

} // namespace mtxsim
