/*
 * Simulates the controller end of a serial or modem line in virtual time. Receive queues timed
 * inbound chunks, and AdvanceTo walks every due event in time order: it feeds bytes through the
 * framer, dispatches complete requests to the per-command handlers and queues their replies.
 * Replies pass through the fault settings (loss, CRC corruption, delay, hang-up) into pending_,
 * and ReleaseBurst moves them onto the line one at a time, keeping the transmitter busy for their
 * wire time and scheduling their after-sent actions. Streams chain their packets through those
 * after-sent actions, and a modem call requires a password log-in before requests are served.
 * Callers collect the sent bytes with TakeBursts and use NextEventTime to learn when to advance
 * next.
 */
#include "sim/Controller.h"

#include "platform/TickClock.h"
#include "sim/Bytes.h"
#include "sim/Crc16.h"
#include "sim/BoardImage.h"
#include "sim/LinkCommands.h"
#include "sim/LogCommands.h"
#include "sim/LogStreams.h"
#include "sim/ReadCommands.h"
#include "sim/RemoteCommands.h"
#include "sim/WriteCommands.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace mtxsim {

namespace {

// Printable ASCII is shown as the character and its hex code, so 0x41 gives "'A' (0x41)"; any
// other byte is shown as hex only, for example "0x05".
std::string CommandName(uint8_t command)
{
    char b[24];
    if (command >= 0x20 && command < 0x7F)
        std::snprintf(b, sizeof b, "'%c' (0x%02X)", command, command);
    else
        std::snprintf(b, sizeof b, "0x%02X", command);
    return b;
}

} // namespace

// The framer's quiet and incomplete timeouts are configured in ms and converted to microseconds
// here. Log streams are installed only for a modem configuration, and the login framing is set
// last, from the modem flag and the call state.
Controller::Controller(k32::TickClock& clock, ControllerConfig config)
    : clock_(clock),
      config_(config),
      faults_(*this),
      framer_(Micros{config.resyncQuietMs} * kMicrosPerMs, Micros{config.incompleteTimeoutMs} * kMicrosPerMs),
      lastTick_(clock.Now()),
      baud_(config.baud)
{
    LoadBoard(config.board);
    InstallLinkCommands(*this);
    InstallReadCommands(*this);
    InstallWriteCommands(*this);
    InstallLogCommands(*this);
    InstallRemoteCommands(*this);
    if (config_.modem)
        InstallLogStreams(*this);
    UpdateLoginFraming();
}

// Throws std::invalid_argument before touching any state when the board's memory cannot be built,
// so a bad profile also makes construction fail. On success it resets everything tied to the old
// board: the record, the write session, the log areas, any log transfer and the stream.
void Controller::LoadBoard(const BoardProfile& board)
{
    std::string problem;
    std::optional<ControllerMemory> memory = BuildBoardMemory(board, problem);
    if (!memory)
        throw std::invalid_argument(problem);
    memory_ = std::move(*memory);
    config_.board = board;
    record_ = board.record;
    writes_ = WriteSession{};
    logAreas_ = {};
    logTransfer_.reset();
    StopStream("by a new board");
}

// Maps a log flash number to one of the two log areas. Slot 0 serves the expansion flash when the
// record reports a flash 2. Slot 1 serves the on-board flash when a flash 3 exists or the model
// character is '5' or '_'. Any other number, or a flash the board lacks, gives null.
LogArea* Controller::Logs(uint8_t flash)
{
    const HardwareRecord& r = config_.board.record;
    // A dual-bank on-board flash without a flash 3 keeps the on-board logs
    // in its second megabyte.
    const bool onBoardLogs = r.flash3Size != 0 || r.modelChar == '5' || r.modelChar == '_';
    if (flash == kExpansionLogFlash && r.flash2Size != 0)
        return &logAreas_[0];
    if (flash == kOnBoardLogFlash && onBoardLogs)
        return &logAreas_[1];
    return nullptr;
}

