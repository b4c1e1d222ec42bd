#include "TickClock.h"

#include <algorithm>
#include <thread>

namespace k32 {

uint32_t SystemTickClock::Now()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemTickClock::BusyWait(uint32_t ms)
{
    // The waits are short (at most a second); sleeping is kinder to the CPU
    // than spinning and keeps the same minimum delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SimulatedTickClock::Advance(uint32_t ms)
{
    now_.fetch_add(ms);
    // The list is held while the waiters are told, so that none is removed
    // (and destroyed) in the middle.
    std::lock_guard lock(waitersMutex_);
    for (TickWaiter* w : waiters_)
        w->TimeMoved();
}

void SimulatedTickClock::AddWaiter(TickWaiter* waiter)
{
    std::lock_guard lock(waitersMutex_);
    waiters_.push_back(waiter);
}

void SimulatedTickClock::RemoveWaiter(TickWaiter* waiter)
{
    std::lock_guard lock(waitersMutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

} // namespace k32
