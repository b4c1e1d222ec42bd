// The log transfers: 'K' (public variables), 'L' (log project) and 'M' (the
// data of one log) from the log areas of flash 2 and flash 3, their faults,
// and how log areas are loaded.
#include "SimTestSupport.h"
#include "sim/Boards.h"
#include "sim/ControlCommands.h"
#include "sim/LogAreaFiles.h"
#include "sim/LogFixture.h"

#include <filesystem>
#include <fstream>

using namespace simtest;
namespace fs = std::filesystem;
using mtxsim::LogFault;

namespace {

constexpr uint16_t kNext = 256;
constexpr uint16_t kRepeat = 512;

// The demo area's files and log streams, known by their size and CRC.
constexpr size_t kPvtSize = 218;
constexpr uint16_t kPvtCrc = 0x1415;
constexpr size_t kProjectSize = 392;
constexpr uint16_t kProjectCrc = 0x7468;
constexpr size_t kEventStreamSize = 125;
constexpr uint16_t kEventStreamCrc = 0x6FD0;
constexpr size_t kFrequencyStreamSize = 54;
constexpr uint16_t kFrequencyStreamCrc = 0x94D9;
constexpr uint32_t kFrequencyRecord = 18; // bytes of each record of the frequency log

// Replies come at once: these tests look at their bytes, not their timing.
mtxsim::ControllerConfig Instant(const char* board)
{
    mtxsim::ControllerConfig c = BoardConfig(BoardNamed(board));
    c.wireTime = false;
    return c;
}

// A line to a board whose log flashes 2 and 3 hold the demo area.
struct DemoLine : SimLine {
    explicit DemoLine(const char* board = "ft-gen3") : SimLine(Instant(board))
    {
        EXPECT_EQ(controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
        EXPECT_EQ(controller.StoreLogArea(3, mtxsim::DemoLogArea()), "");
    }
};

std::string Control(SimLine& line, const std::string& text)
{
    return mtxsim::ApplyControlCommand(text, line.controller);
}

using Packet = LogPacketFields;
using FilePacket = Packet;
using LogPacket = Packet;

Packet ParsePacket(const Bytes& r)
{
    const Packet p = ParseLogPacketFields(r);
    EXPECT_TRUE(p.crcGood) << ToHex(r);
    return p;
}

LogPacket AskLog(SimLine& line, uint8_t flash, uint16_t code, uint32_t value)
{
    return ParsePacket(line.Exchange(LogRequest(1, 'M', flash, code, value)));
}

// A file asked for packet by packet from 0, as the program does, until the
// last flag; each packet checked on the way.
std::vector<FilePacket> FetchFile(SimLine& line, char command, uint8_t flash)
{
    std::vector<FilePacket> packets;
    for (uint32_t number = 0; number < 1000; ++number) {
        const Bytes reply = line.Exchange(LogRequest(1, command, flash, 0, number));
        const FilePacket p = ParsePacket(reply);
        EXPECT_EQ(reply.size(), 12u + p.n);
        EXPECT_EQ(p.command, command);
        EXPECT_EQ(p.flash, flash);
        EXPECT_EQ(p.number, number);
        packets.push_back(p);
        if (p.last == 1 || reply.empty())
            break;
        EXPECT_EQ(p.last, 0);
    }
    return packets;
}

// A log asked for as the program does: its ID_STO and the index to go on
// from, then 256 until the last flag. FROM and TO checked on the way.
std::vector<LogPacket> FetchLog(SimLine& line, uint8_t flash, uint8_t id, uint32_t from)
{
    std::vector<LogPacket> packets;
    uint32_t lastTo = 0;
    Bytes request = LogRequest(1, 'M', flash, id, from);
    for (int i = 0; i < 1000; ++i) {
        const Bytes reply = line.Exchange(request);
        const LogPacket p = ParsePacket(reply);
        EXPECT_EQ(reply.size(), 16u + p.n);
        EXPECT_EQ(p.flash, flash);
        EXPECT_EQ(p.number, lastTo + 1);
        packets.push_back(p);
        if (p.last == 1 || reply.empty())
            break;
        EXPECT_GE(p.to, p.number);
        lastTo = p.to;
        request = LogRequest(1, 'M', flash, kNext, 0);
    }
    return packets;
}

template <typename Packet>
Bytes Joined(const std::vector<Packet>& packets, size_t skipFirst = 0)
{
    Bytes all;
    for (size_t i = 0; i < packets.size(); ++i)
        all.insert(all.end(), packets[i].data.begin() + static_cast<long>(i == 0 ? skipFirst : 0),
                   packets[i].data.end());
    return all;
}

uint16_t Crc(const Bytes& b)
{
    return mtxsim::Crc16Modbus(b);
}

} // namespace

// --- 'K' and 'L' ------------------------------------------------------------

TEST(LogFiles, SentInNumberedPacketsWithTheLastFlagOnTheLast)
{
    struct Case {
        char command;
        size_t packetBytes;
        size_t size;
        uint16_t crc;
        std::vector<uint16_t> lengths;
    };
    const Case cases[] = {
        {'K', 1024, kPvtSize, kPvtCrc, {218}},
        {'K', 100, kPvtSize, kPvtCrc, {100, 100, 18}},
        {'L', 196, kProjectSize, kProjectCrc, {196, 196}}, // ends on a packet's end
        {'L', 1488, kProjectSize, kProjectCrc, {392}},
        {'L', 1, kProjectSize, kProjectCrc, std::vector<uint16_t>(392, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.command) + " by " + std::to_string(c.packetBytes));
        for (uint8_t flash : {2, 3}) {
            DemoLine line;
            line.controller.LogLimits().bytes = c.packetBytes;
            const auto packets = FetchFile(line, c.command, flash);
            std::vector<uint16_t> lengths;
            for (const auto& p : packets)
                lengths.push_back(p.n);
            EXPECT_EQ(lengths, c.lengths);
            const Bytes file = Joined(packets);
            EXPECT_EQ(file.size(), c.size);
            EXPECT_EQ(Crc(file), c.crc);
            EXPECT_EQ(Text(file, 0, 4), c.command == 'K' ? "VARP" : "STP2");
        }
    }
}

// Packets are asked for by number: any packet, again and again; past the end
// there is nothing, with the last flag.
TEST(LogFiles, AnyPacketCanBeAskedAgainAndNoneLiesPastTheEnd)
{
    DemoLine line;
    line.controller.LogLimits().bytes = 100;
    const FilePacket second = ParsePacket(line.Exchange(LogRequest(1, 'K', 2, 0, 1)));
    EXPECT_EQ(second.n, 100);
    for (uint32_t number : {2u, 0u, 1u}) {
        const FilePacket p = ParsePacket(line.Exchange(LogRequest(1, 'K', 2, 0, number)));
        EXPECT_EQ(p.number, number);
        if (number == 1) {
            EXPECT_EQ(p.data, second.data);
        }
    }
    // L does not matter (the remote link sends 512 when it asks again).
    EXPECT_EQ(ParsePacket(line.Exchange(LogRequest(1, 'K', 2, 512, 1))).data, second.data);
    for (uint32_t past : {3u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(past);
        const Bytes reply = line.Exchange(LogRequest(1, 'K', 2, 0, past));
        EXPECT_EQ(ToHex(Bytes(reply.begin(), reply.end() - 2)),
                  ToHex(Concat(Concat({0x01, 'K', 0x02}, mtxsim::Be32Bytes(past)), {0x00, 0x00, 0x01})));
    }
}

// A log flash that holds nothing answers: nothing there, last packet.
TEST(LogFiles, NoStoredFileIsAnEmptyLastPacket)
{
    SimLine line(Instant("ft-gen2"));
    for (char command : {'K', 'L'}) {
        const FilePacket p = ParsePacket(line.Exchange(LogRequest(1, command, 2, 0, 0)));
        EXPECT_EQ(p.n, 0);
        EXPECT_EQ(p.last, 1);
    }
    EXPECT_TRUE(line.controller.transcript().HasNote("(none stored)"));
}

// Flash 2 is the expansion memory; flash 3 the on-board memory: flash 3, or
// on a dual-bank on-board flash without one, its second megabyte.
TEST(LogFlashes, OnlyThoseTheBoardHasAnswer)
{
    struct Case {
        const char* board;
        bool flash2;
        bool flash3;
    };
    for (const Case& c : {Case{"classic", true, false}, Case{"classic-old", false, false},
                          Case{"ft-gen2", true, true}, Case{"dual-2mb", true, true},
                          Case{"dual-2mb-underscore", true, true}, Case{"dual-4mb", true, true},
                          Case{"no-expansion", false, false}, Case{"zentrel", true, false}}) {
        SCOPED_TRACE(c.board);
        SimLine line(Instant(c.board));
        for (const auto& [flash, has] : {std::pair{uint8_t{2}, c.flash2}, std::pair{uint8_t{3}, c.flash3}}) {
            EXPECT_EQ(line.controller.Logs(flash) != nullptr, has);
            EXPECT_EQ(line.controller.StoreLogArea(flash, mtxsim::DemoLogArea()).empty(), has);
            for (char command : {'K', 'L', 'M'})
                EXPECT_EQ(line.Exchange(LogRequest(1, command, flash, 1, 0)).empty(), !has) << command;
        }
        for (uint8_t flash : {0, 1, 4, 255})
            EXPECT_TRUE(line.Exchange(LogRequest(1, 'K', flash, 0, 0)).empty());
        EXPECT_TRUE(line.controller.transcript().HasNote("which the board does not have: no reply"));
    }
}

// The record reports the CRC of what 'K' and 'L' send, and log marks while
// a log project is stored: what a log archive compares.
TEST(LogFlashes, TheHardwareRecordReportsTheStoredFiles)
{
    SimLine line(Instant("ft-gen3"));
    auto record = [&line] { return line.Exchange(Frame(1, 'a')); };
    const Bytes before = record();
    EXPECT_EQ(Be16At(before, 43), 0x0A0B); // the board's own values until an area is stored

    mtxsim::LogArea onlyPvt;
    onlyPvt.publicVariables = mtxsim::DemoLogArea().publicVariables;
    ASSERT_EQ(line.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    ASSERT_EQ(line.controller.StoreLogArea(3, onlyPvt), "");
    const Bytes r = record();
    EXPECT_EQ(Be16At(r, 43), Crc(Joined(FetchFile(line, 'K', 2))));
    EXPECT_EQ(Be16At(r, 43), kPvtCrc);
    EXPECT_EQ(Be16At(r, 45), kProjectCrc);
    EXPECT_EQ(Be16At(r, 47), kPvtCrc);
    EXPECT_EQ(Be16At(r, 49), 0); // no log project in flash 3
    EXPECT_EQ(ToHex(Bytes(r.begin() + 51, r.begin() + 55)), "01 01 00 00");
    EXPECT_TRUE(line.controller.transcript().HasNote("log flash 2 holds public variables of 218 bytes (CRC 0x1415)"));

    ASSERT_EQ(line.controller.StoreLogArea(2, {}), "");
    const Bytes cleared = record();
    EXPECT_EQ(Be16At(cleared, 43), 0);
    EXPECT_EQ(Be16At(cleared, 45), 0);
    EXPECT_EQ(ToHex(Bytes(cleared.begin() + 51, cleared.begin() + 53)), "00 00");
}

// --- 'M' --------------------------------------------------------------------

// The first packet begins with the ID_STO and the index reached; FROM counts
// from 1; the data are the log memory as it stands.
TEST(LogData, TheFirstPacketCarriesTheHeadAndTheRecordsFollow)
{
    struct Case {
        uint8_t id;
        uint32_t records;
        size_t size;
        uint16_t crc;
    };
    for (const Case& c : {Case{mtxsim::kDemoEventLog, 4, kEventStreamSize, kEventStreamCrc},
                          Case{mtxsim::kDemoFrequencyLog, 3, kFrequencyStreamSize, kFrequencyStreamCrc}}) {
        SCOPED_TRACE(int{c.id});
        DemoLine line;
        const auto packets = FetchLog(line, 3, c.id, 0);
        ASSERT_EQ(packets.size(), 1u);
        const LogPacket& p = packets[0];
        EXPECT_EQ(p.number, 1u);
        EXPECT_EQ(p.to, c.records);
        EXPECT_EQ(p.last, 1);
        ASSERT_EQ(p.n, 6 + c.size);
        EXPECT_EQ(Be16At(p.data, 0), c.id);
        EXPECT_EQ(Be32At(p.data, 2), c.records);
        EXPECT_EQ(Crc(Bytes(p.data.begin() + 6, p.data.end())), c.crc);
    }
}

// Whole records a packet, no more than the limits allow (a record larger
// than the byte limit goes alone); the bytes between records go with the
// record after them.
TEST(LogData, PacketsHoldWholeRecordsWithinTheLimits)
{
    struct Case {
        uint8_t id;
        size_t bytes;
        uint32_t records;
        std::vector<std::pair<uint32_t, uint32_t>> fromTo;
    };
    const Case cases[] = {
        // Head and the first record with the filler before it: 6 + 8 + 26 =
        // 40; the stray byte and the status record 23 (63 > 40); the third
        // record 34; the end mark and the record behind it 8 + 26.
        {mtxsim::kDemoEventLog, 40, 123, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {mtxsim::kDemoEventLog, 70, 123, {{1, 2}, {3, 4}}},
        {mtxsim::kDemoEventLog, 1024, 2, {{1, 2}, {3, 4}}},
        {mtxsim::kDemoEventLog, 1, 123, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {mtxsim::kDemoFrequencyLog, 1024, 1, {{1, 1}, {2, 2}, {3, 3}}},
        {mtxsim::kDemoFrequencyLog, 6 + 2 * kFrequencyRecord, 123, {{1, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " by " + std::to_string(c.bytes) + "/" + std::to_string(c.records));
        DemoLine line;
        line.controller.LogLimits() = {c.bytes, c.records};
        const auto packets = FetchLog(line, 2, c.id, 0);
        std::vector<std::pair<uint32_t, uint32_t>> fromTo;
        for (const auto& p : packets) {
            fromTo.emplace_back(p.number, p.to);
            if (p.to > p.number) {
                EXPECT_LE(p.n, c.bytes);
            }
        }
        EXPECT_EQ(fromTo, c.fromTo);
        const Bytes stream = Joined(packets, 6);
        EXPECT_EQ(Crc(stream), c.id == mtxsim::kDemoEventLog ? kEventStreamCrc : kFrequencyStreamCrc);
    }
}

// Asked from an index, the log sends the records written after it, and the
// index it has reached; nothing new is one packet without data.
TEST(LogData, AskedFromAnIndexItSendsOnlyTheRecordsAfterIt)
{
    DemoLine line;
    ASSERT_EQ(Control(line, "log-fill 2 33 7"), ""); // 10 records
    struct Case {
        uint32_t from;
        uint32_t records;
    };
    for (const Case& c : {Case{0, 10}, Case{3, 7}, Case{9, 1}, Case{10, 0}, Case{11, 10}, Case{0xFFFFFFFF, 10}}) {
        SCOPED_TRACE(c.from);
        const auto packets = FetchLog(line, 2, mtxsim::kDemoFrequencyLog, c.from);
        ASSERT_EQ(packets.size(), 1u);
        const LogPacket& p = packets[0];
        EXPECT_EQ(p.number, 1u);
        EXPECT_EQ(p.to, c.records);
        EXPECT_EQ(p.last, 1);
        if (c.records == 0) {
            EXPECT_EQ(p.n, 0);
            continue;
        }
        EXPECT_EQ(p.n, 6 + c.records * kFrequencyRecord);
        EXPECT_EQ(Be32At(p.data, 2), 10u);
        // The records are the newest ones: their times run up to the tenth.
        const uint32_t firstTime = Be32At(p.data, 6 + 2);
        const uint32_t lastTime = Be32At(p.data, 6 + (c.records - 1) * kFrequencyRecord + 2);
        EXPECT_EQ(lastTime, 1104635045u + 120 + 7 * 60);
        EXPECT_EQ(lastTime - firstTime, c.from < 3 ? 120 + 7 * 60 : (c.records - 1) * 60u);
    }
}

// A log goes on logging between two downloads: the second asks from the
// index the first reported and gets the new records only.
TEST(LogData, ASecondDownloadGetsTheRecordsWrittenSinceTheFirst)
{
    DemoLine line;
    const auto first = FetchLog(line, 2, mtxsim::kDemoEventLog, 0);
    const uint32_t reached = Be32At(first[0].data, 2);
    ASSERT_EQ(reached, 4u);

    const fs::path more = fs::path(testing::TempDir()) / "more-records.bin";
    const mtxsim::EventEntry event[] = {{0x0001, 230, 215}};
    const mtxsim::VariableEntry vars[] = {{0x2001, 0}};
    const Bytes records = Concat(mtxsim::LogRecord(1104700000, event, vars), mtxsim::LogRecord(1104700060, event, vars));
    std::ofstream(more, std::ios::binary)
        .write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
    ASSERT_EQ(Control(line, "log-append 2 1 " + more.string()), "");

    const auto second = FetchLog(line, 2, mtxsim::kDemoEventLog, reached);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].to, 2u);
    EXPECT_EQ(Be32At(second[0].data, 2), 6u);
    EXPECT_EQ(Bytes(second[0].data.begin() + 6, second[0].data.end()), records);
    // The first transfer's index stays where it was for flash 3.
    EXPECT_EQ(Be32At(FetchLog(line, 3, mtxsim::kDemoEventLog, 0)[0].data, 2), 4u);
}

// 256 after the last packet is the last packet again (its reply may have
// been lost); 512 sends again from the record after V.
TEST(LogData, NextAndRepeatRequests)
{
    DemoLine line;
    line.controller.LogLimits() = {1024, 1};
    const LogPacket first = AskLog(line, 2, mtxsim::kDemoFrequencyLog, 0);
    EXPECT_EQ(first.to, 1u);
    const LogPacket second = AskLog(line, 2, kNext, 0);
    const LogPacket third = AskLog(line, 2, kNext, 0);
    EXPECT_EQ(third.number, 3u);
    EXPECT_EQ(third.last, 1);
    const LogPacket again = AskLog(line, 2, kNext, 0);
    EXPECT_EQ(again.number, 3u);
    EXPECT_EQ(again.data, third.data);

    const LogPacket repeat = AskLog(line, 2, kRepeat, 1);
    EXPECT_EQ(repeat.number, 2u);
    EXPECT_EQ(repeat.data, second.data);
    EXPECT_EQ(AskLog(line, 2, kNext, 0).number, 3u);
    // From the start: the head again.
    const LogPacket restart = AskLog(line, 2, kRepeat, 0);
    EXPECT_EQ(restart.data, first.data);
    // Past the last record: nothing, last.
    const LogPacket past = AskLog(line, 2, kRepeat, 3);
    EXPECT_EQ(past.number, 4u);
    EXPECT_EQ(past.to, 3u);
    EXPECT_EQ(past.n, 0);
    EXPECT_EQ(past.last, 1);
}

// A repeat from inside a packet cuts the packets anew from there on.
TEST(LogData, ARepeatFromInsideAPacketCutsTheRestAnew)
{
    DemoLine line;
    ASSERT_EQ(Control(line, "log-fill 2 33 3"), ""); // 6 records
    line.controller.LogLimits() = {1024, 2};
    EXPECT_EQ(AskLog(line, 2, mtxsim::kDemoFrequencyLog, 0).to, 2u);
    EXPECT_EQ(AskLog(line, 2, kNext, 0).to, 4u);
    const LogPacket repeat = AskLog(line, 2, kRepeat, 2 + 1);
    EXPECT_EQ(std::pair(repeat.number, repeat.to), std::pair(4u, 5u));
    const LogPacket next = AskLog(line, 2, kNext, 0);
    EXPECT_EQ(std::pair(next.number, next.to), std::pair(6u, 6u));
    EXPECT_EQ(next.last, 1);
}

TEST(LogData, ALogTheAreaDoesNotHoldIsEmpty)
{
    DemoLine line;
    for (uint16_t id : {0, 2, 32, 255}) {
        const LogPacket p = AskLog(line, 2, id, 0);
        EXPECT_EQ(std::tuple(p.number, p.to, p.n, p.last), std::tuple(1u, 0u, uint16_t{0}, uint8_t{1})) << id;
    }
}

TEST(LogData, RequestsWithoutATransferOrWithUnknownCodesGetNoReply)
{
    DemoLine line;
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 2, kNext, 0)).empty());
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 2, kRepeat, 0)).empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("with no log transfer of flash 2 under way"));
    AskLog(line, 2, mtxsim::kDemoEventLog, 0);
    // The transfer is flash 2's.
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 3, kNext, 0)).empty());
    for (uint16_t code : {257, 300, 511, 513, 0xFFFF})
        EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 2, code, 0)).empty()) << code;
    EXPECT_TRUE(line.controller.transcript().HasNote("unknown code 513"));
    // Storing a new area ends the transfer.
    ASSERT_EQ(line.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 2, kNext, 0)).empty());
}