// Replaces the log area of a flash once the area's own Check passes, mirrors its files into the
// record the controller reports, and notes what the flash now holds. Returns an error text and
// changes nothing when the flash is missing or the area is bad.
std::string Controller::StoreLogArea(uint8_t flash, LogArea area)
{
    LogArea* held = Logs(flash);
    if (!held)
        return "the board has no log flash " + std::to_string(flash);
    if (std::string problem = area.Check(); !problem.empty())
        return problem;
    // An absent file reports CRC 0.
    auto crcOf = [](const std::optional<std::vector<uint8_t>>& file) -> uint16_t {
        return file ? Crc16Modbus(*file) : 0;
    };
    // Both log marks become 1 when a log project is present, else 0.
    const uint8_t mark = area.logProject ? 1 : 0;
    const bool expansion = flash == kExpansionLogFlash;
    (expansion ? record_.flash2PvtCrc : record_.flash3PvtCrc) = crcOf(area.publicVariables);
    (expansion ? record_.flash2LctCrc : record_.flash3LctCrc) = crcOf(area.logProject);
    (expansion ? record_.flash2LogMarks : record_.flash3LogMarks) = {mark, mark};
    std::string text = "log flash " + std::to_string(flash) + " holds";
    auto fileText = [](const char* what, const std::optional<std::vector<uint8_t>>& file) {
        return file ? std::string(" ") + what + " of " + std::to_string(file->size()) + " bytes (CRC " +
                          HexNumber(Crc16Modbus(*file)) + "),"
                    : std::string(" no ") + what + ",";
    };
    text += fileText("public variables", area.publicVariables) + fileText("log project", area.logProject);
    text += area.logs.empty() ? " no logs" : " logs";
    for (const auto& [id, log] : area.logs)
        text += " " + std::to_string(id) + " (" + std::to_string(log.IndexReached()) + " records)";
    *held = std::move(area);
    // A log transfer reading this flash would otherwise continue from the replaced area, so it is
    // dropped.
    if (logTransfer_ && logTransfer_->Flash() == flash)
        logTransfer_.reset();
    Note(text);
    return {};
}

// Turns the clock's millisecond tick into microseconds of line time. The difference is taken as a
// signed 32-bit value, so a wrapped tick still counts forward: lastTick_ 0xFFFFFFFE and tick 3
// give d = 5. Only a forward step is stored; an older tick yields an earlier time without moving
// the stored one back.
Micros Controller::LineTime(uint32_t tick)
{
    const int32_t d = static_cast<int32_t>(tick - lastTick_);
    const Micros t = lastTickTime_ + Micros{d} * kMicrosPerMs;
    if (d > 0) {
        lastTick_ = tick;
        lastTickTime_ = t;
    }
    return t;
}

Micros Controller::Now()
{
    // A fine clock, when one is set, replaces the millisecond tick entirely.
    if (fineClock_)
        return fineClock_();
    return LineTime(clock_.Now());
}

void Controller::Note(std::string text, std::vector<uint8_t> bytes)
{
    transcript_.Add({time_, Direction::Note, std::move(bytes), 0, std::move(text)});
}

void Controller::SetBaud(uint32_t baud, const std::string& why)
{
    baud_ = baud;
    lastValidAt_ = time_; // the fall-back timer runs from the switch
    Note(why);
}

// Setting or removing the password also forgets any password already received, so the controller
// is locked again.
void Controller::SetPassword(std::optional<uint16_t> password)
{
    config_.password = password;
    passwordState_ = PasswordState::NoneReceived;
    receivedPassword_.reset();
}

void Controller::ReceivePassword(uint16_t password)
{
    receivedPassword_ = password;
    // When no password is configured, every received password counts as wrong.
    passwordState_ = (config_.password && *config_.password == password) ? PasswordState::Right : PasswordState::Wrong;
}

// Without a modem there are no log-in frames. While a password is awaited and log-in is not
// silenced, the framer looks for password frames; otherwise it looks for wake frames.
void Controller::UpdateLoginFraming()
{
    if (!config_.modem)
        framer_.SetLoginFraming(LoginFraming::None);
    else if (call_ == CallState::AwaitingPassword && !faults_.silentLogin)
        framer_.SetLoginFraming(LoginFraming::PasswordFrames);
    else
        framer_.SetLoginFraming(LoginFraming::WakeFrames);
}

