// The termios port over a real pseudo-terminal pair: the test holds the
// master, as the simulator does, and the port opens the slave.
#include "PlatformTestSupport.h"
#include "platform/PosixSerialPort.h"
#include "platform/UsbIdentity.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/serial.h>
#include <poll.h>
#include <csignal>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace k32 {
namespace {

using test::ScratchFolder;

// The controller link's line at a speed.
LineSettings At(uint32_t baud)
{
    LineSettings line;
    line.baud = baud;
    return line;
}

class PtyPair {
public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        if (const char* name = ::ptsname(master_))
            slave_ = name;
    }
    ~PtyPair() { CloseMaster(); }
    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    int Master() const { return master_; }
    const std::string& Slave() const { return slave_; }
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void WriteMaster(const std::vector<uint8_t>& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << std::strerror(errno);
            done += static_cast<size_t>(n);
        }
    }

    // Reads from the master until count bytes came or nothing more comes for
    // a while (the pty moves data through a kernel work queue).
    std::vector<uint8_t> ReadMaster(size_t count, int quietMs = 2000) const
    {
        std::vector<uint8_t> got;
        while (got.size() < count) {
            struct pollfd p {master_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Bytes that show up at the master within a short time; none are expected.
    size_t StrayBytesAtMaster() const
    {
        struct pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            return 0;
        uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// Waits until the port reports at least count queued bytes (or gives up).
uint32_t WaitQueued(SerialPort& port, uint32_t count)
{
    uint32_t queued = 0;
    for (int i = 0; i < 2000; ++i) {
        if (!port.QueryStatus(queued) || queued >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return queued;
}

std::vector<uint8_t> AllByteValues()
{
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // The ones a cooked line would change or swallow, again in a row.
    for (uint8_t b : {0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x03, 0x04, 0x7F})
        bytes.push_back(b);
    return bytes;
}

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok()) << "cannot create a pseudo-terminal: " << std::strerror(errno);
        PortOpenFailure failure;
        port = PosixSerialPort::Open(pty.Slave(), At(28800), failure);
        ASSERT_NE(port, nullptr) << failure.reason;
    }

    PtyPair pty;
    std::unique_ptr<PosixSerialPort> port;
};

TEST_F(PtyPortTest, Open_SetsRawEightDataBitsTwoStopBitsNoFlowControl)
{
    struct termios tio {};
    ASSERT_EQ(::tcgetattr(port->Descriptor(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & CSTOPB) << "two stop bits";
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_TRUE(::fcntl(port->Descriptor(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(port->Descriptor(), F_GETFD) & FD_CLOEXEC);
}

// What each line's settings leave in the driver, read back from the device:
// the controller link's default, and the lines of the modem and of the NAND
// link (one stop bit, RTS/CTS, DTR low). A pseudo-terminal has no modem lines
// to lower or raise; that fails no open.
TEST(PosixSerialPortLine, SettingsReadBackFromTheDriver)
{
    struct Case {
        const char* name;
        LineSettings line;
        bool twoStopBits;
        bool rtsCts;
    };
    const auto with = [](auto change) {
        LineSettings l;
        change(l);
        return l;
    };
    const Case cases[] = {
        {"default: the controller link, 8N2", LineSettings{}, true, false},
        {"8N1, DTR low, RTS raised, RS-485 off", with([](LineSettings& l) {
             l.baud = 115200;
             l.stopBits = 1;
             l.dtr = false;
             l.rs485 = false;
         }),
         false, false},
        {"8N1 with RTS/CTS", with([](LineSettings& l) {
             l.baud = 57600;
             l.stopBits = 1;
             l.rtsCtsFlowControl = true;
         }),
         false, true},
        {"8N2 with RTS/CTS, both lines low", with([](LineSettings& l) {
             l.baud = 9600;
             l.rtsCtsFlowControl = true;
             l.dtr = false;
             l.rts = false;
         }),
         true, true},
    };
    EXPECT_EQ(LineSettings{}.baud, 28800u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        PortOpenFailure failure;
        auto port = PosixSerialPort::Open(pty.Slave(), c.line, failure);
        ASSERT_NE(port, nullptr) << failure.reason;
        const int probe = port->Descriptor();
        struct termios tio {};
        ASSERT_EQ(::tcgetattr(probe, &tio), 0);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(tio.c_cflag & PARENB);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_EQ(GetCustomBaudRate(probe), c.line.baud);
        EXPECT_EQ(port->BaudRate(), c.line.baud);
        // A speed change keeps the line.
        ASSERT_TRUE(port->SetBaudRate(19200));
        ASSERT_EQ(::tcgetattr(probe, &tio), 0);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.rtsCts);
    }
}

TEST(PosixSerialPortLine, StopBitsOtherThanOneOrTwo_AreRefusedBeforeTheDeviceIsOpened)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    for (int stopBits : {0, 3, -1}) {
        LineSettings line;
        line.stopBits = stopBits;
        PortOpenFailure failure;
        EXPECT_EQ(PosixSerialPort::Open(pty.Slave(), line, failure), nullptr) << stopBits;
        EXPECT_EQ(failure.error, EINVAL) << stopBits;
    }
    PortOpenFailure failure;
    EXPECT_NE(PosixSerialPort::Open(pty.Slave(), LineSettings{}, failure), nullptr) << failure.reason;
}

TEST_F(PtyPortTest, SpeedsWithAndWithoutBConstant_ReadBackFromTheDriver)
{
    EXPECT_EQ(GetCustomBaudRate(port->Descriptor()), 28800u);
    EXPECT_EQ(port->BaudRate(), 28800u);
    for (uint32_t baud : {115200u, 28800u, 9600u, 115200u}) {
        ASSERT_TRUE(port->SetBaudRate(baud)) << baud;
        EXPECT_EQ(GetCustomBaudRate(port->Descriptor()), baud);
        EXPECT_EQ(port->BaudRate(), baud);
    }
    // A speed change keeps the line settings.
    struct termios tio {};
    ASSERT_EQ(::tcgetattr(port->Descriptor(), &tio), 0);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_lflag & ICANON);
}

TEST_F(PtyPortTest, PtyHasNoRs485ModeAndNoUsbIdentity)
{
    EXPECT_FALSE(port->Rs485Enabled());
    EXPECT_EQ(port->UsbId(), "");
    EXPECT_EQ(port->Name(), pty.Slave());
}

TEST_F(PtyPortTest, Write_EveryByteValueReachesThePeerUnchanged)
{
    const std::vector<uint8_t> bytes = AllByteValues();
    size_t written = 0;
    ASSERT_EQ(port->Write(bytes.data(), bytes.size(), written), 0);
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(port->DrainOutput());
    EXPECT_EQ(pty.ReadMaster(bytes.size() + 1, 300), bytes);
}

TEST_F(PtyPortTest, Read_EveryByteValueFromThePeerIsQueuedAndReadUnchanged)
{
    uint8_t buffer[1024];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0) << "nothing queued: no wait, no error";

    const std::vector<uint8_t> bytes = AllByteValues();
    pty.WriteMaster(bytes);
    EXPECT_EQ(WaitQueued(*port, static_cast<uint32_t>(bytes.size())), bytes.size());

    std::vector<uint8_t> got;
    for (int i = 0; i < 100 && got.size() < bytes.size(); ++i) {
        const long n = port->Read(buffer, 7);  // small reads: the rest stays queued
        ASSERT_GE(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, bytes);
    uint32_t queued = 99;
    EXPECT_TRUE(port->QueryStatus(queued));
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(pty.StrayBytesAtMaster(), 0u) << "the port echoed input back";
}

// A frame written, drained and followed by a purge of the input (what the
// link does before it waits for the reply) must reach the peer complete: a
// purge of the output too would drop bytes the pty has not moved to the peer
// yet. Small frames meet that window by chance; a frame larger than the
// peer's read buffer (4 KiB) always leaves bytes in the pty's queue.
TEST_F(PtyPortTest, PurgeInput_DropsUnreadInputButNeverTheFrameJustSent)
{
    const std::vector<uint8_t> stale = {0xAA, 0x55, 0x0D, 0x0A};
    const size_t frameSizes[] = {64, 1030, 6000};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> frame(frameSizes[round % 3]);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i * 7 + round);
        pty.WriteMaster(stale);
        ASSERT_EQ(WaitQueued(*port, static_cast<uint32_t>(stale.size())), stale.size());
        size_t written = 0;
        ASSERT_EQ(port->Write(frame.data(), frame.size(), written), 0);
        ASSERT_TRUE(port->DrainOutput());
        ASSERT_TRUE(port->PurgeInput());

        uint32_t queued = 99;
        ASSERT_TRUE(port->QueryStatus(queued));
        EXPECT_EQ(queued, 0u) << "stale input survived the purge";
        const std::vector<uint8_t> got = pty.ReadMaster(frame.size());
        ASSERT_TRUE(got == frame) << "the peer got " << got.size() << " of " << frame.size() << " bytes";
    }
}

// More than the pty's queue holds: the write waits for room instead of
// returning a part, while the peer reads slowly.
TEST_F(PtyPortTest, Write_LargerThanTheQueue_WaitsForRoomAndWritesAll)
{
    std::vector<uint8_t> data(256 * 1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    std::vector<uint8_t> got;
    std::thread reader([&] { got = pty.ReadMaster(data.size()); });
    size_t written = 0;
    const int result = port->Write(data.data(), data.size(), written);
    reader.join();
    EXPECT_EQ(result, 0) << std::strerror(result);
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(got == data) << "got " << got.size() << " bytes";
}

TEST_F(PtyPortTest, Write_PeerNeverReads_FailsWithinItsBoundAndTellsHowMuchWent)
{
    std::vector<uint8_t> data(4 * 1024 * 1024, 0x5A);
    size_t written = 0;
    const int result = port->Write(data.data(), data.size(), written);
    EXPECT_TRUE(result == ETIMEDOUT || result == EAGAIN) << std::strerror(result);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
}

// The link learns of a vanished device from QueryStatus; a read (which sees
// end of file or an error then) must still return at once without data.
TEST_F(PtyPortTest, PeerGone_QueryStatusFailsAndReadReturnsNoData)
{
    pty.CloseMaster();
    uint32_t queued = 0;
    EXPECT_FALSE(port->QueryStatus(queued));
    uint8_t b;
    EXPECT_LE(port->Read(&b, 1), 0);
}

TEST_F(PtyPortTest, ClosedPort_RefusesEverything)
{
    port->Close();
    port->Close();  // twice is harmless
    uint32_t queued = 0;
    uint8_t b = 0;
    size_t written = 0;
    EXPECT_FALSE(port->QueryStatus(queued));
    EXPECT_EQ(port->Read(&b, 1), -1);
    EXPECT_NE(port->Write(&b, 1, written), 0);
    EXPECT_FALSE(port->DrainOutput());
    EXPECT_FALSE(port->PurgeInput());
    EXPECT_FALSE(port->SetBaudRate(9600));
}

// The port is opened exclusively; an ordinary user's second open is refused
// while it is open and works again after Close, while the master stays open
// (the flag belongs to the tty, which the master keeps alive).
TEST(PosixSerialPortExclusive, SecondOpenRefusedWhileOpen_AllowedAfterClose)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(test::HandToUnprivileged(pty.Slave())) << std::strerror(errno);
    ASSERT_EQ(::chmod(pty.Slave().c_str(), 0666), 0) << std::strerror(errno);

    const std::string slave = pty.Slave();
    const auto openAsOtherUser = [&] {
        return test::RunUnprivileged([&] {
            PortOpenFailure failure;
            auto second = PosixSerialPort::Open(slave, At(9600), failure);
            if (second)
                return 0;
            // Reason must say "in use" for EBUSY.
            if (failure.error == EBUSY && failure.reason.find("in use by another program") == std::string::npos)
                return 249;
            return failure.error > 0 && failure.error < 249 ? failure.error : 248;
        });
    };

    PortOpenFailure failure;
    auto first = PosixSerialPort::Open(slave, At(9600), failure);
    ASSERT_NE(first, nullptr) << failure.reason;

    const int whileOpen = openAsOtherUser();
    ASSERT_NE(whileOpen, test::kCannotDrop) << "cannot run the check as an unprivileged user";
    EXPECT_EQ(whileOpen, EBUSY) << "expected EBUSY, got " << std::strerror(whileOpen);

    first->Close();
    const int afterClose = openAsOtherUser();
    EXPECT_EQ(afterClose, 0) << "reopen after Close failed: " << std::strerror(afterClose)
                             << " (exclusive flag left set?)";
}

// Runs check in a forked child as the same user (root when the tests run as
// root, who passes exclusive mode); its exit status.
int RunInChild(const std::function<int()>& check)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return test::kChildCrashed;
    if (pid == 0)
        ::_exit(check());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : test::kChildCrashed;
}

bool ExclusiveModeOn(int fd)
{
    int on = 0;
    return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

// Another program on the same device, even one run by root (whom exclusive
// mode does not stop), is refused before it changes anything: the first keeps
// its speed, its exclusive mode and its line; a later one is refused too.
TEST(PosixSerialPortExclusive, AnotherProcessIsRefused_EvenAsRoot_AndChangesNothing)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortOpenFailure failure;
    auto first = PosixSerialPort::Open(pty.Slave(), At(115200), failure);
    ASSERT_NE(first, nullptr) << failure.reason;
    ASSERT_TRUE(ExclusiveModeOn(first->Descriptor()));

    const std::string slave = pty.Slave();
    const auto openInAnotherProcess = [&] {
        return RunInChild([&] {
            PortOpenFailure f;
            if (PosixSerialPort::Open(slave, At(9600), f))
                return 0;
            if (f.error != EBUSY)
                return 1;
            return f.reason.find("in use by another program") != std::string::npos ? 2 : 3;
        });
    };
    for (const char* which : {"second", "third, after the second has ended"}) {
        SCOPED_TRACE(which);
        EXPECT_EQ(openInAnotherProcess(), 2) << "0: opened; 1: another error; 3: the reason does not say why";
        EXPECT_EQ(GetCustomBaudRate(first->Descriptor()), 115200u) << "the speed was changed";
        EXPECT_TRUE(ExclusiveModeOn(first->Descriptor())) << "exclusive mode was cleared";
        const std::vector<uint8_t> poll = {0x00, 0x55, 0xC1, 0x8F};
        size_t written = 0;
        ASSERT_EQ(first->Write(poll.data(), poll.size(), written), 0);
        EXPECT_EQ(pty.ReadMaster(poll.size()), poll);
        const std::vector<uint8_t> reply = {0x00, 0x55, 0x00, 0x4E, 0x90};
        pty.WriteMaster(reply);
        EXPECT_EQ(WaitQueued(*first, 5), 5u);
        ASSERT_TRUE(first->PurgeInput());
    }

    first->Close();
    EXPECT_EQ(openInAnotherProcess(), 0) << "the device stays refused after Close";
}

// Exclusive mode that another program set (one that takes no lock) is that
// program's: the port is refused, and leaving does not clear it.
TEST(PosixSerialPortExclusive, ExclusiveModeSetByAnotherProgram_IsRefusedAndLeftSet)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const int other = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);

    const std::string slave = pty.Slave();
    const int result = RunInChild([&] {
        PortOpenFailure f;
        if (PosixSerialPort::Open(slave, At(9600), f))
            return 0;
        if (f.error != EBUSY)
            return 1;
        return f.reason.find(kExclusiveWithoutLock) != std::string::npos ? 2 : 3;
    });
    EXPECT_EQ(result, 2) << "0: opened; 1: another error; 3: the reason does not say that no lock is held";
    EXPECT_TRUE(ExclusiveModeOn(other));
    ::close(other);
}

