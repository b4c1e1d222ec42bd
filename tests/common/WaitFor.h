#pragma once
// Waiting in real time for something a program or a process does.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace k32::test {

// Real-time limits grow by K32_TEST_TIME_SCALE, which the sanitizer passes
// set: built with a sanitizer, a program starts and runs several times
// slower, the more so when many start at once. A wait ends as soon as what
// it waits for happens, so only a failing wait grows longer. A bound on how
// long the program took is checked as it stands by the plain suite.
inline double TimeScale()
{
    static const double scale = [] {
        const char* text = std::getenv("K32_TEST_TIME_SCALE");
        const double value = text ? std::atof(text) : 1.0;
        return value > 1.0 ? value : 1.0;
    }();
    return scale;
}

template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(limit) * TimeScale());
}

inline double ScaledSeconds(double seconds)
{
    return seconds * TimeScale();
}

// Waits until pred holds or timeout has passed, running `pump` meanwhile
// (e.g. the Qt event loop of a window under test), else sleeping briefly.
// Whether pred held.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                    const std::function<void()>& pump = {})
{
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (pump)
            pump();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace k32::test