void Controller::CallConnected()
{
    // Both frame counters start over with each call, and the prompt leaves promptDelayMs after
    // now.
    call_ = CallState::AwaitingPassword;
    passwordFrames_ = 0;
    wakeFrames_ = 0;
    UpdateLoginFraming();
    Note("call connected: prompt, then the password is awaited");
    SendRaw(std::vector<uint8_t>(config_.prompt.begin(), config_.prompt.end()),
            Now() + Micros{config_.promptDelayMs} * kMicrosPerMs);
}

void Controller::CallEnded()
{
    // Calling this again with no new call in between does nothing. Otherwise the stream is stopped
    // first, so its queued packets are counted in its note, and then all remaining pending output
    // and any log transfer are dropped.
    if (call_ == CallState::NoCall)
        return;
    StopStream("by the end of the call");
    call_ = CallState::NoCall;
    UpdateLoginFraming();
    pending_.clear();
    logTransfer_.reset();
    Note("call ended");
}

void Controller::SetSilentLogin(bool on)
{
    faults_.silentLogin = on;
    UpdateLoginFraming();
}

void Controller::SetRemotePassword(std::optional<std::string> password)
{
    config_.remotePassword = std::move(password);
}

void Controller::SendRaw(std::vector<uint8_t> bytes, Micros ready)
{
    // Raw bytes carry no after-sent action, no loss note and no stream id; they go out exactly as
    // given, with no CRC added.
    pending_.push_back({ready, std::move(bytes), {}, {}});
}

void Controller::HandleLoginFrame(const std::vector<uint8_t>& frame, Micros at)
{
    // Four wake bytes count as a wake frame only once logged in; before that, the same frame is
    // checked as a password.
    if (frame[0] == kWakeByte && frame[1] == kWakeByte && frame[2] == kWakeByte && frame[3] == kWakeByte &&
        call_ == CallState::LoggedIn) {
        ++wakeFrames_;
        Note("wake frame #" + std::to_string(wakeFrames_));
        return;
    }
    if (call_ != CallState::AwaitingPassword || faults_.silentLogin) {
        Note("log-in frame not looked at");
        return;
    }
    ++passwordFrames_;
    // The remote password is cut to its first four characters and padded with zero bytes, so "AB"
    // is expected as 'A','B',0,0 in the frame's first four bytes. With no remote password, any
    // frame logs in.
    std::array<uint8_t, 4> wanted{};
    if (config_.remotePassword)
        for (size_t i = 0; i < wanted.size() && i < config_.remotePassword->size(); ++i)
            wanted[i] = static_cast<uint8_t>((*config_.remotePassword)[i]);
    const bool right = !config_.remotePassword || std::equal(wanted.begin(), wanted.end(), frame.begin());
    if (!right) {
        // Silence: a caller that does not know the password learns nothing.
        Note("password frame #" + std::to_string(passwordFrames_) + ": wrong, no answer");
        return;
    }
    Note("password frame #" + std::to_string(passwordFrames_) + ": right, logged in");
    call_ = CallState::LoggedIn;
    UpdateLoginFraming();
    // The '>' answer follows after the usual reply latency.
    SendRaw({'>'}, at + Micros{config_.latencyMs} * kMicrosPerMs);
}

void Controller::Receive(std::span<const uint8_t> bytes, Micros start, uint32_t sentBaud)
{
    if (bytes.empty())
        return;
    InboundChunk chunk;
    chunk.bytes.assign(bytes.begin(), bytes.end());
    // One line: bytes cannot overtake those sent before them.
    chunk.start = start < inboundEnd_ ? inboundEnd_ : start;
    chunk.baud = sentBaud;
    // Bytes are paced by their baud only when wire time is on and a baud is given; baud 0 means
    // the bytes arrive without spacing.
    chunk.paced = config_.wireTime && sentBaud != 0;
    // inboundEnd_ keeps the arrival of this chunk's last byte. If the previous chunk ends at 10 ms
    // and the next one starts at 8 ms, the next one begins at 10 ms.
    inboundEnd_ = chunk.ArrivalOf(chunk.bytes.size() - 1);
    inbound_.push_back(std::move(chunk));
}

