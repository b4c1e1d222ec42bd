// Line speed through the kernel's termios2 interface (TCGETS2/TCSETS2 with
// BOTHER), which takes any speed as a number; 28800 has no B-constant in the
// classic termios interface. This file must not include <termios.h>: its
// struct termios and constants clash with <asm/termbits.h>.
#include "PosixSerialPort.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace k32 {

int SetCustomBaudRate(int fd, uint32_t baud)
{
    if (baud == 0)
        return EINVAL;
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return errno;
    // The same speed both ways: BOTHER in the output and the input field.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = baud;
    tio.c_ispeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return errno;
    return 0;
}

uint32_t GetCustomBaudRate(int fd)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

} // namespace k32
