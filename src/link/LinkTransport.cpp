#include "LinkTransport.h"

#include "link/Crc16.h"
#include "link/LinkCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace k32 {
namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

LinkTransport::LinkTransport(TickClock& clock, SerialPortProvider& ports, MessageService& messages, BatchHooks& batch)
    : clock_(clock), ports_(ports), messages_(messages), batch_(batch)
{
    BuildCrcTables();
}

bool LinkTransport::OpenSerialPort(bool firstOpening)
{
    PortOpenFailure failure;
    std::unique_ptr<SerialPort> port = ports_.Open(ComPortNumber, LinkBaudRate, failure);
    if (!port) {
        if (batch_.BatchMode()) {
            batch_.AppendReportLine(" >>>>>  ERROR  >>>>>  serial port not available");
            if (!failure.reason.empty())
                std::fprintf(stderr, "COM%d: %s\n", ComPortNumber, failure.reason.c_str());
            batch_.StopBatchTimer();
            batch_.EndBatchRun();
        } else {
            messages_.Numbered(90, {}, failure.reason);
        }
        CloseSerialPort();
        return false;
    }
    PortHandle = std::move(port);
    ++PortGeneration;
    received_.clear();
    receivedOver_ = 0;
    PortSettings.baud = PortHandle->BaudRate() ? PortHandle->BaudRate() : LinkBaudRate;

    // The known converter may run at 115200 baud. It is named in the
    // settings by its USB identity, or "*" for every port.
    const std::string setting = Lower(ConverterSetting);
    KnownConverter = setting == "*" || (!setting.empty() && Lower(PortHandle->UsbId()) == setting);

    // A converter that is neither the known one nor switched by the driver's
    // RS-485 mode: warn once, at the first opening, never in a batch run.
    if (!PortHandle->Rs485Enabled() && !KnownConverter && !batch_.BatchMode() && firstOpening)
        messages_.Numbered(94, {}, {});

    PortOpen = true;
    return true;
}

long LinkTransport::TakeArrivedBytes()
{
    if (!PortHandle)
        return -1;
    long total = 0;
    std::array<uint8_t, 4096> chunk{};
    for (;;) {
        const long n = PortHandle->Read(chunk.data(), chunk.size());
        if (n < 0)
            return total > 0 ? total : -1;
        if (n == 0)
            return total;
        total += n;
        // Beyond any reply the link takes, only the count is kept: such a
        // stream is a bad frame however it goes on.
        const size_t room = received_.size() < kReceivedLimit ? kReceivedLimit - received_.size() : 0;
        const size_t keep = std::min(room, static_cast<size_t>(n));
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + keep);
        receivedOver_ += static_cast<size_t>(n) - keep;
        // A read that did not fill the chunk took all there was.
        if (static_cast<size_t>(n) < chunk.size())
            return total;
    }
}

bool LinkTransport::Queued(uint32_t& queued)
{
    uint32_t inPort = 0;
    if (!PortHandle->QueryStatus(inPort))
        return false;
    // What the port holds is taken now, so that its descriptor does not
    // stay readable for bytes the link has already seen.
    if (inPort > 0 && TakeArrivedBytes() >= 0)
        inPort = 0;
    queued = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{inPort} + received_.size() + receivedOver_, UINT32_MAX));
    return true;
}

long LinkTransport::ReadReceived(uint8_t* buffer, size_t max)
{
    // What the link has taken first, then what the port still holds.
    const size_t fromBuffer = std::min(max, received_.size());
    std::copy_n(received_.begin(), fromBuffer, buffer);
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(fromBuffer));
    if (fromBuffer == max)
        return static_cast<long>(fromBuffer);
    const long n = PortHandle->Read(buffer + fromBuffer, max - fromBuffer);
    if (n < 0)
        return fromBuffer > 0 ? static_cast<long>(fromBuffer) : -1;
    return static_cast<long>(fromBuffer) + n;
}

void LinkTransport::PurgeReceived()
{
    received_.clear();
    receivedOver_ = 0;
    if (PortHandle)
        PortHandle->PurgeInput();
}

bool LinkTransport::CloseSerialPort()
{
    if (!PortOpen) {
        PortHandle.reset();
        return true;
    }
    if (PortHandle)
        PortHandle->Close();
    PortHandle.reset();
    PortOpen = false;
    received_.clear();
    receivedOver_ = 0;
    return true;
}

bool LinkTransport::ApplyBaudRate(uint32_t baud)
{
    if (!PortHandle)
        return false;
    if (!PortHandle->SetBaudRate(baud))
        return false;
    PortSettings.baud = baud;
    return true;
}

