#include "NandLink.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace k32 {

NandLink::NandLink(TickClock& clock) : clock_(clock) {}

NandLink::~NandLink()
{
    Close();
}

bool NandLink::Open(std::unique_ptr<SerialPort> port, uint8_t address)
{
    Close();
    if (!port)
        return false;
    port_ = std::move(port);
    portFd_ = port_->Descriptor();
    // What an earlier user of the port left unread is no reply of ours.
    port_->PurgeInput();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    address_.store(address);
    {
        std::lock_guard lock(mutex_);
        givenUp_ = false;
        lastActivity_ = lastSend_ = clock_.Now();
    }
    restartFrame_.store(true);
    clock_.AddWaiter(this);
    running_.store(true);
    receiveThread_ = std::thread([this] { ReceiveThread(); });
    retransmitThread_ = std::thread([this] { RetransmitThread(); });
    return true;
}

void NandLink::Close()
{
    {
        std::lock_guard lock(mutex_);
        running_.store(false);
        armed_.store(false);
        awaiting_.store(false);
    }
    NotifyAwaiting(true);
    WakeReceiver();
    if (receiveThread_.joinable())
        receiveThread_.join();
    if (retransmitThread_.joinable())
        retransmitThread_.join();
    clock_.RemoveWaiter(this);
    if (port_) {
        port_->Close();
        port_.reset();
    }
    portFd_ = -1;
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    std::lock_guard lock(queueMutex_);
    events_.clear();
}

void NandLink::TimeMoved()
{
    // Taking the lock orders this wake after a waiter's look at the clock.
    {
        std::lock_guard lock(mutex_);
        retransmitAsleep_.store(false);
    }
    changed_.notify_all();
}

void NandLink::WakeReceiver()
{
    if (wakeFd_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void NandLink::WriteFrameLocked()
{
    // A new frame from the start of the parser's buffer; only the receive
    // thread acts on it, before its next byte.
    restartFrame_.store(true);
    if (port_) {
        size_t written = 0;
        // A failed write is left to the retransmit policy.
        port_->Write(frame_.data(), frame_.size(), written);
    }
    ++framesWritten_;
    lastActivity_ = lastSend_ = clock_.Now();
}

void NandLink::AwaitReplyLocked()
{
    awaiting_.store(true);
    armed_.store(policy_.mode == NandRetransmitMode::Timed);
}

bool NandLink::WakeRetransmitLocked()
{
    const bool wake = DueSoonerLocked();
    if (wake) {
        retransmitAsleep_.store(false);
        if (retransmitWake_)
            ++retransmitBroughtForward_;
    }
    return wake;
}

void NandLink::NotifyAwaiting(bool wakeRetransmit)
{
    if (wakeRetransmit)
        changed_.notify_all();
    awaitingChanged_.notify_all();
}

uint32_t NandLink::SendFrame(std::vector<uint8_t> frame, std::optional<NandRetransmitPolicy> policy)
{
    uint32_t number = 0;
    bool wakeRetransmit = false;
    {
        std::lock_guard lock(mutex_);
        if (policy)
            policy_ = *policy;
        frame_ = std::move(frame);
        number = ++sendNumber_;
        givenUp_ = false;
        AwaitReplyLocked();
        WriteFrameLocked();
        wakeRetransmit = WakeRetransmitLocked();
    }
    NotifyAwaiting(wakeRetransmit);
    return number;
}

uint32_t NandLink::Send(uint8_t command, std::span<const uint8_t> payload, std::optional<NandRetransmitPolicy> policy)
{
    return SendFrame(NandRequestFrame(address_.load(), command, payload), policy);
}

uint32_t NandLink::SendPoll()
{
    return SendFrame(NandPollFrame(address_.load()), std::nullopt);
}

uint32_t NandLink::RequestBaud(uint8_t index)
{
    return SendFrame(NandBaudFrame(address_.load(), index), std::nullopt);
}

bool NandLink::SetPortBaud(uint8_t index)
{
    std::lock_guard lock(mutex_);
    const bool ok = port_ && index < NandBaudTable.size() && port_->SetBaudRate(NandBaudTable[index]);
    if (!ok) {
        awaiting_.store(false);
        armed_.store(false);
    }
    return ok;
}

uint32_t NandLink::PortBaud() const
{
    std::lock_guard lock(mutex_);
    return port_ ? port_->BaudRate() : 0;
}

void NandLink::Rearm()
{
    bool wakeRetransmit = false;
    {
        std::lock_guard lock(mutex_);
        if (!running_.load())
            return;
        AwaitReplyLocked();
        wakeRetransmit = WakeRetransmitLocked();
    }
    NotifyAwaiting(wakeRetransmit);
}

void NandLink::Abandon()
{
    // The retransmit thread finds nothing due when it next wakes.
    std::lock_guard lock(mutex_);
    awaiting_.store(false);
    armed_.store(false);
}

bool NandLink::CanResendLocked() const
{
    return armed_.load() && policy_.mode == NandRetransmitMode::Timed && policy_.retriesLeft > 0;
}

std::optional<uint32_t> NandLink::DueLocked() const
{
    if (CanResendLocked())
        return lastActivity_ + policy_.timeoutMs + 1;  // more than the time-out after the last activity
    if (awaiting_.load() && !givenUp_)
        return lastSend_ + kGiveUpMs;
    return std::nullopt;
}

bool NandLink::DueSoonerLocked() const
{
    const std::optional<uint32_t> due = DueLocked();
    if (!due)
        return false;
    // A thread that sleeps until a later moment, or until a change, is
    // woken; one that wakes by then finds the new moment itself.
    return !retransmitWake_ || static_cast<int32_t>(*due - *retransmitWake_) < 0;
}

bool NandLink::RetransmitAsleepSince(uint32_t tick) const
{
    // Both are written under mutex_ before the thread waits, and whatever
    // wakes it (a time moved, a sooner moment) clears the first under mutex_
    // too: asleep is asleep since that look, and nothing has woken it.
    std::lock_guard lock(mutex_);
    return retransmitAsleep_.load() && static_cast<int32_t>(retransmitLookedAt_.load() - tick) >= 0;
}

NandRetransmitPolicy NandLink::Policy() const
{
    std::lock_guard lock(mutex_);
    return policy_;
}

void NandLink::SetOnEvent(std::function<void()> f)
{
    std::lock_guard lock(queueMutex_);
    onEvent_ = std::move(f);
}

void NandLink::DeferPollReplies(bool defer)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(queueMutex_);
        deferPollReplies_ = defer;
        // What was left waiting for the poll's next tick is handed over now.
        if (!defer && !events_.empty())
            notify = onEvent_;
    }
    if (notify)
        notify();
}

