#include "sim/ReadCommands.h"

#include "sim/BoardImage.h"
#include "sim/Bytes.h"
#include "sim/Controller.h"
#include "sim/RemoteCommands.h"

namespace mtxsim {

namespace {

// A reply carries address, command, a 16-bit count and the CRC around its
// data, and the program takes no reply longer than 1500 bytes.
constexpr size_t kMaxReply = 1500;
constexpr size_t kReplyFrame = 6;

// 'B' names the memory it reads; P memory is 1.
constexpr uint8_t kPMemoryType = 0x01;

// Count, then the data.
Reply DataReply(uint8_t command, const std::vector<uint8_t>& data)
{
    Reply reply{command, {}, {}};
    reply.body.reserve(2 + data.size());
    AppendBe16(reply.body, static_cast<uint16_t>(data.size()));
    reply.body.insert(reply.body.end(), data.begin(), data.end());
    return reply;
}

// A read whose reply would not fit is not answered: the program would throw
// the reply away anyway, and no reply shows the fault more plainly.
bool Fits(Controller& c, const char* what, uint32_t address, uint16_t length)
{
    if (kReplyFrame + length <= kMaxReply)
        return true;
    c.Note(std::string(what) + " of " + std::to_string(length) + " bytes at " + HexAddress(address) +
           ": the reply would be " + std::to_string(kReplyFrame + length) + " bytes, more than " +
           std::to_string(kMaxReply) + ": no reply");
    return false;
}

// 'A': address (32), length (16). Exactly the bytes asked for: flash, the
// T-memory window of boards '2' and '3' (Memory.h), and 0xFF where there is
// no memory, since the program reads wherever a pointer taken from flash
// leads it.
std::optional<Reply> ReadMemory(Controller& c, const Request& r)
{
    const uint32_t address = Be32At(r.payload);
    const uint16_t length = Be16At(r.payload, 4);
    if (!Fits(c, "read", address, length))
        return std::nullopt;
    std::vector<uint8_t> data = c.Memory().Read(address, length);
    Faults& faults = c.faults();
    if (!data.empty() && faults.shortReads > 0) {
        --faults.shortReads;
        data.pop_back();
        c.Note("fault: read reply one byte short, its count says so");
    } else if (!data.empty() && faults.countMismatchReads > 0) {
        --faults.countMismatchReads;
        Reply reply = DataReply('A', data);
        reply.body.pop_back();
        c.Note("fault: read reply one byte shorter than its count");
        return reply;
    }
    return DataReply('A', data);
}

// 'B': memory type (8), address (32), length (16).
std::optional<Reply> ReadPMemory(Controller& c, const Request& r)
{
    const uint8_t type = r.payload[0];
    const uint32_t address = Be32At(r.payload, 1);
    const uint16_t length = Be16At(r.payload, 5);
    if (type != kPMemoryType) {
        c.Note("P-memory read of memory type " + std::to_string(type) + ", not 1: no reply");
        return std::nullopt;
    }
    if (!Fits(c, "P-memory read", address, length))
        return std::nullopt;
    return DataReply('B', c.Memory().PMemory().Read(address, length));
}

std::optional<Reply> ReadHardwareRecord(Controller& c, const Request&)
{
    // Over a modem every board tells its system information this way.
    if (c.Config().modem) {
        if (c.Record().bytesSent > kMaxRecordBytes) {
            c.Note("system information of " + std::to_string(c.Record().bytesSent) +
                   " bytes does not fit a reply: no reply");
            return std::nullopt;
        }
        return Reply{'a', ModemSystemInformationBody(c.Board(), c.Record()), {}};
    }
    if (!c.AnswersHardwareRecord()) {
        c.Note("hardware record asked of a board without a file table: no reply");
        return std::nullopt;
    }
    const HardwareRecord& record = c.Record();
    if (record.bytesSent > kMaxRecordBytes) {
        c.Note("hardware record of " + std::to_string(record.bytesSent) + " bytes does not fit a reply: no reply");
        return std::nullopt;
    }
    if (record.lengthField != record.bytesSent)
        c.Note("hardware record: L " + std::to_string(record.lengthField) + ", " + std::to_string(record.bytesSent) +
               " bytes sent");
    return Reply{'a', HardwareRecordReplyBody(record), {}};
}

} // namespace

void InstallReadCommands(Controller& controller)
{
    controller.SetHandler('A', ReadMemory);
    controller.SetHandler('B', ReadPMemory);
    controller.SetHandler('a', ReadHardwareRecord);
}

} // namespace mtxsim