// Another program on the device, in a process of its own: it runs hold (which
// says whether it got what it wanted) and then keeps everything until it is
// killed, as a program that hangs or is killed does.
class HoldingProgram {
public:
    explicit HoldingProgram(const std::function<bool()>& hold)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const char answer = hold() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~HoldingProgram() { Kill(); }
    bool Holding() const { return holding_; }
    // SIGKILL: nothing of the program's own runs any more.
    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// Opens the device as root and as an ordinary user, each in a process of its
// own; what each was told.
struct OpenOutcome {
    int error = 0;
    bool saysInUse = false;
    bool saysExclusiveWithoutLock = false;
};

class OtherOpeners {
public:
    explicit OtherOpeners(std::string device) : device_(std::move(device))
    {
        EXPECT_TRUE(test::HandToUnprivileged(device_)) << std::strerror(errno);
        EXPECT_EQ(::chmod(device_.c_str(), 0666), 0) << std::strerror(errno);
    }
    // An exit code per outcome: 0 opened, 1 refused in use, 2 refused with
    // exclusive mode and no lock, 3 another reason, 4 + errno otherwise.
    int Code(bool unprivileged) const
    {
        const auto check = [&] {
            PortOpenFailure f;
            if (PosixSerialPort::Open(device_, At(9600), f))
                return 0;
            const bool inUse = f.reason.find("in use by another program") != std::string::npos;
            const bool noLock = f.reason.find(kExclusiveWithoutLock) != std::string::npos;
            if (f.error != EBUSY)
                return std::min(4 + f.error, 240);
            return inUse && !noLock ? 1 : noLock && !inUse ? 2 : 3;
        };
        return unprivileged ? test::RunUnprivileged(check) : RunInChild(check);
    }

private:
    std::string device_;
};

constexpr int kOpened = 0, kInUse = 1, kExclusiveNoLock = 2;

// The lock alone keeps a second program off the device: a program that holds
// it without exclusive mode refuses root and an ordinary user alike as "in
// use", and once that program is gone both may open the device.
TEST(PosixSerialPortLock, HeldWithoutExclusiveMode_RefusesEveryoneAsInUse)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::string slave = pty.Slave();
    OtherOpeners others(slave);
    HoldingProgram holder([&] {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !ExclusiveModeOn(fd);
    });
    ASSERT_TRUE(holder.Holding()) << "the other program could not take the lock";
    for (bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "an ordinary user" : "root");
        const int code = others.Code(unprivileged);
        ASSERT_NE(code, test::kCannotDrop) << "cannot run the check as an unprivileged user";
        EXPECT_EQ(code, kInUse) << "0 opened, 2 said no program holds it, 3 said something else, 4+ errno";
    }
    holder.Kill();
    for (bool unprivileged : {false, true})
        EXPECT_EQ(others.Code(unprivileged), kOpened) << (unprivileged ? "an ordinary user" : "root");
}