void LinkTransport::ApplySpeedLadder(uint8_t& code)
{
    // The speed change is resent across both speeds: a controller that
    // switched but whose reply was lost is met at 115200 on the third send;
    // from the fourth the program asks for 28800 at 28800.
    if (code == kSpeedCode115200 && RetryCount == 2) {
        RequestedBaudRate = 115200;
        ApplyBaudRate(115200);
    } else if (code == kSpeedCode115200 && RetryCount >= 3) {
        code = kSpeedCode28800;
        RequestedBaudRate = 28800;
        ApplyBaudRate(28800);
    } else if (code == kSpeedCode28800 && RetryCount >= 2) {
        RequestedBaudRate = 28800;
        ApplyBaudRate(28800);
    }
}

int LinkTransport::SendRequest(const LinkRequest& request)
{
    RetryCount = 0;
    if (request.command == cmd::Password)
        // The controller does not answer the password itself: a resend polls,
        // and the poll's status tells whether the password was taken.
        LastRequest = Request(request.address, request.pollAfterPassword ? request.pollAfterPassword : cmd::Poll);
    else
        LastRequest = request;
    return Send(request);
}

int LinkTransport::SendRequest(uint8_t address, uint8_t command, uint32_t value, uint32_t length)
{
    if (command == cmd::Resend)
        return Resend();
    return SendRequest(Request(address, command, value, length));
}

int LinkTransport::Resend()
{
    return Send(LastRequest);
}

void LinkTransport::SetTiming(const RequestTiming& t)
{
    ReplyTimeout = t.replyTimeout;
    FirstByteWait = t.firstByteWait;
    QuietGap = t.quietGap;
    RetryLimit = t.retryLimit;
}

int LinkTransport::Send(LinkRequest request)
{
    if (request.command == cmd::SpeedChange) {
        uint8_t code = static_cast<uint8_t>(request.value);
        ApplySpeedLadder(code);
        request.value = code;
    }
    SetTiming(TimingOf(request, CompressedWaits && CompressedWaits()));
    FinalBiosBlock = request.finalBiosBlock;
    const std::vector<uint8_t> frame = BuildRequestFrame(request, kFrameBufferSize);
    if (frame.empty()) {
        // Not enough data for this frame: nothing goes out, and the missing
        // reply is handled like any other.
        StartReceiveCycle();
        return kSendNoFrame;
    }
    return WriteFrame(frame.data(), frame.size());
}

int LinkTransport::WriteShortRequestBlocking(uint8_t firstByte, uint8_t command)
{
    clock_.BusyWait(50);
    const int result = WriteShortRequest(firstByte, command);
    if (result == kSendOk)
        clock_.BusyWait(50);
    return result;
}

int LinkTransport::WriteShortRequest(uint8_t firstByte, uint8_t command)
{
    SetTiming(ShortRequestTiming(command));

    uint8_t frame[4] = {firstByte, command, 0, 0};
    const uint16_t crc = LinkCrc16(frame, 2);
    frame[2] = static_cast<uint8_t>(crc & 0xFF);
    frame[3] = static_cast<uint8_t>(crc >> 8);
    return WriteFrame(frame, sizeof frame);
}

void LinkTransport::StartReceiveCycle()
{
    AwaitingFirstByte = true;
    ReceivingReply = false;
    QueuedByteCount = 0;
    ShortCount = 0;
    LongReplyDropped = false;
    SendTime = TimeoutBase = ShortWaitStart = clock_.Now();
    TimeoutForced = false;
}

int LinkTransport::WriteFrame(const uint8_t* frame, size_t length)
{
    // Every send starts a new receive cycle, whether or not the frame goes
    // out: a frame that did not go out shows as a missing reply.
    StartReceiveCycle();
    ++RequestsSent;
    if (!PortHandle)
        return kSendNoFrame;
    uint32_t queued = 0;
    if (!PortHandle->QueryStatus(queued)) {
        PurgeReceived();
        return kSendPortError;
    }
    // Let the previous frame leave the port completely, then drop whatever
    // came in since: purging output would cut a frame still on its way.
    PortHandle->DrainOutput();
    PurgeReceived();
    size_t written = 0;
    const int error = PortHandle->Write(frame, length, written);
    // The time-out runs from the moment the frame has been handed over.
    SendTime = TimeoutBase = ShortWaitStart = clock_.Now();
    if (error != 0)
        return error;
    if (written < length)
        return kSendIncomplete;
    return kSendOk;
}

ReceiveResult LinkTransport::BadFrame()
{
    FrameBuffer.fill(0);
    ReplyLength = 0;
    ShortCount = 0;
    if (PortHandle) {
        PortHandle->DrainOutput();
        PurgeReceived();
        uint32_t queued = 0;
        PortHandle->QueryStatus(queued);
    }
    AwaitingFirstByte = false;
    ReceivingReply = false;
    return ReceiveResult::Bad;
}

