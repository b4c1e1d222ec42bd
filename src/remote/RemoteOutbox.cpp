#include "remote/RemoteOutbox.h"

#include <algorithm>
#include <utility>

namespace k32 {

void RemoteOutbox::NewRequest()
{
    ++request_;
    // A frame begun stays: its rest must follow, or the controller would
    // take the next frame's bytes for it.
    frames_.erase(std::remove_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.sent == 0; }),
                  frames_.end());
}

void RemoteOutbox::Send(SerialPort& port, std::vector<uint8_t> frame)
{
    if (frame.empty())
        return;
    frames_.push_back({std::move(frame), 0, request_});
    Pump(port);
}

void RemoteOutbox::Pump(SerialPort& port)
{
    while (!frames_.empty()) {
        Frame& f = frames_.front();
        if (f.sent == 0) {
            // A new request waits until the previous one has left the port.
            uint32_t queued = 0;
            if (f.request != started_ && port.QueryOutput(queued) && queued > 0)
                return;
            port.PurgeInput();
            started_ = f.request;
        }
        const long n = port.WriteSome(f.bytes.data() + f.sent, f.bytes.size() - f.sent);
        if (n < 0) {
            // The line has failed: nothing of it goes out; the time-out
            // deals with the requests.
            frames_.clear();
            return;
        }
        f.sent += static_cast<size_t>(n);
        if (f.sent < f.bytes.size())
            return;
        frames_.pop_front();
    }
}

void RemoteOutbox::Clear()
{
    frames_.clear();
}

size_t RemoteOutbox::Waiting() const
{
    size_t n = 0;
    for (const Frame& f : frames_)
        n += f.bytes.size() - f.sent;
    return n;
}

} // namespace k32
