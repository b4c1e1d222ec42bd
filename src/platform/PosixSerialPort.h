#pragma once
// Serial port over a termios device (a UART, a USB adapter or a pseudo-terminal).
#include "Rs485Control.h"
#include "SerialPort.h"

#include <filesystem>
#include <optional>

namespace k32 {

class PosixSerialPort final : public SerialPort {
public:
    // Opens path for this program alone: a lock (flock) that every program
    // of ours takes before it changes anything, and exclusive mode (TIOCEXCL)
    // against others; a device that another program holds is refused as
    // "in use" (EBUSY) and left untouched. Then non-blocking and raw, with
    // the line's settings all applied before it returns: speed, stop bits,
    // flow control, the driver's RS-485 mode and the DTR and RTS levels, each
    // set once (a pseudo-terminal has no modem lines and refuses to set them,
    // which is no failure). nullptr with failure filled on error.
    // Close (or the destructor) sets the RS-485 mode back and clears the
    // exclusive mode that this port set.
    static std::unique_ptr<PosixSerialPort> Open(const std::filesystem::path& path, const LineSettings& line,
                                                 PortOpenFailure& failure, Rs485Control& rs485 = DriverRs485());
    // A port over a descriptor that another part owns (a modem call's line,
    // which the telephony library opened): it reads, writes, drains and
    // purges input, but never closes, locks or reconfigures the descriptor;
    // Close only lets go of it. nullptr for a negative descriptor.
    static std::unique_ptr<PosixSerialPort> Borrow(int fd, std::string name);
    ~PosixSerialPort() override;

    bool QueryStatus(uint32_t& queued) override;
    long Read(uint8_t* buffer, size_t max) override;
    int Write(const uint8_t* data, size_t length, size_t& written) override;
    // Never waits: the descriptor is non-blocking (every port opened here
    // is, and the modem line that the telephony library lends is too).
    long WriteSome(const uint8_t* data, size_t length) override;
    // The driver's output queue (TIOCOUTQ); a pseudo-terminal reports 0.
    bool QueryOutput(uint32_t& queued) override;
    bool DrainOutput() override;
    bool PurgeInput() override;
    bool SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override { return baud_; }
    bool Rs485Enabled() const override { return rs485_; }
    std::string UsbId() const override { return usbId_; }
    std::string Name() const override { return path_.string(); }
    void Close() override;
    int Descriptor() const override { return fd_; }

private:
    PosixSerialPort(int fd, std::filesystem::path path, Rs485Control& rs485)
        : fd_(fd), path_(std::move(path)), rs485Control_(&rs485)
    {
    }
    // Sets the driver's RS-485 mode as wanted; true when it is on then.
    bool SetRs485Mode(bool wanted);
    int fd_;
    std::filesystem::path path_;
    uint32_t baud_ = 0;
    bool rs485_ = false;
    std::string usbId_;
    Rs485Control* rs485Control_;
    std::optional<serial_rs485> rs485Before_;  // set once the mode was changed
    bool exclusiveSet_ = false;
    bool borrowed_ = false;
};

// Any speed, including those without a B-constant (28800), through the
// kernel's termios2 interface. Kept apart: <asm/termbits.h> clashes with
// <termios.h>. Returns 0 or an errno value.
int SetCustomBaudRate(int fd, uint32_t baud);
// The speed the driver reports, 0 when unknown.
uint32_t GetCustomBaudRate(int fd);

// The reason given when a device's exclusive mode is set but its lock is
// free: a program was killed while it held the port (a pseudo-terminal keeps
// the mode while its other side stays open), or a program that takes no lock
// set it. Only root may open such a device, and the port does not, nor does
// it clear the mode on a guess.
inline constexpr const char* kExclusiveWithoutLock = "exclusive mode is set, but no program holds the port";

// True when /proc/locks shows a lock that a program holds on the device
// (its file system and inode); nullopt when that cannot be read.
std::optional<bool> DeviceLockHeld(const std::filesystem::path& device);

// A one-line explanation of an open failure for the user (permission denied
// names the group that owns the device when that group may read and write
// it, else says that only the owner may).
std::string DescribeOpenError(const std::filesystem::path& device, int error);

// USB vendor:product ("0403:6001") of the adapter behind a tty device, read
// from sysfs; empty when the device is no USB adapter.
std::string UsbIdOfTty(const std::filesystem::path& device);

// Opens COMn through the port map of the program folder.
class PosixPortProvider final : public SerialPortProvider {
public:
    explicit PosixPortProvider(std::filesystem::path programFolder) : folder_(std::move(programFolder)) {}
    std::unique_ptr<SerialPort> Open(int comNumber, uint32_t baud, PortOpenFailure& failure) override;

private:
    std::filesystem::path folder_;
};

} // namespace k32
