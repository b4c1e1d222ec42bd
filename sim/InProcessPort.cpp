/*
 * Connects the serial-port interface to the simulated controller without threads. Every public
 * call first runs Sync, which reads the tick clock, advances the controller to that line time,
 * collects the reply bursts it produced and moves each byte into the input queue once the byte's
 * arrival time has passed. Writes go straight to the controller, starting no earlier than the end
 * of the previous write on the wire. The provider opens ports by COM number and refuses a number
 * already in its shared registry. Each port's close callback removes its entry through a weak
 * pointer, so a port that outlives its provider changes nothing.
 */
#include "sim/InProcessPort.h"

#include "platform/TickClock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mtxsim {

InProcessPort::InProcessPort(Controller& controller, k32::TickClock& clock, uint32_t baud, std::string name)
    : controller_(controller), clock_(clock), baud_(baud), name_(std::move(name))
{
    // Sync drops reply bytes that arrive before openedAt_. txFreeAt_ starts here, so the first
    // write can begin at once.
    openedAt_ = LineNow();
    txFreeAt_ = openedAt_;
    // Replies that left while no port was open are lost.
    Sync();
}

InProcessPort::~InProcessPort()
{
    // Close returns early once open_ is false, so an explicit Close before destruction runs the
    // close callback only once.
    Close();
}

Micros InProcessPort::LineNow()
{
    // The port keeps no time of its own; the controller turns each clock reading into line time.
    return controller_.LineTime(clock_.Now());
}

Micros InProcessPort::ArrivalOf(const Burst& burst, size_t i) const
{
    // A byte counts as arrived when its last bit is on the line, hence i + 1 bytes of wire time.
    // For example, byte 0 at 28800 baud with 11 bits arrives 11000000 / 28800 = 381 us (integer
    // division) after burst.start. With wire time off, every byte arrives at start.
    return burst.start + (controller_.Config().wireTime ? WireTime(i + 1, burst.baud, burst.bitsPerByte) : 0);
}

void InProcessPort::Sync()
{
    // A closed port neither advances the controller nor collects bursts.
    if (!open_)
        return;
    const Micros now = LineNow();
    // The controller is advanced before its bursts are taken, so replies it sends by now are among
    // them.
    controller_.AdvanceTo(now);
    for (Burst& b : controller_.TakeBursts())
        incoming_.push_back({std::move(b), 0, false});

    // Bursts are drained front first, and each burst's bytes in order. The first byte still on the
    // wire ends the whole pass, so a later burst never overtakes an earlier one. Incoming::next
    // persists, so the next Sync resumes inside the burst.
    while (!incoming_.empty()) {
        Incoming& in = incoming_.front();
        while (in.next < in.burst.bytes.size()) {
            const Micros at = ArrivalOf(in.burst, in.next);
            if (at > now)
                return; // the rest is still on the wire
            uint8_t byte = in.burst.bytes[in.next++];
            // The byte is consumed (next already advanced) even though it is not delivered.
            if (at < openedAt_)
                continue; // arrived before this port was open
            // The check uses the port's speed at this Sync, so a SetBaudRate takes effect for
            // bytes not yet moved. The note is added once per burst, at its first garbled byte.
            if (in.burst.baud != baud_) {
                byte = GarbledByte(in.burst.baud, baud_);
                if (!in.garbleNoted) {
                    in.garbleNoted = true;
                    controller_.transcript().Add({at, Direction::Note, {}, in.burst.baud,
                                                  "reply sent at " + std::to_string(in.burst.baud) +
                                                      " baud not understood by the port at " +
                                                      std::to_string(baud_)});
                }
            }
            input_.push_back(byte);
        }
        incoming_.pop_front();
    }
}

std::optional<uint32_t> InProcessPort::MsUntilNextEvent()
{
    if (!open_)
        return std::nullopt;
    // Sync first, so incoming_ holds only bytes that are still due.
    Sync();
    const Micros now = LineNow();
    std::optional<Micros> next = controller_.NextEventTime();
    // Only the front burst's next byte is looked at, because Sync delivers bursts strictly in
    // order.
    if (!incoming_.empty()) {
        const Incoming& in = incoming_.front();
        const Micros at = ArrivalOf(in.burst, in.next);
        next = next ? std::min(*next, at) : at;
    }
    if (!next)
        return std::nullopt;
    if (*next <= now)
        return 0;
    // Rounded up, so the caller never wakes early. For example, 1500 us gives (1500 + 999) / 1000
    // = 2 ms. A time already reached gives 0.
    return static_cast<uint32_t>((*next - now + kMicrosPerMs - 1) / kMicrosPerMs);
}

bool InProcessPort::QueryStatus(uint32_t& queued)
{
    if (!open_ || gone_)
        return false;
    Sync();
    queued = static_cast<uint32_t>(input_.size());
    return true;
}