// A log transfer is a read: it ends a write session.
TEST(LogData, ALogRequestEndsAWriteSession)
{
    DemoLine line;
    line.Exchange(Frame(1, 'E'));
    ASSERT_TRUE(line.controller.Writes().IsOpen());
    line.Exchange(LogRequest(1, 'L', 2, 0, 0));
    EXPECT_FALSE(line.controller.Writes().IsOpen());
}

// --- Faults -----------------------------------------------------------------

// Each fault changes the one packet it names, once (or as often as its
// count says); the request after it is answered as usual.
TEST(LogFaults, FilePacketFaults)
{
    struct Case {
        const char* kind;
        // The faulty reply, and packet 2 as it is sent without a fault.
        std::function<void(const Bytes&, const FilePacket&, const FilePacket&)> check;
    };
    const Case cases[] = {
        {"wrong-number", [](const Bytes&, const FilePacket& p, const FilePacket&) {
             EXPECT_EQ(p.number, 2u);
             EXPECT_EQ(p.n, 100);
         }},
        {"gap", [](const Bytes&, const FilePacket& p, const FilePacket& third) {
             EXPECT_EQ(p.number, 2u);
             EXPECT_EQ(p.data, third.data);
             EXPECT_EQ(p.last, third.last);
         }},
        {"empty-last", [](const Bytes&, const FilePacket& p, const FilePacket&) {
             EXPECT_EQ(p.number, 1u);
             EXPECT_EQ(p.n, 0);
             EXPECT_EQ(p.last, 1);
         }},
        {"wrong-flash", [](const Bytes&, const FilePacket& p, const FilePacket&) { EXPECT_EQ(p.flash, 3); }},
        {"bad-length", [](const Bytes& r, const FilePacket& p, const FilePacket&) {
             EXPECT_EQ(p.n, 101);
             EXPECT_EQ(r.size(), 12u + 100);
         }},
    };
    for (char command : {'K', 'L'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + " " + command);
            DemoLine line;
            line.controller.LogLimits().bytes = 100;
            const Bytes good = line.Exchange(LogRequest(1, command, 2, 0, 1));
            const FilePacket third = ParsePacket(line.Exchange(LogRequest(1, command, 2, 0, 2)));
            ASSERT_EQ(Control(line, std::string("log-fault ") + c.kind + " " + command + " 1"), "");
            EXPECT_EQ(line.Exchange(LogRequest(1, command, 2, 0, 0)).size(), 112u); // another packet
            const Bytes faulty = line.Exchange(LogRequest(1, command, 2, 0, 1));
            c.check(faulty, ParsePacket(faulty), third);
            EXPECT_EQ(line.Exchange(LogRequest(1, command, 2, 0, 1)), good);
            EXPECT_TRUE(line.controller.faults().logPackets.empty());
        }
    }
}