// Hands over the bursts released since the last call and leaves the list empty.
std::vector<Burst> Controller::TakeBursts()
{
    std::vector<Burst> out;
    out.swap(released_);
    return out;
}

// Replies leave in queue order. The front reply starts at its ready time or, if that is later,
// when the transmitter finishes the previous burst; a later reply with an earlier ready time still
// waits. pending_ must not be empty.
Micros Controller::NextReleaseStart() const
{
    const Pending& p = pending_.front();
    return p.ready > txFreeAt_ ? p.ready : txFreeAt_;
}

std::optional<Micros> Controller::NextBurstStart() const
{
    if (pending_.empty())
        return std::nullopt;
    return NextReleaseStart();
}

// No fall-back is due when it is disabled or the speed already equals the configured one.
// Otherwise it comes fallbackMs after the last valid request or speed switch: 2000 ms after a
// request at 1 s gives 3 s.
std::optional<Micros> Controller::FallbackDue() const
{
    if (config_.fallbackMs == 0 || baud_ == config_.baud)
        return std::nullopt;
    return lastValidAt_ + Micros{config_.fallbackMs} * kMicrosPerMs;
}

Controller::Due Controller::NextDue(Micros& at, bool byteOfChunkEnd) const
{
    // On equal times the order below decides (a speed change that waits for
    // the end of a reply comes before a byte arriving at that very moment).
    Due due = Due::None;
    at = std::numeric_limits<Micros>::max();
    // consider keeps only strictly earlier times, so on a tie the earliest call below wins. With
    // nothing waiting, None is returned and at stays at the maximum.
    auto consider = [&](std::optional<Micros> t, Due d) {
        if (t && *t < at) {
            at = *t;
            due = d;
        }
    };
    if (!actions_.empty())
        consider(actions_.front().at, Due::Action);
    if (!pending_.empty())
        consider(NextReleaseStart(), Due::Release);
    consider(framer_.Deadline(), Due::Framer);
    consider(FallbackDue(), Due::Fallback);
    consider(faults_.SilenceEnd(), Due::SilenceEnd);
    if (!inbound_.empty()) {
        const InboundChunk& chunk = inbound_.front();
        // byteOfChunkEnd chooses between the front chunk's next byte and its last byte.
        consider(chunk.ArrivalOf(byteOfChunkEnd ? chunk.bytes.size() - 1 : chunk.next), Due::Byte);
    }
    return due;
}

std::optional<Micros> Controller::NextEventTime() const
{
    // Bytes are waited for a chunk (one write of the program) at a time:
    // each keeps its own arrival time, so what happens is the same, and only
    // a reply to a request that ends inside a chunk would leave late; the
    // program sends its next request only after the reply.
    Micros at = 0;
    if (NextDue(at, true) == Due::None)
        return std::nullopt;
    return at;
}

void Controller::AdvanceTo(Micros t)
{
    // Each pass takes the earliest thing that is due.
    for (;;) {
        Micros next = 0;
        const Due due = NextDue(next, false);
        if (due == Due::None || next > t)
            break;
        // time_ never goes backward; an event that was due earlier than time_ is handled at the
        // current time.
        if (next > time_)
            time_ = next;
        // Any event other than a byte ends the current run of bytes that were not understood, so
        // that run is noted before whatever the event adds.
        if (due != Due::Byte)
            FlushGarbled();

        switch (due) {
        case Due::Action: {
            Action action = std::move(actions_.front());
            actions_.pop_front();
            action.run(*this);
            break;
        }
        case Due::Release:
            ReleaseBurst();
            break;
        case Due::Framer: {
            std::vector<RequestFramer::Event> events;
            framer_.Expire(next, events);
            HandleFramerEvents(events, 0);
            break;
        }
        case Due::Fallback:
            SetBaud(config_.baud, "no valid request for " + std::to_string(config_.fallbackMs) + " ms: back to " +
                                      std::to_string(config_.baud) + " baud");
            break;
        case Due::SilenceEnd:
            faults_.silentUntil_.reset();
            Note("fault: silence over");
            break;
        case Due::Byte:
            ReceiveNextByte();
            break;
        case Due::None:
            break;
        }
    }
    // After the loop, time_ reaches t even when nothing was due.
    if (t > time_)
        time_ = t;
}

