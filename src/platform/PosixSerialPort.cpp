#include "PosixSerialPort.h"

#include "PortMap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace k32 {

namespace {

// How long one Write may wait for room in the output queue in total. A frame
// is at most a few kilobytes; at 9600 baud 2 s move about 1900 bytes, and the
// queue already holds several kilobytes, so only a stuck line runs out.
constexpr int kWriteTimeoutMs = 2000;

// Raw, 8 data bits, no parity, the stop bits and flow control of the line,
// reads that never wait.
int ConfigureLine(int fd, const LineSettings& line)
{
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return errno;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (line.rtsCtsFlowControl)
        tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return errno;
    return 0;
}

// Raises or lowers modem lines; 0, or the errno value of a failure that
// counts: a pseudo-terminal (ENOTTY) and drivers without modem lines
// (EINVAL) have none to set.
int SetModemLines(int fd, int raised, int lowered)
{
    for (auto [request, lines] : {std::pair{TIOCMBIS, raised}, std::pair{TIOCMBIC, lowered}}) {
        if (lines == 0 || ::ioctl(fd, request, &lines) == 0)
            continue;
        if (errno == ENOTTY || errno == EINVAL)
            return 0;
        return errno;
    }
    return 0;
}

// Writes from data + written on, as much as the line takes now (interrupted
// writes are tried again), counting it in written: 0 once everything is
// written or the output queue is full, else the write's errno.
int WriteWhatFits(int fd, const uint8_t* data, size_t length, size_t& written)
{
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        break;
    }
    return 0;
}

// The bytes waiting in one of the line's queues (FIONREAD: received,
// TIOCOUTQ: not yet sent); false when the line cannot tell.
bool QueuedBytes(int fd, unsigned long request, uint32_t& queued)
{
    queued = 0;
    int count = 0;
    if (fd < 0 || ::ioctl(fd, request, &count) != 0)
        return false;
    queued = static_cast<uint32_t>(std::max(count, 0));
    return true;
}

} // namespace

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const std::filesystem::path& path, const LineSettings& line,
                                                       PortOpenFailure& failure, Rs485Control& rs485)
{
    failure = {};
    failure.device = path.string();
    auto fail = [&](int error) {
        failure.error = error;
        failure.reason = DescribeOpenError(path, error);
        return nullptr;
    };
    auto failExclusiveWithoutLock = [&] {
        failure.error = EBUSY;
        failure.reason = path.string() + ": " + kExclusiveWithoutLock;
        return nullptr;
    };
    auto refuse = [&](int fd, int error) {
        ::close(fd);  // nothing has been changed on the device
        return fail(error);
    };

    if (line.stopBits != 1 && line.stopBits != 2)
        return fail(EINVAL);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A tty in exclusive mode refuses everyone but root. Whether a
        // program holds it shows in its lock, which needs no descriptor.
        if (error == EBUSY && DeviceLockHeld(path) == false)
            return failExclusiveWithoutLock();
        return fail(error);
    }
    // The lock comes first, before anything is changed on the device: it
    // stops another program of ours, even one run by root, whom exclusive
    // mode does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(fd, errno == EWOULDBLOCK ? EBUSY : errno);
    // Exclusive mode already on: another program set it (one that takes no
    // lock), or one of ours was killed while it held the port; only root
    // gets this far. It fails on anything that is not a tty, which also keeps
    // a port map entry that names a plain file from being written to.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        return refuse(fd, errno);
    if (exclusive != 0) {
        ::close(fd);
        return failExclusiveWithoutLock();
    }
    if (::ioctl(fd, TIOCEXCL) != 0)
        return refuse(fd, errno);
    // From here on the port's destructor undoes what was changed.
    std::unique_ptr<PosixSerialPort> port(new PosixSerialPort(fd, path, rs485));
    port->exclusiveSet_ = true;
    if (int error = ConfigureLine(fd, line); error != 0)
        return fail(error);
    port->rs485_ = port->SetRs485Mode(line.rs485);
    if (int error = SetCustomBaudRate(fd, line.baud); error != 0)
        return fail(error);
    port->baud_ = line.baud;

    // Each line set once to its level. Linux raises DTR and RTS itself when
    // a device is opened at a speed; a line wanted low goes low here, before
    // anything is sent. RTS is left to the RS-485 mode where it drives it.
    int raised = line.dtr ? TIOCM_DTR : 0;
    int lowered = line.dtr ? 0 : TIOCM_DTR;
    if (!port->rs485_)
        (line.rts ? raised : lowered) |= TIOCM_RTS;
    if (int error = SetModemLines(fd, raised, lowered); error != 0)
        return fail(error);

    port->usbId_ = UsbIdOfTty(path);
    return port;
}

