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
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace k32 {
namespace {

using test::ScratchFolder;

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
        port = PosixSerialPort::Open(pty.Slave(), 28800, failure);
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
            auto second = PosixSerialPort::Open(slave, 9600, failure);
            if (second)
                return 0;
            // Reason must say "in use" for EBUSY.
            if (failure.error == EBUSY && failure.reason.find("in use by another program") == std::string::npos)
                return 249;
            return failure.error > 0 && failure.error < 249 ? failure.error : 248;
        });
    };

    PortOpenFailure failure;
    auto first = PosixSerialPort::Open(slave, 9600, failure);
    ASSERT_NE(first, nullptr) << failure.reason;

    const int whileOpen = openAsOtherUser();
    ASSERT_NE(whileOpen, test::kCannotDrop) << "cannot run the check as an unprivileged user";
    EXPECT_EQ(whileOpen, EBUSY) << "expected EBUSY, got " << std::strerror(whileOpen);

    first->Close();
    const int afterClose = openAsOtherUser();
    EXPECT_EQ(afterClose, 0) << "reopen after Close failed: " << std::strerror(afterClose)
                             << " (exclusive flag left set?)";
}

TEST(PosixSerialPortOpen, MissingDevice_FailsWithEnoentAndAReason)
{
    ScratchFolder scratch;
    const std::filesystem::path missing = scratch / "ttyUSB9";
    PortOpenFailure failure;
    EXPECT_EQ(PosixSerialPort::Open(missing, 9600, failure), nullptr);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.device, missing.string());
    EXPECT_NE(failure.reason.find("does not exist"), std::string::npos) << failure.reason;
}

TEST(PosixSerialPortOpen, PlainFile_IsNoSerialPortAndStaysUnchanged)
{
    ScratchFolder scratch;
    const std::filesystem::path file = scratch / "notatty";
    test::WriteText(file, "content");
    PortOpenFailure failure;
    EXPECT_EQ(PosixSerialPort::Open(file, 9600, failure), nullptr);
    EXPECT_EQ(failure.error, ENOTTY);
    EXPECT_NE(failure.reason.find("not a serial port"), std::string::npos) << failure.reason;
    EXPECT_EQ(test::ReadText(file), "content");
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

TEST(DescribeOpenError, OneLineThatSaysWhatToDo)
{
    ScratchFolder scratch;
    // A device owned by a group the user would have to join.
    const std::filesystem::path device = scratch / "ttyS7";
    test::WriteText(device, "");
    const struct group* dialout = ::getgrnam("dialout");
    const gid_t gid = ::geteuid() == 0 && dialout ? dialout->gr_gid : ::getegid();
    ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
    const std::string groupName = ::getgrgid(gid) ? ::getgrgid(gid)->gr_name : std::to_string(gid);
    // A port map entry whose adapter is unplugged.
    const std::filesystem::path entry = scratch / "COM4";
    std::filesystem::create_symlink("/dev/serial/by-id/usb-Gone_Adapter-if00-port0", entry);

    const std::vector<std::pair<std::filesystem::path, DescribeCase>> cases = {
        {scratch / "ttyUSB3", {"missing device", ENOENT, {"ttyUSB3", "does not exist"}}},
        {entry, {"dangling map entry", ENOENT, {entry.string(), "usb-Gone_Adapter-if00-port0", "does not exist"}}},
        {device,
         {"permission", EACCES,
          {"permission denied", "group '" + groupName + "'", device.string(), "log out and in again"}}},
        {device, {"not permitted", EPERM, {"permission denied", "group '" + groupName + "'"}}},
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
    test::WriteText(usb / "idVendor", "0403\n");
    test::WriteText(usb / "idProduct", "6001\n");
    dir("devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    const auto acm = dir("devices/pci0000:00/usb1/1-3");
    test::WriteText(acm / "idVendor", "2A03\n");  // upper case in, lower case out
    test::WriteText(acm / "idProduct", "00Ab\n");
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
