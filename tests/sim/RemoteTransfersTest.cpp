// The controller behind a modem answers the remote transfers: the log files
// and log data as streams of packets ('K', 'L', 'M'), their repeats and 'N',
// memory reads in the call's 500-byte blocks, the flash writes of the remote
// areas with 500-byte frames, their faults, and a call that drops.
#include "SimTestSupport.h"
#include "sim/Boards.h"
#include "sim/ControlCommands.h"
#include "sim/LogFixture.h"
#include "sim/LogStreams.h"

#include <functional>

using namespace simtest;

namespace {

// The log-in frame of the password "12" (any password is taken here).
const Bytes kPasswordFrame = Hex("31 32 00 00 AF 17");

mtxsim::ControllerConfig ModemConfig(const mtxsim::BoardProfile& board)
{
    mtxsim::ControllerConfig c = BoardConfig(board, 1);
    c.modem = true;
    return c;
}

// A call to the controller at address 1, logged in: the program's end of the
// line in simulated time, bytes taking their time at 28800 baud.
struct Call : SimLine {
    explicit Call(const mtxsim::BoardProfile& board = BoardNamed("ft-gen2")) : SimLine(ModemConfig(board))
    {
        controller.SetOnHangUp([this] { ++hangUps; });
        controller.CallConnected();
        clock.Advance(controller.Config().promptDelayMs + 50);
        EXPECT_EQ(ToHex(ReadAll()), "3E");
        EXPECT_EQ(ToHex(Exchange(kPasswordFrame)), "3E");
    }

    // What arrives within ms, read every 10 ms.
    Bytes Collect(uint32_t ms)
    {
        Bytes all;
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            const Bytes b = ReadAll();
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    // A request, and what arrives within ms after it.
    Bytes Ask(const Bytes& request, uint32_t ms = 5000)
    {
        port.PurgeInput();
        Send(request);
        return Collect(ms);
    }

    std::string Control(const std::string& line) { return mtxsim::ApplyControlCommand(line, controller); }

    unsigned hangUps = 0;
};

using Packet = LogPacketFields;

// Cuts a stream into its packets by their length fields.
std::vector<Packet> Packets(const Bytes& stream)
{
    std::vector<Packet> out;
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 12) {
            ADD_FAILURE() << "a stray tail: " << ToHex(Bytes(stream.begin() + static_cast<long>(at), stream.end()));
            break;
        }
        const size_t length = (stream[at + 1] == 'M' ? 16 : 12) + Be16At(stream, at + 7);
        if (stream.size() - at < length) {
            ADD_FAILURE() << "a packet of " << length << " bytes cut short at " << stream.size() - at;
            break;
        }
        out.push_back(ParseLogPacketFields(
            Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + length))));
        at += length;
    }
    return out;
}

Bytes Joined(const std::vector<Packet>& packets)
{
    Bytes all;
    for (const Packet& p : packets)
        all.insert(all.end(), p.data.begin(), p.data.end());
    return all;
}

std::vector<uint32_t> Numbers(const std::vector<Packet>& packets)
{
    std::vector<uint32_t> out;
    for (const Packet& p : packets)
        out.push_back(p.number);
    return out;
}

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

// Flash 2 holds the demo logs, with public variables and a log project of
// the sizes given (0: none stored).
mtxsim::LogArea AreaWithFiles(size_t pvtSize, size_t projectSize)
{
    mtxsim::LogArea area = mtxsim::DemoLogArea();
    area.publicVariables.reset();
    area.logProject.reset();
    if (pvtSize)
        area.publicVariables = Pattern(pvtSize, 1);
    if (projectSize)
        area.logProject = Pattern(projectSize, 2);
    return area;
}

constexpr uint16_t kRepeat = 512;

} // namespace

