#include "telephony/ModemCall.h"

#include "telephony/VeskoTapi.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace k32::tapi {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The modem answers a set-up command at once; this is long enough for one
// that resets itself first (AT&F, ATZ).
constexpr milliseconds kSetupReplyTime{5000};
// After an abandoned dial, the modem's NO CARRIER.
constexpr milliseconds kAbandonReplyTime{2000};
// Replies to the escape and to ATH0.
constexpr milliseconds kEscapeReplyTime{2000};
constexpr milliseconds kHangupReplyTime{3000};
// How often DCD is looked at while a call is up on a line that has it.
constexpr int kCarrierPollMs = 250;

int Remaining(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

ModemCall::ModemCall(CallPlan plan, CallEvents events) : plan_(std::move(plan)), events_(std::move(events))
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        ::close(wakeFd_);
        throw;
    }
}

ModemCall::~ModemCall()
{
    RequestHangup();
    // The call's own thread cannot wait for itself (the library never
    // destroys a call there: it is not finished while it reports).
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    ::close(wakeFd_);
}

void ModemCall::RequestHangup()
{
    hangupAsked_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

int ModemCall::Descriptor() const
{
    return phase_ == Phase::Connected && !hangupAsked_ ? connectedFd_.load() : -1;
}

bool ModemCall::Busy() const
{
    const Phase p = phase_;
    return (p == Phase::Dialling || p == Phase::Connected) && !hangupAsked_;
}

bool ModemCall::Ending() const
{
    const Phase p = phase_;
    return hangupAsked_ && (p == Phase::Dialling || p == Phase::Connected);
}

void ModemCall::Run()
{
    Dial();
    if (phase_ == Phase::Connected)
        Watch();
    CloseLine();
    phase_ = Phase::Ended;
    for (const auto& [event, text] : afterClose_)
        Report(event, text);
    finished_ = true;
}

void ModemCall::ReportAfterClose(int16_t event, const std::string& text)
{
    afterClose_.emplace_back(event, text);
}

ModemCall::Waited ModemCall::Wait(int ms, bool input)
{
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {port_->Descriptor(), static_cast<short>(input ? POLLIN : 0), 0}};
    for (;;) {
        const int r = ::poll(fds, 2, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Waited::LineGone;
        if (r == 0)
            return Waited::Timeout;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            if (hangupAsked_)
                return Waited::Woken;
        }
        if (fds[1].revents & POLLIN)
            return Waited::Readable;
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return Waited::LineGone;
    }
}

ModemCall::Outcome ModemCall::AwaitResult(milliseconds limit)
{
    using Kind = Outcome::Kind;
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        switch (Wait(Remaining(end), true)) {
        case Waited::Woken:
            return {Kind::Woken, ModemResult::Other, {}};
        case Waited::Timeout:
            return {Kind::Timeout, ModemResult::Other, {}};
        case Waited::LineGone:
            return {Kind::LineGone, ModemResult::Other, {}};
        case Waited::Readable:
            break;
        }
        uint8_t byte = 0;
        const long n = port_->Read(&byte, 1);
        if (n < 0)
            return {Kind::LineGone, ModemResult::Other, {}};
        if (n == 0)
            continue;
        if (std::optional<std::string> line = reader_.Push(byte)) {
            const ModemResult result = ClassifyModemLine(*line);
            if (result != ModemResult::Other && result != ModemResult::Ring)
                return {Kind::Result, result, std::move(*line)};
        }
    }
}

bool ModemCall::Send(const std::string& commandLine)
{
    const std::string bytes = commandLine + "\r";
    size_t written = 0;
    return port_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written) == 0;
}

void ModemCall::SetDtr(bool raised)
{
    const int fd = port_->Descriptor();
    int dtr = TIOCM_DTR;
    if (::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &dtr) == 0)
        return;
    // A pseudo-terminal has no modem signals: speed 0 stands for DTR low,
    // as it does on a serial port.
    if (!raised) {
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfsetispeed(&t, B0);
            ::cfsetospeed(&t, B0);
            ::tcsetattr(fd, TCSANOW, &t);
        }
    } else {
        port_->SetBaudRate(plan_.settings.speed);
    }
}

std::optional<bool> ModemCall::CarrierUp() const
{
    int lines = 0;
    if (::ioctl(port_->Descriptor(), TIOCMGET, &lines) != 0)
        return std::nullopt;
    return (lines & TIOCM_CD) != 0;
}

