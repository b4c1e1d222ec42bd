#pragma once
// The serial transport of the controller link: the COM port, the sending of a
// request (LinkRequest.h) with the timing of its command, the resend of the
// last one, and the receivers that take a reply out of the port. What a
// receive is waiting for (the first byte, the quiet after the last, the
// time-out, the resends made) is the transport's own: the link asks it when
// something is due and whether the reply is overdue, and takes the good
// reply as a value (LinkReply.h).
//
// Nothing here blocks the program but the closing program's broadcast: the
// link runs the receivers when something is due or bytes arrive, and each
// returns at once. Bytes are taken from the port as they arrive into the
// link's own receive buffer (TakeArrivedBytes); the receivers count what
// that buffer and the port's driver hold together.
#include "link/LinkHost.h"
#include "link/LinkReply.h"
#include "link/LinkRequest.h"
#include "link/LinkWake.h"
#include "platform/MessageService.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

enum class ReceiveResult { None = 0, Good = 1, Bad = 2 };

// The receiver that takes the reply to a request: the poll receiver, which
// waits for the first byte and then for a quiet line; the write-reply
// receiver of '7' and '8'; the one of a BIOS's blocks.
enum class ReplyReceiver { Poll, Write, BiosWrite };

// The waits of the write-reply receivers: after '7' and '8', and after a
// block of a BIOS; and the settle time after the fifth byte of a write reply
// (a legal reply has up to seven bytes, and USB adapters deliver in bursts).
constexpr uint32_t kWriteReplyWaitMs = 7000;
constexpr uint32_t kBiosWriteReplyWaitMs = 1000;
constexpr uint32_t kShortReplySettleMs = 20;

// Send results of SendRequest and the short requests.
constexpr int kSendOk = 0;
constexpr int kSendPortError = 1;     // the port's state could not be read; nothing written
constexpr int kSendIncomplete = 3;    // fewer bytes written than the frame holds
constexpr int kSendNoFrame = -1;      // no frame could be built (no port, data missing)

class LinkTransport {
public:
    static constexpr size_t kFrameBufferSize = k32::kFrameBufferSize;

    LinkTransport(TickClock& clock, SerialPortProvider& ports, MessageService& messages, BatchHooks& batch);
    // The link's steps read whether the port is open and the resends made:
    // their changes raise this wake.
    void WakeLinkWith(LinkWake& wake);

    // Opens the port ComPortNumber at LinkBaudRate; firstOpening is true until
    // the link has been started once (the converter warning is shown only then).
    bool OpenSerialPort(bool firstOpening);
    bool CloseSerialPort();
    bool PortOpen() const { return portOpen_; }
    // The port open now (none: closed).
    SerialPort* Port() const { return port_.get(); }
    // Counts the ports opened: a new port is a new descriptor to watch.
    uint32_t PortGeneration() const { return portGeneration_; }
    // The port is the known converter, which may run at 115200 baud.
    bool KnownConverter() const { return knownConverter_; }

    // Sends a request; it becomes the request that a resend repeats (a
    // password request: the poll it names) and the resends start at 0.
    int SendRequest(const LinkRequest& request);
    // A request without data; command 2 resends.
    int SendRequest(uint8_t address, uint8_t command, uint32_t value, uint32_t length);
    // Sends the last request again, built anew: the speed change follows
    // the resend count, a compressed block's waits the compression box.
    int Resend();
    // A two-byte request ('C', 'D', 'E', 'U', 'Z', '[', 'f'), mostly a
    // broadcast, in a frame of its own: the last request and the reply stay
    // as they are. WriteShortRequest writes it at once;
    // WriteShortRequestBlocking keeps 50 ms of quiet before and after it by
    // waiting, the program held meanwhile (the closing program's restore
    // broadcast: the running link pauses instead,
    // ControllerLink::SendShortRequestPausing).
    int WriteShortRequest(uint8_t firstByte, uint8_t command);
    int WriteShortRequestBlocking(uint8_t firstByte, uint8_t command);
    // The request that a resend repeats, and the timing of the frame last
    // written (the wait in progress).
    const LinkRequest& LastRequest() const { return lastRequest_; }
    RequestTiming Timing() const { return timing_; }
    // Requests written so far (a step can tell whether a callee sent one).
    uint32_t RequestsSent() const { return requestsSent_; }

    // Takes what the port has received into the receive buffer, at once
    // (the port's descriptor is readable). The count taken, -1 when the
    // port failed.
    long TakeArrivedBytes();

