#pragma once
// The simulated controller, seen from the controller's side of the link.
//
// It receives bytes with their arrival times, splits them into requests,
// hands each request to the handler of its command and sends the handler's
// reply as one burst after a short latency. Everything runs in the time
// order of the line: bytes, replies and timers are processed only when
// AdvanceTo() (or Poll(), which reads the clock) reaches their time, so the
// same controller serves an in-process port in simulated time and mtxsim on
// a pseudo-terminal in real time.
//
// New commands are added as handlers (SetHandler); the constructor installs
// the link commands (LinkCommands.cpp), the reads (ReadCommands.cpp), the
// upload requests (WriteCommands.cpp) and the log transfers
// (LogCommands.cpp).
//
// What the controller holds, and what it says about itself, comes from its
// board profile (Boards.h).
#include "sim/Boards.h"
#include "sim/Faults.h"
#include "sim/HardwareRecord.h"
#include "sim/LineTime.h"
#include "sim/LogArea.h"
#include "sim/Memory.h"
#include "sim/RequestFramer.h"
#include "sim/Transcript.h"
#include "sim/WriteSession.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k32 {
class TickClock;
}

namespace mtxsim {

struct ControllerConfig {
    uint8_t address = 0;                // its own address on the link (0 to 31)
    std::optional<uint16_t> password;   // none: every poll is accepted
    uint32_t latencyMs = 3;             // from the end of a request to the start of its reply
    uint32_t baud = 28800;              // speed after power-up, and after a fall-back
    uint32_t resyncQuietMs = 5;         // quiet that ends the dropping of bytes after an error
    uint32_t incompleteTimeoutMs = 50;  // part of a request is dropped after this much quiet
    uint32_t fallbackMs = 0;            // back to 28800 after this long without a valid request; 0: never
    bool wireTime = true;               // bytes take time on the line, 11 bits each at the line's speed
    BoardProfile board = DefaultBoard(); // its memory at power-up and its hardware record
    // Reached through a modem: a call begins with the log-in (the prompt
    // '>', the password frame, the wake frames) and 'a' is answered in the
    // modem layout (RemoteCommands.h).
    bool modem = false;
    // The four characters the password frame must carry (a shorter password
    // is padded with 0x00). None: any password frame is taken.
    std::optional<std::string> remotePassword;
    uint32_t promptDelayMs = 200;       // from the call's connection to the prompt
    std::string prompt = ">";           // what the controller says when a call connects
    // Without wire time, a stream's packets are still spaced as on a line of
    // this speed, so that a pseudo-terminal is not flooded.
    uint32_t streamPaceBaud = 33600;
};

class Controller;

struct Request {
    uint8_t address = 0;
    uint8_t command = 0;
    std::span<const uint8_t> payload;   // between the command byte and the CRC
    Micros at = 0;                      // arrival of its last byte
};

struct Reply {
    uint8_t command = 0;                // byte 1 of the reply
    std::vector<uint8_t> body;          // from byte 2 up to the CRC: status and data
    // Runs once the reply's last byte has left the line (a speed change
    // takes effect only then).
    std::function<void(Controller&)> afterSent;
    // A fault: it goes out, and nobody receives it.
    bool lost = false;
    // A fault: it goes out with a wrong CRC.
    bool corrupt = false;
};

// The next packet of a stream, made when the one before it has left the
// line; nothing when the stream has ended.
using StreamStep = std::function<std::optional<Reply>(Controller&)>;

// A handler returns the reply, or nothing when the command gets no reply.
using Handler = std::function<std::optional<Reply>(Controller&, const Request&)>;

// One reply on its way to the program: sent in one write starting at start.
struct Burst {
    Micros start = 0;
    uint32_t baud = 0;
    std::vector<uint8_t> bytes;
};

enum class PasswordState { NoneReceived, Wrong, Right };

// A modem call as the controller sees it.
enum class CallState { NoCall, AwaitingPassword, LoggedIn };

class Controller {
public:
    explicit Controller(k32::TickClock& clock, ControllerConfig config = {});
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // --- The line ---------------------------------------------------------
    // Bytes arriving. Byte i arrives at start plus the wire time of i+1 bytes
    // at sentBaud (with wire time on), else at start. sentBaud is the speed
    // the sender used; bytes sent at another speed than the controller's are
    // not understood. 0: the line has no speed (a pseudo-terminal).
    void Receive(std::span<const uint8_t> bytes, Micros start, uint32_t sentBaud);
    // Processes everything due up to t.
    void AdvanceTo(Micros t);
    // Processes everything due up to the clock's time.
    void Poll() { AdvanceTo(Now()); }
    // Replies that have started to leave since the last call, in order.
    std::vector<Burst> TakeBursts();
    // When the next reply will start to leave, if one is waiting.
    std::optional<Micros> NextBurstStart() const;
    // The next moment at which AdvanceTo has something to do (a request's
    // bytes all in, a reply to start, a speed to switch...), if any. A
    // caller in real time sleeps until then.
    std::optional<Micros> NextEventTime() const;

