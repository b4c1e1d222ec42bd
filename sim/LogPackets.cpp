/*
 * Builds the reply packets of the 'K', 'L' and 'M' log transfers for both the request-reply
 * handlers and the streaming handlers. A request is parsed into flash, code and value. For files,
 * FilePacket slices the stored bytes by packet number. For logs, BeginLogRequest creates or
 * locates the controller's current LogTransfer, and TransferPacket draws packets from it. Each
 * packet is built as an OutgoingLogPacket, a fault queued on the controller for that command and
 * packet may then change it, and EncodeLogPacket lays out the bytes. The current transfer is the
 * shared state: codes 256 and 512 work only after an ID request on the same flash.
 */
#include "sim/LogPackets.h"

#include "sim/Bytes.h"

#include <algorithm>

namespace mtxsim {

namespace {

// The largest N a packet says it carries with the TooLong fault.
constexpr size_t kTooLongData = 512;

} // namespace

LogRequest ParseLogRequest(const Request& r)
{
    // Byte 0 is the flash, bytes 1-2 hold the big-endian L field and bytes 3-6 the big-endian V
    // field.
    return {r.payload[0], Be16At(r.payload, 1), Be32At(r.payload, 3)};
}

std::string LogFileName(uint8_t command)
{
    // Any command other than 'K' is named the log project.
    return command == 'K' ? "public variables" : "log project";
}

std::string LogFlashName(uint8_t flash)
{
    return "flash " + std::to_string(flash);
}

LogArea* LogAreaFor(Controller& c, uint8_t command, uint8_t flash)
{
    LogArea* area = c.Logs(flash);
    if (!area)
        c.Note(std::string(1, static_cast<char>(command)) + " for " + LogFlashName(flash) +
               ", which the board does not have: no reply");
    return area;
}

std::span<const uint8_t> StoredFile(const LogArea& area, uint8_t command)
{
    // An absent stored file yields an empty span, which FilePacket sends as packet 0 without data
    // and with the last flag.
    const auto& stored = command == 'K' ? area.publicVariables : area.logProject;
    return stored ? std::span<const uint8_t>(*stored) : std::span<const uint8_t>();
}

OutgoingLogPacket FilePacket(Controller& c, uint8_t command, std::span<const uint8_t> file, uint8_t flash,
                             uint32_t number, size_t per, std::optional<LogFault>& fault)
{
    // The fault is looked up by the requested number, before Gap moves the packet.
    fault = c.faults().TakeLogFault(command, number);
    OutgoingLogPacket p;
    p.flash = flash;
    p.number = fault == LogFault::Gap ? number + 1 : number;
    // This is computed in 64 bits so that number × per cannot wrap. For example, number 3 with per
    // 128 starts at byte 384, and a 400-byte file then gets 16 bytes with last set.
    const uint64_t start = uint64_t{p.number} * per;
    if (start < file.size()) {
        const auto chunk = file.subspan(start, std::min<uint64_t>(per, file.size() - start));
        p.data.assign(chunk.begin(), chunk.end());
    }
    // A packet past the end has no data and a start beyond the size, so it carries last as well.
    p.last = start + p.data.size() >= file.size();
    c.Note(LogFileName(command) + " of " + LogFlashName(flash) + ": packet " + std::to_string(p.number) + ", " +
           std::to_string(p.data.size()) + " bytes" + (p.last ? ", the last" : "") +
           (file.empty() ? " (none stored)" : ""));
    ApplyLogFault(c, fault, command, p);
    return p;
}

std::optional<LogPlace> BeginLogRequest(Controller& c, const LogArea& area, const LogRequest& q,
                                        LogPacketLimits limits)
{
    std::optional<LogTransfer>& transfer = c.CurrentLogTransfer();
    LogPlace place;
    // An ID request replaces any transfer under way, whichever flash that transfer belongs to.
    if (q.code <= kLastLogId) {
        // An ID the area does not hold is transferred from this empty LogData, so its transfer has
        // no records.
        static const LogData kNoData;
        const auto log = area.logs.find(static_cast<uint8_t>(q.code));
        const LogData& data = log == area.logs.end() ? kNoData : log->second;
        transfer.emplace(q.flash, static_cast<uint8_t>(q.code), data, q.value, limits);
        c.Note("log " + std::to_string(q.code) + " of " + LogFlashName(q.flash) + " from index " +
               std::to_string(q.value) + ": " + std::to_string(transfer->RecordCount()) + " records, index reached " +
               std::to_string(transfer->IndexReached()));
        // With no first packet, place.packet stays empty, and TransferPacket sends the packet
        // without records from place.from, which keeps its default of 1.
        if (transfer->Packet(0))
            place.packet = 0;
        return place;
    }
    if (q.code != kNextPacket && q.code != kRepeatFrom) {
        c.Note("'M' with the unknown code " + std::to_string(q.code) + ": no reply");
        return std::nullopt;
    }
    // Continuation codes are answered only for the flash the transfer was started on.
    if (!transfer || transfer->Flash() != q.flash) {
        c.Note("'M' code " + std::to_string(q.code) + " with no log transfer of " + LogFlashName(q.flash) +
               " under way: no reply");
        return std::nullopt;
    }
    if (q.code == kNextPacket) {
        place.packet = transfer->next;
        if (!transfer->Packet(*place.packet))
            place.packet = transfer->lastSent; // after the last: the last again
        // `from` matters only when place.packet ends up empty; the packet without records then
        // begins right after the records sent last.
        if (transfer->lastSent)
            place.from = transfer->Packet(*transfer->lastSent)->Last() + 1;
    } else {
        // place.packet is whatever RestartAt gives for record V + 1, and `from` covers the case
        // where that is empty.
        place.packet = transfer->RestartAt(q.value + 1);
        place.from = q.value + 1;
    }
    return place;
}

OutgoingLogPacket TransferPacket(Controller& c, LogTransfer& t, uint8_t flash, LogPlace& place,
                                 std::optional<LogFault>& fault)
{
    // With no packet left, the fault is keyed by t.PacketsCut(), so a fault can still target the
    // closing packet without records.
    const size_t faultKey = place.packet ? *place.packet : t.PacketsCut();
    fault = c.faults().TakeLogFault('M', static_cast<uint32_t>(faultKey));
    // Gap skips to the following packet. When there is none, the packet without records begins
    // after the skipped packet's records.
    if (fault == LogFault::Gap && place.packet) {
        place.from = t.Packet(*place.packet)->Last() + 1;
        place.packet = t.Packet(*place.packet + 1) ? std::optional<size_t>(*place.packet + 1) : std::nullopt;
    }

    OutgoingLogPacket p;
    p.flash = flash;
    if (place.packet) {
        const LogPacket& packet = *t.Packet(*place.packet);
        p.number = packet.first;
        p.to = packet.Last();
        p.data = packet.data;
        p.last = t.IsLast(*place.packet);
        // Recording lastSent and next here is what lets a later code 256 go on or repeat.
        t.lastSent = place.packet;
        t.next = *place.packet + 1;
        c.Note("log " + std::to_string(t.Id()) + ": records " + std::to_string(p.number) + " to " +
               std::to_string(p.to) + ", " + std::to_string(p.data.size()) + " bytes" + (p.last ? ", the last" : ""));
    } else {
        p.number = place.from;
        // A TO one below FROM marks a packet with no records: from 5 gives FROM 5 and TO 4.
        p.to = place.from - 1;
        p.last = true;
        c.Note("log " + std::to_string(t.Id()) + ": no records from " + std::to_string(place.from) + " on");
    }
    ApplyLogFault(c, fault, 'M', p);
    return p;
}

void ApplyLogFault(Controller& c, std::optional<LogFault> fault, uint8_t command, OutgoingLogPacket& p)
{
    if (!fault)
        return;
    std::string what;
    switch (*fault) {
    case LogFault::WrongNumber:
        ++p.number;
        what = command == 'M' ? "FROM one more" : "packet number one more";
        break;
    case LogFault::EmptyLast:
        p.data.clear();
        p.last = true;
        p.to = p.number - 1;
        what = "no data, last flag";
        break;
    case LogFault::WrongFlash:
        // Swaps between the two log flashes; any other flash becomes the expansion flash.
        p.flash = p.flash == kExpansionLogFlash ? kOnBoardLogFlash : kExpansionLogFlash;
        what = "flash " + std::to_string(p.flash) + " in byte 2";
        break;
    case LogFault::BadLength:
        // Only the N field is changed; the data is left as it is.
        p.lengthField = static_cast<uint16_t>(p.data.size() + 1);
        what = "N " + std::to_string(*p.lengthField) + " with " + std::to_string(p.data.size()) + " bytes";
        break;
    case LogFault::Lose:
        p.lost = true;
        what = "lost on the line";
        break;
    case LogFault::BadCrc:
        p.corrupt = true;
        what = "with a wrong CRC";
        break;
    case LogFault::BadLastFlag:
        p.lastFlag = 2;
        what = "last flag 2";
        break;
    case LogFault::ToBelowFrom:
        if (command != 'M') {
            what = "unchanged (TO below FROM: only 'M' packets have a TO)";
            break;
        }
        p.to = p.number - 1;
        what = "TO " + std::to_string(p.to) + " below FROM " + std::to_string(p.number) + ", with " +
               std::to_string(p.data.size()) + " bytes";
        break;
    case LogFault::TooLong:
        // Resizes the data to exactly kTooLongData bytes, padding with 0xFF.
        p.data.resize(kTooLongData, 0xFF);
        what = "N " + std::to_string(kTooLongData);
        break;
    case LogFault::Gap:
        what = "the next packet in its place";
        break;
    case LogFault::Silent:
        what = "not sent";
        break;
    case LogFault::SplitHead:
        what = "split in two (a stream's packet only)";
        break;
    }
    c.Note("fault: " + std::string(1, static_cast<char>(command)) + " packet " + what);
}

Reply EncodeLogPacket(uint8_t command, const OutgoingLogPacket& p)
{
    Reply reply{command, {}, {}};
    std::vector<uint8_t>& b = reply.body;
    b.reserve(12 + p.data.size());
    b.push_back(p.flash);
    AppendBe32(b, p.number);
    // The overrides replace N and the flag byte in the encoding alone; the data goes out
    // unchanged.
    AppendBe16(b, p.lengthField.value_or(static_cast<uint16_t>(p.data.size())));
    b.push_back(p.lastFlag.value_or(p.last ? 1 : 0));
    // Only 'M' has the TO field, so its header is 12 bytes against 8 for 'K' and 'L'.
    if (command == 'M')
        AppendBe32(b, p.to);
    b.insert(b.end(), p.data.begin(), p.data.end());
    // lost and corrupt are passed on with the reply rather than encoded into the body.
    reply.lost = p.lost;
    reply.corrupt = p.corrupt;
    return reply;
}

} // namespace mtxsim