// Sets the driver's RS-485 mode (on: RTS high while sending) where the driver
// has one. True only when the driver then reports the mode on: a plain UART
// answers TIOCGRS485 with the mode off and refuses to set it; ptys have
// neither ioctl. Once the mode has been changed, the mode read before is kept
// to be set back at close.
bool PosixSerialPort::SetRs485Mode(bool wanted)
{
    struct serial_rs485 before {};
    if (rs485Control_->Get(fd_, before) != 0)
        return false;
    struct serial_rs485 mode = before;
    if (wanted) {
        mode.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        mode.flags &= ~SER_RS485_RTS_AFTER_SEND;
    } else {
        mode.flags &= ~SER_RS485_ENABLED;
    }
    if (mode.flags != before.flags) {
        if (rs485Control_->Set(fd_, mode) != 0)
            return false;
        rs485Before_ = before;
    }
    struct serial_rs485 check {};
    if (rs485Control_->Get(fd_, check) != 0)
        return false;
    return (check.flags & SER_RS485_ENABLED) != 0;
}

PosixSerialPort::~PosixSerialPort()
{
    Close();
}

// Sets back what this port changed on the device, then lets it go. Exclusive
// mode belongs to the tty, not to the descriptor: left set, it outlives this
// close while another process (a pty's master) keeps the tty open, and nobody
// but root could reopen it.
std::unique_ptr<PosixSerialPort> PosixSerialPort::Borrow(int fd, std::string name)
{
    if (fd < 0)
        return nullptr;
    std::unique_ptr<PosixSerialPort> port(new PosixSerialPort(fd, std::move(name), DriverRs485()));
    port->borrowed_ = true;
    return port;
}