long InProcessPort::Read(uint8_t* buffer, size_t max)
{
    if (!open_ || gone_)
        return -1;
    Sync();
    const size_t n = std::min(max, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    // The buffer must have room for max bytes. Exactly n bytes leave the queue.
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(n));
    return static_cast<long>(n);
}

int InProcessPort::Write(const uint8_t* data, size_t length, size_t& written)
{
    // written is cleared first, so every error return reports nothing written. Checks run in
    // order: closed, then gone, then the injected error.
    written = 0;
    if (!open_)
        return EBADF;
    if (gone_)
        return EIO;
    if (writeError_ != 0)
        return writeError_;
    // Sync before the write, so the controller is brought up to now before the new bytes reach it.
    Sync();
    if (length == 0)
        return 0;
    // The port's transmitter sends one write after the other.
    const Micros start = std::max(LineNow(), txFreeAt_);
    controller_.Receive(std::span<const uint8_t>(data, length), start, baud_);
    // Uses the default 11 bits per byte.
    txFreeAt_ = start + (controller_.Config().wireTime ? WireTime(length, baud_) : 0);
    written = length;
    return 0;
}

bool InProcessPort::DrainOutput()
{
    // In simulated time nothing waits: the bytes are on their way and arrive
    // when the clock gets there.
    return open_ && !gone_;
}

bool InProcessPort::PurgeInput()
{
    if (!open_ || gone_)
        return false;
    Sync();
    input_.clear(); // bytes still on the wire arrive later, as on a real line
    return true;
}

bool InProcessPort::SetBaudRate(uint32_t baud)
{
    if (!open_ || gone_ || baud == 0)
        return false;
    Sync(); // what arrived so far was received at the old speed
    baud_ = baud;
    return true;
}

void InProcessPort::Close()
{
    if (!open_)
        return;
    // Sync brings the controller up to the closing moment. Afterwards, replies still queued or on
    // the wire are discarded with the port.
    Sync();
    open_ = false;
    incoming_.clear();
    input_.clear();
    if (onClose_) {
        // The callback is moved to a local and the member cleared before the call, so onClose_ is
        // already empty while it runs.
        auto onClose = std::move(onClose_);
        onClose_ = nullptr;
        onClose();
    }
}

InProcessPortProvider::InProcessPortProvider(Controller& controller, k32::TickClock& clock)
    : controller_(controller), clock_(clock)
{
}

void InProcessPortProvider::SetOpenFailure(int error, std::string reason)
{
    k32::PortOpenFailure f;
    f.error = error;
    // An empty reason falls back to strerror's text for the error.
    f.reason = reason.empty() ? std::string(std::strerror(error)) : std::move(reason);
    openFailure_ = std::move(f);
}

std::unique_ptr<k32::SerialPort> InProcessPortProvider::Open(int comNumber, uint32_t baud,
                                                              k32::PortOpenFailure& failure)
{
    const std::string name = "COM" + std::to_string(comNumber);
    // The failure is reset and given the device name before any check, so each refusal names the
    // simulated device.
    failure = {};
    failure.device = "sim:" + name;
    // Checks run in order: injected failure, unknown COM number, already open, speed 0.
    if (openFailure_) {
        failure.error = openFailure_->error;
        failure.reason = openFailure_->reason;
        return nullptr;
    }
    // An empty set allows any number. The list follows the set's ascending order; for example, {3,
    // 5} gives "COM3, COM5".
    if (!available_.empty() && !available_.count(comNumber)) {
        std::string list;
        for (int n : available_)
            list += (list.empty() ? "COM" : ", COM") + std::to_string(n);
        failure.error = ENOENT;
        failure.reason = name + " does not exist; the simulated controller is on " + list;
        return nullptr;
    }
    for (const auto& [n, port] : registry_->open) {
        if (n == comNumber) {
            failure.error = EBUSY;
            failure.reason = name + " is already open";
            return nullptr;
        }
    }
    if (baud == 0) {
        failure.error = EINVAL;
        failure.reason = "speed 0 is not a speed";
        return nullptr;
    }
    auto port = std::make_unique<InProcessPort>(controller_, clock_, baud, failure.device);
    port->SetRs485Enabled(rs485_);
    port->SetUsbId(usbId_);
    InProcessPort* raw = port.get();
    registry_->open.emplace_back(comNumber, raw);
    // The callback holds only a weak reference, so a port closed after its provider is gone leaves
    // the freed registry alone.
    std::weak_ptr<Registry> weak = registry_;
    port->SetOnClose([weak, raw] {
        if (auto registry = weak.lock())
            std::erase_if(registry->open, [raw](const auto& entry) { return entry.second == raw; });
    });
    ++openCount_;
    // Cleared again on success, device included, so a caller sees no failure fields.
    failure = {};
    return port;
}

InProcessPort* InProcessPortProvider::CurrentPort() const
{
    // Closed ports are erased from the list, so this is the newest port still open.
    return registry_->open.empty() ? nullptr : registry_->open.back().second;
}

} // namespace mtxsim