    // --- Time -------------------------------------------------------------
    // The clock's time on the controller's time line.
    Micros Now();
    // In real time the line is timed to the microsecond: `now` gives the
    // time line's moment (from 0 when the controller was made) instead of
    // the millisecond tick count, so that wire times are not rounded.
    void SetFineClock(std::function<Micros()> now) { fineClock_ = std::move(now); }
    // A tick reading mapped onto the time line: the signed 32-bit difference
    // to the previous reading moves it, so the tick count's wrap is invisible.
    Micros LineTime(uint32_t tick);
    k32::TickClock& Clock() { return clock_; }

    // --- State ------------------------------------------------------------
    const ControllerConfig& Config() const { return config_; }
    uint8_t Address() const { return config_.address; }
    uint32_t Baud() const { return baud_; }
    // Changes the speed now (a handler's afterSent uses it).
    void SetBaud(uint32_t baud, const std::string& why);

    // A new password (or none) locks the controller again.
    void SetPassword(std::optional<uint16_t> password);
    std::optional<uint16_t> Password() const { return config_.password; }
    void ReceivePassword(uint16_t password);
    PasswordState PasswordStatus() const { return passwordState_; }
    std::optional<uint16_t> ReceivedPassword() const { return receivedPassword_; }

    // --- A modem call (modem mode) ----------------------------------------
    // The call is connected: the prompt follows, then the password is awaited.
    void CallConnected();
    // The call has ended (either side hung up): nothing is answered until
    // the next call, and a running log transfer stops.
    void CallEnded();
    CallState Call() const { return call_; }
    // The controller hangs up (a fault): the call ends, and whoever carries
    // the line is told (mtxsim hangs its pseudo-terminal up; an in-process
    // line's owner reports the lost carrier).
    void HangUp(const std::string& why);
    void SetOnHangUp(std::function<void()> onHangUp) { onHangUp_ = std::move(onHangUp); }
    void SetRemotePassword(std::optional<std::string> password);
    // Faults::silentLogin, with the framing that follows from it.
    void SetSilentLogin(bool on);
    unsigned PasswordFrames() const { return passwordFrames_; }
    unsigned WakeFrames() const { return wakeFrames_; }

    void CountRestore() { ++restoreCount_; }
    void CountDontRestore() { ++dontRestoreCount_; }
    unsigned RestoreCount() const { return restoreCount_; }
    unsigned DontRestoreCount() const { return dontRestoreCount_; }

    // --- The board --------------------------------------------------------
    // Becomes the board: memory as at power-up, the board's hardware record.
    // A profile that does not build (CheckBoard) throws std::invalid_argument
    // and changes nothing.
    void LoadBoard(const BoardProfile& board);
    const BoardProfile& Board() const { return config_.board; }
    ControllerMemory& Memory() { return memory_; }
    const ControllerMemory& Memory() const { return memory_; }
    // The record 'a' is answered with: the board's, until changed. Its
    // generation and compression sizes also rule the compressed writes.
    HardwareRecord& Record() { return record_; }
    const HardwareRecord& Record() const { return record_; }
    // The upload under way, and counts of what the uploads did.
    WriteSession& Writes() { return writes_; }
    const WriteSession& Writes() const { return writes_; }
    // Only a boot that keeps a file table knows 'a'.
    bool AnswersHardwareRecord() const { return config_.board.map == BankMap::FileTable; }

    // --- Logs -------------------------------------------------------------
    // The log area of flash 2 (the expansion memory) or 3 (the on-board
    // memory: flash 3, or the second megabyte of a dual-bank on-board flash
    // without one); nullptr when the board has no such log flash. Empty at
    // power-up.
    LogArea* Logs(uint8_t flash);
    // Replaces what the flash holds. The hardware record then reports the
    // CRC-16/MODBUS of each stored file (0 for none) and log marks 1 1 while
    // a log project is stored (0 0 without). Empty when stored, else the
    // problem, and nothing changes.
    std::string StoreLogArea(uint8_t flash, LogArea area);
    LogPacketLimits& LogLimits() { return logLimits_; }
    // The 'M' transfer under way, if any.
    std::optional<LogTransfer>& CurrentLogTransfer() { return logTransfer_; }

