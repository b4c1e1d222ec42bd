#pragma once
// The frames of the remote link on their way to the call's line. Writing
// never waits on the window's thread: with RTS/CTS flow control a modem that
// holds CTS low leaves the port's output queue full, and a wait for it would
// freeze the window and keep the call from being hung up.
//
// What the port does not take now stays here and is offered again at the
// next tick (Pump), in order. A frame is never cut: once its first byte has
// been taken, its rest goes before anything else. The frames of one request
// go out together (state 6 writes a poll and a wake frame at once); those of
// the next request start only once the port's output queue is empty, so that
// a stalled line holds at most one request, not a pile of resends that would
// all go out when it frees. A request that has not started when the next is
// written is dropped: the next takes its place. So a frame that cannot go out
// is simply not answered, and the request's time-out resends it or gives up.
#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace k32 {

class RemoteOutbox {
public:
    // The frames of a new request follow: those of earlier requests that
    // have not started are dropped.
    void NewRequest();
    // Adds a frame of the current request and writes what the port takes now.
    void Send(SerialPort& port, std::vector<uint8_t> frame);
    // Writes on what waits. Before a frame's first byte the unread input is
    // discarded (a reply to it can only come after it).
    void Pump(SerialPort& port);
    // Everything dropped (the line is let go).
    void Clear();

    // Bytes that wait here, not yet taken by the port.
    size_t Waiting() const;
    bool Empty() const { return frames_.empty(); }

private:
    struct Frame {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
        uint64_t request = 0;
    };
    uint64_t request_ = 0;
    // The request whose frames started last: its further frames follow at once.
    uint64_t started_ = 0;
    std::deque<Frame> frames_;
};

} // namespace k32