// One request, and the file follows in numbered packets of at most 511 data
// bytes, whatever the serial link's packet size, up to the one with the last
// flag; then nothing more.
TEST(RemoteLogStreams, AFileComesAsOneStreamUpToTheLastFlag)
{
    struct Case {
        char command;
        size_t limit;
        size_t fileSize;
        std::vector<uint16_t> sizes;
    };
    const Case cases[] = {
        {'K', 1024, 1300, {511, 511, 278}},
        {'L', 1024, 1022, {511, 511}},
        {'K', 100, 250, {100, 100, 50}},
        {'L', 1024, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.command) + " of " + std::to_string(c.fileSize) + " bytes, packets of " +
                     std::to_string(c.limit));
        Call call;
        call.controller.LogLimits().bytes = c.limit;
        ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(c.fileSize, c.fileSize)), "");
        const std::vector<Packet> packets = Packets(call.Ask(LogRequest(1, c.command, 2, 0, 0)));
        ASSERT_EQ(packets.size(), c.sizes.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].address, 1);
            EXPECT_EQ(packets[i].command, c.command);
            EXPECT_EQ(packets[i].flash, 2);
            EXPECT_EQ(packets[i].number, i);
            EXPECT_EQ(packets[i].n, c.sizes[i]);
            EXPECT_EQ(packets[i].last, i + 1 == packets.size() ? 1 : 0);
            EXPECT_TRUE(packets[i].crcGood);
        }
        EXPECT_EQ(Joined(packets), c.fileSize ? Pattern(c.fileSize, c.command == 'K' ? 1 : 2) : Bytes{});
        EXPECT_FALSE(call.controller.Streaming());
    }
}

// The repeat (length 512) goes on from the packet its value names.
TEST(RemoteLogStreams, ARepeatGoesOnFromThePacketAsked)
{
    Call call;
    call.controller.LogLimits().bytes = 100;
    ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(250, 0)), "");
    const std::vector<Packet> rest = Packets(call.Ask(LogRequest(1, 'K', 2, kRepeat, 1)));
    EXPECT_EQ(Numbers(rest), (std::vector<uint32_t>{1, 2}));
    const Bytes file = Pattern(250, 1);
    EXPECT_EQ(Joined(rest), Bytes(file.begin() + 100, file.end()));
    const std::vector<Packet> past = Packets(call.Ask(LogRequest(1, 'K', 2, kRepeat, 7)));
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0].number, 7u);
    EXPECT_EQ(past[0].n, 0);
    EXPECT_EQ(past[0].last, 1);
}

// 'M' streams the records after the index asked, FROM and TO counted within
// the transfer, the head (ID_STO, index reached) in the first packet; the
// repeat goes on after a record; asked from the index reached, one empty
// last packet.
TEST(RemoteLogStreams, LogDataStreamsFromTheIndexAndARepeatGoesOnAfterARecord)
{
    Call call;
    ASSERT_EQ(call.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    call.controller.LogLimits().records = 1;
    const std::vector<Packet> all = Packets(call.Ask(LogRequest(1, 'M', 2, mtxsim::kDemoEventLog, 0)));
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].number, i + 1);
        EXPECT_EQ(all[i].to, i + 1);
        EXPECT_EQ(all[i].last, i == 3 ? 1 : 0);
        EXPECT_LT(all[i].n, 512);
    }
    EXPECT_EQ(ToHex(Bytes(all[0].data.begin(), all[0].data.begin() + 6)), "00 01 00 00 00 04");

    const std::vector<Packet> rest = Packets(call.Ask(LogRequest(1, 'M', 2, kRepeat, 2)));
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].number, 3u);
    EXPECT_EQ(rest[0].data, all[2].data);
    EXPECT_EQ(rest[1].data, all[3].data);

    const std::vector<Packet> none = Packets(call.Ask(LogRequest(1, 'M', 2, mtxsim::kDemoEventLog, 4)));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].number, 1u);
    EXPECT_EQ(none[0].to, 0u);
    EXPECT_EQ(none[0].n, 0);
    EXPECT_EQ(none[0].last, 1);
}

