/*
 * Wraps the POSIX calls behind the simulator's line. PtyLine opens a pseudo-terminal pair and sets
 * the slave raw. CreateLink and RemoveLinkIfOurs manage a symbolic link to the slave path.
 * ControlFifo makes a FIFO and splits what is written to it into lines. Failures return false with
 * a message built from strerror. Descriptors already opened are closed by the destructors.
 */
#include "sim/PtyLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace mtxsim {

namespace {

std::string Errno(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Control lines are short; anything longer is not a command.
constexpr size_t kMaxControlLine = 256;

} // namespace

PtyLine::~PtyLine()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

bool PtyLine::Open(std::string& error)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = Errno("cannot open a pseudo-terminal (posix_openpt)", errno);
        return false;
    }
    // grantpt and unlockpt must succeed before the slave can be opened.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = Errno("cannot unlock the pseudo-terminal", errno);
        return false;
    }
    char name[PATH_MAX];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = Errno("cannot name the pseudo-terminal", errno);
        return false;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = Errno("cannot open " + slavePath_, errno);
        return false;
    }
    // Raw 8N2 until the program sets its own mode: no echo, no line editing,
    // no translation of 0x0D, 0x11 or 0x13.
    termios t{};
    if (tcgetattr(slave_, &t) != 0) {
        error = Errno("cannot read the mode of " + slavePath_, errno);
        return false;
    }
    cfmakeraw(&t);
    // CSTOPB selects two stop bits. CLOCAL ignores modem control lines. VMIN and VTIME of 0 make
    // reads return at once.
    t.c_cflag |= CLOCAL | CREAD | CS8 | CSTOPB;
    t.c_cflag &= ~(PARENB | CRTSCTS);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(slave_, TCSANOW, &t) != 0) {
        error = Errno("cannot set raw mode on " + slavePath_, errno);
        return false;
    }
    const int flags = fcntl(master_, F_GETFL);
    // A non-blocking master lets reads return when nothing is waiting instead of stalling the
    // serving thread.
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Errno("cannot make the pseudo-terminal non-blocking", errno);
        return false;
    }
    return true;
}

bool PtyLine::GiveTo(uid_t owner, std::string& error)
{
    // A group of -1 leaves the group unchanged.
    if (fchown(slave_, owner, static_cast<gid_t>(-1)) != 0) {
        error = Errno("cannot give " + slavePath_ + " to user " + std::to_string(owner), errno);
        return false;
    }
    return true;
}

void PtyLine::ProgramClosed()
{
    // TIOCNXCL clears exclusive mode. TCIFLUSH drops bytes waiting on the slave's input that the
    // program never read.
    ioctl(slave_, TIOCNXCL);
    tcflush(slave_, TCIFLUSH);
}

bool CreateLink(const std::string& path, const std::string& target, std::string& error)
{
    struct stat st {};
    // lstat examines the link itself, even a dangling one, not its target.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = Errno("cannot look at " + path, errno);
            return false;
        }
        if (symlink(target.c_str(), path.c_str()) != 0) {
            error = Errno("cannot create the link " + path, errno);
            return false;
        }
        return true;
    }
    if (!S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link; it is left alone";
        return false;
    }
    // Replace the link in one step, so that there is never a moment without it.
    const std::string temporary = path + ".mtxsim-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        error = Errno("cannot create the link " + temporary, errno);
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Errno("cannot replace the link " + path, errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLinkIfOurs(const std::string& path, const std::string& target)
{
    char buffer[PATH_MAX];
    // readlink does not NUL-terminate, so exactly n bytes are compared. A target too long for the
    // buffer comes back cut short, does not match, and is not removed.
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0)
        return;
    if (std::string(buffer, static_cast<size_t>(n)) == target)
        unlink(path.c_str());
}

ControlFifo::~ControlFifo()
{
    if (readFd_ >= 0)
        close(readFd_);
    if (writeFd_ >= 0)
        close(writeFd_);
}

bool ControlFifo::Create(const std::string& path, std::string& error)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            error = path + " exists and is not a FIFO; it is left alone";
            return false;
        }
        // Recreating the FIFO gives a new inode, which is recorded below.
        unlink(path.c_str()); // left by an earlier run
    } else if (errno != ENOENT) {
        error = Errno("cannot look at " + path, errno);
        return false;
    }
    if (mkfifo(path.c_str(), 0600) != 0) {
        error = Errno("cannot create the FIFO " + path, errno);
        return false;
    }
    path_ = path;
    // The read side must be opened first: a non-blocking open for writing fails when no reader
    // exists. The held writer then makes an empty FIFO read as EAGAIN, not end of file.
    readFd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ >= 0)
        writeFd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ < 0 || writeFd_ < 0) {
        error = Errno("cannot open the FIFO " + path, errno);
        Remove();
        return false;
    }
    // Inode and device are recorded so that Remove unlinks only this FIFO.
    if (fstat(readFd_, &st) == 0) {
        inode_ = st.st_ino;
        device_ = st.st_dev;
    }
    return true;
}

void ControlFifo::ReadLines(std::vector<std::string>& lines, std::vector<std::string>& errors)
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(readFd_, buffer, sizeof buffer);
        // An empty FIFO or an error ends the call; a partial line stays in partial_ for the next
        // call.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // The newline is not stored, and an empty line is passed on as an empty string.
            if (c == '\n') {
                if (discarding_)
                    errors.push_back("control line longer than " + std::to_string(kMaxControlLine) +
                                     " characters ignored");
                else
                    lines.push_back(partial_);
                partial_.clear();
                discarding_ = false;
            } else if (!discarding_) {
                partial_ += c;
                // At 257 characters the line is dropped, and the rest of it is skipped up to its
                // newline, which adds one error. A 300-character line therefore gives one error
                // and no line.
                if (partial_.size() > kMaxControlLine) {
                    partial_.clear();
                    discarding_ = true;
                }
            }
        }
    }
}

void ControlFifo::Remove()
{
    if (path_.empty())
        return;
    struct stat st {};
    // With inode_ 0 (fstat failed), any FIFO at the path is removed.
    if (lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
        (inode_ == 0 || (st.st_ino == inode_ && st.st_dev == device_)))
        unlink(path_.c_str());
    path_.clear();
}

} // namespace mtxsim