void PosixSerialPort::Close()
{
    if (fd_ < 0)
        return;
    if (borrowed_) {
        fd_ = -1;
        return;
    }
    if (rs485Before_) {
        struct serial_rs485 before = *rs485Before_;
        rs485Control_->Set(fd_, before);
        rs485Before_.reset();
    }
    if (exclusiveSet_)
        ::ioctl(fd_, TIOCNXCL);
    exclusiveSet_ = false;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool PosixSerialPort::QueryStatus(uint32_t& queued)
{
    // Fails with EIO once the device is gone (unplugged, pty master closed).
    return QueuedBytes(fd_, FIONREAD, queued);
}

long PosixSerialPort::Read(uint8_t* buffer, size_t max)
{
    if (fd_ < 0)
        return -1;
    if (max == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, max);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

int PosixSerialPort::Write(const uint8_t* data, size_t length, size_t& written)
{
    written = 0;
    if (fd_ < 0)
        return EBADF;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (true) {
        if (const int error = WriteWhatFits(fd_, data, length, written); error != 0)
            return error;
        if (written >= length)
            return 0;
        // The output queue is full: wait for room, within the overall bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ETIMEDOUT;
        struct pollfd p {fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR)
            return errno;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
            return EIO;
    }
}

long PosixSerialPort::WriteSome(const uint8_t* data, size_t length)
{
    if (fd_ < 0)
        return -1;
    size_t written = 0;
    if (WriteWhatFits(fd_, data, length, written) != 0)
        return written > 0 ? static_cast<long>(written) : -1;
    return static_cast<long>(written);
}

bool PosixSerialPort::QueryOutput(uint32_t& queued)
{
    return QueuedBytes(fd_, TIOCOUTQ, queued);
}

bool PosixSerialPort::DrainOutput()
{
    if (fd_ < 0)
        return false;
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool PosixSerialPort::PurgeInput()
{
    // Input only. Flushing output too (TCIOFLUSH) throws away a frame the
    // peer has not read yet; on a pty even after tcdrain, which returns once
    // the bytes are in the master's queue, not once the master has read them.
    return fd_ >= 0 && ::tcflush(fd_, TCIFLUSH) == 0;
}

bool PosixSerialPort::SetBaudRate(uint32_t baud)
{
    if (fd_ < 0 || borrowed_ || SetCustomBaudRate(fd_, baud) != 0)
        return false;
    baud_ = baud;
    return true;
}

std::optional<bool> DeviceLockHeld(const std::filesystem::path& device)
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream locks("/proc/locks");
    if (!locks)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4711 00:1a:3 0 EOF": the file system's
    // major and minor in hex, then the inode; "1: -> FLOCK ..." is a program
    // that waits for the lock, not one that holds it.
    for (std::string entry; std::getline(locks, entry);) {
        std::istringstream fields(entry);
        std::string number, type, mode, access, pid, file;
        if (!(fields >> number >> type) || type == "->")
            continue;
        if (!(fields >> mode >> access >> pid >> file))
            continue;
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        char colon1 = 0, colon2 = 0;
        std::istringstream id(file);
        if (id >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> inode && colon1 == ':' &&
            colon2 == ':' && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino)
            return true;
    }
    return false;
}

std::string DescribeOpenError(const std::filesystem::path& device, int error)
{
    const std::string name = device.string();
    switch (error) {
    case ENOENT: {
        // A port map entry is a link; say which target is missing.
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(device, ec))) {
            const std::filesystem::path target = std::filesystem::read_symlink(device, ec);
            return "the port map entry " + name + " points to " + (ec ? std::string("a device") : target.string()) +
                   ", which does not exist (is the adapter plugged in?)";
        }
        return name + " does not exist";
    }
    case EACCES:
    case EPERM: {
        std::string text = "permission denied for " + name;
        struct stat st {};
        if (::stat(device.c_str(), &st) == 0) {
            std::error_code ec;
            const std::filesystem::path real = std::filesystem::canonical(device, ec);
            const std::string shown = ec ? name : real.string();
            // Joining the group helps only when the group may read and write.
            if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
                std::string group = std::to_string(st.st_gid);
                if (const struct group* g = ::getgrgid(st.st_gid); g != nullptr && g->gr_name != nullptr)
                    group = g->gr_name;
                text += ": your user must be in the group '" + group + "' that owns " + shown +
                        " (log out and in again after adding it)";
            } else {
                std::string owner = std::to_string(st.st_uid);
                if (const struct passwd* p = ::getpwuid(st.st_uid); p != nullptr && p->pw_name != nullptr)
                    owner = p->pw_name;
                text += ": " + shown + " allows only its owner '" + owner +
                        "' to read and write it (its owner or an administrator must change that)";
            }
        }
        return text;
    }
    case EBUSY:
        return name + " is in use by another program";
    case ENOTTY:
        return name + " is not a serial port";
    default:
        return name + ": " + std::strerror(error);
    }
}

std::unique_ptr<SerialPort> PosixPortProvider::Open(int comNumber, uint32_t baud, PortOpenFailure& failure)
{
    const PortPath where = ResolveComPort(folder_, comNumber);
    LineSettings line;
    line.baud = baud;
    return PosixSerialPort::Open(where.device, line, failure);
}

} // namespace k32