TEST(LogFaults, ALostFilePacketIsSentAgainWhenAskedAgain)
{
    DemoLine line;
    ASSERT_EQ(Control(line, "log-fault lose K 0 2"), "");
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'K', 2, 0, 0)).empty());
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'K', 2, 0, 0)).empty());
    EXPECT_EQ(ParsePacket(line.Exchange(LogRequest(1, 'K', 2, 0, 0))).n, kPvtSize);
    EXPECT_TRUE(line.controller.transcript().HasNote("fault: reply lost on the line"));
    EXPECT_EQ(line.controller.transcript().Frames(mtxsim::Direction::Tx).size(), 1u);
}

// A gap: the packet after the one due comes in its place; the program asks
// again from its last TO and gets the records it missed.
TEST(LogFaults, AGapInALogIsFilledByARepeatFromTheLastGoodRecord)
{
    DemoLine line;
    line.controller.LogLimits() = {1024, 1};
    ASSERT_EQ(Control(line, "log-fault gap M 1"), "");
    EXPECT_EQ(AskLog(line, 2, mtxsim::kDemoFrequencyLog, 0).to, 1u);
    const LogPacket gap = AskLog(line, 2, kNext, 0);
    EXPECT_EQ(std::pair(gap.number, gap.to), std::pair(3u, 3u));
    EXPECT_EQ(gap.last, 1);
    const LogPacket repeat = AskLog(line, 2, kRepeat, 1);
    EXPECT_EQ(std::pair(repeat.number, repeat.to), std::pair(2u, 2u));
    EXPECT_EQ(repeat.last, 0);
    EXPECT_EQ(AskLog(line, 2, kNext, 0).number, 3u);

    // A gap where the last packet is due: nothing, with the last flag, and
    // FROM past the records.
    ASSERT_EQ(Control(line, "log-fault gap M 2"), "");
    EXPECT_EQ(AskLog(line, 2, kRepeat, 1).to, 2u);
    const LogPacket end = AskLog(line, 2, kNext, 0);
    EXPECT_EQ(std::tuple(end.number, end.to, end.n, end.last), std::tuple(4u, 3u, uint16_t{0}, uint8_t{1}));
}

