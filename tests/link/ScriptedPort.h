#pragma once
// A serial port whose other end is the test: bytes the test queues arrive at
// given simulated times, and every write is recorded with the port's speed and
// the tick count at that moment and the order of drain and purge calls around
// it.
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace k32::test {

class ScriptedPort final : public SerialPort {
public:
    struct Written {
        std::vector<uint8_t> bytes;
        uint32_t baud;
        uint32_t at;  // tick count when written
    };

    explicit ScriptedPort(SimulatedTickClock& clock) : clock_(clock) {}

    // The bytes arrive `afterMs` from now.
    void Arrive(std::vector<uint8_t> bytes, uint32_t afterMs = 0)
    {
        for (uint8_t b : bytes)
            pending_.push_back({clock_.Now() + afterMs, b});
    }

    // Milliseconds until the next bytes arrive.
    std::optional<uint32_t> MsUntilNextArrival() const
    {
        if (pending_.empty())
            return std::nullopt;
        const int32_t d = static_cast<int32_t>(pending_.front().at - clock_.Now());
        return d > 0 ? static_cast<uint32_t>(d) : 0u;
    }

    bool QueryStatus(uint32_t& queued) override
    {
        if (failStatus)
            return false;
        Deliver();
        queued = static_cast<uint32_t>(input_.size());
        return true;
    }
    long Read(uint8_t* buffer, size_t max) override
    {
        Deliver();
        size_t n = 0;
        while (n < max && !input_.empty()) {
            buffer[n++] = input_.front();
            input_.pop_front();
        }
        return static_cast<long>(n);
    }
    int Write(const uint8_t* data, size_t length, size_t& written) override
    {
        calls.push_back("write");
        writes.push_back({std::vector<uint8_t>(data, data + length), baud_, clock_.Now()});
        if (allWrites)
            allWrites->push_back(writes.back());
        written = length;
        return 0;
    }
    bool DrainOutput() override
    {
        calls.push_back("drain");
        return true;
    }
    bool PurgeInput() override
    {
        calls.push_back("purge-input");
        Deliver();
        input_.clear();
        return true;
    }
    bool SetBaudRate(uint32_t baud) override
    {
        baud_ = baud;
        return true;
    }
    uint32_t BaudRate() const override { return baud_; }
    bool Rs485Enabled() const override { return rs485; }
    std::string UsbId() const override { return usbId; }
    std::string Name() const override { return "scripted"; }
    void Close() override { closed = true; }

    std::vector<Written> writes;
    // Writes of every port of a provider, kept when the port is gone.
    std::vector<Written>* allWrites = nullptr;
    std::vector<std::string> calls;
    bool failStatus = false;
    bool rs485 = false;
    std::string usbId;
    bool closed = false;

private:
    struct Pending {
        uint32_t at;
        uint8_t byte;
    };
    void Deliver()
    {
        while (!pending_.empty() && static_cast<int32_t>(clock_.Now() - pending_.front().at) >= 0) {
            input_.push_back(pending_.front().byte);
            pending_.pop_front();
        }
    }
    SimulatedTickClock& clock_;
    std::deque<Pending> pending_;
    std::deque<uint8_t> input_;
    uint32_t baud_ = 28800;
};

// Hands out one scripted port (the test keeps a pointer to it).
class ScriptedProvider final : public SerialPortProvider {
public:
    explicit ScriptedProvider(SimulatedTickClock& clock) : clock_(clock) {}
    std::unique_ptr<SerialPort> Open(int comNumber, uint32_t baud, PortOpenFailure& failure) override
    {
        ++opens;
        if (failOpen) {
            failure.error = ENOENT;
            failure.device = "/dev/ttyS" + std::to_string(comNumber - 1);
            failure.reason = failure.device + ": no such device";
            return nullptr;
        }
        auto port = std::make_unique<ScriptedPort>(clock_);
        port->SetBaudRate(baud);
        port->rs485 = rs485;
        port->usbId = usbId;
        port->allWrites = &writes;
        last = port.get();
        return port;
    }
    // The port opened last; it is gone once the link closes it.
    ScriptedPort* last = nullptr;
    std::vector<ScriptedPort::Written> writes;
    int opens = 0;
    bool failOpen = false;
    bool rs485 = false;
    std::string usbId;

private:
    SimulatedTickClock& clock_;
};

// Batch hooks and a link view that record what the link asks of them.
} // namespace k32::test
