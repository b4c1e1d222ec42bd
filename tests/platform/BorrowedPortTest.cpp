// A port over a descriptor that another part owns: the line of a modem call,
// which the telephony library opened and will close.
#include "platform/PosixSerialPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace {

struct Pty {
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[PATH_MAX];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
            return;
        slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    int master = -1;
    int slave = -1;
};

TEST(BorrowedPort, ReadsAndWritesButLeavesTheDescriptorAsItFoundIt)
{
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    auto port = k32::PosixSerialPort::Borrow(pty.slave, "modem line");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Descriptor(), pty.slave);

    ASSERT_EQ(write(pty.master, "\x01\x55\x00", 3), 3);
    uint32_t queued = 0;
    for (int i = 0; i < 100 && queued < 3; ++i) {
        ASSERT_TRUE(port->QueryStatus(queued));
        usleep(1000);
    }
    uint8_t buffer[8] = {};
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 3);
    size_t written = 0;
    EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>("UU"), 2, written), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(port->DrainOutput());
    EXPECT_TRUE(port->PurgeInput());

    // Never reconfigured, never locked.
    EXPECT_FALSE(port->SetBaudRate(115200));
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(flock(pty.slave, LOCK_EX | LOCK_NB), 0) << "the port took no lock";
    flock(pty.slave, LOCK_UN);

    // Closing lets go without closing: the owner's descriptor stays open.
    port->Close();
    EXPECT_EQ(port->Descriptor(), -1);
    port.reset();
    EXPECT_NE(fcntl(pty.slave, F_GETFD), -1) << std::strerror(errno);
    EXPECT_EQ(write(pty.slave, "x", 1), 1);
}

// A line whose far end takes nothing more (its reader stopped, or a modem
// holding CTS low): WriteSome takes what fits and then nothing, at once.
TEST(BorrowedPort, WriteSomeTakesWhatFitsAndNeverWaits)
{
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    auto port = k32::PosixSerialPort::Borrow(pty.slave, "modem line");
    ASSERT_TRUE(port);
    const std::vector<uint8_t> block(4096, 0x55);
    size_t taken = 0;
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i) {
        const long n = port->WriteSome(block.data(), block.size());
        ASSERT_GE(n, 0);
        full = n == 0;
        taken += static_cast<size_t>(n);
    }
    // (A write after the full one may find room again: the terminal moves
    // queued bytes on to the far end's side in its own time.)
    EXPECT_GT(taken, 0u);
    EXPECT_TRUE(full) << "the queue never filled, or a write waited for room";
    uint32_t queued = 0;
    port->QueryOutput(queued);  // a pseudo-terminal tells no output queue
    // The far end reads: room again.
    std::vector<uint8_t> drain(65536);
    ASSERT_EQ(fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
    while (read(pty.master, drain.data(), drain.size()) > 0) {
    }
    EXPECT_GT(port->WriteSome(block.data(), 4), 0);
}

TEST(BorrowedPort, NoDescriptorIsNoPort)
{
    EXPECT_FALSE(k32::PosixSerialPort::Borrow(-1, "none"));
}

} // namespace
