#pragma once
// A one-shot timer on the monotonic clock whose descriptor becomes readable
// when it expires (Linux timerfd). It expires at the moment it is given, to a
// fraction of a millisecond: an event loop that watches the descriptor wakes
// then, where its own timers would round the wait up to the next whole
// millisecond.
#include <chrono>

namespace k32 {

class DeadlineTimer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    DeadlineTimer();
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // -1 when the system gave no timer.
    int Descriptor() const { return fd_; }
    // Expires at `at`; at once when that moment has passed.
    bool ArmAt(TimePoint at);
    void Disarm();
    // Clears the expiry; true when the timer had expired.
    bool Acknowledge();

private:
    int fd_ = -1;
};

} // namespace k32