// 'N', or any other request, stops the stream: the packet on the line comes
// whole, the rest never leaves, and a repeat brings the rest. A poll is
// answered after the packet on the line.
TEST(RemoteLogStreams, ARequestStopsTheStreamAndARepeatBringsTheRest)
{
    struct Case {
        const char* what;
        Bytes stopper;
        Bytes reply; // what follows the packets
    };
    const Case cases[] = {
        {"'N'", LogRequest(1, 'N', 2, 0, 0), {}},
        {"a poll", kPoll1, kPollReply1},
    };
    const Bytes file = Pattern(1300, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call call;
        call.controller.LogLimits().bytes = 100;
        ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(file.size(), 0)), "");
        call.port.PurgeInput();
        call.Send(LogRequest(1, 'K', 2, 0, 0));
        Bytes got = call.Collect(100);
        call.Send(c.stopper);
        const Bytes after = call.Collect(2000);
        got.insert(got.end(), after.begin(), after.end());
        ASSERT_GE(got.size(), c.reply.size());
        EXPECT_EQ(Bytes(got.end() - static_cast<long>(c.reply.size()), got.end()), c.reply);
        got.resize(got.size() - c.reply.size());
        const std::vector<Packet> first = Packets(got);
        ASSERT_GE(first.size(), 1u);
        ASSERT_LT(first.size(), 13u) << "the stream was not stopped";
        EXPECT_FALSE(call.controller.Streaming());

        const uint32_t next = static_cast<uint32_t>(first.size());
        const std::vector<Packet> rest = Packets(call.Ask(LogRequest(1, 'K', 2, kRepeat, next)));
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.front().number, next);
        EXPECT_EQ(rest.back().last, 1);
        Bytes whole = Joined(first);
        const Bytes tail = Joined(rest);
        whole.insert(whole.end(), tail.begin(), tail.end());
        EXPECT_EQ(whole, file);
    }
}

// The 'M' transfer outlives 'N': the repeat that follows goes on with it.
TEST(RemoteLogStreams, TheLogTransferOutlivesN)
{
    Call call;
    ASSERT_EQ(call.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    call.controller.LogLimits().records = 1;
    call.port.PurgeInput();
    call.Send(LogRequest(1, 'M', 2, mtxsim::kDemoEventLog, 0));
    call.clock.Advance(10); // the first packet is on the line
    call.Send(LogRequest(1, 'N', 2, 0, 0));
    const std::vector<Packet> first = Packets(call.Collect(1000));
    ASSERT_GE(first.size(), 1u);
    ASSERT_LT(first.size(), 4u) << "the stream was not stopped";
    const uint32_t last = first.back().to;
    const std::vector<Packet> rest = Packets(call.Ask(LogRequest(1, 'M', 2, kRepeat, last)));
    ASSERT_EQ(rest.size(), 4u - last);
    EXPECT_EQ(rest.front().number, last + 1);
    EXPECT_EQ(rest.back().to, 4u);
    EXPECT_EQ(rest.back().last, 1);
}

// The end of the call stops a stream.
TEST(RemoteLogStreams, TheEndOfTheCallStopsTheStream)
{
    Call call;
    call.controller.LogLimits().bytes = 100;
    ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(1300, 0)), "");
    call.port.PurgeInput();
    call.Send(LogRequest(1, 'K', 2, 0, 0));
    call.Collect(100);
    call.controller.CallEnded();
    EXPECT_FALSE(call.controller.Streaming());
    const Bytes after = call.Collect(2000);
    EXPECT_LE(after.size(), 112u) << "at most the packet on the line";
}

// Each packet fault, set for one packet of a stream, changes that packet
// (or its place) and the stream goes on as the controller sees it.
TEST(RemoteLogStreams, PacketFaults)
{
    struct Case {
        std::string fault;
        char command;
        std::function<void(const std::vector<Packet>&)> check;
    };
    using P = std::vector<Packet>;
    const Case cases[] = {
        {"wrong-number K 1", 'K', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{0, 2, 2})); }},
        {"lose K 1", 'K', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{0, 2})); }},
        {"gap K 0", 'K', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{1, 2})); }},
        {"bad-crc K 1", 'K',
         [](const P& p) {
             ASSERT_EQ(p.size(), 3u);
             EXPECT_TRUE(p[0].crcGood);
             EXPECT_FALSE(p[1].crcGood);
             EXPECT_TRUE(p[2].crcGood);
         }},
        {"bad-last-flag K 0", 'K',
         [](const P& p) {
             ASSERT_EQ(p.size(), 3u);
             EXPECT_EQ(p[0].last, 2);
             EXPECT_EQ(p[2].last, 1);
         }},
        {"empty-last K 1", 'K',
         [](const P& p) {
             ASSERT_EQ(p.size(), 2u);
             EXPECT_EQ(p[1].n, 0);
             EXPECT_EQ(p[1].last, 1);
         }},
        {"too-long K 2", 'K',
         [](const P& p) {
             ASSERT_EQ(p.size(), 3u);
             EXPECT_EQ(p[2].n, 512);
         }},
        {"silent K 1", 'K', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{0})); }},
        {"to-below-from M 1", 'M',
         [](const P& p) {
             ASSERT_EQ(p.size(), 4u);
             EXPECT_EQ(p[1].number, 2u);
             EXPECT_EQ(p[1].to, 1u);
             EXPECT_GT(p[1].n, 0);
         }},
        {"wrong-flash M 0", 'M',
         [](const P& p) {
             ASSERT_EQ(p.size(), 4u);
             EXPECT_EQ(p[0].flash, 3);
             EXPECT_EQ(p[1].flash, 2);
         }},
        {"gap M 1", 'M', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{1, 3, 4})); }},
        {"silent M 2", 'M', [](const P& p) { EXPECT_EQ(Numbers(p), (std::vector<uint32_t>{1, 2})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Call call;
        call.controller.LogLimits() = {100, 1};
        ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(250, 0)), "");
        ASSERT_EQ(call.Control("log-fault " + c.fault), "");
        const Bytes request = c.command == 'K' ? LogRequest(1, 'K', 2, 0, 0)
                                               : LogRequest(1, 'M', 2, mtxsim::kDemoEventLog, 0);
        c.check(Packets(call.Ask(request, 8000)));
        EXPECT_FALSE(call.controller.Streaming());
    }
}

