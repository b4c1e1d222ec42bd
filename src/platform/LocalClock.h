#pragma once
// Local date and time for the batch report's header and time stamps. The
// program reads the system's local time; tests use a simulated local time
// that moves with the simulated tick clock, so report lines written in
// simulated time carry consistent time stamps.
#include "platform/TickClock.h"

#include <cstdint>

namespace k32 {

// A local-time record as the report reads it (day of week: 0 is Sunday).
struct LocalTime {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t DayOfWeek = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

class LocalClock {
public:
    virtual ~LocalClock() = default;
    virtual LocalTime Now() = 0;
};

// This machine's local time (time zone and daylight saving as the system has them).
class SystemLocalClock final : public LocalClock {
public:
    LocalTime Now() override;
};

// `start` at the moment of construction, then moving forward with `ticks`.
class SimulatedLocalClock final : public LocalClock {
public:
    SimulatedLocalClock(TickClock& ticks, const LocalTime& start);
    LocalTime Now() override;

private:
    TickClock& ticks_;
    uint32_t base_;
    LocalTime start_;
};

// A record for a civil date and time; the day of the week is computed.
LocalTime MakeLocalTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);

} // namespace k32