    // The receivers: each looks at what has come and returns at once. A good
    // frame is then Received() until the next receive.
    ReceiveResult Receive(ReplyReceiver receiver);
    ReceiveResult PollReply();
    ReceiveResult ShortReplyReceiver();
    ReceiveResult BiosWriteReplyReceiver();
    const LinkReply& Received() const { return frame_; }
    // No reply is being received (a new port, or none yet).
    void StopReceiving();
    bool AwaitingFirstByte() const { return awaitingFirstByte_; }
    // The reply awaited is that of a BIOS's closing block: exactly seven
    // bytes (set with such a request, cleared by its good reply).
    bool FinalBiosBlock() const { return finalBiosBlock_; }

    // --- When the receive is due, and its time-out ---
    // When the receiver next has something to look at, in ms from now (0:
    // at once; nothing: no moment of its own).
    std::optional<uint32_t> DueIn(ReplyReceiver receiver) const;
    // Bytes arriving now are looked at: false while the poll receiver's
    // first-byte wait runs (the bytes wait in the port until it is over).
    bool LooksAtArrivals(ReplyReceiver receiver) const;
    // More than the time-out, first-byte wait and quiet gap have passed since
    // the request (or its reply's first byte); or a bad frame made it due.
    bool ReplyOverdue() const;
    // A bad frame, or a reply its step rejected: the time-out is due at once.
    void ForceTimeout() { timeoutForced_ = true; }
    // Counts one time-out of the request: true while resends are left,
    // false when the request is lost (the count starts again).
    bool CountTimeout();
    uint16_t RetryCount() const { return retryCount_; }
    // A write-reply receiver dropped a reply too long to be a write reply
    // since the last call: the link checks its time-out then.
    bool TakeLongReplyDropped();

    // Changes the port's speed now and keeps it in PortSettings.
    bool ApplyBaudRate(uint32_t baud);
    // The speed the port runs at (PortSettings).
    uint32_t PortBaudRate() const { return PortSettings.baud; }
    // The speed that the last speed change ('p') asked the controller for.
    uint32_t RequestedBaudRate() const { return requestedBaudRate_; }

    // --- Settings ---
    int ComPortNumber = 2;
    uint32_t LinkBaudRate = 28800;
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
    int WriteFrame(const uint8_t* frame, size_t length);
    // Bytes received: the receive buffer and the port's driver together.
    bool Queued(uint32_t& queued);
    long ReadReceived(uint8_t* buffer, size_t max);
    // Drops every byte received, in the buffer and in the driver.
    void PurgeReceived();
    void StartReceiveCycle();
    void ApplySpeedLadder(uint8_t& code);

    // --- Port ---
    std::unique_ptr<SerialPort> port_;
    StepInput<bool> portOpen_{false};
    StepInput<uint32_t> portGeneration_{0};
    bool knownConverter_ = false;
    struct Settings {
        uint32_t baud = 28800;
    } PortSettings;
    uint32_t requestedBaudRate_ = 28800;

    // --- The request and the wait for its reply ---
    LinkRequest lastRequest_;
    uint32_t requestsSent_ = 0;
    RequestTiming timing_;
    StepInput<uint16_t> retryCount_{0};
    uint32_t sendTime_ = 0;
    uint32_t timeoutBase_ = 0;
    // Set to make the next time-out check fire at once (after a bad frame).
    // An explicit flag: a zero base would depend on where the clock started.
    bool timeoutForced_ = false;
    bool awaitingFirstByte_ = false;
    bool receivingReply_ = false;
    uint32_t queuedByteCount_ = 0;
    uint32_t lastGrowthTime_ = 0;
    // Start of the wait of the write-reply receivers (they wait up to 7000 ms,
    // 1000 ms during a BIOS write, for a reply of five to seven bytes).
    uint32_t shortWaitStart_ = 0;
    // Set when a write-reply receiver has dropped a reply too long to be a
    // write reply; the link checks its time-out then (and clears the flag).
    bool longReplyDropped_ = false;
    // Bytes of a write reply gathered so far.
    uint32_t shortCount_ = 0;
    bool finalBiosBlock_ = false;
    // Where the receivers put a reply, with its length once it is good.
    LinkReply frame_;

    static constexpr size_t kReceivedLimit = 65536;
    std::vector<uint8_t> received_;
    size_t receivedOver_ = 0;  // bytes beyond the limit, counted only

    TickClock& clock_;
    SerialPortProvider& ports_;
    MessageService& messages_;
    BatchHooks& batch_;
};

} // namespace k32
