#include "sim/LogCommands.h"

#include "sim/Bytes.h"
#include "sim/Controller.h"

#include <algorithm>

namespace mtxsim {

namespace {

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

LogRequest Parse(const Request& r)
{
    return {r.payload[0], Be16At(r.payload, 1), Be32At(r.payload, 3)};
}

// One packet's reply before it is encoded, so that a fault can change it.
struct Packet {
    uint8_t flash = 0;
    uint32_t number = 0; // 'K', 'L': the packet number; 'M': FROM
    uint32_t to = 0;     // 'M': TO
    std::vector<uint8_t> data;
    bool last = false;
    std::optional<uint16_t> lengthField; // N, where it is not the data's length
    bool lost = false;
};

std::string FileName(uint8_t command)
{
    return command == 'K' ? "public variables" : "log project";
}

std::string FlashName(uint8_t flash)
{
    return "flash " + std::to_string(flash);
}

LogArea* AreaFor(Controller& c, uint8_t command, uint8_t flash)
{
    LogArea* area = c.Logs(flash);
    if (!area)
        c.Note(std::string(1, static_cast<char>(command)) + " for " + FlashName(flash) +
               ", which the board does not have: no reply");
    return area;
}

// Changes the packet as the fault says; Gap is dealt with where the packet
// is chosen.
void Apply(Controller& c, std::optional<LogFault> fault, uint8_t command, Packet& p)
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
        p.flash = p.flash == kExpansionLogFlash ? kOnBoardLogFlash : kExpansionLogFlash;
        what = "flash " + std::to_string(p.flash) + " in byte 2";
        break;
    case LogFault::BadLength:
        p.lengthField = static_cast<uint16_t>(p.data.size() + 1);
        what = "N " + std::to_string(*p.lengthField) + " with " + std::to_string(p.data.size()) + " bytes";
        break;
    case LogFault::Lose:
        p.lost = true;
        what = "lost on the line";
        break;
    case LogFault::Gap:
        what = "the next packet in its place";
        break;
    }
    c.Note("fault: " + std::string(1, static_cast<char>(command)) + " packet " + what);
}

Reply Encode(uint8_t command, const Packet& p)
{
    Reply reply{command, {}, {}};
    std::vector<uint8_t>& b = reply.body;
    b.reserve(12 + p.data.size());
    b.push_back(p.flash);
    AppendBe32(b, p.number);
    AppendBe16(b, p.lengthField.value_or(static_cast<uint16_t>(p.data.size())));
    b.push_back(p.last ? 1 : 0);
    if (command == 'M')
        AppendBe32(b, p.to);
    b.insert(b.end(), p.data.begin(), p.data.end());
    reply.lost = p.lost;
    return reply;
}

// 'K' and 'L': the packet V of the file, at most LogLimits().bytes bytes;
// the packet that ends the file carries the last flag, and so does every
// packet past its end, with no data (as does packet 0 when no file is
// stored). L is not looked at.
std::optional<Reply> SendFile(Controller& c, const Request& r)
{
    const LogRequest q = Parse(r);
    LogArea* area = AreaFor(c, r.command, q.flash);
    if (!area)
        return std::nullopt;
    const auto& stored = r.command == 'K' ? area->publicVariables : area->logProject;
    const std::span<const uint8_t> file = stored ? std::span<const uint8_t>(*stored) : std::span<const uint8_t>();
    const uint64_t per = std::min(c.LogLimits().bytes, kMaxFilePacketBytes);

    const auto fault = c.faults().TakeLogFault(r.command, q.value);
    Packet p;
    p.flash = q.flash;
    p.number = q.value;
    if (fault == LogFault::Gap)
        ++p.number;
    const uint64_t start = p.number * per;
    if (start < file.size()) {
        const auto chunk = file.subspan(start, std::min<uint64_t>(per, file.size() - start));
        p.data.assign(chunk.begin(), chunk.end());
    }
    p.last = start + p.data.size() >= file.size();
    c.Note(FileName(r.command) + " of " + FlashName(q.flash) + ": packet " + std::to_string(p.number) + ", " +
           std::to_string(p.data.size()) + " bytes" + (p.last ? ", the last" : "") +
           (stored ? "" : " (none stored)"));
    Apply(c, fault, r.command, p);
    return Encode(r.command, p);
}

