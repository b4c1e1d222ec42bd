#pragma once
// Helpers shared by the simulator's tests: hex frames and a line made of a
// simulated clock, a controller and an in-process port.
#include "platform/TickClock.h"
#include "sim/Boards.h"
#include "sim/Bytes.h"
#include "sim/Controller.h"
#include "sim/Crc16.h"
#include "sim/InProcessPort.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The board of that name; the default board (and a failure) when none has it.
inline const mtxsim::BoardProfile& BoardNamed(const char* name)
{
    const mtxsim::BoardProfile* b = mtxsim::FindBoard(name);
    EXPECT_NE(b, nullptr) << name;
    return b ? *b : mtxsim::DefaultBoard();
}

// "00 55 C1 8F" -> bytes.
inline Bytes Hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes)
{
    return mtxsim::Transcript::Hex(bytes);
}

// Address, command and payload, with the CRC appended.
inline Bytes Frame(uint8_t address, uint8_t command, const Bytes& payload = {})
{
    Bytes f;
    f.reserve(payload.size() + 4);
    f.push_back(address);
    f.push_back(command);
    for (uint8_t b : payload)
        f.push_back(b);
    mtxsim::AppendCrc(f);
    return f;
}

using mtxsim::AppendBe16;
using mtxsim::AppendBe32;
using mtxsim::Be16At;
using mtxsim::Be32At;

// 'A' read request: address (32), length (16).
inline Bytes ReadRequest(uint8_t address, uint32_t memoryAddress, uint16_t length)
{
    Bytes p;
    AppendBe32(p, memoryAddress);
    AppendBe16(p, length);
    return Frame(address, 'A', p);
}

// 'B' read request: memory type 1 (P memory), address (32), length (16).
inline Bytes PMemoryRequest(uint8_t address, uint32_t memoryAddress, uint16_t length)
{
    Bytes p = {0x01};
    AppendBe32(p, memoryAddress);
    AppendBe16(p, length);
    return Frame(address, 'B', p);
}

// 'K', 'L', 'M' request: log flash (8), L (16), V (32).
inline Bytes LogRequest(uint8_t address, char command, uint8_t flash, uint16_t l, uint32_t v)
{
    Bytes p = {flash};
    AppendBe16(p, l);
    AppendBe32(p, v);
    return Frame(address, static_cast<uint8_t>(command), p);
}

// The upload requests, as the program builds them.
// 'F': bank (32), flash number (16).
inline Bytes EraseRequest(uint8_t address, uint32_t bank, uint16_t flash)
{
    Bytes p;
    AppendBe32(p, bank);
    AppendBe16(p, flash);
    return Frame(address, 'F', p);
}

