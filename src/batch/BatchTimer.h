#pragma once
// A timer of the batch run held as state: enabled, interval, and the tick at
// which it was started or last fired. Time comes from the tick clock; the
// run's driver (the batch window's QTimer, or a test with a simulated clock)
// calls BatchRun::TimerStep, which fires the timers that are due. A timer is
// periodic, as the window timers it stands for: after firing it runs again
// from that moment until it is stopped.
#include "platform/TickClock.h"

#include <cstdint>
#include <functional>

namespace k32 {

class BatchTimer {
public:
    // `changed` is called after every start and stop, so that the driver can
    // re-arm (it may be empty).
    BatchTimer(TickClock& clock, uint32_t intervalMs, const std::function<void()>& changed)
        : clock_(clock), interval_(intervalMs), changed_(changed)
    {
    }

    uint32_t Interval() const { return interval_; }
    // A new interval counts from the next start, as with a stopped timer.
    void SetInterval(uint32_t ms) { interval_ = ms; }
    bool Enabled() const { return enabled_; }

    // (Re)starts counting a whole interval from now.
    void Start()
    {
        enabled_ = true;
        base_ = clock_.Now();
        Notify();
    }
    void Stop()
    {
        if (!enabled_)
            return;
        enabled_ = false;
        Notify();
    }

    bool Due(uint32_t now) const { return enabled_ && TickClock::Elapsed(now, base_) >= interval_; }
    // The next interval counts from now.
    void Fired(uint32_t now) { base_ = now; }
    // Milliseconds until the timer is due (0 when it is); only when enabled.
    uint32_t Remaining(uint32_t now) const
    {
        const uint32_t e = TickClock::Elapsed(now, base_);
        return e >= interval_ ? 0 : interval_ - e;
    }

private:
    void Notify()
    {
        if (changed_)
            changed_();
    }

    TickClock& clock_;
    uint32_t interval_;
    const std::function<void()>& changed_;
    bool enabled_ = false;
    uint32_t base_ = 0;
};

} // namespace k32
