/*
 * Runs continuations on the object's thread once a TickClock reaches their moments. After stores a
 * wait, and Arm sets one single-shot timer for the earliest wait. The timer, or a clock move
 * posted by TimeMoved, calls RunDue, which runs every due wait and then arms again. ClockTimer
 * repeats by queuing its next tick through After before it runs its callback.
 */
#include "ClockWaits.h"

#include <algorithm>

namespace k32 {

ClockWaits::ClockWaits(TickClock& clock, QObject* parent) : QObject(parent), clock_(clock)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { RunDue(); });
    clock_.AddWaiter(this);
}

ClockWaits::~ClockWaits()
{
    clock_.RemoveWaiter(this);
}

void ClockWaits::After(uint32_t ms, std::function<void()> f)
{
    waits_.push_back({clock_.Now() + ms, next_++, std::move(f)});
    Arm();
}

void ClockWaits::TimeMoved()
{
    // The clock may be moved on any thread; the continuations run on ours.
    if (!posted_.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before RunDue, so a clock move during the run posts another call.
            posted_ = false;
            RunDue();
        }, Qt::QueuedConnection);
}

void ClockWaits::RunDue()
{
    for (;;) {
        const uint32_t now = clock_.Now();
        auto due = waits_.end();
        // Among the waits whose moment has come, the one from the earliest After call wins. The
        // signed difference survives the 32-bit wrap: now 5 against due 0xFFFFFFFE gives 7, so
        // that wait is due.
        for (auto it = waits_.begin(); it != waits_.end(); ++it)
            if (static_cast<int32_t>(now - it->due) >= 0 && (due == waits_.end() || it->order < due->order))
                due = it;
        if (due == waits_.end())
            break;
        // The function is moved out and its wait erased before the call, because f may call After
        // and grow waits_.
        std::function<void()> f = std::move(due->f);
        waits_.erase(due);
        f();
    }
    Arm();
}

void ClockWaits::Arm()
{
    if (waits_.empty()) {
        timer_->stop();
        return;
    }
    const uint32_t now = clock_.Now();
    int32_t soonest = INT32_MAX;
    for (const Wait& w : waits_)
        soonest = std::min(soonest, static_cast<int32_t>(w.due - now));
    // Already armed for that moment (the poll's tick arms its next one, then
    // RunDue arms again): the Qt timer is left as it is, not stopped and
    // started once more.
    const uint32_t moment = now + static_cast<uint32_t>(std::max(soonest, 0));
    if (timer_->isActive() && moment == armedFor_)
        return;
    // Without a real delay from the clock, the timer stays stopped, and waits then run only
    // through TimeMoved.
    const auto real = clock_.RealSleep(static_cast<uint32_t>(std::max(soonest, 0)));
    if (!real) {
        timer_->stop();
        return;
    }
    armedFor_ = moment;
    timer_->start(static_cast<int>(real->count()));
}

ClockTimer::ClockTimer(ClockWaits& waits, uint32_t intervalMs, std::function<void()> tick, QObject* parent)
    : QObject(parent), waits_(waits), interval_(intervalMs), tick_(std::move(tick))
{
}

void ClockTimer::SetRunning(bool running)
{
    if (running == running_)
        return;
    running_ = running;
    // Bumping the generation orphans every tick that is already queued.
    ++generation_;
    if (running)
        Arm();
}

void ClockTimer::Arm()
{
    waits_.After(interval_, [this, g = generation_] {
        if (g != generation_ || !running_)
            return;
        // The next tick is queued before tick_ runs, so a stop inside tick_ bumps the generation
        // and that queued tick then does nothing.
        Arm();
        tick_();
    });
}

} // namespace k32