// A program of ours killed with SIGKILL cannot clear the exclusive mode of a
// pseudo-terminal whose other side stays open. The lock went with it: the
// reason says so, and the mode is left as it is (only root could pass it,
// and it may be another program's that takes no lock).
TEST(PosixSerialPortLock, ProgramKilledWhileHoldingAPty_ExclusiveModeWithoutLockIsNamedAsSuch)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::string slave = pty.Slave();
    OtherOpeners others(slave);
    HoldingProgram ours([&] {
        PortOpenFailure f;
        // Kept open until the program is killed.
        return PosixSerialPort::Open(slave, At(28800), f).release() != nullptr;
    });
    ASSERT_TRUE(ours.Holding());

    struct Case {
        const char* name;
        bool killed;
        int expected;
    };
    const Case cases[] = {{"while it runs", false, kInUse}, {"after SIGKILL", true, kExclusiveNoLock}};
    for (const Case& c : cases) {
        if (c.killed)
            ours.Kill();
        for (bool unprivileged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + (unprivileged ? "an ordinary user" : "root"));
            const int code = others.Code(unprivileged);
            ASSERT_NE(code, test::kCannotDrop) << "cannot run the check as an unprivileged user";
            EXPECT_EQ(code, c.expected) << "0 opened, 1 in use, 2 exclusive without lock, 3 other, 4+ errno";
        }
    }
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(ExclusiveModeOn(fd)) << "the refused opens cleared the exclusive mode";
    ::close(fd);

    PortOpenFailure f;
    EXPECT_EQ(PosixSerialPort::Open(slave, At(9600), f), nullptr);
    EXPECT_EQ(f.error, EBUSY);
    EXPECT_EQ(f.reason, slave + ": exclusive mode is set, but no program holds the port");
}

