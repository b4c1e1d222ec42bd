#pragma once
// The serial line as the controller link sees it: a byte pipe with a queued
// byte count, non-blocking reads, whole-frame writes, and the few line
// controls the link needs. Two implementations: the POSIX termios port for
// real devices and pseudo-terminals, and the in-process port whose peer is the
// simulated controller (sim/).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace k32 {

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Reads the line's error state and the number of received bytes waiting
    // to be read. False when the device has failed (unplugged, closed).
    virtual bool QueryStatus(uint32_t& queued) = 0;
    // Reads at most max bytes that are already queued; never waits.
    // Returns the count read, or -1 on failure.
    virtual long Read(uint8_t* buffer, size_t max) = 0;
    // Writes the whole frame. Returns 0 when every byte was accepted, else an
    // errno value; written receives the count accepted.
    virtual int Write(const uint8_t* data, size_t length, size_t& written) = 0;
    // Writes what the port's output queue takes now and never waits (a
    // line whose flow control holds it takes nothing once its queue is
    // full). Returns the count taken, or -1 when the device has failed.
    // The default is Write, for ports whose writes never wait.
    virtual long WriteSome(const uint8_t* data, size_t length)
    {
        size_t written = 0;
        const int error = Write(data, length, written);
        return error == 0 || written > 0 ? static_cast<long>(written) : -1;
    }
    // The count of written bytes that have not left the port yet; never
    // waits. False when it cannot be told (then nothing is known to wait).
    virtual bool QueryOutput(uint32_t& queued)
    {
        queued = 0;
        return false;
    }
    // Waits until every written byte has left the port (tcdrain).
    virtual bool DrainOutput() = 0;
    // Discards received bytes not yet read; never touches output.
    virtual bool PurgeInput() = 0;
    // Line speed in baud; false when the driver refuses it.
    virtual bool SetBaudRate(uint32_t baud) = 0;
    virtual uint32_t BaudRate() const = 0;
    // The driver runs the port in RS-485 mode (it switches the converter's
    // direction itself).
    virtual bool Rs485Enabled() const = 0;
    // USB identity "vvvv:pppp" (lower-case hex) of the adapter behind the
    // port, empty when there is none.
    virtual std::string UsbId() const = 0;
    // Device path or description, for messages.
    virtual std::string Name() const = 0;
    // The descriptor that becomes readable when bytes arrive; -1 when
    // there is none (the in-process port).
    virtual int Descriptor() const { return -1; }
    virtual void Close() = 0;
};

// How a port's line is set up when it is opened: always raw, 8 data bits,
// no parity; the rest per line. The defaults are those of the controller
// link: two stop bits, DTR and RTS raised, no flow control, the driver's
// RS-485 mode on where it has one.
struct LineSettings {
    uint32_t baud = 28800;
    int stopBits = 2;               // 1 or 2
    bool dtr = true;                // DTR raised; false: low
    bool rts = true;                // RTS raised; false: low (the RS-485 mode drives it itself)
    bool rtsCtsFlowControl = false;
    bool rs485 = true;              // RS-485 mode on where the driver has one; false: off
};

// Why a port could not be opened: the system's error and a line for the user.
struct PortOpenFailure {
    int error = 0;          // errno
    std::string device;     // the path tried
    std::string reason;     // one line: what went wrong and what to do
};

// Opens COM port numbers (1 to 20) as the program names them.
class SerialPortProvider {
public:
    virtual ~SerialPortProvider() = default;
    // Opens and configures the port: raw, 8 data bits, no parity, two stop
    // bits, DTR raised, the given speed. nullptr with the failure filled in.
    virtual std::unique_ptr<SerialPort> Open(int comNumber, uint32_t baud, PortOpenFailure& failure) = 0;
};

} // namespace k32
