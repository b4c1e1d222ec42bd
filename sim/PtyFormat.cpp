// The speed and stop bits of a pseudo-terminal, read through the kernel's
// termios2 interface (its speed may be one without a B-constant, 28800).
// Kept apart: <asm/termbits.h> clashes with <termios.h>.
#include "sim/PtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace mtxsim {

LineFormat ReadLineFormat(int fd)
{
    struct termios2 t {};
    // The master side of a pseudo-terminal answers with its slave's mode:
    // what the program set.
    if (ioctl(fd, TCGETS2, &t) != 0)
        return {};
    LineFormat f;
    f.baud = t.c_ospeed;
    f.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return f;
}

} // namespace mtxsim