ReceiveResult LinkTransport::PollReply()
{
    const uint32_t now = clock_.Now();
    if (TickClock::Elapsed(now, SendTime) <= FirstByteWait)
        return ReceiveResult::None;
    if (!PortHandle)
        return BadFrame();
    uint32_t queued = 0;
    if (!Queued(queued))
        return BadFrame();

    if (AwaitingFirstByte) {
        if (queued > 0) {
            AwaitingFirstByte = false;
            ReceivingReply = true;
            QueuedByteCount = queued;
            LastGrowthTime = TimeoutBase = now;
        }
        return ReceiveResult::None;
    }
    if (ReceivingReply) {
        if (queued != QueuedByteCount) {
            QueuedByteCount = queued;
            LastGrowthTime = now;
            return ReceiveResult::None;
        }
        if (TickClock::Elapsed(now, LastGrowthTime) <= QuietGap)
            return ReceiveResult::None;
        // The line has been quiet: the reply is complete.
        ReceivingReply = false;
        FrameBuffer.fill(0);
        if (queued < 5 || queued > kFrameBufferSize)
            return BadFrame();
        const long got = ReadReceived(FrameBuffer.data(), queued);
        if (got < 0 || static_cast<uint32_t>(got) < queued)
            return BadFrame();
        const uint16_t crc = LinkCrc16(FrameBuffer.data(), queued - 2);
        if (FrameBuffer[queued - 2] != (crc & 0xFF) || FrameBuffer[queued - 1] != (crc >> 8))
            return BadFrame();
        ReplyLength = queued;
        return ReceiveResult::Good;
    }
    // Bytes while no reply is expected are noise.
    if (queued > 0)
        return BadFrame();
    return ReceiveResult::None;
}

ReceiveResult LinkTransport::GatherWriteReply(uint32_t limitMs, bool exactlySeven)
{
    const uint32_t now = clock_.Now();
    if (!PortHandle)
        return BadFrame();
    uint32_t queued = 0;
    if (!Queued(queued))
        return BadFrame();

    // The reply is gathered into the frame buffer as it arrives: at most
    // seven bytes are a write reply, an eighth shows a reply that is not one.
    if (queued > 0 && ShortCount < 8) {
        if (ShortCount == 0)
            FrameBuffer.fill(0);
        const long got = ReadReceived(FrameBuffer.data() + ShortCount, 8 - ShortCount);
        if (got < 0)
            return BadFrame();
        if (got > 0) {
            ShortCount += static_cast<uint32_t>(got);
            LastGrowthTime = now;
        }
    }
    if (ShortCount > 7) {
        // Too long for a write reply: take it off the line; the link checks
        // its time-out once, and the wait starts again from here.
        received_.clear();
        receivedOver_ = 0;
        std::array<uint8_t, 256> sink{};
        while (PortHandle->Read(sink.data(), sink.size()) > 0) {
        }
        FrameBuffer.fill(0);
        ShortCount = 0;
        ShortWaitStart = now;
        LongReplyDropped = true;
        return ReceiveResult::None;
    }
    const bool timeUp = TickClock::Elapsed(now, ShortWaitStart) > limitMs;
    const uint32_t needed = exactlySeven ? 7 : 5;
    if (ShortCount < needed)
        return timeUp ? BadFrame() : ReceiveResult::None;

    auto crcOk = [this](uint32_t n) {
        const uint16_t crc = LinkCrc16(FrameBuffer.data(), n - 2);
        return FrameBuffer[n - 2] == (crc & 0xFF) && FrameBuffer[n - 1] == (crc >> 8);
    };
    if (!exactlySeven && ShortCount < 7 && !timeUp) {
        // Five bytes may be the whole reply or the start of a six- or
        // seven-byte one (a failure with its cause byte): a reply is complete
        // when its CRC holds and it is not a failure that still owes its
        // cause; otherwise wait for seven bytes or a quiet line.
        const bool owesCause = ShortCount == 5 && FrameBuffer[1] == 0xB7 && FrameBuffer[2] == 7;
        const bool complete = crcOk(ShortCount) && !owesCause;
        if (!complete && TickClock::Elapsed(now, LastGrowthTime) < kShortReplySettleMs)
            return ReceiveResult::None;
    }
    if (!crcOk(ShortCount))
        return BadFrame();
    ReplyLength = ShortCount;
    ShortCount = 0;
    // Should the step send nothing after this reply, the next call is a new
    // wait of its own.
    ShortWaitStart = now;
    AwaitingFirstByte = false;
    ReceivingReply = false;
    if (exactlySeven)
        FinalBiosBlock = false;
    return ReceiveResult::Good;
}

ReceiveResult LinkTransport::ShortReplyReceiver()
{
    return GatherWriteReply(kWriteReplyWaitMs, false);
}

ReceiveResult LinkTransport::BiosWriteReplyReceiver()
{
    return GatherWriteReply(kBiosWriteReplyWaitMs, FinalBiosBlock);
}

} // namespace k32
