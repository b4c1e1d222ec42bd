#pragma once
// The NAND link: the serial port while the NAND tab holds it, the sending of
// requests, and two threads of its own.
//
// The receive thread waits on the port and on a wake descriptor (never
// spinning), reads only while a reply is awaited, and alone runs the parser;
// between requests it stays in that wait, so that a request does not wake it,
// and only bytes that come while no request is out (left in the driver for
// the next one) send it to sleep until a request is sent. Every good reply is
// copied onto a queue in the order the replies completed, which the window's
// thread drains (headless tests drain it themselves). The retransmit thread
// sleeps until the retransmit policy's deadline or a change that brings the
// deadline forward (the poll every 100 ms only moves it later, and lets the
// thread sleep), and sends the last request again when the time-out of the
// policy in force has passed since the last activity (a send, a resend, or
// bytes received). A request that can no longer be sent again and gets no
// reply within 10 s of its last send is given up: an event on the same queue
// says so, and its operation ends.
//
// A frame is built and written, and written again, under one lock: no half
// frame goes out, and a new request replaces the old one whole. A sender
// asks the receive thread to restart its frame through an atomic flag, so
// that nothing but the receive thread touches the parser.
//
// Time is read from a TickClock: on the simulated clock of a test the
// retransmit thread sleeps until the test moves the time.
#include "nand/NandFrame.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace k32 {

enum class NandRetransmitMode : uint8_t { None, Timed };

struct NandRetransmitPolicy {
    NandRetransmitMode mode = NandRetransmitMode::None;
    uint16_t timeoutMs = 0;
    uint32_t retriesLeft = 0;
};

// What the link puts on its queue.
struct NandEvent {
    enum class Kind {
        Reply,       // a good reply
        Unanswered,  // the request of `send` was given up
    };
    Kind kind = Kind::Reply;
    NandReply reply;
    // The number of the send in force when the event was queued.
    uint32_t send = 0;
};

class NandLink final : private TickWaiter {
public:
    // A request that cannot be sent again is given up this long after its
    // last send.
    static constexpr uint32_t kGiveUpMs = 10000;
    // The most the receive thread reads at once.
    static constexpr size_t kReadChunk = 1100;

    explicit NandLink(TickClock& clock);
    ~NandLink() override;
    NandLink(const NandLink&) = delete;
    NandLink& operator=(const NandLink&) = delete;

    // Takes the open port and starts the receive thread and then the
    // retransmit thread. False when there is no port (nothing starts).
    bool Open(std::unique_ptr<SerialPort> port, uint8_t address);
    // Wakes both threads, joins them, and only then closes the port. What
    // is still on the queue is dropped; the policy stays.
    void Close();
    bool IsOpen() const { return running_.load(); }

    // --- Senders (any thread) ----------------------------------------------
    // Each returns the number of the send. A request with a length field;
    // policy: the retransmit policy it sets, or nothing to leave the one in
    // force.
    uint32_t Send(uint8_t command, std::span<const uint8_t> payload, std::optional<NandRetransmitPolicy> policy);
    uint32_t SendPoll();
    // 'p' with a speed index; the policy is left as it is.
    uint32_t RequestBaud(uint8_t index);
    // The port's speed to NandBaudTable[index]. When the port refuses, no
    // reply is awaited any more and nothing is resent.
    bool SetPortBaud(uint8_t index);
    // The reply taken was not the one awaited: the wait goes on (and, under
    // a timed policy, the request is sent again after its time-out).
    void Rearm();
    // The request in force is no longer awaited: it is neither sent again
    // nor given up, and bytes that still come for it are not read.
    void Abandon();
    void SetAddress(uint8_t address) { address_.store(address); }

    // --- The queue ---------------------------------------------------------
    bool TakeEvent(NandEvent& event);
    // Waits in real time until an event is queued (tests drain the queue
    // themselves); true when there is one.
    bool WaitForEvent(std::chrono::milliseconds limit);
    // Called by the link's threads after each event they queue; must be
    // safe to call from any thread (it usually posts to the window's thread).
    void SetOnEvent(std::function<void()> f);
    // While set, a reply to a poll is queued without the call above: the
    // poll's own timer takes it at its next tick, so that a poll costs the
    // window's thread one wake-up instead of two. Cleared, what is queued
    // is handed over at once.
    void DeferPollReplies(bool defer);