void ModemCall::Dial()
{
    using Kind = Outcome::Kind;
    const std::string device = plan_.device.string();
    // A modem's line: 8N1, DTR and RTS raised, flow control as set, never
    // the RS-485 mode of the controller link.
    LineSettings line;
    line.baud = plan_.settings.speed;
    line.stopBits = 1;
    line.dtr = true;
    line.rts = true;
    line.rtsCtsFlowControl = plan_.settings.rtsCts;
    line.rs485 = false;
    PortOpenFailure failure;
    port_ = PosixSerialPort::Open(plan_.device, line, failure);
    if (!port_) {
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "The modem line \"" + plan_.lineName + "\" cannot be opened: " + failure.reason);
        return;
    }
    port_->PurgeInput();

    if (!Send(plan_.settings.initString)) {
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "Nothing can be written to the modem on " + device);
        return;
    }
    Outcome o = AwaitResult(kSetupReplyTime);
    if (o.kind == Kind::Woken)
        return Abandon();
    if (o.kind != Kind::Result || o.result != ModemResult::Ok) {
        const std::string said = o.kind == Kind::Result ? "it answered " + o.line : "it did not answer";
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "The modem on " + device + " did not take the set-up command " +
                                plan_.settings.initString + ": " + said);
        return;
    }
    Report(VESKOTAPI_EVENT_PROGRESS, "Dial Tone: the modem on " + device + " is ready");

    Report(VESKOTAPI_EVENT_PROGRESS, "Dialing " + plan_.number);
    if (!Send(plan_.settings.dialCommand + plan_.number)) {
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "Nothing can be written to the modem on " + device);
        return;
    }
    o = AwaitResult(std::chrono::seconds(plan_.settings.answerTimeoutS));
    switch (o.kind) {
    case Kind::Result:
        if (o.result == ModemResult::Connect) {
            connectedFd_ = port_->Descriptor();
            phase_ = Phase::Connected;
            Report(VESKOTAPI_EVENT_PROGRESS, "LINE_REPLY " + o.line);
            Report(VESKOTAPI_EVENT_CONNECTED, o.line);
            return;
        }
        ReportAfterClose(VESKOTAPI_EVENT_PROGRESS, o.line);
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, o.line + ": " + ExplainFailedCall(o.result));
        return;
    case Kind::Timeout:
        Abandon();
        ReportAfterClose(VESKOTAPI_EVENT_PROGRESS, "NO ANSWER");
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "No connection within " + std::to_string(plan_.settings.answerTimeoutS) +
                                " s: the call is given up");
        return;
    case Kind::Woken:
        return Abandon();
    case Kind::LineGone:
        ReportAfterClose(VESKOTAPI_EVENT_ERROR, "The modem line \"" + plan_.lineName + "\" was lost while dialling");
        return;
    }
}

void ModemCall::Abandon()
{
    Send("");
    AwaitResult(kAbandonReplyTime);
    SetDtr(false);
    std::this_thread::sleep_for(kDtrDropTime);
}

void ModemCall::Watch()
{
    const bool hasCarrierSignal = CarrierUp().has_value();
    for (;;) {
        const Waited w = Wait(hasCarrierSignal ? kCarrierPollMs : -1, false);
        if (w == Waited::Woken) {
            HangUpConnected();
            ReportAfterClose(VESKOTAPI_EVENT_DISCONNECTED, "Disconnected: the call was hung up");
            return;
        }
        const bool lost = w == Waited::LineGone || (w == Waited::Timeout && CarrierUp() == false);
        if (!lost)
            continue;
        // The program may still be using the descriptor until it hears of
        // the loss: the line stays open until it asks for it back.
        phase_ = Phase::Lost;
        Report(VESKOTAPI_EVENT_DISCONNECTED, "NO CARRIER: the far end has hung up");
        AwaitHangupRequest();
        return;
    }
}

void ModemCall::AwaitHangupRequest()
{
    // On the wake descriptor alone: a line that is gone keeps reporting its
    // hang-up.
    pollfd wake{wakeFd_, POLLIN, 0};
    while (!hangupAsked_) {
        if (::poll(&wake, 1, -1) < 0 && errno != EINTR)
            return;
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
}

void ModemCall::HangUpConnected()
{
    Report(VESKOTAPI_EVENT_PROGRESS, "Hanging up: DTR dropped");
    SetDtr(false);
    std::this_thread::sleep_for(kDtrDropTime);
    const bool carrierStays = CarrierUp().value_or(false);
    SetDtr(true);
    if (!carrierStays)
        return;
    // The modem ignores DTR (&D0): back to command state by the escape with
    // its guard times of silence, then ATH0.
    Report(VESKOTAPI_EVENT_PROGRESS, "Hanging up: the modem kept the call; escape and ATH0");
    std::this_thread::sleep_for(kEscapeGuardTime);
    size_t written = 0;
    port_->Write(reinterpret_cast<const uint8_t*>("+++"), 3, written);
    std::this_thread::sleep_for(kEscapeGuardTime);
    reader_.Clear();
    AwaitResult(kEscapeReplyTime);
    Send("ATH0");
    AwaitResult(kHangupReplyTime);
}

void ModemCall::CloseLine()
{
    connectedFd_ = -1;
    if (port_) {
        // What was never sent goes: a line whose flow control holds it would
        // keep the close waiting for it.
        ::tcflush(port_->Descriptor(), TCOFLUSH);
        port_->Close();
    }
    port_.reset();
}

} // namespace k32::tapi
