#pragma once
// Waiting in real time for something a program or a process does.
#include <chrono>
#include <functional>
#include <thread>

namespace k32::test {

// Waits until pred holds or timeout has passed, running `pump` meanwhile
// (e.g. the Qt event loop of a window under test), else sleeping briefly.
// Whether pred held.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                    const std::function<void()>& pump = {})
{
    const auto end = std::chrono::steady_clock::now() + timeout;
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
