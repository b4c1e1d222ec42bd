#include "TickClock.h"

#include <chrono>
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

} // namespace k32
