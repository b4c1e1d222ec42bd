#pragma once
// The controller link in simulated time, woken as the program wakes it: the
// link timer fires at the moment the link names (ControllerLink::DueIn), and
// bytes that have arrived at the port wake the link at once while it watches
// for them (ControllerLink::WantsArrivals), as the notifier on the port's
// descriptor does. Between two wakes a tick of a 1 ms timer would do
// nothing, so the frames and their moments are those of such a timer.
#include "link/ControllerLink.h"
#include "platform/TickClock.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace k32::test {

struct LinkWakes {
    LinkWakes(SimulatedTickClock& c, ControllerLink& l) : clock(c), link(l) {}

    // Moves the clock at most `limit` ms (at least 1): to the link's next
    // wake or the line's next event, if one comes first; a wake then runs.
    // Returns the ms moved.
    uint32_t Step(uint32_t limit)
    {
        // The work ahead takes no simulated time: it is done between wakes.
        while (drainWork && link.WorkAhead(std::chrono::hours(1))) {
        }
        const std::optional<uint32_t> due = link.DueIn();
        const std::optional<uint32_t> event = nextArrival ? nextArrival() : std::nullopt;
        // The clock counts whole milliseconds: a wake is one tick on at least.
        const uint32_t dueMs = due ? std::max(*due, 1u) : UINT32_MAX;
        const uint32_t eventMs = event ? std::max(*event, 1u) : UINT32_MAX;
        const uint32_t d = std::max(1u, std::min({limit, dueMs, eventMs}));
        clock.Advance(d);
        if (link.WantsArrivals() && BytesArrived()) {
            ++count;
            readable ? readable() : void(link.PortReadable());
        } else if (dueMs <= d) {
            ++count;
            timer ? timer() : link.TmrComunicaTimer();
        }
        return d;
    }
    // One millisecond: the link runs only when it is due or bytes arrive.
    void Tick() { Step(1); }
    // The test may have written what a step reads, as a handler would: the
    // link is due at once.
    void Run(uint32_t ms)
    {
        link.Wake();
        for (uint32_t t = 0; t < ms;)
            t += Step(ms - t);
    }
    bool RunUntil(const std::function<bool()>& done, uint32_t maxMs)
    {
        link.Wake();
        for (uint32_t t = 0; t < maxMs;) {
            if (done())
                return true;
            t += Step(maxMs - t);
        }
        return done();
    }
    // The port holds bytes that the link has not taken.
    bool BytesArrived()
    {
        SerialPort* port = link.Transport().Port();
        uint32_t queued = 0;
        return port && port->QueryStatus(queued) && queued > 0;
    }

    SimulatedTickClock& clock;
    ControllerLink& link;
    // Milliseconds until bytes may arrive at the port: its far end has
    // something to do (nothing: no such moment).
    std::function<std::optional<uint32_t>()> nextArrival;
    // The timer's event and the notifier's; the link's own when empty.
    std::function<void()> timer;
    std::function<void()> readable;
    // The times the link was woken.
    unsigned count = 0;
    // The work that the link's stages do ahead is done before each wake, as
    // the window does it between its events; a test that runs it itself
    // clears this.
    bool drainWork = true;
};

} // namespace k32::test
