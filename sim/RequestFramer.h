#pragma once
// Splits the byte stream the controller receives into requests.
//
// The program sends requests back to back (a restore request is followed
// about 1 ms later by the next one), so a gap on the line cannot mark where
// a request ends. Instead every request's length follows from its command
// byte, and for the block writes and the NAND file requests from the 16-bit
// length field in its header.
// When the bytes make no sense (a bad CRC, a command without a length, a byte
// sent at another speed) the framer drops everything until the line has been
// quiet for a moment, and starts again with the next byte.
#include "sim/LineTime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mtxsim {

// The largest request the controller takes: the program's frame buffer.
constexpr size_t kMaxRequestLength = 1500;

// Over a modem the program logs in with two frames of its own, six bytes
// each, without address and command: four password characters or "WWWW"
// (the wake frame), then their CRC.
constexpr size_t kLoginFrameLength = 6;
constexpr uint8_t kWakeByte = 'W';

enum class LoginFraming {
    None,           // the serial link: requests only
    PasswordFrames, // a modem call before the log-in: every frame is a log-in frame
    WakeFrames,     // a modem call after the log-in: requests, and wake frames ("WW...")
};

struct RequestSize {
    enum class Kind { NeedMore, Known, UnknownCommand, TooLong };
    Kind kind = Kind::NeedMore;
    size_t length = 0; // total length with the CRC, when Known
};

// The total length of the request that starts with head (address, command,
// and as much of the header as has arrived).
RequestSize RequestLength(std::span<const uint8_t> head);

class RequestFramer {
public:
    struct Event {
        enum class Kind {
            Request,           // a whole request with a valid CRC
            LoginFrame,        // a whole log-in frame with a valid CRC
            BadCrc,            // a whole request whose CRC is wrong
            UnknownCommand,    // the command byte has no request length
            TooLong,           // the length field asks for more than the controller holds
            Incomplete,        // part of a request, then the line fell quiet
            Resynchronised,    // the line was quiet long enough; bytes holds what was dropped
        };
        Kind kind;
        Micros at;                  // when it was recognised (arrival of its last byte, or end of the quiet)
        std::vector<uint8_t> bytes;
    };

    // quiet: how long the line must be still before the framer listens again
    // after an error. stale: how long part of a request may wait for the rest.
    RequestFramer(Micros quiet, Micros stale) : quiet_(quiet), stale_(stale) {}

    // One received byte. understood is false for a byte the receiver could
    // not make out (sent at another speed): it spoils any request under way.
    void Push(uint8_t byte, bool understood, Micros at, std::vector<Event>& out);

    // Which log-in frames the line carries from the next frame on.
    void SetLoginFraming(LoginFraming framing) { login_ = framing; }

    // The next moment at which the framer acts on its own (end of the quiet
    // after an error, or a part request going stale), if any.
    std::optional<Micros> Deadline() const;
    // Acts on a deadline that has passed by now.
    void Expire(Micros now, std::vector<Event>& out);

    bool Resynchronising() const { return resyncing_; }

private:
    void StartResync(std::vector<uint8_t> dropped);

    Micros quiet_;
    Micros stale_;
    LoginFraming login_ = LoginFraming::None;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> dropped_;
    bool resyncing_ = false;
    Micros lastByteAt_ = 0;
};

} // namespace mtxsim