// A driver's RS-485 mode as the port sees it through the two ioctls: what the
// driver holds now, what was set, and how it misbehaves.
class FakeRs485 final : public Rs485Control {
public:
    int Get(int, serial_rs485& mode) override
    {
        if (noMode)
            return ENOTTY;
        mode = driver;
        return 0;
    }
    int Set(int, serial_rs485& mode) override
    {
        sets.push_back(mode);
        if (setError != 0)
            return setError;
        if (!ignoresSet)
            driver = mode;
        mode = driver;
        return 0;
    }

    serial_rs485 driver {};
    bool noMode = false;
    int setError = 0;
    bool ignoresSet = false;  // accepts the call, keeps the mode off
    std::vector<serial_rs485> sets;
};

serial_rs485 Rs485(uint32_t flags, uint32_t before = 0, uint32_t after = 0)
{
    serial_rs485 m {};
    m.flags = flags;
    m.delay_rts_before_send = before;
    m.delay_rts_after_send = after;
    return m;
}

bool SameMode(const serial_rs485& a, const serial_rs485& b)
{
    return a.flags == b.flags && a.delay_rts_before_send == b.delay_rts_before_send &&
           a.delay_rts_after_send == b.delay_rts_after_send;
}

enum class CloseBy { Close, Destructor, FailedOpen };

