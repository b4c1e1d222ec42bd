#pragma once
// The call's line with RTS/CTS flow control, whose modem can hold CTS low.
// While it is held, what the program writes stays in the port's output
// queue (of HeldLine::capacity bytes, as a driver's), and a write gets only
// what still fits; when it is let go, the queue goes on to the controller.
//
// The calls in which a real port would wait are counted instead: DrainOutput
// while bytes wait in the queue (tcdrain waits until CTS comes back, without
// end), and Write when the queue cannot take the whole frame (it waits for
// room). The window's thread must make neither.
#include "platform/SerialPort.h"
#include "sim/InProcessPort.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace k32::test {

// What the test sets and reads; it outlives the port, which the link drops.
struct HeldLine {
    bool held = false;       // CTS low
    size_t capacity = 4096;  // the driver's output queue
    // The driver tells its output queue (a UART, a USB adapter); a
    // pseudo-terminal does not, and its tcdrain returns at once.
    bool reportsQueue = true;
    int waits = 0;           // calls in which a real port would have waited
    size_t queued = 0;       // bytes in the port's output queue
};

class HeldLinePort final : public SerialPort {
public:
    HeldLinePort(std::unique_ptr<mtxsim::InProcessPort> inner, HeldLine& line)
        : inner_(std::move(inner)), line_(line)
    {
    }

    bool QueryStatus(uint32_t& queued) override
    {
        Flow();
        return inner_->QueryStatus(queued);
    }
    long Read(uint8_t* buffer, size_t max) override
    {
        Flow();
        return inner_->Read(buffer, max);
    }
    int Write(const uint8_t* data, size_t length, size_t& written) override
    {
        const long n = Take(data, length);
        written = n > 0 ? static_cast<size_t>(n) : 0;
        if (n < 0)
            return EIO;
        if (written < length) {
            ++line_.waits;  // it would wait for room
            return ETIMEDOUT;
        }
        return 0;
    }
    long WriteSome(const uint8_t* data, size_t length) override { return Take(data, length); }
    bool QueryOutput(uint32_t& queued) override
    {
        Flow();
        queued = line_.reportsQueue ? static_cast<uint32_t>(queue_.size()) : 0;
        return line_.reportsQueue;
    }
    bool DrainOutput() override
    {
        Flow();
        if (!queue_.empty() && line_.reportsQueue)
            ++line_.waits;  // it would wait until CTS comes back
        return true;
    }
    bool PurgeInput() override { return inner_->PurgeInput(); }
    bool SetBaudRate(uint32_t baud) override { return inner_->SetBaudRate(baud); }
    uint32_t BaudRate() const override { return inner_->BaudRate(); }
    bool Rs485Enabled() const override { return false; }
    std::string UsbId() const override { return {}; }
    std::string Name() const override { return "held line"; }
    void Close() override { inner_->Close(); }

private:
    // The queue goes on to the controller while CTS is up.
    void Flow()
    {
        if (!line_.held && !queue_.empty()) {
            size_t written = 0;
            inner_->Write(queue_.data(), queue_.size(), written);
            queue_.clear();
        }
        line_.queued = queue_.size();
    }
    long Take(const uint8_t* data, size_t length)
    {
        Flow();
        if (!inner_->IsOpen())
            return -1;
        if (!line_.held) {
            size_t written = 0;
            return inner_->Write(data, length, written) == 0 ? static_cast<long>(written) : -1;
        }
        const size_t n = std::min(length, line_.capacity - queue_.size());
        queue_.insert(queue_.end(), data, data + n);
        line_.queued = queue_.size();
        return static_cast<long>(n);
    }

    std::unique_ptr<mtxsim::InProcessPort> inner_;
    HeldLine& line_;
    std::vector<uint8_t> queue_;
};

} // namespace k32::test