// 'G': address (32), L (16), data.
inline Bytes WriteRequest(uint8_t address, uint32_t at, const Bytes& data)
{
    Bytes p;
    AppendBe32(p, at);
    AppendBe16(p, static_cast<uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return Frame(address, 'G', p);
}

// '9': memory type, address (32), L (16), data.
inline Bytes TMemoryRequest(uint8_t address, uint32_t at, const Bytes& data, uint8_t type = 2)
{
    Bytes p = {type};
    AppendBe32(p, at);
    AppendBe16(p, static_cast<uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return Frame(address, '9', p);
}

// '7': address (32), L (16), total compressed length - 2 (32), the first chunk.
inline Bytes CompressedStartRequest(uint8_t address, uint32_t at, uint32_t total, const Bytes& chunk)
{
    Bytes p;
    AppendBe32(p, at);
    AppendBe16(p, static_cast<uint16_t>(chunk.size()));
    AppendBe32(p, total - 2);
    p.insert(p.end(), chunk.begin(), chunk.end());
    return Frame(address, '7', p);
}

// '8': offset (16), L (16), the chunk.
inline Bytes CompressedChunkRequest(uint8_t address, uint16_t offset, const Bytes& chunk)
{
    Bytes p;
    AppendBe16(p, offset);
    AppendBe16(p, static_cast<uint16_t>(chunk.size()));
    p.insert(p.end(), chunk.begin(), chunk.end());
    return Frame(address, '8', p);
}

// A packet of a log transfer: 'K' and 'L' are address, command, flash,
// packet number (32), N (16), last flag, N data bytes and the CRC (12 + N
// bytes); 'M' the same with FROM for the packet number and TO (32) before
// the data (16 + N bytes).
struct LogPacketFields {
    uint8_t address = 0;
    uint8_t command = 0;
    uint8_t flash = 0;
    uint32_t number = 0; // 'M': FROM
    uint16_t n = 0;
    uint8_t last = 0;
    uint32_t to = 0;
    Bytes data;
    bool crcGood = false;
};

// The fields of one whole packet; data are the bytes between the head and
// the CRC, whatever N says.
inline LogPacketFields ParseLogPacketFields(const Bytes& r)
{
    LogPacketFields p;
    const bool log = r.size() > 1 && r[1] == 'M';
    const size_t dataAt = log ? 14 : 10;
    if (r.size() < dataAt + 2) {
        ADD_FAILURE() << "a packet of " << r.size() << " bytes: " << mtxsim::Transcript::Hex(r);
        return p;
    }
    p.address = r[0];
    p.command = r[1];
    p.flash = r[2];
    p.number = mtxsim::Be32At(r, 3);
    p.n = mtxsim::Be16At(r, 7);
    p.last = r[9];
    if (log)
        p.to = mtxsim::Be32At(r, 10);
    p.data.assign(r.begin() + static_cast<long>(dataAt), r.end() - 2);
    p.crcGood = mtxsim::HasValidCrc(r);
    return p;
}

inline std::string Text(const Bytes& b, size_t at, size_t length)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// zlib's compress() at the default level, as the program does it.
inline Bytes Compress(const Bytes& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(length);
    return out;
}

// Bytes that compress to about half: 16 different values in a mixed order.
inline Bytes HalfRandom(size_t length, uint32_t seed)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>((seed >> 16) & 0x0F) * 0x11;
    }
    return b;
}

// The program's end of an in-process line, in simulated time.
struct SimLine {
    explicit SimLine(mtxsim::ControllerConfig config = {}, uint32_t portBaud = 28800)
        : controller(clock, config), port(controller, clock, portBaud)
    {
    }

    void Send(const Bytes& bytes)
    {
        size_t written = 0;
        ASSERT_EQ(port.Write(bytes.data(), bytes.size(), written), 0);
        ASSERT_EQ(written, bytes.size());
    }

    Bytes ReadAll()
    {
        uint32_t queued = 0;
        EXPECT_TRUE(port.QueryStatus(queued));
        Bytes out(queued);
        if (queued) {
            EXPECT_EQ(port.Read(out.data(), out.size()), static_cast<long>(queued));
        }
        return out;
    }

    // As the program does it: purge, send, wait, take what came.
    Bytes Exchange(const Bytes& request, uint32_t waitMs = 150)
    {
        port.PurgeInput();
        Send(request);
        clock.Advance(waitMs);
        return ReadAll();
    }

    // An exchange that waits as long as the request takes on the line at
    // the port's speed, plus 150 ms for the reply.
    Bytes Ask(const Bytes& request)
    {
        const auto wire = mtxsim::WireTime(request.size(), port.BaudRate());
        return Exchange(request, static_cast<uint32_t>(150 + wire / mtxsim::kMicrosPerMs));
    }

    k32::SimulatedTickClock clock;
    mtxsim::Controller controller;
    mtxsim::InProcessPort port;
};

inline mtxsim::ControllerConfig Config(uint8_t address, std::optional<uint16_t> password = std::nullopt)
{
    mtxsim::ControllerConfig c;
    c.address = address;
    c.password = password;
    return c;
}

inline mtxsim::ControllerConfig BoardConfig(const mtxsim::BoardProfile& board, uint8_t address = 1)
{
    mtxsim::ControllerConfig c = Config(address);
    c.board = board;
    return c;
}

const Bytes kPoll0 = {0x00, 0x55, 0xC1, 0x8F};
const Bytes kPollReply0 = {0x00, 0x55, 0x00, 0x4E, 0x90};
const Bytes kPoll1 = {0x01, 0x55, 0xC0, 0x1F};
const Bytes kPollReply1 = {0x01, 0x55, 0x00, 0x1F, 0x50};
// The write enables of address 1 (application and parameters; boot), and the
// reply that the last block of an area is written.
const Bytes kEnable = Hex("01 45 C1 D3");
const Bytes kBootEnable = Hex("01 43 41 D1");
const std::string kAllWritten = "01 C7 09 B2 36";

} // namespace simtest
