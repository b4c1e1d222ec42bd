/*
 * Converts between LocalTime records and a millisecond count since the civil epoch, so that a
 * record can be normalized and moved forward by a duration. MakeLocalTime round-trips its fields
 * through that count, which fills in the day of week and carries hours, minutes, seconds or
 * milliseconds past their range into the next unit. SystemLocalClock breaks the wall clock down in
 * the system's time zone. SimulatedLocalClock adds the ticks elapsed since its construction to its
 * start record and converts back.
 */
#include "LocalClock.h"

#include <chrono>
#include <ctime>

namespace k32 {

namespace {

using namespace std::chrono;

// Milliseconds since the civil epoch of a record (no time zone involved: the
// record already is local time).
milliseconds ToMilliseconds(const LocalTime& t)
{
    // Days since 1970-01-01 become milliseconds, and the time fields are added as durations, so
    // 1970-01-02 00:00 gives 86,400,000 and hour 25 lands an hour into the following day.
    const sys_days day = year_month_day{year{t.Year}, month{t.Month}, std::chrono::day{t.Day}};
    return duration_cast<milliseconds>(day.time_since_epoch()) + hours{t.Hour} + minutes{t.Minute} +
           seconds{t.Second} + milliseconds{t.Milliseconds};
}

LocalTime FromMilliseconds(milliseconds ms)
{
    // floor, not truncation, puts a count before the epoch in the earlier day and keeps the
    // remainder non-negative: -1 ms gives 1969-12-31 23:59:59.999.
    const sys_days day = floor<days>(sys_time<milliseconds>{ms});
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> hms{ms - duration_cast<milliseconds>(day.time_since_epoch())};
    LocalTime t;
    t.Year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.Month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    t.Day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    // c_encoding counts Sunday as 0, the convention the record uses.
    t.DayOfWeek = static_cast<uint16_t>(weekday{day}.c_encoding());
    t.Hour = static_cast<uint16_t>(hms.hours().count());
    t.Minute = static_cast<uint16_t>(hms.minutes().count());
    t.Second = static_cast<uint16_t>(hms.seconds().count());
    t.Milliseconds = static_cast<uint16_t>(hms.subseconds().count());
    return t;
}

} // namespace

LocalTime MakeLocalTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    LocalTime t;
    t.Year = static_cast<uint16_t>(year);
    t.Month = static_cast<uint16_t>(month);
    t.Day = static_cast<uint16_t>(day);
    t.Hour = static_cast<uint16_t>(hour);
    t.Minute = static_cast<uint16_t>(minute);
    t.Second = static_cast<uint16_t>(second);
    t.Milliseconds = static_cast<uint16_t>(ms);
    return FromMilliseconds(ToMilliseconds(t));
}

LocalTime SystemLocalClock::Now()
{
    timespec ts{};
    // localtime_r applies the time zone to the whole seconds; tv_nsec / 1,000,000 truncates to
    // 0..999 milliseconds.
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.Year = static_cast<uint16_t>(tm.tm_year + 1900);
    t.Month = static_cast<uint16_t>(tm.tm_mon + 1);
    t.DayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.Day = static_cast<uint16_t>(tm.tm_mday);
    t.Hour = static_cast<uint16_t>(tm.tm_hour);
    t.Minute = static_cast<uint16_t>(tm.tm_min);
    // A leap second reads as the last second of its minute.
    t.Second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    t.Milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

SimulatedLocalClock::SimulatedLocalClock(TickClock& ticks, const LocalTime& start)
    : ticks_(ticks), base_(ticks.Now()), start_(start)
{
}

// With base 0xFFFFFFF0 and ticks now at 0x10, the subtraction gives 0x20, which is 32 ms.
LocalTime SimulatedLocalClock::Now()
{
    // Ticks only move forward; the unsigned difference survives the wrap.
    const uint32_t elapsed = ticks_.Now() - base_;
    return FromMilliseconds(ToMilliseconds(start_) + std::chrono::milliseconds{elapsed});
}

} // namespace k32
