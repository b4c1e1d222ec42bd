#pragma once
// The serial transport of the controller link: the COM port, the sending of a
// request (LinkRequest.h) with the timing of its command, the resend of the
// last one, and the receivers that take a reply out of the port into the
// frame buffer.
//
// A reply is: the controller's address, the command (with bit 7 set for flash
// operations), a status or length byte, data, CRC. The receivers check only
// length and CRC; the step that sent the request reads the meaning.
//
// Nothing here blocks the program but the closing program's broadcast: the
// link runs the receivers when something is due or bytes arrive, and each
// returns at once. Bytes are taken from the port as they arrive into the
// link's own receive buffer (TakeArrivedBytes); the receivers count what
// that buffer and the port's driver hold together.
#include "link/LinkHost.h"
#include "link/LinkRequest.h"
#include "platform/MessageService.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k32 {

enum class ReceiveResult { None = 0, Good = 1, Bad = 2 };

constexpr size_t kFrameBufferSize = 1500;

// The waits of the write-reply receivers: after '7' and '8', and after a
// block of a BIOS; and the settle time after the fifth byte of a write reply
// (a legal reply has up to seven bytes, and USB adapters deliver in bursts).
constexpr uint32_t kWriteReplyWaitMs = 7000;
constexpr uint32_t kBiosWriteReplyWaitMs = 1000;
constexpr uint32_t kShortReplySettleMs = 20;

// A good reply as a value: its bytes (zero beyond its length), its length.
struct LinkReply {
    std::array<uint8_t, kFrameBufferSize> bytes{};
    uint32_t length = 0;
    uint8_t Address() const { return bytes[0]; }
    uint8_t Command() const { return bytes[1]; }
    uint8_t Status() const { return bytes[2]; }
};

// Send results of SendRequest and the short requests.
constexpr int kSendOk = 0;
constexpr int kSendPortError = 1;     // the port's state could not be read; nothing written
constexpr int kSendIncomplete = 3;    // fewer bytes written than the frame holds
constexpr int kSendNoFrame = -1;      // no frame could be built (no port, data missing)

class LinkTransport {
public:
    static constexpr size_t kFrameBufferSize = k32::kFrameBufferSize;

    LinkTransport(TickClock& clock, SerialPortProvider& ports, MessageService& messages, BatchHooks& batch);

    // Opens the port ComPortNumber at LinkBaudRate; firstOpening is true until
    // the link has been started once (the converter warning is shown only then).
    bool OpenSerialPort(bool firstOpening);
    bool CloseSerialPort();

    // Sends a request; it becomes the request that a resend repeats (a
    // password request: the poll it names) and the resends start at 0.
    int SendRequest(const LinkRequest& request);
    // A request without data; command 2 resends.
    int SendRequest(uint8_t address, uint8_t command, uint32_t value, uint32_t length);
    // Sends the last request again, built anew: the speed change follows
    // the resend count, a compressed block's waits the compression box.
    int Resend();
    // A two-byte request ('C', 'D', 'E', 'U', 'Z', '[', 'f'), mostly a
    // broadcast, in a frame of its own: FrameBuffer and LastRequest stay as
    // they are. WriteShortRequest writes it at once; WriteShortRequestBlocking
    // keeps 50 ms of quiet before and after it by waiting, the program held
    // meanwhile (the closing program's restore broadcast: the running link
    // pauses instead, ControllerLink::SendShortRequestPausing).
    int WriteShortRequest(uint8_t firstByte, uint8_t command);
    int WriteShortRequestBlocking(uint8_t firstByte, uint8_t command);

    // Takes what the port has received into the receive buffer, at once
    // (the port's descriptor is readable). The count taken, -1 when the
    // port failed.
    long TakeArrivedBytes();

    ReceiveResult PollReply();
    ReceiveResult ShortReplyReceiver();
    ReceiveResult BiosWriteReplyReceiver();

    void ClearReceiveBuffer() { FrameBuffer.fill(0); }

    // Changes the port's speed now and keeps it in PortSettings.
    bool ApplyBaudRate(uint32_t baud);
    // The speed the port runs at (PortSettings).
    uint32_t PortBaudRate() const { return PortSettings.baud; }

    // --- Port and frame ---
    std::unique_ptr<SerialPort> PortHandle;
    bool PortOpen = false;
    // Counts the ports opened: a new port is a new descriptor to watch.
    uint32_t PortGeneration = 0;
    int ComPortNumber = 2;
    // Where the receivers put a reply.
    std::array<uint8_t, kFrameBufferSize> FrameBuffer{};
    // Bytes of the last good reply in FrameBuffer.
    uint32_t ReplyLength = 0;

    // --- Timing of the frame last written (the wait in progress) ---
    uint64_t ReplyTimeout = 200;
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

    // The request that a resend repeats.
    LinkRequest LastRequest;
    // Requests sent so far (a step can tell whether a callee sent one).
    uint32_t RequestsSent = 0;

    struct Settings {
        uint32_t baud = 28800;
    } PortSettings;
    uint32_t LinkBaudRate = 28800;
    uint32_t RequestedBaudRate = 28800;
    bool KnownConverter = false;
    // The reply awaited is that of a BIOS's closing block: exactly seven
    // bytes (set with such a request, cleared by its good reply).
    bool FinalBiosBlock = false;
    // CONVERTER setting: "" none, "vvvv:pppp" a USB converter, "*" every port.
    std::string ConverterSetting;

    // Asked at every send of '7' and '8': compression is ticked and the
    // controller takes it (the replies then get the short waits).
    std::function<bool()> CompressedWaits;

private:
    ReceiveResult BadFrame();
    // The write-reply receivers: gathers what has come of a reply of five to
    // seven bytes (exactly seven when exactlySeven) and returns at once; a
    // bad frame once limitMs have passed without a whole reply.
    ReceiveResult GatherWriteReply(uint32_t limitMs, bool exactlySeven);
    // Builds the request's frame with the timing of its command and writes it.
    int Send(LinkRequest request);
    void SetTiming(const RequestTiming& t);
    int WriteFrame(const uint8_t* frame, size_t length);
    // Bytes received: the receive buffer and the port's driver together.
    bool Queued(uint32_t& queued);
    long ReadReceived(uint8_t* buffer, size_t max);
    // Drops every byte received, in the buffer and in the driver.
    void PurgeReceived();
    void StartReceiveCycle();
    void ApplySpeedLadder(uint8_t& code);

    static constexpr size_t kReceivedLimit = 65536;
    std::vector<uint8_t> received_;
    size_t receivedOver_ = 0;  // bytes beyond the limit, counted only

    TickClock& clock_;
    SerialPortProvider& ports_;
    MessageService& messages_;
    BatchHooks& batch_;
};

} // namespace k32
