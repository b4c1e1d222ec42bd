#pragma once
// A serial port whose far end is the simulated controller, for unit tests of
// the program's link in simulated time. There are no threads: the port reads
// the clock at every call and brings the line up to that moment, so nothing
// happens between two clock readings.
//
// A write reaches the controller when its bytes arrive (the clock's time,
// plus 11 bits per byte at the port's speed with wire time on); the reply is
// counted by QueryStatus and handed out by Read only from the time its bytes
// arrive (latency plus wire time). Bytes sent at a speed other than the
// receiver's arrive as garbage, in both directions.
#include "platform/SerialPort.h"
#include "sim/Controller.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace k32 {
class TickClock;
}

namespace mtxsim {

class InProcessPort final : public k32::SerialPort {
public:
    // clock must be the clock the controller was made with.
    InProcessPort(Controller& controller, k32::TickClock& clock, uint32_t baud = 28800,
                  std::string name = "sim:in-process");
    ~InProcessPort() override;
    InProcessPort(const InProcessPort&) = delete;
    InProcessPort& operator=(const InProcessPort&) = delete;

    bool QueryStatus(uint32_t& queued) override;
    long Read(uint8_t* buffer, size_t max) override;
    int Write(const uint8_t* data, size_t length, size_t& written) override;
    bool DrainOutput() override;
    bool PurgeInput() override;
    bool SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return baud_; }
    bool Rs485Enabled() const override { return rs485_; }
    std::string UsbId() const override { return usbId_; }
    std::string Name() const override { return name_; }
    void Close() override;

    // Brings the line up to the clock's time. Every call above does it; a
    // test calls it before it looks at the controller's state.
    void Sync();
    // Milliseconds until the next byte arrives at this port or the
    // controller has something to do (a request in, a reply out, a speed to
    // switch), rounded up; nothing when neither will happen. A test that
    // runs the link in simulated time wakes it then, as bytes arriving on a
    // real port wake the program.
    std::optional<uint32_t> MsUntilNextEvent();

    // Test controls.
    // The device is gone (unplugged): QueryStatus false, Read -1, Write EIO.
    void SetDeviceGone(bool gone) { gone_ = gone; }
    // Writes fail with this errno (0: they succeed); nothing reaches the line.
    void SetWriteError(int error) { writeError_ = error; }
    void SetRs485Enabled(bool on) { rs485_ = on; }
    void SetUsbId(std::string id) { usbId_ = std::move(id); }
    bool IsOpen() const { return open_; }

    // Called once when the port closes (the provider's bookkeeping).
    void SetOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

private:
    struct Incoming {
        Burst burst;
        size_t next = 0;
        bool garbleNoted = false;
    };
    Micros LineNow();
    Micros ArrivalOf(const Burst& burst, size_t i) const;

    Controller& controller_;
    k32::TickClock& clock_;
    uint32_t baud_;
    std::string name_;
    bool open_ = true;
    bool gone_ = false;
    int writeError_ = 0;
    bool rs485_ = false;
    std::string usbId_;
    Micros openedAt_ = 0;
    Micros txFreeAt_ = 0;
    std::deque<Incoming> incoming_;  // replies on their way
    std::deque<uint8_t> input_;      // arrived, not yet read
    std::function<void()> onClose_;
};

// Opens COM numbers onto the simulated controller.
class InProcessPortProvider final : public k32::SerialPortProvider {
public:
    InProcessPortProvider(Controller& controller, k32::TickClock& clock);

    // Opens COMn. A COM number that is not available fails with ENOENT; one
    // that is already open fails with EBUSY (ports are exclusive).
    std::unique_ptr<k32::SerialPort> Open(int comNumber, uint32_t baud, k32::PortOpenFailure& failure) override;

    // The COM numbers that exist; empty (the default): any.
    void SetAvailablePorts(std::set<int> comNumbers) { available_ = std::move(comNumbers); }
    // Every Open fails with this error and reason until cleared (e.g. EACCES).
    void SetOpenFailure(int error, std::string reason);
    void ClearOpenFailure() { openFailure_.reset(); }
    // For the ports opened from now on.
    void SetRs485Enabled(bool on) { rs485_ = on; }
    void SetUsbId(std::string id) { usbId_ = std::move(id); }

    // The port opened last, while it is still open; else nullptr.
    InProcessPort* CurrentPort() const;
    // How many ports were opened successfully.
    unsigned OpenCount() const { return openCount_; }

private:
    struct Registry {
        std::vector<std::pair<int, InProcessPort*>> open;
    };
    Controller& controller_;
    k32::TickClock& clock_;
    std::set<int> available_;
    std::optional<k32::PortOpenFailure> openFailure_;
    bool rs485_ = false;
    std::string usbId_;
    unsigned openCount_ = 0;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

} // namespace mtxsim
