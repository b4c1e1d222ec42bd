#include "DeadlineTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace k32 {

DeadlineTimer::DeadlineTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    // The steady clock of the C++ library is the monotonic clock: its time
    // points are the timer's absolute moments.
    static_assert(std::chrono::steady_clock::is_steady);
}

DeadlineTimer::~DeadlineTimer()
{
    if (fd_ >= 0)
        close(fd_);
}

bool DeadlineTimer::ArmAt(TimePoint at)
{
    if (fd_ < 0)
        return false;
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(at.time_since_epoch()).count();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    // A zero value would disarm: a moment at the clock's very start is long past.
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

void DeadlineTimer::Disarm()
{
    if (fd_ < 0)
        return;
    itimerspec when{};
    timerfd_settime(fd_, 0, &when, nullptr);
}

bool DeadlineTimer::Acknowledge()
{
    if (fd_ < 0)
        return false;
    uint64_t expirations = 0;
    return read(fd_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) && expirations > 0;
}

} // namespace k32
