#include "LinkRequest.h"

#include "link/Crc16.h"
#include "link/LinkCommand.h"

#include <algorithm>
#include <array>

namespace k32 {

namespace {

// What follows the command byte.
enum class Payload {
    None,                  // nothing
    ValueLength,           // V 32-bit, L 16-bit
    PMemory,               // 1, V 32-bit, L 16-bit
    Block,                 // V 32-bit, L 16-bit, L bytes
    TMemoryBlock,          // type, V 32-bit, L 16-bit, L bytes
    CompressedBlock,       // V 32-bit, L 16-bit, compressed length - 2 (0 when none) 32-bit, L bytes
    CompressedContinuation,// low 16 bits of V, L 16-bit, L bytes
    Log,                   // type, L 16-bit, V 32-bit
    Password,              // 00 04 03 25, V 16-bit
    Speed,                 // the code (low byte of V), the low byte of L
};

// How the reply time-out follows from the request.
enum class Timeout {
    Fixed,                  // the row's milliseconds
    LengthPlus3001,         // L + 3001
    EraseSteps,             // flash steps x 15000 + 3000
    CompressedBlock,        // compression block size + compressed length + 5001
    CompressedContinuation, // L + 3001; when L is 0, as a compressed block
};

struct CommandRow {
    uint8_t command;
    Payload payload;
    Timeout rule;
    uint32_t replyTimeout;  // ms, for Fixed
    uint16_t retryLimit;
    bool shortWaits;        // the compressed writes' short waits apply
    bool writeReply;        // answered by a write reply of five to seven bytes, taken when whole
    bool resendShown;       // its resends are shown in the upload window
};

// The whole command set.
constexpr std::array<CommandRow, 21> kCommands = {{
    {cmd::CompressedBlock, Payload::CompressedBlock, Timeout::CompressedBlock, 0, 10, true, true, true},
    {cmd::CompressedContinuation, Payload::CompressedContinuation, Timeout::CompressedContinuation, 0, 10, true, true,
     true},
    {cmd::TMemoryWrite, Payload::TMemoryBlock, Timeout::LengthPlus3001, 0, 10, false, false, false},
    {cmd::ReadMemory, Payload::ValueLength, Timeout::Fixed, 5000, 6, false, false, false},
    {cmd::ReadPMemory, Payload::PMemory, Timeout::Fixed, 5000, 6, false, false, false},
    {cmd::BootWriteEnable, Payload::None, Timeout::Fixed, 200, 200, false, false, false},
    {cmd::PollBeforeTransfer, Payload::None, Timeout::Fixed, 200, 200, false, false, false},
    {cmd::WriteEnable, Payload::None, Timeout::Fixed, 1200, 200, false, false, true},
    {cmd::Erase, Payload::ValueLength, Timeout::EraseSteps, 0, 7, false, false, true},
    {cmd::WriteBlock, Payload::Block, Timeout::LengthPlus3001, 0, 10, false, false, true},
    {cmd::LogPublicVariables, Payload::Log, Timeout::Fixed, 10000, 6, false, false, false},
    {cmd::LogProject, Payload::Log, Timeout::Fixed, 10000, 6, false, false, false},
    {cmd::LogData, Payload::Log, Timeout::Fixed, 10000, 6, false, false, true},
    {cmd::StopSending, Payload::Log, Timeout::Fixed, 10000, 6, false, false, false},
    {cmd::Poll, Payload::None, Timeout::Fixed, 200, 1, false, false, false},
    {cmd::Restore, Payload::None, Timeout::Fixed, 200, 1, false, false, false},
    {cmd::DontRestore, Payload::None, Timeout::Fixed, 200, 1, false, false, false},
    {cmd::Password, Payload::Password, Timeout::Fixed, 200, 4, false, false, false},
    {cmd::HardwareRecord, Payload::None, Timeout::Fixed, 10000, 1, false, false, false},
    {cmd::PollBeforeCompressed, Payload::None, Timeout::Fixed, 200, 200, false, false, false},
    {cmd::SpeedChange, Payload::Speed, Timeout::Fixed, 5001, 5, false, false, false},
}};

// A command outside the table: no payload, the default timing.
constexpr CommandRow kUnknown = {0, Payload::None, Timeout::Fixed, 200, 4, false, false, false};

const CommandRow& RowOf(uint8_t command)
{
    for (const CommandRow& r : kCommands)
        if (r.command == command)
            return r;
    return kUnknown;
}

void PutU16(std::vector<uint8_t>& f, uint32_t v)
{
    f.push_back(static_cast<uint8_t>(v >> 8));
    f.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& f, uint32_t v)
{
    f.push_back(static_cast<uint8_t>(v >> 24));
    f.push_back(static_cast<uint8_t>(v >> 16));
    f.push_back(static_cast<uint8_t>(v >> 8));
    f.push_back(static_cast<uint8_t>(v));
}

} // namespace

bool WriteReplyCommand(uint8_t command)
{
    return RowOf(command).writeReply;
}

bool ResendShown(uint8_t command)
{
    return RowOf(command).resendShown;
}

LinkRequest Request(uint8_t address, uint8_t command, uint32_t value, uint32_t length)
{
    LinkRequest r;
    r.address = address;
    r.command = command;
    r.value = value;
    r.length = length;
    return r;
}

LinkRequest PasswordRequest(uint8_t address, uint16_t password, uint8_t pollCommand)
{
    LinkRequest r = Request(address, cmd::Password, password, 0);
    r.pollAfterPassword = pollCommand;
    return r;
}

std::vector<uint8_t> BuildRequestFrame(const LinkRequest& r, size_t maxFrame)
{
    const Payload payload = RowOf(r.command).payload;
    const bool hasData = payload == Payload::Block || payload == Payload::TMemoryBlock ||
                         payload == Payload::CompressedBlock || payload == Payload::CompressedContinuation;
    // A data frame never reads past its data, nor grows past the frame
    // buffer (below).
    if (hasData && r.length > r.data.size())
        return {};

    std::vector<uint8_t> f;
    f.reserve(hasData ? r.length + 14 : 16);
    f.push_back(r.address);
    f.push_back(r.command);
    switch (payload) {
    case Payload::None:
        break;
    case Payload::ValueLength:
        PutU32(f, r.value);
        PutU16(f, r.length);
        break;
    case Payload::PMemory:
        f.push_back(1);
        PutU32(f, r.value);
        PutU16(f, r.length);
        break;
    case Payload::Block:
        PutU32(f, r.value);
        PutU16(f, r.length);
        break;
    case Payload::TMemoryBlock:
        f.push_back(r.typeByte);
        PutU32(f, r.value);
        PutU16(f, r.length);
        break;
    case Payload::CompressedBlock:
        PutU32(f, r.value);
        PutU16(f, r.length);
        PutU32(f, r.compressedLength == 0 ? 0 : r.compressedLength - 2);
        break;
    case Payload::CompressedContinuation:
        PutU16(f, r.value & 0xFFFF);
        PutU16(f, r.length);
        break;
    case Payload::Log:
        f.push_back(r.typeByte);
        PutU16(f, r.length);
        PutU32(f, r.value);
        break;
    case Payload::Password:
        f.insert(f.end(), {0x00, 0x04, 0x03, 0x25});
        PutU16(f, r.value);
        break;
    case Payload::Speed:
        f.push_back(static_cast<uint8_t>(r.value));
        f.push_back(static_cast<uint8_t>(r.length));
        break;
    }
    if (hasData)
        f.insert(f.end(), r.data.begin(), r.data.begin() + r.length);
    if (f.size() + 2 > maxFrame)
        return {};
    AppendLinkCrc(f);
    return f;
}

RequestTiming TimingOf(const LinkRequest& r, bool shortWaits)
{
    const CommandRow& row = RowOf(r.command);
    RequestTiming t;
    t.retryLimit = row.retryLimit;
    const uint64_t compressed = uint64_t{r.compressionBlockSize} + r.compressedLength + 5001;
    switch (row.rule) {
    case Timeout::Fixed:
        t.replyTimeout = row.replyTimeout;
        break;
    case Timeout::LengthPlus3001:
        t.replyTimeout = uint64_t{r.length} + 3001;
        break;
    case Timeout::EraseSteps:
        t.replyTimeout = uint64_t{r.stepCount} * 15000 + 3000;
        break;
    case Timeout::CompressedBlock:
        t.replyTimeout = compressed;
        break;
    case Timeout::CompressedContinuation:
        t.replyTimeout = r.length == 0 ? compressed : uint64_t{r.length} + 3001;
        break;
    }
    if (row.shortWaits && shortWaits) {
        t.firstByteWait = 0;
        t.quietGap = 2;
    }
    return t;
}

RequestTiming ShortRequestTiming(uint8_t command)
{
    // The defaults; the polls before a transfer and the enables may be
    // resent as often as their own frames.
    RequestTiming t;
    if (command == cmd::BootWriteEnable || command == cmd::PollBeforeTransfer || command == cmd::WriteEnable ||
        command == cmd::PollBeforeCompressed)
        t.retryLimit = 200;
    return t;
}

bool BlockHasData(std::span<const uint8_t> data, uint32_t length)
{
    const size_t n = std::min<size_t>(length, data.size());
    return std::any_of(data.begin(), data.begin() + n, [](uint8_t b) { return b != 0xFF; });
}

} // namespace k32