void Controller::ReceiveNextByte()
{
    InboundChunk& chunk = inbound_.front();
    const Micros at = chunk.ArrivalOf(chunk.next);
    uint8_t byte = chunk.bytes[chunk.next];
    const uint32_t sentBaud = chunk.baud;
    // A byte sent at another speed than the controller's is collected into the garbled run for the
    // transcript. The framer gets GarbledByte(sent, current) instead, flagged as not understood. A
    // byte sent with baud 0 is always understood.
    const bool understood = sentBaud == 0 || sentBaud == baud_;
    if (understood) {
        FlushGarbled();
    } else {
        if (!garbled_)
            garbled_ = GarbledRun{at, sentBaud, {}};
        garbled_->bytes.push_back(byte);
        byte = GarbledByte(sentBaud, baud_);
    }
    const bool lastOfChunk = ++chunk.next == chunk.bytes.size();
    // The chunk is popped before the framer events are handled, and the chunk reference is not
    // used afterwards.
    if (lastOfChunk)
        inbound_.pop_front();

    std::vector<RequestFramer::Event> events;
    framer_.Push(byte, understood, at, events);
    HandleFramerEvents(events, sentBaud);
    // The end of a chunk also closes the garbled run, so runs never span two writes.
    if (lastOfChunk)
        FlushGarbled();
}

void Controller::FlushGarbled()
{
    if (!garbled_)
        return;
    GarbledRun run = std::move(*garbled_);
    garbled_.reset();
    transcript_.Add({run.at, Direction::Note, std::move(run.bytes), run.baud,
                     "not understood: sent at " + std::to_string(run.baud) + " baud, controller at " +
                         std::to_string(baud_)});
}

// Events coming from Expire are passed with baud 0. A valid request restarts the fall-back timer
// before it is dispatched; every other kind is only noted, together with its bytes.
void Controller::HandleFramerEvents(std::vector<RequestFramer::Event>& events, uint32_t baud)
{
    using Kind = RequestFramer::Event::Kind;
    for (auto& e : events) {
        switch (e.kind) {
        case Kind::Request:
            lastValidAt_ = e.at;
            transcript_.Add({e.at, Direction::Rx, e.bytes, baud, {}});
            Dispatch(e.bytes, e.at);
            break;
        case Kind::LoginFrame:
            transcript_.Add({e.at, Direction::Rx, e.bytes, baud, {}});
            HandleLoginFrame(e.bytes, e.at);
            break;
        case Kind::BadCrc:
            Note("bad CRC, resynchronising", std::move(e.bytes));
            break;
        case Kind::UnknownCommand: {
            std::string text = "unknown command " + CommandName(e.bytes[1]) + ", resynchronising";
            Note(std::move(text), std::move(e.bytes));
            break;
        }
        case Kind::TooLong:
            Note("request longer than " + std::to_string(kMaxRequestLength) + " bytes, resynchronising",
                 std::move(e.bytes));
            break;
        case Kind::Incomplete:
            Note("incomplete request dropped after " + std::to_string(config_.incompleteTimeoutMs) +
                     " ms of quiet",
                 std::move(e.bytes));
            break;
        case Kind::Resynchronised:
            if (e.bytes.empty()) {
                Note("line quiet, listening again");
            } else {
                std::string text = "line quiet, listening again; dropped " + std::to_string(e.bytes.size()) + " bytes";
                Note(std::move(text), std::move(e.bytes));
            }
            break;
        }
    }
}

