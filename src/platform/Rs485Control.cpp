/*
 * Reads and sets a serial port's RS-485 mode through the kernel ioctls, behind one shared
 * Rs485Control that is created on the first call.
 */
#include "Rs485Control.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace k32 {

namespace {

class DriverRs485Control final : public Rs485Control {
public:
    int Get(int fd, serial_rs485& mode) override { return ::ioctl(fd, TIOCGRS485, &mode) == 0 ? 0 : errno; }
    int Set(int fd, serial_rs485& mode) override { return ::ioctl(fd, TIOCSRS485, &mode) == 0 ? 0 : errno; }
};

} // namespace

Rs485Control& DriverRs485()
{
    static DriverRs485Control driver;
    return driver;
}

} // namespace k32