// A fault with a count hits the packet each time it goes out, so that the
// program's problem count can be driven past its limit; then it is sound.
TEST(RemoteLogStreams, AFaultWithACountHitsEveryRepeat)
{
    Call call;
    ASSERT_EQ(call.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    ASSERT_EQ(call.Control("log-fault wrong-number K 0 21"), "");
    for (int i = 0; i < 21; ++i) {
        const std::vector<Packet> p = Packets(call.Ask(LogRequest(1, 'K', 2, 0, 0), 1000));
        ASSERT_EQ(p.size(), 1u) << "start " << i;
        EXPECT_EQ(p[0].number, 1u) << "start " << i;
    }
    const std::vector<Packet> p = Packets(call.Ask(LogRequest(1, 'K', 2, 0, 0), 1000));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].number, 0u);
}

// The line's faults hit stream packets as any reply: a corrupted CRC, a
// packet that leaves late (the program hears silence), a controller that
// goes silent in the middle.
TEST(RemoteLogStreams, LineFaultsHitStreamPackets)
{
    {
        Call call;
        call.controller.LogLimits().bytes = 100;
        ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(250, 0)), "");
        ASSERT_EQ(call.Control("corrupt 1"), "");
        const std::vector<Packet> p = Packets(call.Ask(LogRequest(1, 'K', 2, 0, 0)));
        ASSERT_EQ(p.size(), 3u);
        EXPECT_FALSE(p[0].crcGood);
        EXPECT_TRUE(p[1].crcGood);
    }
    {
        Call call;
        ASSERT_EQ(call.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
        ASSERT_EQ(call.Control("late-reply K 5000"), "");
        EXPECT_TRUE(call.Ask(LogRequest(1, 'K', 2, 0, 0), 4500).empty()) << "more than the program's silence";
        EXPECT_EQ(Packets(call.Collect(2000)).size(), 1u);
    }
    {
        Call call;
        call.controller.LogLimits().bytes = 100;
        ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(1300, 0)), "");
        call.port.PurgeInput();
        call.Send(LogRequest(1, 'K', 2, 0, 0));
        Bytes got = call.Collect(100);
        ASSERT_EQ(call.Control("silent on"), "");
        const Bytes after = call.Collect(3000);
        got.insert(got.end(), after.begin(), after.end());
        EXPECT_LT(Packets(got).size(), 13u);
        EXPECT_FALSE(call.controller.Streaming());
    }
}

