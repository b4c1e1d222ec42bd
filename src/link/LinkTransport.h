#pragma once
// The serial transport of the controller link: the COM port, the frame
// buffer, the sending of a request with the reply time-out and resend limit of
// its command, and the receivers that take a reply out of the port.
//
// A request frame is: address, command, payload (numbers big-endian), then
// CRC-16/MODBUS over everything before it, low byte first. A reply is: the
// controller's address, the command (with bit 7 set for flash operations),
// a status or length byte, data, CRC. The receivers check only length and CRC;
// the step that sent the request reads the meaning.
//
// Nothing here blocks the program but the closing program's broadcast: the
// link tick calls the receivers once per millisecond and each returns at once.
#include "link/LinkHost.h"
#include "platform/MessageService.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace k32 {

enum class ReceiveResult { None = 0, Good = 1, Bad = 2 };

struct LastRequestRecord {
    uint8_t address = 0;
    uint8_t command = 0;
    uint32_t value = 0;
    uint32_t length = 0;
};

// Send results of SendRequest and SendShortRequest.
constexpr int kSendOk = 0;
constexpr int kSendPortError = 1;     // the port's state could not be read; nothing written
constexpr int kSendIncomplete = 3;    // fewer bytes written than the frame holds
constexpr int kSendNoFrame = -1;      // no frame could be built (no port, data missing)

class LinkTransport {
public:
    static constexpr size_t kFrameBufferSize = 1500;

    LinkTransport(TickClock& clock, SerialPortProvider& ports, MessageService& messages, BatchHooks& batch);

    // Opens the port ComPortNumber at LinkBaudRate; firstOpening is true until
    // the link has been started once (the converter warning is shown only then).
    bool OpenSerialPort(bool firstOpening);
    bool CloseSerialPort();

    int SendRequest(uint8_t address, uint8_t command, uint32_t value, uint32_t length);
    // A two-byte request ('C', 'D', 'E', 'U', 'Z', '[', 'f'), mostly a
    // broadcast, in a frame of its own: FrameBuffer and LastRequest stay as
    // they are. WriteShortRequest writes it at once; SendShortRequest keeps
    // 50 ms of quiet before and after it, blocking (the closing program's
    // restore broadcast; the link pauses instead, ControllerLink).
    int WriteShortRequest(uint8_t firstByte, uint8_t command);
    int SendShortRequest(uint8_t firstByte, uint8_t command);

    ReceiveResult PollReply();
    ReceiveResult ShortReplyReceiver();
    ReceiveResult BiosWriteReplyReceiver();

    bool BlockHasData(uint32_t length) const;
    void ClearReceiveBuffer() { FrameBuffer.fill(0); }

    // Changes the port's speed now and keeps it in PortSettings.
    bool ApplyBaudRate(uint32_t baud);
    // The speed the port runs at (PortSettings).
    uint32_t PortBaudRate() const { return PortSettings.baud; }

    // --- Port and frame ---
    std::unique_ptr<SerialPort> PortHandle;
    bool PortOpen = false;
    int ComPortNumber = 2;
    std::array<uint8_t, kFrameBufferSize> FrameBuffer{};
    // Bytes of the last good reply in FrameBuffer.
    uint32_t ReplyLength = 0;

    // --- Per-request timing ---
    uint32_t ReplyTimeout = 200;
    uint32_t FirstByteWait = 100;
    uint32_t QuietGap = 50;
    uint16_t RetryCount = 0;
    uint16_t RetryLimit = 4;
    uint32_t SendTime = 0;
    uint32_t TimeoutBase = 0;
    // Set to make the next time-out check fire at once (after a bad frame).
    // An explicit flag: a zero base would depend on where the clock started.
    bool TimeoutForced = false;
    bool AwaitingFirstByte = false;
    bool ReceivingReply = false;
    uint32_t QueuedByteCount = 0;
    uint32_t LastGrowthTime = 0;
    // Start of the wait of the write-reply receivers (they wait up to 7000 ms,
    // 1000 ms during a BIOS write, for a reply of five to seven bytes).
    uint32_t ShortWaitStart = 0;
    // Set when a write-reply receiver has dropped a reply too long to be a
    // write reply; the link checks its time-out then (and clears the flag).
    bool LongReplyDropped = false;
    // Bytes of a write reply gathered so far.
    uint32_t ShortCount = 0;

    LastRequestRecord LastRequest;
    // Requests sent so far (a step can tell whether a callee sent one).
    uint32_t RequestsSent = 0;

    struct Settings {
        uint32_t baud = 28800;
    } PortSettings;
    uint32_t LinkBaudRate = 28800;
    uint32_t RequestedBaudRate = 28800;
    bool KnownConverter = false;
    bool FinalBiosBlock = false;
    // CONVERTER setting: "" none, "vvvv:pppp" a USB converter, "*" every port.
    std::string ConverterSetting;

    // --- Values the request builder reads, kept current by their owners ---
    uint8_t PollCommand = 'U';               // resent after a password request
    uint8_t TMemoryType = 0;                  // mode byte of '9'
    uint8_t LogFlash = 0;                     // flash byte of 'K', 'L', 'M'
    uint32_t StepCount = 0;                   // flash steps of the current upload ('F' time-out)
    uint32_t CompressionBlockSize = 0;        // from the controller's hardware record
    uint32_t CompressedLength = 0;            // length of the last compressed block
    bool CompressedTiming = false;            // compression ticked and usable: short waits for '7'/'8'
    // The data of 'G', '9', '7' and '8' frames: the bytes from the current send
    // position to the end of the buffer they are taken from.
    std::span<const uint8_t> SendData;

private:
    ReceiveResult BadFrame();
    ReceiveResult BlockingStyleReceiver(uint32_t limitMs, bool exactlySeven);
    int WriteFrame(const uint8_t* frame, size_t length);
    void StartReceiveCycle();
    void ApplySpeedLadder(uint8_t& code);

    TickClock& clock_;
    SerialPortProvider& ports_;
    MessageService& messages_;
    BatchHooks& batch_;
};

// Reply time-out and resend limit of each command (default 200 ms / 4).
struct CommandTiming {
    uint32_t replyTimeout = 200;
    uint16_t retryLimit = 4;
};

} // namespace k32
