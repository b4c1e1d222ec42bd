#pragma once
// What the batch run shows on screen: the batch window implements it. A run
// with NO_MONITOR shows nothing and has no monitor.
#include <string>

namespace k32 {

class BatchMonitor {
public:
    virtual ~BatchMonitor() = default;
    // A line at the end of the window's memo.
    virtual void AddMemoLine(const std::string& line) = 0;
    // Text added at the end of the memo's last line (the dots of a wait).
    virtual void AppendToLastMemoLine(const std::string& text) = 0;
    // Full screen width, a quarter of the screen height (rounded down), at
    // the bottom of the screen; then shown.
    virtual void ShowMonitor() = 0;
};

} // namespace k32