// Memory reads in the call's 500-byte blocks bring back what the memory
// holds: on board, the expansion memory, the log memory, and board '3''s
// T-memory window.
TEST(RemoteReads, BlocksOf500BringBackTheMemory)
{
    struct Case {
        const char* board;
        uint32_t address;
        std::function<void(mtxsim::Controller&, const Bytes&)> store;
    };
    const auto flash = [](uint32_t at) {
        return [at](mtxsim::Controller& c, const Bytes& b) { ASSERT_TRUE(c.Memory().Write(at, b)); };
    };
    const Case cases[] = {
        {"ft-gen2", 0x90000, flash(0x90000)},
        {"ft-gen2", 0x410000, flash(0x410000)},
        {"ft-gen2", 0x620000, flash(0x620000)},
        {"ft-gen3", 0x248A80, [](mtxsim::Controller& c, const Bytes& b) { ASSERT_TRUE(c.Memory().TMemory().Write(2588, b)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + mtxsim::HexAddress(c.address));
        Call call(BoardNamed(c.board));
        const Bytes data = Pattern(1234, 9);
        c.store(call.controller, data);
        Bytes read;
        for (uint32_t offset = 0; offset < data.size(); offset += 500) {
            const uint16_t length = static_cast<uint16_t>(std::min<size_t>(500, data.size() - offset));
            const Bytes reply = call.Exchange(ReadRequest(1, c.address + offset, length), 400);
            ASSERT_EQ(reply.size(), 6u + length);
            ASSERT_TRUE(mtxsim::HasValidCrc(reply));
            EXPECT_EQ(Be16At(reply, 2), length);
            read.insert(read.end(), reply.begin() + 4, reply.end() - 2);
        }
        EXPECT_EQ(read, data);
    }
}

// A short reply says so in its count; a mismatched one carries a byte less
// than its count. Each fault hits as many replies as it is told, then the
// replies are sound again.
TEST(RemoteReads, ShortAndMismatchedReplies)
{
    struct Case {
        const char* fault;
        uint16_t count;
        size_t dataBytes;
    };
    const Case cases[] = {
        {"short-read 1", 499, 499},
        {"count-mismatch 1", 500, 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Call call;
        ASSERT_EQ(call.Control(c.fault), "");
        const Bytes reply = call.Exchange(ReadRequest(1, 0x90000, 500), 400);
        ASSERT_EQ(reply.size(), 6u + c.dataBytes);
        EXPECT_TRUE(mtxsim::HasValidCrc(reply));
        EXPECT_EQ(Be16At(reply, 2), c.count);
        const Bytes sound = call.Exchange(ReadRequest(1, 0x90000, 500), 400);
        ASSERT_EQ(sound.size(), 506u);
        EXPECT_EQ(Be16At(sound, 2), 500);
    }
}

// The areas the remote writes name by bank and flash number: the enable,
// one erase per bank, 500-byte writes from the area's start and the closing
// write; the data lands at the start, and the erase reached the area's last
// byte. Rows: the public-variables and log-project areas of both log
// flashes, with the layout flags' banks on dual-bank boards ('5' sets A, '_'
// B), and the parameter banks on board (one bank further on a dual-bank
// flash).
TEST(RemoteWrites, AreasLandWhereTheirBanksAre)
{
    mtxsim::BoardProfile twoMbLogs = BoardNamed("ft-gen2");
    twoMbLogs.record.flash2Size = 0x200000;
    twoMbLogs.record.flash3Size = 0x200000;
    struct Case {
        const char* what;
        const mtxsim::BoardProfile& board;
        uint32_t firstBank, lastBank;
        uint16_t flash;
        uint32_t start, lastByte;
    };
    const Case cases[] = {
        {"public variables, flash 2", BoardNamed("ft-gen2"), 18, 18, 2, 0x4F0000, 0x4FFFFF},
        {"public variables, 2 MB flash 2", twoMbLogs, 34, 34, 2, 0x5F0000, 0x5FFFFF},
        {"public variables, flash 3", BoardNamed("ft-gen2"), 18, 18, 3, 0x6F0000, 0x6FFFFF},
        {"public variables, 2 MB flash 3", twoMbLogs, 34, 34, 3, 0x7F0000, 0x7FFFFF},
        {"public variables, flag A", BoardNamed("dual-2mb"), 38, 38, 0, 0x1F0000, 0x1FFFFF},
        {"public variables, flag B", BoardNamed("dual-4mb"), 38, 38, 3, 0x7F0000, 0x7FFFFF},
        {"log project, flash 2", BoardNamed("ft-gen2"), 0, 17, 2, 0x400000, 0x4EFFFF},
        {"log project, 2 MB flash 2", twoMbLogs, 0, 33, 2, 0x400000, 0x5EFFFF},
        {"log project, flash 3", BoardNamed("ft-gen2"), 0, 17, 3, 0x600000, 0x6EFFFF},
        {"log project, 2 MB flash 3", twoMbLogs, 0, 33, 3, 0x600000, 0x7EFFFF},
        {"log project, flag A", BoardNamed("dual-2mb"), 23, 37, 0, 0x100000, 0x1EFFFF},
        {"log project, flag B", BoardNamed("dual-4mb"), 0, 37, 3, 0x600000, 0x7EFFFF},
        {"parameters' main copy", BoardNamed("ft-gen2"), 1, 1, 0, 0x4000, 0x5FFF},
        {"parameters' backup copy, dual bank", BoardNamed("dual-2mb"), 3, 3, 0, 0x6000, 0x7FFF},
    };
    const Bytes done = {5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call call(c.board);
        auto& memory = call.controller.Memory();
        ASSERT_TRUE(memory.Write(c.start, Bytes(1200, 0x00)));
        ASSERT_TRUE(memory.Write(c.lastByte, Bytes(1, 0x00)));

        EXPECT_EQ(call.Exchange(Frame(1, 'E')), Frame(1, 0xC5, done));
        for (uint32_t bank = c.firstBank; bank <= c.lastBank; ++bank)
            ASSERT_EQ(call.Exchange(EraseRequest(1, bank, c.flash)), Frame(1, 0xC6, done)) << "bank " << bank;
        const Bytes data = Pattern(1000, 3);
        for (uint32_t offset = 0; offset < data.size(); offset += 500) {
            const Bytes chunk(data.begin() + offset, data.begin() + offset + 500);
            EXPECT_EQ(call.Exchange(WriteRequest(1, c.start + offset, chunk), 400), Frame(1, 0xC7, done));
        }
        EXPECT_EQ(call.Exchange(WriteRequest(1, c.start, {})), Frame(1, 0xC7, {9}));

        EXPECT_EQ(memory.Read(c.start, data.size()), data);
        EXPECT_EQ(memory.Read(c.start + data.size(), 200), Bytes(200, 0xFF)) << "erased behind the data";
        EXPECT_EQ(memory.Read(c.lastByte, 1), Bytes{0xFF}) << "the erase reached the area's end";
        EXPECT_EQ(call.controller.Writes().counts.notErased, 0u);
        EXPECT_EQ(call.controller.Writes().counts.refused, 0u);
    }
}

// Over a modem a write frame holds at most 500 bytes, so a compressed block
// is written at the '7' alone only when it is shorter than 500 bytes; a
// longer one asks for more and ends with the empty '8'. The closing '7'
// (length 0, third field 0) answers "all written".
TEST(RemoteWrites, CompressedBlocksInFramesOf500)
{
    // Data that compresses to exactly `size` bytes (random bytes compress
    // to themselves plus a fixed overhead).
    auto compressingTo = [](size_t size) {
        for (size_t n = size - 20; n < size; ++n) {
            Bytes data(n);
            uint32_t seed = static_cast<uint32_t>(n);
            for (auto& b : data) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<uint8_t>(seed >> 16);
            }
            if (Compress(data).size() == size)
                return data;
        }
        ADD_FAILURE() << "no data compresses to " << size << " bytes";
        return Bytes{};
    };
    const std::string kWritten = "B7 05", kMore = "B8 05";
    struct Case {
        size_t compressedSize;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {499, {kWritten}},
        {500, {kMore, kWritten}},
        {700, {kMore, kMore, kWritten}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressedSize);
        Call call;
        const Bytes data = compressingTo(c.compressedSize);
        const Bytes compressed = Compress(data);
        ASSERT_EQ(compressed.size(), c.compressedSize);
        const uint32_t address = 0x50000;
        ASSERT_EQ(call.Exchange(Frame(1, 'E')), Frame(1, 0xC5, {5}));
        ASSERT_EQ(call.Exchange(EraseRequest(1, 8, 0)), Frame(1, 0xC6, {5})); // 0x50000-0x5FFFF
        std::vector<std::string> replies;
        const size_t first = std::min<size_t>(500, compressed.size());
        const Bytes firstChunk(compressed.begin(), compressed.begin() + static_cast<long>(first));
        auto status = [](const Bytes& r) { return r.size() >= 3 ? ToHex(Bytes(r.begin() + 1, r.begin() + 3)) : ToHex(r); };
        replies.push_back(status(call.Exchange(
            CompressedStartRequest(1, address, static_cast<uint32_t>(compressed.size()), firstChunk), 400)));
        if (replies.back() == kMore) {
            for (size_t offset = first; offset < compressed.size(); offset += 500) {
                const size_t length = std::min<size_t>(500, compressed.size() - offset);
                const Bytes chunk(compressed.begin() + static_cast<long>(offset),
                                  compressed.begin() + static_cast<long>(offset + length));
                replies.push_back(status(call.Exchange(CompressedChunkRequest(1, static_cast<uint16_t>(offset), chunk), 400)));
            }
            replies.push_back(status(call.Exchange(CompressedChunkRequest(1, static_cast<uint16_t>(compressed.size()), {}))));
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(call.controller.Memory().Read(address, data.size()), data);
        Bytes closing;
        AppendBe32(closing, address);
        AppendBe16(closing, 0);
        AppendBe32(closing, 0);
        EXPECT_EQ(call.Exchange(Frame(1, '7', closing)), Frame(1, 0xC7, {9}));
    }
}

// Over a call the closing '7' names the address of the last block written
// (its area's start plus the block's offset); anything else, such as the
// offset alone that the serial line sends, is answered as a write failure.
TEST(RemoteWrites, TheClosingCompressedBlockNamesTheLastBlocksAddress)
{
    const uint32_t area = 0x50000, offset = 0x8000;
    const Bytes compressed = Compress(Pattern(400, 7));
    ASSERT_LT(compressed.size(), 500u);
    struct Case {
        const char* what;
        uint32_t closingAt;
        uint8_t status;
    };
    for (const Case& c : {Case{"the block's address", area + offset, 9}, Case{"the offset alone", offset, 8},
                          Case{"the area's start", area, 8}}) {
        SCOPED_TRACE(c.what);
        Call call;
        ASSERT_EQ(call.Exchange(Frame(1, 'E')), Frame(1, 0xC5, {5}));
        ASSERT_EQ(call.Exchange(EraseRequest(1, 8, 0)), Frame(1, 0xC6, {5})); // 0x50000-0x5FFFF
        ASSERT_EQ(call.Exchange(CompressedStartRequest(1, area + offset, static_cast<uint32_t>(compressed.size()),
                                                       compressed),
                                400),
                  Frame(1, 0xB7, {5}));
        Bytes closing;
        AppendBe32(closing, c.closingAt);
        AppendBe16(closing, 0);
        AppendBe32(closing, 0);
        EXPECT_EQ(call.Exchange(Frame(1, '7', closing)), Frame(1, 0xC7, {c.status}));
    }
}

// The controller hangs up once the counted reply has left: any reply, the
// replies to one command, or the packets of a stream. Until then the call
// stays up; afterwards nothing is answered, and whoever carries the line is
// told once.
TEST(RemoteCall, TheControllerHangsUpAfterTheCountedReply)
{
    const Bytes data = Pattern(500, 4);
    struct Case {
        std::string fault;
        std::vector<Bytes> requests;
        size_t repliesBeforeTheEnd;
    };
    const Case cases[] = {
        {"hangup-after 1", {Frame(1, 'E'), EraseRequest(1, 5, 0)}, 1},
        {"hangup-after 2 G",
         {Frame(1, 'E'), EraseRequest(1, 5, 0), WriteRequest(1, 0x50000, data), WriteRequest(1, 0x50200, data),
          WriteRequest(1, 0x50400, data)},
         4},
        {"hangup-after 2 0x41", {ReadRequest(1, 0, 500), ReadRequest(1, 500, 500), ReadRequest(1, 1000, 500)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Call call;
        ASSERT_EQ(call.Control(c.fault), "");
        size_t replies = 0;
        for (const Bytes& request : c.requests) {
            EXPECT_EQ(call.controller.Call() == mtxsim::CallState::LoggedIn, replies < c.repliesBeforeTheEnd);
            if (!call.Exchange(request, 400).empty())
                ++replies;
        }
        EXPECT_EQ(replies, c.repliesBeforeTheEnd);
        EXPECT_EQ(call.controller.Call(), mtxsim::CallState::NoCall);
        EXPECT_EQ(call.hangUps, 1u);
        EXPECT_TRUE(call.Exchange(kPoll1).empty());
    }

    Call call;
    call.controller.LogLimits().bytes = 100;
    ASSERT_EQ(call.controller.StoreLogArea(2, AreaWithFiles(1300, 0)), "");
    ASSERT_EQ(call.Control("hangup-after 2 K"), "");
    EXPECT_EQ(Numbers(Packets(call.Ask(LogRequest(1, 'K', 2, 0, 0)))), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(call.hangUps, 1u);
    EXPECT_FALSE(call.controller.Streaming());
}
