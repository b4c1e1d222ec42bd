#include "LinkTransport.h"

#include "link/Crc16.h"
#include "link/LinkCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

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

void LinkTransport::WakeLinkWith(LinkWake& wake)
{
    portOpen_.WakeWith(wake);
    portGeneration_.WakeWith(wake);
    retryCount_.WakeWith(wake);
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
    port_ = std::move(port);
    ++portGeneration_;
    received_.clear();
    receivedOver_ = 0;
    PortSettings.baud = port_->BaudRate() ? port_->BaudRate() : LinkBaudRate;

    // The known converter may run at 115200 baud. It is named in the
    // settings by its USB identity, or "*" for every port.
    const std::string setting = Lower(ConverterSetting);
    knownConverter_ = setting == "*" || (!setting.empty() && Lower(port_->UsbId()) == setting);

    // A converter that is neither the known one nor switched by the driver's
    // RS-485 mode: warn once, at the first opening, never in a batch run.
    if (!port_->Rs485Enabled() && !knownConverter_ && !batch_.BatchMode() && firstOpening)
        messages_.Numbered(94, {}, {});

    portOpen_ = true;
    return true;
}

long LinkTransport::TakeArrivedBytes()
{
    if (!port_)
        return -1;
    long total = 0;
    std::array<uint8_t, 4096> chunk{};
    for (;;) {
        const long n = port_->Read(chunk.data(), chunk.size());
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
    if (!port_->QueryStatus(inPort))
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
    const long n = port_->Read(buffer + fromBuffer, max - fromBuffer);
    if (n < 0)
        return fromBuffer > 0 ? static_cast<long>(fromBuffer) : -1;
    return static_cast<long>(fromBuffer) + n;
}

void LinkTransport::PurgeReceived()
{
    received_.clear();
    receivedOver_ = 0;
    if (port_)
        port_->PurgeInput();
}

bool LinkTransport::CloseSerialPort()
{
    if (!portOpen_) {
        port_.reset();
        return true;
    }
    if (port_)
        port_->Close();
    port_.reset();
    portOpen_ = false;
    received_.clear();
    receivedOver_ = 0;
    return true;
}

bool LinkTransport::ApplyBaudRate(uint32_t baud)
{
    if (!port_)
        return false;
    if (!port_->SetBaudRate(baud))
        return false;
    PortSettings.baud = baud;
    return true;
}

void LinkTransport::ApplySpeedLadder(uint8_t& code)
{
    // The speed change is resent across both speeds: a controller that
    // switched but whose reply was lost is met at 115200 on the third send;
    // from the fourth the program asks for 28800 at 28800.
    if (code == kSpeedCode115200 && retryCount_ == 2) {
        ApplyBaudRate(115200);
    } else if (code == kSpeedCode115200 && retryCount_ >= 3) {
        code = kSpeedCode28800;
        ApplyBaudRate(28800);
    } else if (code == kSpeedCode28800 && retryCount_ >= 2) {
        ApplyBaudRate(28800);
    }
    // The speed the controller is asked for; the line follows it when the
    // controller confirms.
    requestedBaudRate_ = code == kSpeedCode115200 ? 115200 : 28800;
}

int LinkTransport::SendRequest(const LinkRequest& request)
{
    retryCount_ = 0;
    if (request.command == cmd::Password)
        // The controller does not answer the password itself: a resend polls,
        // and the poll's status tells whether the password was taken.
        lastRequest_ = Request(request.address, request.pollAfterPassword ? request.pollAfterPassword : cmd::Poll);
    else
        lastRequest_ = request;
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
    return Send(lastRequest_);
}

int LinkTransport::Send(LinkRequest request)
{
    if (request.command == cmd::SpeedChange) {
        uint8_t code = static_cast<uint8_t>(request.value);
        ApplySpeedLadder(code);
        request.value = code;
    }
    timing_ = TimingOf(request, CompressedWaits && CompressedWaits());
    finalBiosBlock_ = request.finalBiosBlock;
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
    timing_ = ShortRequestTiming(command);

    uint8_t frame[4] = {firstByte, command, 0, 0};
    PutLinkCrc(frame, 2);
    return WriteFrame(frame, sizeof frame);
}

void LinkTransport::StartReceiveCycle()
{
    awaitingFirstByte_ = true;
    receivingReply_ = false;
    queuedByteCount_ = 0;
    shortCount_ = 0;
    longReplyDropped_ = false;
    sendTime_ = timeoutBase_ = shortWaitStart_ = clock_.Now();
    timeoutForced_ = false;
}

int LinkTransport::WriteFrame(const uint8_t* frame, size_t length)
{
    // Every send starts a new receive cycle, whether or not the frame goes
    // out: a frame that did not go out shows as a missing reply.
    StartReceiveCycle();
    ++requestsSent_;
    if (!port_)
        return kSendNoFrame;
    uint32_t queued = 0;
    if (!port_->QueryStatus(queued)) {
        PurgeReceived();
        return kSendPortError;
    }
    // Let the previous frame leave the port completely, then drop whatever
    // came in since: purging output would cut a frame still on its way.
    port_->DrainOutput();
    PurgeReceived();
    size_t written = 0;
    const int error = port_->Write(frame, length, written);
    // The time-out runs from the moment the frame has been handed over.
    sendTime_ = timeoutBase_ = shortWaitStart_ = clock_.Now();
    if (error != 0)
        return error;
    if (written < length)
        return kSendIncomplete;
    return kSendOk;
}

ReceiveResult LinkTransport::BadFrame()
{
    frame_.bytes.fill(0);
    frame_.length = 0;
    shortCount_ = 0;
    if (port_) {
        port_->DrainOutput();
        PurgeReceived();
        uint32_t queued = 0;
        port_->QueryStatus(queued);
    }
    awaitingFirstByte_ = false;
    receivingReply_ = false;
    return ReceiveResult::Bad;
}

ReceiveResult LinkTransport::PollReply()
{
    const uint32_t now = clock_.Now();
    if (TickClock::Elapsed(now, sendTime_) <= timing_.firstByteWait)
        return ReceiveResult::None;
    if (!port_)
        return BadFrame();
    uint32_t queued = 0;
    if (!Queued(queued))
        return BadFrame();

    if (awaitingFirstByte_) {
        if (queued > 0) {
            awaitingFirstByte_ = false;
            receivingReply_ = true;
            queuedByteCount_ = queued;
            lastGrowthTime_ = timeoutBase_ = now;
        }
        return ReceiveResult::None;
    }
    if (receivingReply_) {
        if (queued != queuedByteCount_) {
            queuedByteCount_ = queued;
            lastGrowthTime_ = now;
            return ReceiveResult::None;
        }
        if (TickClock::Elapsed(now, lastGrowthTime_) <= timing_.quietGap)
            return ReceiveResult::None;
        // The line has been quiet: the reply is complete.
        receivingReply_ = false;
        frame_.bytes.fill(0);
        if (queued < 5 || queued > kFrameBufferSize)
            return BadFrame();
        const long got = ReadReceived(frame_.bytes.data(), queued);
        if (got < 0 || static_cast<uint32_t>(got) < queued)
            return BadFrame();
        if (!LinkCrcMatches(frame_.bytes.data(), queued))
            return BadFrame();
        frame_.length = queued;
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
    if (!port_)
        return BadFrame();
    uint32_t queued = 0;
    if (!Queued(queued))
        return BadFrame();

    // The reply is gathered into the frame buffer as it arrives: at most
    // seven bytes are a write reply, an eighth shows a reply that is not one.
    if (queued > 0 && shortCount_ < 8) {
        if (shortCount_ == 0)
            frame_.bytes.fill(0);
        const long got = ReadReceived(frame_.bytes.data() + shortCount_, 8 - shortCount_);
        if (got < 0)
            return BadFrame();
        if (got > 0) {
            shortCount_ += static_cast<uint32_t>(got);
            lastGrowthTime_ = now;
        }
    }
    if (shortCount_ > 7) {
        // Too long for a write reply: take it off the line; the link checks
        // its time-out once, and the wait starts again from here.
        received_.clear();
        receivedOver_ = 0;
        std::array<uint8_t, 256> sink{};
        while (port_->Read(sink.data(), sink.size()) > 0) {
        }
        frame_.bytes.fill(0);
        shortCount_ = 0;
        shortWaitStart_ = now;
        longReplyDropped_ = true;
        return ReceiveResult::None;
    }
    const bool timeUp = TickClock::Elapsed(now, shortWaitStart_) > limitMs;
    const uint32_t needed = exactlySeven ? 7 : 5;
    if (shortCount_ < needed)
        return timeUp ? BadFrame() : ReceiveResult::None;

    auto crcOk = [this](uint32_t n) { return LinkCrcMatches(frame_.bytes.data(), n); };
    if (!exactlySeven && shortCount_ < 7 && !timeUp) {
        // Five bytes may be the whole reply or the start of a six- or
        // seven-byte one (a failure with its cause byte): a reply is complete
        // when its CRC holds and it is not a failure that still owes its
        // cause; otherwise wait for seven bytes or a quiet line.
        const bool owesCause = shortCount_ == 5 && frame_.bytes[1] == 0xB7 && frame_.bytes[2] == 7;
        const bool complete = crcOk(shortCount_) && !owesCause;
        if (!complete && TickClock::Elapsed(now, lastGrowthTime_) < kShortReplySettleMs)
            return ReceiveResult::None;
    }
    if (!crcOk(shortCount_))
        return BadFrame();
    frame_.length = shortCount_;
    shortCount_ = 0;
    // Should the step send nothing after this reply, the next call is a new
    // wait of its own.
    shortWaitStart_ = now;
    awaitingFirstByte_ = false;
    receivingReply_ = false;
    if (exactlySeven)
        finalBiosBlock_ = false;
    return ReceiveResult::Good;
}

ReceiveResult LinkTransport::Receive(ReplyReceiver receiver)
{
    switch (receiver) {
    case ReplyReceiver::Write:
        return ShortReplyReceiver();
    case ReplyReceiver::BiosWrite:
        return BiosWriteReplyReceiver();
    case ReplyReceiver::Poll:
        break;
    }
    return PollReply();
}

void LinkTransport::StopReceiving()
{
    awaitingFirstByte_ = false;
    receivingReply_ = false;
}

std::optional<uint32_t> LinkTransport::DueIn(ReplyReceiver receiver) const
{
    const uint32_t now = clock_.Now();
    // The tick that makes `base` older than `after` ms: the waits compare
    // with "more than", so a wait of N ms is over N + 1 ms after its start.
    int64_t due = INT64_MAX;
    auto when = [&](uint32_t base, uint64_t after) {
        if (after < 0x7FFFFFFF)
            due = std::min<int64_t>(due, static_cast<int64_t>(after) - TickClock::Elapsed(now, base));
    };
    switch (receiver) {
    case ReplyReceiver::Poll:
        if (TickClock::Elapsed(now, sendTime_) <= timing_.firstByteWait)
            when(sendTime_, uint64_t{timing_.firstByteWait} + 1);
        if (receivingReply_)
            when(lastGrowthTime_, uint64_t{timing_.quietGap} + 1);
        when(timeoutBase_, timing_.replyTimeout + timing_.firstByteWait + timing_.quietGap + 1);
        break;
    case ReplyReceiver::Write:
    case ReplyReceiver::BiosWrite: {
        // The receiver waits for its reply itself; the time-out rule waits
        // with it.
        const bool bios = receiver == ReplyReceiver::BiosWrite;
        when(shortWaitStart_, uint64_t{bios ? kBiosWriteReplyWaitMs : kWriteReplyWaitMs} + 1);
        if (!(bios && finalBiosBlock_) && shortCount_ >= 5 && shortCount_ < 7)
            when(lastGrowthTime_, kShortReplySettleMs);
        break;
    }
    }
    if (due == INT64_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(std::max<int64_t>(due, 0));
}

bool LinkTransport::LooksAtArrivals(ReplyReceiver receiver) const
{
    return receiver != ReplyReceiver::Poll || TickClock::Elapsed(clock_.Now(), sendTime_) > timing_.firstByteWait;
}

bool LinkTransport::ReplyOverdue() const
{
    const uint32_t window = timing_.replyTimeout + timing_.firstByteWait + timing_.quietGap;
    return timeoutForced_ || TickClock::Elapsed(clock_.Now(), timeoutBase_) > window;
}

bool LinkTransport::CountTimeout()
{
    timeoutForced_ = false;
    ++retryCount_;
    if (retryCount_ <= timing_.retryLimit)
        return true;
    retryCount_ = 0;
    return false;
}

bool LinkTransport::TakeLongReplyDropped()
{
    return std::exchange(longReplyDropped_, false);
}

ReceiveResult LinkTransport::ShortReplyReceiver()
{
    return GatherWriteReply(kWriteReplyWaitMs, false);
}

ReceiveResult LinkTransport::BiosWriteReplyReceiver()
{
    return GatherWriteReply(kBiosWriteReplyWaitMs, finalBiosBlock_);
}

} // namespace k32