void NandLink::Queue(NandEvent event)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(queueMutex_);
        const bool pollReply =
            event.kind == NandEvent::Kind::Reply && event.reply.Command() == nandcmd::Poll;
        events_.push_back(std::move(event));
        if (!(deferPollReplies_ && pollReply))
            notify = onEvent_;
    }
    queued_.notify_all();
    if (notify)
        notify();
}

bool NandLink::TakeEvent(NandEvent& event)
{
    std::lock_guard lock(queueMutex_);
    if (events_.empty())
        return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

bool NandLink::WaitForEvent(std::chrono::milliseconds limit)
{
    std::unique_lock lock(queueMutex_);
    return queued_.wait_for(lock, limit, [this] { return !events_.empty(); });
}

void NandLink::ReceiveThread()
{
    NandParser parser(address_.load());
    std::array<uint8_t, kReadChunk> chunk{};
    bool portFailed = false;
    bool unasked = false;
    while (running_.load()) {
        // The port is read only while a reply is awaited. Between requests
        // the thread waits in poll() for the reply to come, so a request
        // need not wake it; only when the port holds bytes no request asked
        // for (they wait in the driver), has failed, or is not open, does it
        // sleep until a request is sent.
        {
            std::unique_lock lock(mutex_);
            if (unasked || portFailed || portFd_ < 0) {
                receiveParked_.store(true);
                awaitingChanged_.wait(lock, [&] { return !running_.load() || (awaiting_.load() && !portFailed); });
                receiveParked_.store(false);
                ++receiveWakes_;
            }
            unasked = false;
        }
        if (!running_.load())
            break;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {portFd_, POLLIN, 0}};
        const int r = ::poll(fds, portFd_ >= 0 ? 2 : 1, -1);
        ++receiveWakes_;
        if (r < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (!running_.load())
            break;
        if (fds[1].revents == 0)
            continue;
        if (!awaiting_.load()) {
            unasked = true;
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            lastActivity_ = clock_.Now();
        }
        const long n = port_->Read(chunk.data(), chunk.size());
        if (n <= 0) {
            // Readable and nothing to read: the far end has hung up. The
            // port is not watched again (it would wake the thread at once,
            // for ever); the requests go unanswered.
            if (n < 0 || (fds[1].revents & (POLLHUP | POLLERR)))
                portFailed = true;
            continue;
        }
        bytesRead_ += static_cast<uint64_t>(n);
        parser.SetAddress(address_.load());
        for (long i = 0; i < n; ++i) {
            if (restartFrame_.exchange(false))
                parser.Restart();
            if (!parser.ParseByte(chunk[static_cast<size_t>(i)]))
                continue;
            // The retransmit thread is not woken: it finds nothing armed
            // when it next looks.
            {
                std::lock_guard lock(mutex_);
                awaiting_.store(false);
                armed_.store(false);
            }
            Queue({NandEvent::Kind::Reply, parser.Reply(), sendNumber_.load()});
        }
    }
}

void NandLink::RetransmitThread()
{
    std::unique_lock lock(mutex_);
    while (running_.load()) {
        const uint32_t now = clock_.Now();
        if (armed_.load() && policy_.mode == NandRetransmitMode::None)
            armed_.store(false);
        const std::optional<uint32_t> due = DueLocked();
        if (due && static_cast<int32_t>(now - *due) >= 0) {
            if (CanResendLocked()) {
                WriteFrameLocked();
                --policy_.retriesLeft;
                continue;
            }
            givenUp_ = true;
            awaiting_.store(false);
            armed_.store(false);
            const uint32_t number = sendNumber_.load();
            lock.unlock();
            Queue({NandEvent::Kind::Unanswered, {}, number});
            lock.lock();
            continue;
        }
        // Senders wake the thread only when they bring the moment forward:
        // the poll's request every 100 ms leaves it asleep.
        retransmitWake_ = due;
        ++retransmitSleeps_;
        retransmitLookedAt_.store(now);
        retransmitAsleep_.store(true);
        if (!due)
            changed_.wait(lock);
        else if (const auto real = clock_.RealSleep(static_cast<uint32_t>(*due - now)))
            changed_.wait_for(lock, *real);
        else
            changed_.wait(lock);
        retransmitAsleep_.store(false);
        retransmitWake_.reset();
    }
}

} // namespace k32