// The RS-485 mode the port switches on is switched back to what the driver
// held before, however the port ends: Close, the destructor alone, or an
// open that fails after the mode was changed (a speed the driver refuses).
TEST(PosixSerialPortRs485, ModeIsSwitchedBackToTheFlagsReadBefore_OnEveryClose)
{
    struct Case {
        const char* name;
        serial_rs485 before;
        bool ignoresSet;
        bool enabledWhileOpen;
    };
    const uint32_t wanted = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    const Case cases[] = {
        {"off, with delays", Rs485(SER_RS485_RTS_AFTER_SEND, 3, 7), false, true},
        {"on, RTS low while sending", Rs485(SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND, 1, 0), false, true},
        {"off, receiving while sending", Rs485(SER_RS485_RX_DURING_TX, 0, 2), false, true},
        {"driver keeps it off", Rs485(0, 4, 4), true, false},
    };
    for (const Case& c : cases) {
        for (CloseBy how : {CloseBy::Close, CloseBy::Destructor, CloseBy::FailedOpen}) {
            SCOPED_TRACE(std::string(c.name) + ", closed by " +
                         (how == CloseBy::Close ? "Close" : how == CloseBy::Destructor ? "destructor" : "failed open"));
            PtyPair pty;
            ASSERT_TRUE(pty.Ok());
            FakeRs485 driver;
            driver.driver = c.before;
            driver.ignoresSet = c.ignoresSet;
            PortOpenFailure failure;
            auto port = PosixSerialPort::Open(pty.Slave(), At(how == CloseBy::FailedOpen ? 0 : 28800), failure, driver);
            if (how == CloseBy::FailedOpen) {
                ASSERT_EQ(port, nullptr);
            } else {
                ASSERT_NE(port, nullptr) << failure.reason;
                EXPECT_EQ(port->Rs485Enabled(), c.enabledWhileOpen);
                if (!c.ignoresSet) {
                    EXPECT_EQ(driver.driver.flags & (wanted | SER_RS485_RTS_AFTER_SEND), wanted);
                }
                if (how == CloseBy::Close)
                    port->Close();
                port.reset();
            }
            ASSERT_GE(driver.sets.size(), 2u);
            EXPECT_TRUE(SameMode(driver.sets.back(), c.before))
                << "flags 0x" << std::hex << driver.sets.back().flags << " instead of 0x" << c.before.flags;
            EXPECT_TRUE(SameMode(driver.driver, c.before));
        }
    }
}

