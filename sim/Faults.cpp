#include "sim/Faults.h"

#include "sim/Controller.h"

namespace mtxsim {

void Faults::SetSilent(bool on)
{
    silent_ = on;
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

} // namespace mtxsim