    // --- State, for tests and the window ----------------------------------
    bool AwaitingReply() const { return awaiting_.load(); }
    bool RetransmitArmed() const { return armed_.load(); }
    NandRetransmitPolicy Policy() const;
    // Frames written so far, resends included; bytes read from the port.
    uint32_t FramesWritten() const { return framesWritten_.load(); }
    uint64_t BytesRead() const { return bytesRead_.load(); }
    uint32_t LastSend() const { return sendNumber_.load(); }
    uint32_t PortBaud() const;
    // How often the retransmit thread has gone to sleep, and how often a
    // sender woke it from a sleep until a set moment, bringing that moment
    // forward (a thread asleep with nothing due is woken by any request).
    uint32_t RetransmitSleeps() const { return retransmitSleeps_.load(); }
    uint32_t RetransmitBroughtForward() const { return retransmitBroughtForward_.load(); }
    // The retransmit thread sleeps, and read the clock at `tick` or later
    // before it did: whatever was due by then has been done (a resend
    // written, a give-up queued). Tests wait for this after moving the time.
    bool RetransmitAsleepSince(uint32_t tick) const;
    // The receive thread sleeps until a request is sent: bytes came that no
    // request asked for (they wait in the driver), or the port failed.
    bool ReceiveWaitsForARequest() const { return receiveParked_.load(); }
    // How often the receive thread has been woken (by the port, a request,
    // or the link closing).
    uint32_t ReceiveWakes() const { return receiveWakes_.load(); }

private:
    void TimeMoved() override;
    void ReceiveThread();
    void RetransmitThread();
    // Writes frame_ to the port; mutex_ held.
    void WriteFrameLocked();
    uint32_t SendFrame(std::vector<uint8_t> frame, std::optional<NandRetransmitPolicy> policy);
    void Queue(NandEvent event);
    void WakeReceiver();
    bool CanResendLocked() const;
    // The moment the retransmit thread acts next (a resend or the give-up),
    // none when nothing is due; mutex_ held.
    std::optional<uint32_t> DueLocked() const;
    // True when that moment comes before the one the thread sleeps until.
    bool DueSoonerLocked() const;
    // A reply to the frame in force is awaited, its resends armed by the
    // policy; mutex_ held.
    void AwaitReplyLocked();
    // DueSoonerLocked, and the retransmit thread then counted awake: true
    // when it must be woken (by NotifyAwaiting, once mutex_ is released).
    bool WakeRetransmitLocked();
    // Wakes whoever waits for the awaited reply, and the retransmit thread
    // when it must be.
    void NotifyAwaiting(bool wakeRetransmit);

    TickClock& clock_;
    std::unique_ptr<SerialPort> port_;
    int portFd_ = -1;
    int wakeFd_ = -1;
    std::thread receiveThread_;
    std::thread retransmitThread_;
    std::atomic<bool> running_{false};
    std::atomic<uint8_t> address_{0};

    // The last request and what is shared with the threads: written under
    // mutex_; the two flags are also read without it.
    mutable std::mutex mutex_;
    // The retransmit thread's: a send, a re-arm, the clock moved, the close.
    std::condition_variable changed_;
    // The receive thread's: a reply is awaited, or the close.
    std::condition_variable awaitingChanged_;
    std::vector<uint8_t> frame_;
    NandRetransmitPolicy policy_;
    uint32_t lastActivity_ = 0;
    uint32_t lastSend_ = 0;
    bool givenUp_ = false;
    // While the retransmit thread sleeps: the moment it wakes at by itself
    // (none: it sleeps until it is woken).
    std::optional<uint32_t> retransmitWake_;
    std::atomic<uint32_t> retransmitSleeps_{0};
    std::atomic<uint32_t> retransmitBroughtForward_{0};
    std::atomic<bool> retransmitAsleep_{false};
    std::atomic<uint32_t> retransmitLookedAt_{0};
    std::atomic<bool> receiveParked_{false};
    std::atomic<uint32_t> receiveWakes_{0};
    std::atomic<bool> awaiting_{false};
    std::atomic<bool> armed_{false};
    std::atomic<bool> restartFrame_{false};
    std::atomic<uint32_t> sendNumber_{0};
    std::atomic<uint32_t> framesWritten_{0};
    std::atomic<uint64_t> bytesRead_{0};

    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<NandEvent> events_;
    std::function<void()> onEvent_;
    bool deferPollReplies_ = false;  // queueMutex_
};

} // namespace k32
