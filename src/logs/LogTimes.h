#pragma once
// Time spans of logs (a frequency log's sampling period and total time) are
// kept in seconds and edited in six units: years of 372 days, months of 31
// days, days, hours, minutes and seconds.
#include <array>
#include <cstdint>

namespace k32 {

constexpr int kTimeUnitCount = 6;
constexpr std::array<uint32_t, kTimeUnitCount> kTimeUnitSeconds = {32140800, 2678400, 86400, 3600, 60, 1};
// The largest number each unit's edit takes.
constexpr std::array<uint32_t, kTimeUnitCount> kTimeUnitLimits = {10, 11, 30, 23, 59, 59};

using TimeParts = std::array<uint32_t, kTimeUnitCount>;

// Years first; each part is what is left after the larger units, rounded down.
constexpr TimeParts SplitTime(uint32_t seconds)
{
    TimeParts parts{};
    for (int u = 0; u < kTimeUnitCount; ++u) {
        parts[u] = seconds / kTimeUnitSeconds[u];
        seconds %= kTimeUnitSeconds[u];
    }
    return parts;
}

constexpr uint64_t JoinTime(const TimeParts& parts)
{
    uint64_t seconds = 0;
    for (int u = 0; u < kTimeUnitCount; ++u)
        seconds += uint64_t{parts[u]} * kTimeUnitSeconds[u];
    return seconds;
}

} // namespace k32