void Controller::Dispatch(const std::vector<uint8_t>& frame, Micros at)
{
    const uint8_t address = frame[0];
    const uint8_t command = frame[1];
    // Address 0 is accepted as well as this controller's own, while replies always carry the
    // controller's own address.
    if (address != config_.address && address != 0) {
        Note("for address " + std::to_string(address) + ", not this controller");
        return;
    }
    // On a modem, requests are served only when logged in, or during a call whose log-in is
    // silenced.
    if (config_.modem && call_ != CallState::LoggedIn && !(call_ != CallState::NoCall && faults_.silentLogin)) {
        Note(call_ == CallState::NoCall ? "no call: not handled" : "not logged in: not handled");
        return;
    }
    // Silence and dropping are checked before anything else, so a request lost this way leaves an
    // open write session and a running stream untouched.
    if (faults_.SilentAt(at)) {
        Note("fault: silent, request not handled");
        return;
    }
    if (faults_.dropRequests > 0) {
        --faults_.dropRequests;
        Note("fault: request dropped");
        return;
    }
    if (writes_.IsOpen() && EndsWriteSession(command)) {
        writes_.Close();
        Note("write session ended by " + CommandName(command));
    }
    // Every request that gets this far stops a running stream, even one with no handler.
    if (stream_)
        StopStream("by " + CommandName(command));
    const Handler& handler = handlers_[command];
    if (!handler) {
        Note("command " + CommandName(command) + " not handled: no reply");
        return;
    }
    // The body skips the address and command bytes and the two CRC bytes, so a 4-byte frame has an
    // empty body.
    const Request request{address, command, std::span<const uint8_t>(frame).subspan(2, frame.size() - 4), at};
    std::optional<Reply> reply = handler(*this, request);
    // A handler that returns nothing sends no reply.
    if (!reply)
        return;
    QueueReply(command, std::move(*reply), at + Micros{config_.latencyMs} * kMicrosPerMs, 0);
}

// Builds the reply frame (address, command, body, CRC) unless a raw reply is queued. A raw reply
// replaces the real one and skips the loss and corruption faults, while delays and the hang-up
// fault apply to both.
void Controller::QueueReply(uint8_t requestCommand, Reply reply, Micros ready, uint64_t stream)
{
    std::vector<uint8_t> bytes;
    std::optional<std::string> lost;
    if (!faults_.rawReplies.empty()) {
        bytes = std::move(faults_.rawReplies.front());
        faults_.rawReplies.pop_front();
        Note("fault: raw reply of " + std::to_string(bytes.size()) + " bytes instead of the real one");
    } else {
        bytes.reserve(reply.body.size() + 4);
        bytes.push_back(config_.address);
        bytes.push_back(reply.command);
        bytes.insert(bytes.end(), reply.body.begin(), reply.body.end());
        AppendCrc(bytes);
        // Both periodic counters count every reply.
        if (faults_.PeriodicDrop())
            lost = "fault: reply lost on the line (every " + std::to_string(faults_.DropEveryN()) + ")";
        else if (reply.lost)
            lost = "fault: reply lost on the line";
        const bool periodicCorrupt = faults_.PeriodicCorrupt();
        // The counted corruption is used up only when no other cause corrupts this reply, and
        // nothing is corrupted when the reply is lost.
        const bool counted = !periodicCorrupt && !reply.corrupt && faults_.corruptReplies > 0;
        if (!lost && (counted || periodicCorrupt || reply.corrupt)) {
            if (counted)
                --faults_.corruptReplies;
            // Flipping both CRC bytes changes the CRC value, so the receiver is sure to see a
            // mismatch.
            bytes[bytes.size() - 1] ^= 0xFF;
            bytes[bytes.size() - 2] ^= 0xFF;
            Note(periodicCorrupt ? "fault: reply CRC corrupted (every " + std::to_string(faults_.CorruptEveryN()) + ")"
                                 : std::string("fault: reply CRC corrupted"));
        }
    }
    if (faults_.lateMs > 0) {
        ready += Micros{faults_.lateMs} * kMicrosPerMs;
        Note("fault: reply late by " + std::to_string(faults_.lateMs) + " ms");
    }
    if (faults_.lateReplies.count > 0 && faults_.lateReplies.command == requestCommand) {
        --faults_.lateReplies.count;
        ready += Micros{faults_.lateReplies.ms} * kMicrosPerMs;
        Note("fault: reply to " + CommandName(requestCommand) + " late by " + std::to_string(faults_.lateReplies.ms) +
             " ms");
    }
    bool hangUp = false;
    // The hang-up counter counts only replies to the chosen command, and only on a modem. With
    // replies = 2, the second matching reply sets hangUp.
    if (Faults::HangUpFault& h = faults_.hangUpAfter;
        config_.modem && h.replies > 0 && (!h.command || *h.command == requestCommand) && --h.replies == 0) {
        hangUp = true;
        Note("fault: the call ends once this reply has left");
    }
    pending_.push_back({ready, std::move(bytes), std::move(reply.afterSent), lost, stream, hangUp});
}

