#pragma once
// The packets of the log transfers ('K', 'L', 'M') as the controller makes
// them, shared by the serial link's answers (one packet a request,
// LogCommands.h) and the modem's streams (LogStreams.h): the request's
// fields, a packet before it is encoded (so that a fault can change it), the
// faults, and the encoding.
#include "sim/Controller.h"
#include "sim/Faults.h"
#include "sim/LogArea.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtxsim {

// The request: flash (8), L (16), V (32). For 'M', L is the code: an ID_STO
// starts a log's transfer from the record index V, 256 asks for the next
// packet, 512 for the packets again from record V + 1 of the transfer.
constexpr uint16_t kNextPacket = 256;
constexpr uint16_t kRepeatFrom = 512;
constexpr uint16_t kLastLogId = 255;

struct LogRequest {
    uint8_t flash = 0;
    uint16_t code = 0;
    uint32_t value = 0;
};

LogRequest ParseLogRequest(const Request& r);

struct OutgoingLogPacket {
    uint8_t flash = 0;
    uint32_t number = 0; // 'K', 'L': the packet number; 'M': FROM
    uint32_t to = 0;     // 'M': TO
    std::vector<uint8_t> data;
    bool last = false;
    std::optional<uint16_t> lengthField; // N, where it is not the data's length
    std::optional<uint8_t> lastFlag;     // the flag byte, where it is not what last says
    bool lost = false;
    bool corrupt = false;
};

std::string LogFileName(uint8_t command);
std::string LogFlashName(uint8_t flash);

// The log area of the flash a request names; nullptr (noted) when the board
// has no such flash.
LogArea* LogAreaFor(Controller& c, uint8_t command, uint8_t flash);

// What 'K' (the public variables) or 'L' (the log project) sends of the
// area: the stored file, or nothing.
std::span<const uint8_t> StoredFile(const LogArea& area, uint8_t command);

// Packet `number` of a file, at most `per` bytes from number × per; the
// packet that ends the file carries the last flag, and so does every packet
// past its end, with no data (as does packet 0 of an empty file). The fault
// set for that packet is taken into `fault` and applied (Gap: the packet
// after it goes in its place); Silent is left to the caller.
OutgoingLogPacket FilePacket(Controller& c, uint8_t command, std::span<const uint8_t> file, uint8_t flash,
                             uint32_t number, size_t per, std::optional<LogFault>& fault);

// Where an 'M' transfer stands: the packet to send next, or nothing when no
// records are left from `from` on.
struct LogPlace {
    std::optional<size_t> packet;
    uint32_t from = 1;
};

// Where an 'M' request begins: an ID_STO (up to 255) starts that log's
// transfer from the record index V (a log the area does not hold has no
// records); 256 goes on after the packet sent last (or sends that one again
// after the last); 512 goes back to record V + 1 of the transfer under way.
// Nothing (noted) when the request gets no reply: no transfer of that flash
// under way, or an unknown code.
std::optional<LogPlace> BeginLogRequest(Controller& c, const LogArea& area, const LogRequest& q,
                                        LogPacketLimits limits);

// The 'M' packet at `place` of the transfer, or the packet without records
// (FROM from, TO from - 1, the last flag). The fault set for it is taken into
// `fault` and applied (Gap: the packet after it goes in its place, and
// `place` moves with it); Silent is left to the caller. The transfer notes
// the packet as sent.
OutgoingLogPacket TransferPacket(Controller& c, LogTransfer& t, uint8_t flash, LogPlace& place,
                                 std::optional<LogFault>& fault);

// Changes the packet as the fault says; Gap and Silent are dealt with where
// the packet is chosen.
void ApplyLogFault(Controller& c, std::optional<LogFault> fault, uint8_t command, OutgoingLogPacket& p);

// K, L: flash, packet number (32), N (16), last flag, data.
// M: flash, FROM (32), N (16), last flag, TO (32), data.
Reply EncodeLogPacket(uint8_t command, const OutgoingLogPacket& p);

} // namespace mtxsim