// 'M'. A code up to 255 starts the transfer of that log from the record
// index V and sends its first packet; 256 sends the packet after the one
// sent last, or that one again when it was the last (the program asks again
// with 256 when the reply was lost); 512 sends the packets again from record
// V + 1 of the transfer. A transfer with no records (or none from V + 1 on)
// is one packet without data, with the last flag.
std::optional<Reply> SendLog(Controller& c, const Request& r)
{
    const LogRequest q = Parse(r);
    LogArea* area = AreaFor(c, 'M', q.flash);
    if (!area)
        return std::nullopt;
    std::optional<LogTransfer>& transfer = c.CurrentLogTransfer();

    std::optional<size_t> n; // the packet to send
    uint32_t from = 1;       // FROM of a reply without records
    if (q.code <= kLastLogId) {
        static const LogData kNoData;
        const auto log = area->logs.find(static_cast<uint8_t>(q.code));
        const LogData& data = log == area->logs.end() ? kNoData : log->second;
        transfer.emplace(q.flash, static_cast<uint8_t>(q.code), data, q.value, c.LogLimits());
        c.Note("log " + std::to_string(q.code) + " of " + FlashName(q.flash) + " from index " +
               std::to_string(q.value) + ": " + std::to_string(transfer->RecordCount()) + " records, index reached " +
               std::to_string(transfer->IndexReached()));
        if (transfer->Packet(0))
            n = 0;
    } else if (q.code == kNextPacket || q.code == kRepeatFrom) {
        if (!transfer || transfer->Flash() != q.flash) {
            c.Note("'M' code " + std::to_string(q.code) + " with no log transfer of " + FlashName(q.flash) +
                   " under way: no reply");
            return std::nullopt;
        }
        if (q.code == kNextPacket) {
            n = transfer->next;
            if (!transfer->Packet(*n))
                n = transfer->lastSent; // after the last: the last again
            if (transfer->lastSent)
                from = transfer->Packet(*transfer->lastSent)->Last() + 1;
        } else {
            n = transfer->RestartAt(q.value + 1);
            from = q.value + 1;
        }
    } else {
        c.Note("'M' with the unknown code " + std::to_string(q.code) + ": no reply");
        return std::nullopt;
    }

    const size_t faultKey = n ? *n : transfer->PacketsCut();
    const auto fault = c.faults().TakeLogFault('M', static_cast<uint32_t>(faultKey));
    if (fault == LogFault::Gap && n) {
        from = transfer->Packet(*n)->Last() + 1;
        n = transfer->Packet(*n + 1) ? std::optional<size_t>(*n + 1) : std::nullopt;
    }

    Packet p;
    p.flash = q.flash;
    if (n) {
        const LogPacket& packet = *transfer->Packet(*n);
        p.number = packet.first;
        p.to = packet.Last();
        p.data = packet.data;
        p.last = transfer->IsLast(*n);
        transfer->lastSent = n;
        transfer->next = *n + 1;
        c.Note("log " + std::to_string(transfer->Id()) + ": records " + std::to_string(p.number) + " to " +
               std::to_string(p.to) + ", " + std::to_string(p.data.size()) + " bytes" + (p.last ? ", the last" : ""));
    } else {
        p.number = from;
        p.to = from - 1;
        p.last = true;
        c.Note("log " + std::to_string(transfer->Id()) + ": no records from " + std::to_string(from) + " on");
    }
    Apply(c, fault, 'M', p);
    return Encode('M', p);
}

} // namespace

void InstallLogCommands(Controller& controller)
{
    controller.SetHandler('K', SendFile);
    controller.SetHandler('L', SendFile);
    controller.SetHandler('M', SendLog);
}

} // namespace mtxsim
