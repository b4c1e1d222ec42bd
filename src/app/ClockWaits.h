#pragma once
// Waits of the window's handlers measured on the program's TickClock, run as
// continuations on the window's thread: the window goes on handling its
// events meanwhile. On the system clock a precise Qt timer wakes the window
// when the earliest is due (never sooner: it is read again against the
// clock); on a test's simulated clock the continuations run once the test
// has moved the time past them and the window handles its events.
#include "platform/TickClock.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace k32 {

class ClockWaits final : public QObject, private TickWaiter {
public:
    ClockWaits(TickClock& clock, QObject* parent = nullptr);
    ~ClockWaits() override;

    // f runs once ms have passed on the clock.
    void After(uint32_t ms, std::function<void()> f);
    // Runs the continuations that are due, in the order of their moments.
    void RunDue();
    bool Pending() const { return !waits_.empty(); }

private:
    void TimeMoved() override;
    void Arm();

    struct Wait {
        uint32_t due;
        uint64_t order;
        std::function<void()> f;
    };
    TickClock& clock_;
    QTimer* timer_;
    std::vector<Wait> waits_;
    uint64_t next_ = 0;
    std::atomic<bool> posted_{false};
    // The clock's moment the Qt timer is armed for.
    uint32_t armedFor_ = 0;
};

// A repeating timer on the program's clock (the NAND poll), with the
// QTimer's start, stop and isActive.
class ClockTimer final : public QObject {
public:
    ClockTimer(ClockWaits& waits, uint32_t intervalMs, std::function<void()> tick, QObject* parent = nullptr);
    void SetRunning(bool running);
    void start() { SetRunning(true); }
    void stop() { SetRunning(false); }
    bool isActive() const { return running_; }

private:
    void Arm();
    ClockWaits& waits_;
    uint32_t interval_;
    std::function<void()> tick_;
    bool running_ = false;
    // A tick armed before a stop does nothing.
    uint64_t generation_ = 0;
};

} // namespace k32
