#pragma once
// Faults the simulated controller can be told to make, so that the program's
// retries, bad-frame handling, failure lines and OFF LINE paths are exercised
// for real. Counters count down as they act; modes stay until changed.
//
// When several apply to one request: silence first (the request is not
// handled), then a dropped request (not handled either). A handled request's
// reply is replaced by a queued raw reply; else it may be lost on the line
// (every Nth reply), else corrupted (the next n, or every Nth). Lateness
// delays whatever goes out.
//
// The upload faults act inside the handlers: they change the status a
// request is answered with, and then nothing is erased or written.
#include "sim/LineTime.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace k32 {
class TickClock;
}

namespace mtxsim {

class Controller;

// A failure status given to the next count requests of its kind.
struct StatusFault {
    unsigned count = 0;
    uint8_t status = 0;

    // True (and one used up) when it hits this request.
    bool Take()
    {
        if (count == 0)
            return false;
        --count;
        return true;
    }
};

// Faults of the log transfers ('K', 'L', 'M'), each for one packet: for
// 'K' and 'L' the packet number asked for, for 'M' the packet's place in
// the transfer (0 the first, which carries the head).
enum class LogFault {
    WrongNumber, // 'K'/'L': the packet number one more; 'M': FROM one more
    Gap,         // the packet after it is sent in its place (and its number)
    Lose,        // sent and lost on the line: the controller goes on as if it came
    EmptyLast,   // no data (N = 0) and the last flag
    WrongFlash,  // the other log flash in byte 2
    BadLength,   // N one more than the bytes the packet carries
    BadCrc,      // a wrong CRC
    BadLastFlag, // the last flag 2
    ToBelowFrom, // 'M': TO one below FROM, with the data it carries
    TooLong,     // 512 data bytes (N 512): the packet's own, then filler 0xFF
    Silent,      // not sent; a stream stops there, as a controller gone quiet
    SplitHead,   // 'M' streams: sent as two packets, the first with only its
                 // first kSplitHeadBytes data bytes (part of the log's head)
                 // and its record FROM, the second with the rest
};

// What the first packet of a SplitHead fault carries: fewer bytes than the
// six of a log's head (ID_STO and the index of its newest record).
constexpr size_t kSplitHeadBytes = 4;

// Faults of the NAND read-block replies.
enum class NandReadFault {
    BigCount,    // a count of 600, with 600 bytes
    OtherBlock,  // the block number one more than asked
    OtherFile,   // the file number one more than asked
    PastEnd,     // the last block not flagged last, and a full block past the end
};

struct LogPacketFault {
    LogFault fault = LogFault::WrongNumber;
    uint8_t command = 'M';
    uint32_t packet = 0;
    unsigned count = 1; // the times the packet goes out with it
};

// Every erase of this bank fails, on any flash or only on the one named.
struct BankFault {
    uint32_t bank = 0;
    std::optional<uint16_t> flash;
    uint8_t status = 4;
};

class Faults {
public:
    // The next n requests to this controller are lost: not handled, no reply.
    unsigned dropRequests = 0;
    // The next n replies go out with a wrong CRC.
    unsigned corruptReplies = 0;
    // Every reply leaves this much later than it would (0: on time).
    uint32_t lateMs = 0;
    // The replies to the next `count` requests with this command byte leave
    // `ms` later than they would (on top of lateMs).
    struct LateReplies {
        uint8_t command = 0;
        uint32_t ms = 0;
        unsigned count = 0;
    } lateReplies;
    // 'p' speed changes are refused (status 7); the speed stays.
    bool refuseSpeedChange = false;
    // Over a modem: log-in frames get no answer, and requests are served as
    // after a log-in (a controller that takes the program in without one).
    bool silentLogin = false;
    // Each entry is sent, byte for byte, instead of the next real reply.
    std::deque<std::vector<uint8_t>> rawReplies;

    // No replies at all, and requests are not handled, until told otherwise...
    void SetSilent(bool on);
    // ...or for ms from now.
    void SilentFor(uint32_t ms);
    bool SilentAt(Micros t) const;
    // When a timed silence ends.
    std::optional<Micros> SilenceEnd() const { return silentUntil_; }

