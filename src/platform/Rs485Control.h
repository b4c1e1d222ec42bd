#pragma once
// The serial driver's RS-485 mode, read and set through TIOCGRS485 and
// TIOCSRS485. An interface of its own so that tests can stand in for a driver
// that has the mode (pseudo-terminals have none).
#include <linux/serial.h>

namespace k32 {

class Rs485Control {
public:
    virtual ~Rs485Control() = default;
    // 0, or the errno value of the failed call.
    virtual int Get(int fd, serial_rs485& mode) = 0;
    // The driver writes back the mode it applied.
    virtual int Set(int fd, serial_rs485& mode) = 0;
};

// The driver's own ioctls.
Rs485Control& DriverRs485();

} // namespace k32