// Where the mode was not changed, nothing is set back.
TEST(PosixSerialPortRs485, NothingChanged_NothingSetAtClose)
{
    struct Case {
        const char* name;
        bool noMode;
        int setError;
        uint32_t flags;
        size_t sets;
    };
    const Case cases[] = {
        {"no RS-485 mode (a pty, a plain UART)", true, 0, 0, 0},
        {"the driver refuses the mode", false, EINVAL, 0, 1},
        {"already as wanted", false, 0, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        FakeRs485 driver;
        driver.noMode = c.noMode;
        driver.setError = c.setError;
        driver.driver = Rs485(c.flags);
        PortOpenFailure failure;
        auto port = PosixSerialPort::Open(pty.Slave(), At(28800), failure, driver);
        ASSERT_NE(port, nullptr) << failure.reason;
        port->Close();
        EXPECT_EQ(driver.sets.size(), c.sets);
        EXPECT_EQ(driver.driver.flags, c.flags);
    }
}

// A line that wants the driver's RS-485 mode off (the NAND link drives its
// converter otherwise) switches it off where it was on, and back at close;
// where it was off nothing is set.
TEST(PosixSerialPortRs485, ModeWantedOff_IsSwitchedOffWhileOpenAndBackAtClose)
{
    struct Case {
        const char* name;
        serial_rs485 before;
        size_t sets;
    };
    const Case cases[] = {
        {"on, RTS high while sending", Rs485(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, 2, 3), 2},
        {"on, RTS high after sending", Rs485(SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND), 2},
        {"off", Rs485(SER_RS485_RTS_ON_SEND, 1, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        FakeRs485 driver;
        driver.driver = c.before;
        LineSettings line;
        line.rs485 = false;
        line.stopBits = 1;
        PortOpenFailure failure;
        auto port = PosixSerialPort::Open(pty.Slave(), line, failure, driver);
        ASSERT_NE(port, nullptr) << failure.reason;
        EXPECT_FALSE(port->Rs485Enabled());
        EXPECT_EQ(driver.driver.flags & SER_RS485_ENABLED, 0u);
        EXPECT_EQ(driver.driver.flags & ~SER_RS485_ENABLED, c.before.flags & ~SER_RS485_ENABLED)
            << "flags other than the mode itself were changed";
        port->Close();
        EXPECT_EQ(driver.sets.size(), c.sets);
        EXPECT_TRUE(SameMode(driver.driver, c.before));
    }
}

TEST(PosixSerialPortOpen, MissingDevice_FailsWithEnoentAndAReason)
{
    ScratchFolder scratch;
    const std::filesystem::path missing = scratch / "ttyUSB9";
    PortOpenFailure failure;
    EXPECT_EQ(PosixSerialPort::Open(missing, At(9600), failure), nullptr);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.device, missing.string());
    EXPECT_NE(failure.reason.find("does not exist"), std::string::npos) << failure.reason;
}

TEST(PosixSerialPortOpen, PlainFile_IsNoSerialPortAndStaysUnchanged)
{
    ScratchFolder scratch;
    const std::filesystem::path file = scratch / "notatty";
    test::WriteWholeFile(file, "content");
    PortOpenFailure failure;
    EXPECT_EQ(PosixSerialPort::Open(file, At(9600), failure), nullptr);
    EXPECT_EQ(failure.error, ENOTTY);
    EXPECT_NE(failure.reason.find("not a serial port"), std::string::npos) << failure.reason;
    EXPECT_EQ(test::ReadWholeFile(file), "content");
}

// COMn through the port map: a link to the pty opens it, a link whose
// target is gone tells that the target is missing.
TEST(PosixPortProvider, OpensThroughThePortMap)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ScratchFolder program;
    std::filesystem::create_directory(program / "ports");
    std::filesystem::create_symlink(pty.Slave(), program / "ports/COM2");
    std::filesystem::create_symlink(program / "unplugged-adapter", program / "ports/COM3");

    PosixPortProvider provider(program.Path());
    PortOpenFailure failure;
    auto port = provider.Open(2, 115200, failure);
    ASSERT_NE(port, nullptr) << failure.reason;
    EXPECT_EQ(port->BaudRate(), 115200u);
    const uint8_t hello[] = {'h', 'i', 0x0D};
    size_t written = 0;
    ASSERT_EQ(port->Write(hello, sizeof hello, written), 0);
    EXPECT_EQ(pty.ReadMaster(3), std::vector<uint8_t>(hello, hello + 3));

    EXPECT_EQ(provider.Open(3, 9600, failure), nullptr);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.device, (program / "ports/COM3").string());
    EXPECT_NE(failure.reason.find("unplugged-adapter"), std::string::npos) << failure.reason;
}