// A lost packet: the controller goes on; the program's resent 256 gets the
// packet after it, which is a gap.
TEST(LogFaults, ALostLogPacketMakesTheNextOneAGap)
{
    DemoLine line;
    line.controller.LogLimits() = {1024, 1};
    ASSERT_EQ(Control(line, "log-fault lose M 1"), "");
    AskLog(line, 2, mtxsim::kDemoFrequencyLog, 0);
    EXPECT_TRUE(line.Exchange(LogRequest(1, 'M', 2, kNext, 0)).empty());
    EXPECT_EQ(AskLog(line, 2, kNext, 0).number, 3u);
    EXPECT_EQ(AskLog(line, 2, kRepeat, 1).number, 2u);
}

TEST(LogFaults, LogPacketFaultsChangeTheirFields)
{
    struct Case {
        const char* kind;
        std::function<void(const Bytes&, const LogPacket&)> check;
    };
    const Case cases[] = {
        {"wrong-number", [](const Bytes&, const LogPacket& p) { EXPECT_EQ(std::pair(p.number, p.to), std::pair(3u, 2u)); }},
        {"empty-last", [](const Bytes&, const LogPacket& p) {
             EXPECT_EQ(std::tuple(p.number, p.to, p.n, p.last), std::tuple(2u, 1u, uint16_t{0}, uint8_t{1}));
         }},
        {"wrong-flash", [](const Bytes&, const LogPacket& p) { EXPECT_EQ(p.flash, 2); }},
        {"bad-length", [](const Bytes& r, const LogPacket& p) {
             EXPECT_EQ(p.n, kFrequencyRecord + 1);
             EXPECT_EQ(r.size(), 16u + kFrequencyRecord);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DemoLine line;
        line.controller.LogLimits() = {1024, 1};
        ASSERT_EQ(Control(line, std::string("log-fault ") + c.kind + " M 1"), "");
        AskLog(line, 3, mtxsim::kDemoFrequencyLog, 0);
        const Bytes reply = line.Exchange(LogRequest(1, 'M', 3, kNext, 0));
        c.check(reply, ParsePacket(reply));
    }
}

// The program gives up after more than 20 problems in a row: a fault with a
// count acts on every repeat of its packet.
TEST(LogFaults, AFaultWithACountActsOnEachRepeat)
{
    DemoLine line;
    ASSERT_EQ(Control(line, "log-fault wrong-number M 0 21"), "");
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(AskLog(line, 2, mtxsim::kDemoEventLog, 0).number, 2u) << i;
    EXPECT_EQ(AskLog(line, 2, mtxsim::kDemoEventLog, 0).number, 1u);
    EXPECT_TRUE(line.controller.faults().logPackets.empty());
}

// More than 123 records in a packet, for the program's check of TO - FROM.
TEST(LogFaults, APacketCanHoldMoreRecordsThanTheProgramTakes)
{
    SimLine line(Instant("ft-gen2"));
    // Records without entries, 10 bytes each.
    mtxsim::LogArea area;
    area.logs[40] = mtxsim::ParseLogData(mtxsim::LogRecord(0, {}, {}));
    mtxsim::AddRecordCopies(area.logs[40], 199, 1);
    ASSERT_EQ(line.controller.StoreLogArea(2, area), "");
    ASSERT_EQ(Control(line, "log-packet 1488 200"), "");
    const LogPacket p = AskLog(line, 2, 40, 0);
    EXPECT_EQ(p.to, (1484u - 6) / 10);
    EXPECT_GT(p.to - p.number, 122u);
}

// --- Loading log areas --------------------------------------------------------

TEST(LogControl, LinesAreCheckedAndApplied)
{
    struct Case {
        std::string line;
        std::string error; // a part of it; empty: applied
    };
    const Case cases[] = {
        {"log-demo 2", ""},
        {"log-demo3 2", ""},
        {"log-demo 3", ""},
        {"log-demo3 4", "no log flash 4"},
        {"log-demo3", "takes a log flash"},
        {"log-demo 4", "no log flash 4"},
        {"log-demo", "takes a log flash"},
        {"log-clear 3", ""},
        {"log-area 2", "takes a log flash (2 or 3) and a folder"},
        {"log-area 2 /nowhere/at/all", "/nowhere/at/all is not a folder"},
        {"log-fill 2 33 5", ""},
        {"log-fill 2 33 5 3600", ""},
        {"log-fill 2 33", "log-fill takes"},
        {"log-fill 2 7 5", "log 7 holds no record"},
        {"log-fill 2 256 5", "log-fill takes"},
        {"log-append 2 1", "log-append takes"},
        {"log-append 2 1 /nowhere/x.bin", "/nowhere/x.bin is not a file"},
        {"log-packet 100", ""},
        {"log-packet 100 5", ""},
        {"log-packet 0", "log-packet takes"},
        {"log-packet 1489", "log-packet takes"},
        {"log-fault gap M 3", ""},
        {"log-fault lose K 0 4", ""},
        {"log-fault clear", ""},
        {"log-fault gap X 3", "log-fault takes"},
        {"log-fault late M 3", "log-fault takes"},
        {"log-fault gap M", "log-fault takes"},
        {"log-fault gap M 1 0", "log-fault takes"},
    };
    SimLine line(Instant("ft-gen2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string error = Control(line, c.line);
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_EQ(line.controller.LogLimits().bytes, 100u);
    EXPECT_EQ(line.controller.LogLimits().records, 5u);
    EXPECT_TRUE(line.controller.faults().logPackets.empty());
    EXPECT_EQ(line.controller.Logs(2)->logs.at(33).IndexReached(), 13u);
    EXPECT_EQ(line.controller.Logs(2)->logs.at(mtxsim::kPressureLog).IndexReached(), 3u);
    EXPECT_TRUE(line.controller.Logs(3)->Empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("control: log-fill 2 33 5 3600"));
}

TEST(LogControl, FillingGoesOnFromTheNewestRecord)
{
    DemoLine line;
    ASSERT_EQ(Control(line, "log-fill 3 1 3 10"), "");
    const mtxsim::LogData& log = line.controller.Logs(3)->logs.at(mtxsim::kDemoEventLog);
    ASSERT_EQ(log.IndexReached(), 7u);
    // The demo's newest record is the third (at start + 180).
    for (size_t i = 4; i < 7; ++i) {
        const auto& record = log.items[i].record;
        EXPECT_EQ(Be32At(record, 2), 1104635045u + 180 + 10 * (i - 3));
        EXPECT_EQ(mtxsim::RecordAt(record, 0), record.size());
        EXPECT_TRUE(log.items[i].lead.empty());
        EXPECT_EQ(Bytes(record.begin() + 6, record.end() - 4),
                  Bytes(log.items[i - 4].record.begin() + 6, log.items[i - 4].record.end() - 4));
    }
}

TEST(LogAreaFiles, AFolderHoldsTheFilesOfOneLogFlash)
{
    const fs::path dir = fs::path(testing::TempDir()) / "log-area";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto write = [&dir](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const mtxsim::LogArea demo = mtxsim::DemoLogArea();
    write("pubvar.PVT", *demo.publicVariables);
    write("LOGPRJ.lct", *demo.logProject);
    write("33.bin", demo.logs.at(33).Stream());
    write("007.BIN", demo.logs.at(1).Stream());
    write("README.txt", {'x'});
    write("300.bin", {0});

    SimLine line(Instant("ft-gen2"));
    ASSERT_EQ(Control(line, "log-area 2 " + dir.string()), "") << dir;
    const mtxsim::LogArea& held = *line.controller.Logs(2);
    EXPECT_EQ(held.publicVariables, demo.publicVariables);
    EXPECT_EQ(held.logProject, demo.logProject);
    ASSERT_EQ(held.logs.size(), 2u);
    EXPECT_EQ(held.logs.at(7).IndexReached(), 4u);
    EXPECT_EQ(held.logs.at(33).Stream(), demo.logs.at(33).Stream());
    EXPECT_EQ(Be16At(line.Exchange(Frame(1, 'a')), 43), kPvtCrc);

    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;
    };
    const Case bad[] = {
        {"PUBVAR.pvt", {1}, "two files named"},
        {"7.bin", {1}, "two data files of log 7"},
        {"LOGPRJ.LCT", Bytes(0x10001, 0), "more than 65536"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        mtxsim::LogArea area;
        const std::string error = mtxsim::ReadLogAreaFolder(dir.string(), area);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(area.Empty());
        fs::remove(dir / c.name);
    }
    // A folder that does not hold them leaves the area as it was.
    EXPECT_NE(Control(line, "log-area 2 " + (dir / "none").string()), "");
    EXPECT_EQ(line.controller.Logs(2)->logs.size(), 2u);
}

// What no packet can carry is refused when stored, and the area stays.
TEST(LogAreaFiles, AnAreaThatCannotBeServedIsRefused)
{
    SimLine line(Instant("ft-gen2"));
    ASSERT_EQ(line.controller.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    const Bytes pvtCrcBefore = line.Exchange(Frame(1, 'a'));

    // A record of 1474 bytes fits behind the head; one of 1482 does not.
    auto withRecord = [](size_t variables) {
        std::vector<mtxsim::VariableEntry> v(variables, {0x4001, 1});
        mtxsim::LogArea area;
        area.logs[1] = mtxsim::ParseLogData(mtxsim::LogRecord(0, {}, v));
        return area;
    };
    EXPECT_EQ(withRecord(366).Check(), "");
    EXPECT_NE(withRecord(368).Check().find("more than the 1484 a reply can carry"), std::string::npos);
    mtxsim::LogArea big;
    big.publicVariables = Bytes(0x10001, 0);
    for (const mtxsim::LogArea& area : {withRecord(368), big}) {
        EXPECT_NE(line.controller.StoreLogArea(2, area), "");
        EXPECT_EQ(line.Exchange(Frame(1, 'a')), pvtCrcBefore);
        EXPECT_EQ(line.controller.Logs(2)->logs.size(), 2u);
    }
}

// The stream is split into records as the log memory holds them: sound
// records count, the bytes around them travel with them.
TEST(LogAreaFiles, AStreamSplitsIntoRecordsAndTheBytesBetween)
{
    const mtxsim::LogData events = mtxsim::DemoLogArea().logs.at(mtxsim::kDemoEventLog);
    ASSERT_EQ(events.IndexReached(), 4u);
    EXPECT_EQ(events.items[0].lead, Bytes(8, 0x00));
    EXPECT_EQ(events.items[1].lead, Bytes{0x13});
    EXPECT_TRUE(events.items[2].lead.empty());
    EXPECT_EQ(events.items[3].lead, Bytes(8, 0xFF));
    EXPECT_EQ(events.items[3].record, events.items[0].record);
    EXPECT_TRUE(events.tail.empty());
    EXPECT_EQ(Crc(events.Stream()), kEventStreamCrc);

    // A check word off by one is no record; its bytes go with the next.
    Bytes damaged = events.items[0].record;
    damaged[damaged.size() - 3] ^= 1;
    const Bytes tail = {0xFF, 0xFF};
    const mtxsim::LogData parsed = mtxsim::ParseLogData(Concat(Concat(damaged, events.items[2].record), tail));
    ASSERT_EQ(parsed.IndexReached(), 1u);
    EXPECT_EQ(parsed.items[0].lead, damaged);
    EXPECT_EQ(parsed.tail, tail);
}