    // Loss on the line: every nth reply (counted from now) is lost after the
    // request was handled, or goes out with a wrong CRC. 0 turns it off.
    // When both hit the same reply it is lost.
    void DropEvery(unsigned n);
    void CorruptEvery(unsigned n);
    unsigned DropEveryN() const { return dropEvery_; }
    unsigned CorruptEveryN() const { return corruptEvery_; }

    // --- Uploads ------------------------------------------------------------
    // 'E' and 'C' answered with status (anything but 5): no write session opens.
    StatusFault refuseEnable{0, 7};
    // 'F' fails with status (4 or 8) and erases nothing: the next count...
    StatusFault failErase{0, 4};
    // ...or every 'F' of one bank, until cleared.
    std::optional<BankFault> failEraseBank;
    // 'G' and '9' data blocks fail (status 8) and write nothing: the next count...
    unsigned failWrites = 0;
    // ...or every block whose bytes cover this address of the address space
    // ('G' and compressed blocks), until cleared.
    std::optional<uint32_t> failWriteAt;
    // The next count compressed blocks fail once all their bytes are in:
    // 0xB7 status 7 with this cause (1 inflate, 2 flash write, 3 both); nothing
    // is written. status holds the cause.
    StatusFault failCompressed{0, 1};
    // The next count replies that would say "send more" (0xB8 status 5) say
    // 0xB8 status 7 instead; the chunk is not kept.
    unsigned failContinuations = 0;
    // The next count closing replies ('G', '9' and '7' of length 0) carry
    // status instead of 9.
    StatusFault wrongClosing{0, 5};

    // --- Memory reads ('A') ---------------------------------------------------
    // The next n replies carry one byte less than asked, and say so in their
    // count...
    unsigned shortReads = 0;
    // ...or carry one byte less than their count (the length asked) says.
    unsigned countMismatchReads = 0;

    // --- The call (modem mode) -----------------------------------------------
    // The controller hangs up once the `replies`-th reply from now has left
    // the line, counting only replies to requests of `command` when one is
    // given (a stream's packets are replies to the request that started it).
    struct HangUpFault {
        unsigned replies = 0;
        std::optional<uint8_t> command;
    } hangUpAfter;

    // --- Log transfers ------------------------------------------------------
    std::vector<LogPacketFault> logPackets;

    // --- NAND file requests -------------------------------------------------
    struct Nand {
        // The replies to the next N requests of a command (by its byte) are
        // error replies: the command with bit 7 set, status 1; nothing done.
        std::map<uint8_t, unsigned> errorReplies;
        // The next N requests of a command are lost: not handled, no reply.
        std::map<uint8_t, unsigned> lostRequests;
        // The next readCount read-block replies have the fault read.
        NandReadFault read = NandReadFault::BigCount;
        unsigned readCount = 0;
        // The next N write-block acknowledgements carry this status; the
        // block is not kept. The same for the next N last blocks only.
        StatusFault writeStatus{0, 1};
        StatusFault lastWriteStatus{0, 1};
        // True (and one used up) when the reply to command is an error reply,
        // or the request is lost.
        bool TakeError(uint8_t command) { return Take(errorReplies, command); }
        bool TakeLost(uint8_t command) { return Take(lostRequests, command); }
        static bool Take(std::map<uint8_t, unsigned>& counts, uint8_t command);
    } nand;
    // The first fault set for this packet, one of its uses taken.
    std::optional<LogFault> TakeLogFault(uint8_t command, uint32_t packet);

private:
    friend class Controller;
    explicit Faults(Controller& controller) : controller_(controller) {}
    // Counts a reply; true when a periodic fault hits it.
    bool PeriodicDrop();
    bool PeriodicCorrupt();

    Controller& controller_;
    bool silent_ = false;
    std::optional<Micros> silentUntil_;
    unsigned dropEvery_ = 0;
    unsigned corruptEvery_ = 0;
    unsigned sinceDrop_ = 0;
    unsigned sinceCorrupt_ = 0;
};

} // namespace mtxsim