struct DescribeCase {
    const char* name;
    int error;
    std::vector<std::string> fragments;
};

// A device file owned by a group the user would have to join (dialout when
// the tests run as root); the group's name.
std::string MakeGroupOwnedDevice(const std::filesystem::path& device)
{
    test::WriteWholeFile(device, "");
    const struct group* dialout = ::getgrnam("dialout");
    const gid_t gid = ::geteuid() == 0 && dialout ? dialout->gr_gid : ::getegid();
    EXPECT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
    return ::getgrgid(gid) ? ::getgrgid(gid)->gr_name : std::to_string(gid);
}

TEST(DescribeOpenError, OneLineThatSaysWhatToDo)
{
    ScratchFolder scratch;
    const std::filesystem::path device = scratch / "ttyS7";
    MakeGroupOwnedDevice(device);
    // A port map entry whose adapter is unplugged.
    const std::filesystem::path entry = scratch / "COM4";
    std::filesystem::create_symlink("/dev/serial/by-id/usb-Gone_Adapter-if00-port0", entry);

    const std::vector<std::pair<std::filesystem::path, DescribeCase>> cases = {
        {scratch / "ttyUSB3", {"missing device", ENOENT, {"ttyUSB3", "does not exist"}}},
        {entry, {"dangling map entry", ENOENT, {entry.string(), "usb-Gone_Adapter-if00-port0", "does not exist"}}},
        {device, {"in use", EBUSY, {device.string(), "in use by another program"}}},
        {device, {"no tty", ENOTTY, {"not a serial port"}}},
        {device, {"other", EIO, {device.string(), std::strerror(EIO)}}},
    };
    for (const auto& [path, c] : cases) {
        const std::string text = DescribeOpenError(path, c.error);
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
        for (const std::string& f : c.fragments)
            EXPECT_NE(text.find(f), std::string::npos) << c.name << ": '" << f << "' missing in: " << text;
    }
}

