#pragma once
// Millisecond tick clock of the link and the other state machines.
//
// Ticks are a 32-bit count that wraps, like the controller tools have always
// counted; every time-out is measured as the absolute 32-bit difference of two
// readings, so nothing depends on where the count started. Tests use the
// simulated clock: time moves only when the test (or a busy wait) moves it.
//
// Both clocks may be read from any thread. A thread that waits for a moment
// of the clock (the NAND link's retransmit thread) sleeps the real time on
// the system clock; on the simulated clock it sleeps until the time is moved,
// and the clock wakes it (TickWaiter).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace k32 {

// Told when a simulated clock's time has moved.
class TickWaiter {
public:
    virtual ~TickWaiter() = default;
    // Called on the thread that moved the time; must not move it again.
    virtual void TimeMoved() = 0;
};

class TickClock {
public:
    virtual ~TickClock() = default;
    // Current tick count in milliseconds.
    virtual uint32_t Now() = 0;
    // The short waits of the protocol (50 ms around broadcast frames, the
    // pause after a speed change). Blocks on a real clock; a simulated clock
    // moves its time forward instead.
    virtual void BusyWait(uint32_t ms) = 0;

    // How long a thread waiting for a moment ms ticks away may sleep in real
    // time before it reads the clock again: ms on a real clock; nothing on a
    // simulated one, whose waiters sleep until they are woken.
    virtual std::optional<std::chrono::milliseconds> RealSleep(uint32_t ms)
    {
        return std::chrono::milliseconds(ms);
    }
    // Waiters are told whenever the time moves (a simulated clock only). A
    // waiter is removed before it goes away.
    virtual void AddWaiter(TickWaiter*) {}
    virtual void RemoveWaiter(TickWaiter*) {}

    // Elapsed milliseconds between two readings: |int32(now - then)|.
    static uint32_t Elapsed(uint32_t now, uint32_t then)
    {
        const int32_t d = static_cast<int32_t>(now - then);
        return d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
    }
};

// Wall time of this machine (monotonic), counted from an arbitrary origin.
class SystemTickClock final : public TickClock {
public:
    uint32_t Now() override;
    void BusyWait(uint32_t ms) override;
};

// Time under a test's control. It starts near the 32-bit wrap on purpose, so
// that every machine is exercised across the wrap-around. Safe across
// threads: the time is read atomically, and moving it wakes every waiter.
class SimulatedTickClock final : public TickClock {
public:
    explicit SimulatedTickClock(uint32_t start = 0xFFFF0000u) : now_(start) {}
    uint32_t Now() override { return now_.load(); }
    void BusyWait(uint32_t ms) override { Advance(ms); }
    void Advance(uint32_t ms);

    std::optional<std::chrono::milliseconds> RealSleep(uint32_t) override { return std::nullopt; }
    void AddWaiter(TickWaiter* waiter) override;
    void RemoveWaiter(TickWaiter* waiter) override;

private:
    std::atomic<uint32_t> now_;
    std::mutex waitersMutex_;
    std::vector<TickWaiter*> waiters_;
};

} // namespace k32