void Controller::StartStream(uint8_t requestCommand, StreamStep step, Micros firstReady)
{
    // Any previous stream is dropped along with its unsent packets. The fresh id makes after-sent
    // calls from the old stream no-ops.
    StopStream("a new one begins");
    stream_ = Stream{++lastStreamId_, requestCommand, std::move(step)};
    SendStreamPacket(firstReady);
}

void Controller::SendStreamPacket(Micros ready)
{
    // The step ends the stream by returning nothing. Each packet's after-sent action continues the
    // stream once the packet has left, passing its size: body plus address, command and two CRC
    // bytes.
    std::optional<Reply> packet = stream_->step(*this);
    if (!packet) {
        stream_.reset();
        return;
    }
    ++streamedPackets_;
    const uint64_t id = stream_->id;
    const size_t size = packet->body.size() + 4;
    packet->afterSent = [id, size](Controller& c) { c.ContinueStream(id, size); };
    QueueReply(stream_->requestCommand, std::move(*packet), ready, id);
}

void Controller::ContinueStream(uint64_t id, size_t sentSize)
{
    // An after-sent call from a stopped or replaced stream is ignored. Silence at the moment a
    // packet has left ends the stream.
    if (!stream_ || stream_->id != id)
        return;
    if (faults_.SilentAt(time_)) {
        StopStream("fault: silent");
        return;
    }
    // With wire time the line itself spaces the packets.
    const Micros gap = config_.wireTime ? 0 : WireTime(sentSize, config_.streamPaceBaud);
    // Without wire time, the next packet waits as long as the last one would take at
    // streamPaceBaud.
    SendStreamPacket(time_ + gap);
}

// Removes only this stream's packets that are still queued; bursts already released stay in the
// transcript and output.
void Controller::StopStream(const std::string& why)
{
    if (!stream_)
        return;
    const uint64_t id = stream_->id;
    stream_.reset();
    size_t dropped = 0;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->stream != id) {
            ++it;
            continue;
        }
        // A hang-up waiting for a packet that never leaves waits for the next reply.
        if (it->hangUpAfter)
            ++faults_.hangUpAfter.replies;
        it = pending_.erase(it);
        ++dropped;
    }
    Note("stream stopped " + why + (dropped ? ", " + std::to_string(dropped) + " packet not sent" : std::string()));
}

void Controller::HangUp(const std::string& why)
{
    // Acts only during a call; the call is ended before the hang-up callback runs.
    if (call_ == CallState::NoCall)
        return;
    Note(why + ": the controller hangs up");
    CallEnded();
    if (onHangUp_)
        onHangUp_();
}

void Controller::ReleaseBurst()
{
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    // AdvanceTo has moved time_ to the release start or later. The burst occupies the transmitter
    // from then for its wire time at the current speed, or for no time without wire time.
    const Micros start = time_;
    const Micros end = start + (config_.wireTime ? WireTime(p.bytes.size(), baud_) : 0);
    txFreeAt_ = end;
    // A lost reply appears only as a note and is not handed out. Its after-sent action and hang-up
    // still run at its end, so a stream goes on past a lost packet.
    if (p.lost)
        transcript_.Add({start, Direction::Note, std::move(p.bytes), baud_, std::move(*p.lost)});
    else {
        transcript_.Add({start, Direction::Tx, p.bytes, baud_, {}});
        released_.push_back({start, baud_, std::move(p.bytes)});
    }
    if (p.afterSent)
        actions_.push_back({end, std::move(p.afterSent)});
    if (p.hangUpAfter)
        actions_.push_back({end, [](Controller& c) { c.HangUp("fault: a reply has left"); }});
}

} // namespace mtxsim
