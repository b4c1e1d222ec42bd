/*
 * Keeps the simulated controller's fault counters and modes. Per-command NAND counts and
 * log-packet faults are used up one hit at a time and removed once spent. Silence is either
 * open-ended or timed from the controller's clock. Periodic drop and corruption share one Nth
 * counter that restarts whenever its period is set.
 */
#include "sim/Faults.h"

#include "sim/Controller.h"

namespace mtxsim {

bool Faults::Nand::Take(std::map<uint8_t, unsigned>& counts, uint8_t command)
{
    const auto it = counts.find(command);
    if (it == counts.end() || it->second == 0)
        return false;
    if (--it->second == 0)
        counts.erase(it);
    return true;
}

void Faults::SetSilent(bool on)
{
    silent_ = on;
    // Clearing the timed end lets an explicit on or off override any earlier SilentFor.
    silentUntil_.reset();
}

void Faults::SilentFor(uint32_t ms)
{
    silent_ = false;
    silentUntil_ = controller_.Now() + Micros{ms} * kMicrosPerMs;
}

bool Faults::SilentAt(Micros t) const
{
    return silent_ || (silentUntil_ && t < *silentUntil_);
}

void Faults::DropEvery(unsigned n)
{
    dropEvery_ = n;
    sinceDrop_ = 0;
}

void Faults::CorruptEvery(unsigned n)
{
    corruptEvery_ = n;
    sinceCorrupt_ = 0;
}

namespace {

// With every 3, since goes 1, 2, then hits on the third call and resets to 0. Every 0 never counts
// or hits.
bool Nth(unsigned every, unsigned& since)
{
    if (every == 0)
        return false;
    if (++since < every)
        return false;
    since = 0;
    return true;
}

} // namespace

std::optional<LogFault> Faults::TakeLogFault(uint8_t command, uint32_t packet)
{
    for (auto it = logPackets.begin(); it != logPackets.end(); ++it) {
        if (it->command != command || it->packet != packet || it->count == 0)
            continue;
        const LogFault fault = it->fault;
        if (--it->count == 0)
            logPackets.erase(it);
        return fault;
    }
    return std::nullopt;
}

bool Faults::PeriodicDrop()
{
    return Nth(dropEvery_, sinceDrop_);
}

bool Faults::PeriodicCorrupt()
{
    return Nth(corruptEvery_, sinceCorrupt_);
}

} // namespace mtxsim