    // --- Streams (modem mode) ----------------------------------------------
    // A request answered by packets that follow one another without further
    // requests: step makes each packet when the one before it has left the
    // line, the first leaving at firstReady. A stream that runs is stopped
    // first; so it is by every request the controller handles, by 'N'
    // (StopStream) and by the end of the call. Packets not yet on the line
    // are then not sent.
    void StartStream(uint8_t requestCommand, StreamStep step, Micros firstReady);
    void StopStream(const std::string& why);
    bool Streaming() const { return stream_.has_value(); }
    // Packets the streams have sent since power-up.
    unsigned StreamedPackets() const { return streamedPackets_; }

    void SetHandler(uint8_t command, Handler handler) { handlers_[command] = std::move(handler); }

    Faults& faults() { return faults_; }
    Transcript& transcript() { return transcript_; }
    // A note in the transcript at the current line time.
    void Note(std::string text, std::vector<uint8_t> bytes = {});

private:
    struct InboundChunk {
        std::vector<uint8_t> bytes;
        Micros start = 0;
        uint32_t baud = 0;
        bool paced = false;
        size_t next = 0;
        Micros ArrivalOf(size_t i) const { return start + (paced ? WireTime(i + 1, baud) : 0); }
    };
    struct Pending {
        Micros ready = 0;
        std::vector<uint8_t> bytes;
        std::function<void(Controller&)> afterSent;
        // A fault: it goes out, and nobody receives it; why.
        std::optional<std::string> lost;
        uint64_t stream = 0;      // the stream it belongs to (0: none)
        bool hangUpAfter = false; // a fault: the call ends once it has left
    };
    struct Stream {
        uint64_t id = 0;
        uint8_t requestCommand = 0;
        StreamStep step;
    };
    struct Action {
        Micros at = 0;
        std::function<void(Controller&)> run;
    };

    void ReceiveNextByte();
    void FlushGarbled();
    void HandleFramerEvents(std::vector<RequestFramer::Event>& events, uint32_t baud);
    void Dispatch(const std::vector<uint8_t>& frame, Micros at);
    void HandleLoginFrame(const std::vector<uint8_t>& frame, Micros at);
    // Encodes a reply to a request of requestCommand and queues it, with the
    // faults a reply may get, to leave at ready.
    void QueueReply(uint8_t requestCommand, Reply reply, Micros ready, uint64_t stream);
    void SendStreamPacket(Micros ready);
    void ContinueStream(uint64_t id, size_t sentSize);
    // Raw bytes (no address, command or CRC) leaving at ready.
    void SendRaw(std::vector<uint8_t> bytes, Micros ready);
    void UpdateLoginFraming();
    void ReleaseBurst();
    Micros NextReleaseStart() const;
    enum class Due { None, Action, Release, Framer, Fallback, SilenceEnd, Byte };
    // The earliest thing due, and when; byteOfChunkEnd: for bytes, the end of
    // their chunk instead of the next byte.
    Due NextDue(Micros& at, bool byteOfChunkEnd) const;
    std::optional<Micros> FallbackDue() const;

    k32::TickClock& clock_;
    ControllerConfig config_;
    Faults faults_;
    Transcript transcript_;
    std::array<Handler, 256> handlers_{};
    RequestFramer framer_;

    uint32_t lastTick_ = 0;
    Micros lastTickTime_ = 0;
    std::function<Micros()> fineClock_;
    Micros time_ = 0;          // processed up to here
    Micros lastValidAt_ = 0;   // last request with a valid CRC (or speed change)
    uint32_t baud_ = 0;

    std::deque<InboundChunk> inbound_;
    Micros inboundEnd_ = 0;
    std::deque<Pending> pending_;
    std::deque<Action> actions_;
    std::vector<Burst> released_;
    Micros txFreeAt_ = 0;

    // Bytes not understood (sent at another speed) are noted as one run.
    struct GarbledRun {
        Micros at = 0;
        uint32_t baud = 0;
        std::vector<uint8_t> bytes;
    };
    std::optional<GarbledRun> garbled_;

    ControllerMemory memory_;
    HardwareRecord record_;
    WriteSession writes_;
    std::array<LogArea, 2> logAreas_; // flash 2, flash 3
    LogPacketLimits logLimits_;
    std::optional<LogTransfer> logTransfer_;

    std::optional<Stream> stream_;
    uint64_t lastStreamId_ = 0;
    unsigned streamedPackets_ = 0;
    std::function<void()> onHangUp_;

    CallState call_ = CallState::NoCall;
    unsigned passwordFrames_ = 0;
    unsigned wakeFrames_ = 0;

    PasswordState passwordState_ = PasswordState::NoneReceived;
    std::optional<uint16_t> receivedPassword_;
    unsigned restoreCount_ = 0;
    unsigned dontRestoreCount_ = 0;
};

} // namespace mtxsim