// Joining the device's group helps only when the group may read and write
// it; otherwise the message says that the device allows only its owner.
TEST(DescribeOpenError, PermissionDenied_NamesTheGroupOnlyWhenItMayReadAndWrite)
{
    ScratchFolder scratch;
    const std::filesystem::path device = scratch / "ttyS7";
    const std::string groupName = MakeGroupOwnedDevice(device);

    struct Case {
        mode_t mode;
        bool namesGroup;
    };
    const Case cases[] = {{0660, true}, {0666, true}, {0670, true}, {0600, false},
                          {0640, false}, {0620, false}, {0606, false}, {0000, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        for (int error : {EACCES, EPERM}) {
            const std::string text = DescribeOpenError(device, error);
            SCOPED_TRACE("mode 0" + std::to_string(c.mode >> 6) + std::to_string((c.mode >> 3) & 7) +
                         std::to_string(c.mode & 7) + ": " + text);
            EXPECT_EQ(text.find('\n'), std::string::npos);
            EXPECT_NE(text.find("permission denied for " + device.string()), std::string::npos);
            EXPECT_EQ(text.find("group '" + groupName + "'") != std::string::npos, c.namesGroup);
            EXPECT_EQ(text.find("log out and in again") != std::string::npos, c.namesGroup);
            EXPECT_EQ(text.find("allows only its owner") != std::string::npos, !c.namesGroup);
        }
    }
}

// The sysfs walk over a tree laid out as the kernel lays out a USB serial
// adapter: the tty's device is the interface; the USB device above it has
// the identity.
TEST(UsbIdentity, WalksUpFromTheTtyToTheUsbDevice)
{
    ScratchFolder sys;
    const auto dir = [&](const std::string& p) {
        std::filesystem::create_directories(sys / p);
        return sys / p;
    };
    const auto usb = dir("devices/pci0000:00/usb1/1-2");
    test::WriteWholeFile(usb / "idVendor", "0403\n");
    test::WriteWholeFile(usb / "idProduct", "6001\n");
    dir("devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    const auto acm = dir("devices/pci0000:00/usb1/1-3");
    test::WriteWholeFile(acm / "idVendor", "2A03\n");  // upper case in, lower case out
    test::WriteWholeFile(acm / "idProduct", "00Ab\n");
    dir("devices/pci0000:00/usb1/1-3/1-3:1.0/tty/ttyACM0");
    dir("devices/platform/serial8250/tty/ttyS0");
    dir("class/tty");
    const auto link = [&](const std::string& name, const std::string& device) {
        dir("class/tty/" + name);
        std::filesystem::create_directory_symlink(sys / device, sys / ("class/tty/" + name + "/device"));
    };
    link("ttyUSB0", "devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0");
    link("ttyACM0", "devices/pci0000:00/usb1/1-3/1-3:1.0");
    link("ttyS0", "devices/platform/serial8250");

    EXPECT_EQ(UsbIdFromSysfs(sys / "class/tty", "ttyUSB0"), "0403:6001");
    EXPECT_EQ(UsbIdFromSysfs(sys / "class/tty", "ttyACM0"), "2a03:00ab");
    EXPECT_EQ(UsbIdFromSysfs(sys / "class/tty", "ttyS0"), "");
    EXPECT_EQ(UsbIdFromSysfs(sys / "class/tty", "ttyUSB7"), "");
    EXPECT_EQ(UsbIdFromSysfs(sys / "class/tty", "../class"), "");
}

} // namespace
} // namespace k32
