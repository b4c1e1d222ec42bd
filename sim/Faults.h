#pragma once
// Faults the simulated controller can be told to make, so that the program's
// retries, bad-frame handling and OFF LINE paths are exercised for real.
// Counters count down as they act; modes stay until changed.
//
// When several apply to one request: silence first (the request is not
// handled), then a dropped request (not handled either); a handled request's
// reply is replaced by a queued raw reply, else corrupted; lateness delays
// whatever goes out.
#include "sim/LineTime.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace k32 {
class TickClock;
}

namespace mtxsim {

class Controller;

class Faults {
public:
    // The next n requests to this controller are lost: not handled, no reply.
    unsigned dropRequests = 0;
    // The next n replies go out with a wrong CRC.
    unsigned corruptReplies = 0;
    // Every reply leaves this much later than it would (0: on time).
    uint32_t lateMs = 0;
    // 'p' speed changes are refused (status 7); the speed stays.
    bool refuseSpeedChange = false;
    // Each entry is sent, byte for byte, instead of the next real reply.
    std::deque<std::vector<uint8_t>> rawReplies;

    // No replies at all, and requests are not handled, until told otherwise...
    void SetSilent(bool on);
    // ...or for ms from now.
    void SilentFor(uint32_t ms);
    bool SilentAt(Micros t) const;
    // When a timed silence ends.
    std::optional<Micros> SilenceEnd() const { return silentUntil_; }

private:
    friend class Controller;
    explicit Faults(Controller& controller) : controller_(controller) {}
    Controller& controller_;
    bool silent_ = false;
    std::optional<Micros> silentUntil_;
};

} // namespace mtxsim
