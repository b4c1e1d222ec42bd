// The simulated controller's NAND side: its file requests, answered only on
// the NAND link's 8N1 line at the controller's speed, its file system, its
// control lines, and the time its frames take on an 8N1 line.
#include "common/WaitFor.h"
#include "common/WholeFile.h"
#include "platform/PosixSerialPort.h"
#include "sim/ControlCommands.h"
#include "sim/PtyController.h"
#include "sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace simtest {
namespace {

using namespace std::chrono_literals;

// The board is looked up by name and dereferenced, so only names FindBoard knows may be passed.
// Wire time is off so replies come without pacing; the last test turns it back on.
mtxsim::ControllerConfig Nand(const char* board = "nand")
{
    mtxsim::ControllerConfig c;
    c.board = *mtxsim::FindBoard(board);
    c.wireTime = false;
    return c;
}

// Builds the line settings the Client opens with; RS-485 is left off.
k32::LineSettings Line(uint32_t baud, int stopBits)
{
    k32::LineSettings l;
    l.baud = baud;
    l.stopBits = stopBits;
    l.rs485 = false;
    return l;
}

// A NAND request: address 0, command, length, payload, CRC.
Bytes Request(uint8_t command, const Bytes& payload = {})
{
    // Payload length as big-endian 16 bits, then the payload. Frame adds address 0, the command
    // and the CRC.
    Bytes p;
    AppendBe16(p, static_cast<uint16_t>(payload.size()));
    p.insert(p.end(), payload.begin(), payload.end());
    return Frame(0, command, p);
}

struct Client {
    Client(mtxsim::PtyController& sim, const k32::LineSettings& line)
    {
        k32::PortOpenFailure failure;
        // A failed open is reported but does not stop the test, so port can be null after it.
        port = k32::PosixSerialPort::Open(sim.Path(), line, failure);
        EXPECT_TRUE(port) << failure.reason;
    }
    // Writes the frame and reads what comes back until the line has been
    // quiet for 100 ms: from the reply's first byte when one is expected
    // (a busy machine may answer later than that), else from the write.
    Bytes Exchange(const Bytes& frame, bool replyExpected = true)
    {
        size_t written = 0;
        port->Write(frame.data(), frame.size(), written);
        Bytes reply;
        const auto giveUp = std::chrono::steady_clock::now() + k32::test::Scaled(5s);
        auto quietSince = std::chrono::steady_clock::now();
        // Keeps reading while the line has been quiet for less than 100 ms. When a reply is
        // expected and none has come, it also waits up to the scaled 5 s. An unexpected reply
        // therefore ends 100 ms after the write, an expected one 100 ms after its last byte.
        while (std::chrono::steady_clock::now() - quietSince < 100ms ||
               (replyExpected && reply.empty() && std::chrono::steady_clock::now() < giveUp)) {
            uint8_t b[2048];
            const long n = port->Read(b, sizeof b);
            if (n > 0) {
                reply.insert(reply.end(), b, b + n);
                quietSince = std::chrono::steady_clock::now();
            }
            // A 2 ms pause between reads keeps the loop from spinning.
            std::this_thread::sleep_for(2ms);
        }
        return reply;
    }
    std::unique_ptr<k32::PosixSerialPort> port;
};

struct LineCase {
    std::string name;
    uint32_t baud;
    int stopBits;
    bool answered;
};

TEST(NandSide, FileRequestsAreAnsweredOnlyOnThe8N1LineAtTheControllersSpeed)
{
    const std::vector<LineCase> cases = {
        {"8N1 at 28800", 28800, 1, true},
        {"8N2, the controller link's line", 28800, 2, false},
        {"8N1 at another speed", 115200, 1, false},
    };
    for (const auto& c : cases) {
        // A new controller for each case, so each transcript holds that case's line-format record
        // exactly once.
        mtxsim::PtyController sim(Nand());
        std::string error;
        ASSERT_TRUE(sim.Start(error)) << error;
        Client client(sim, Line(c.baud, c.stopBits));
        const Bytes reply = client.Exchange(Request('1'), c.answered);
        if (c.answered)
            EXPECT_EQ(ToHex(reply), ToHex(Frame(0, '1', {0x00, 0x01, 0x00}))) << c.name;
        else
            EXPECT_TRUE(reply.empty()) << c.name << ": " << ToHex(reply);
        const std::string format = "line " + std::to_string(c.baud) + " baud, 8N" + std::to_string(c.stopBits);
        EXPECT_EQ(sim.Count(format), 1u) << c.name << "\n" << sim.Transcript();
        // The poll is answered alike on either line.
        EXPECT_EQ(ToHex(client.Exchange(Frame(0, 'U'))), ToHex(Frame(0, 'U', {0}))) << c.name;
    }
}

TEST(NandSide, BoardWithoutNandFlashDoesNotAnswer)
{
    mtxsim::PtyController sim(Nand("classic"));
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    Client client(sim, Line(28800, 1));
    EXPECT_TRUE(client.Exchange(Request('1'), false).empty());
    EXPECT_EQ(sim.Count("the board has no NAND flash"), 1u);
}

Bytes Header(uint16_t number, uint32_t size, const std::string& name)
{
    // All bytes are 0x11; the content only sets the size written into the header.
    return mtxsim::MakeNandHeader(number, Bytes(size, 0x11), name);
}

Bytes Block(bool last, uint16_t number, uint16_t block, const Bytes& data)
{
    // Block payload: last flag, file number, block number and data length, all big-endian, then
    // the data, sent as command '3'.
    Bytes p{static_cast<uint8_t>(last ? 1 : 0)};
    AppendBe16(p, number);
    AppendBe16(p, block);
    AppendBe16(p, static_cast<uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return Request('3', p);
}

Bytes Read(uint16_t number, uint16_t block)
{
    // A 0 byte, the file number and the block number, sent as command '5'.
    Bytes p{0};
    AppendBe16(p, number);
    AppendBe16(p, block);
    return Request('5', p);
}

// Status byte of a reply with the length field.
uint8_t StatusOf(const Bytes& reply)
{
    // Byte 4 follows the address, the command and the 2-byte length. Too short a reply gives 0xEE,
    // a value no test expects.
    return reply.size() > 4 ? reply[4] : 0xEE;
}

TEST(NandSide, FileSystemKeepsWhatWasWrittenBlockByBlock)
{
    mtxsim::PtyController sim(Nand());
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    // Capacity counts units that, by CreateIsRefusedWithoutRoom, hold 16384 bytes: the 700-byte
    // file takes one of 100, leaving the 99 checked below.
    sim.Control("nand-capacity 100");
    Client c(sim, Line(28800, 1));
    const Bytes content = mtxsim::NandPattern(700, 5);
    const Bytes header = mtxsim::MakeNandHeader(3, content, "x.bin");
    EXPECT_EQ(StatusOf(c.Exchange(Request('2', header))), 0);
    // Block 2 before block 1 is refused with status 1.
    EXPECT_EQ(StatusOf(c.Exchange(Block(false, 3, 2, Bytes(512, 0)))), 1) << "block 1 comes first";
    EXPECT_EQ(StatusOf(c.Exchange(Block(false, 3, 1, Bytes(content.begin(), content.begin() + 512)))), 0);
    // Resending block 1 returns 0, and the stored content still equals the 700 bytes, so it is not
    // appended twice.
    EXPECT_EQ(StatusOf(c.Exchange(Block(false, 3, 1, Bytes(content.begin(), content.begin() + 512)))), 0)
        << "the same block again is kept once";
    EXPECT_EQ(StatusOf(c.Exchange(Block(true, 3, 2, Bytes(content.begin() + 512, content.end())))), 0);
    EXPECT_EQ(sim.With([](mtxsim::Controller& ctl) { return ctl.Nand().files[3].content; }), content);

    // The list, the file's header as it came, the free space.
    EXPECT_EQ(ToHex(c.Exchange(Request('1'))), ToHex(Frame(0, '1', {0x00, 0x03, 0x00, 0x00, 0x03})));
    const Bytes info = c.Exchange(Request('4', {0, 3}));
    // 4 framing bytes, a status byte plus the 513-byte header as sent, and 2 CRC bytes.
    ASSERT_EQ(info.size(), 4u + 514u + 2u);
    EXPECT_EQ(Bytes(info.begin() + 5, info.begin() + 5 + 513), header);
    const Bytes free = c.Exchange(Request(' '));
    ASSERT_EQ(free.size(), 4u + 8u + 2u);
    EXPECT_EQ(Be16At(free, 10), 99);

    // Blocks read back: 512 with flag 0, then the rest with flag 1.
    const Bytes first = c.Exchange(Read(3, 1));
    // 8 bytes follow the 4 framing bytes: the flag at 4 and the block's data length at 10, then
    // 512 data bytes. The second block carries the last 700 − 512 = 188.
    ASSERT_EQ(first.size(), 4u + 8u + 512u + 2u);
    EXPECT_EQ(first[4], 0);
    EXPECT_EQ(Be16At(first, 10), 512);
    const Bytes second = c.Exchange(Read(3, 2));
    ASSERT_EQ(second.size(), 4u + 8u + 188u + 2u);
    EXPECT_EQ(second[4], 1);
    EXPECT_EQ(Bytes(second.begin() + 12, second.end() - 2), Bytes(content.begin() + 512, content.end()));
    // Error replies carry 0xB5 as their command byte.
    EXPECT_EQ(c.Exchange(Read(3, 3))[1], 0xB5) << "past the end: an error reply";
    EXPECT_EQ(c.Exchange(Read(9, 1))[1], 0xB5) << "no such file";

    // Command '6' on file 3 returns 0 the first time and 1 when repeated. After "nand-file 4 10"
    // adds a file, '!' leaves no files at all.
    EXPECT_EQ(StatusOf(c.Exchange(Request('6', {1, 0, 3}))), 0);
    EXPECT_EQ(StatusOf(c.Exchange(Request('6', {1, 0, 3}))), 1);
    sim.Control("nand-file 4 10");
    EXPECT_EQ(StatusOf(c.Exchange(Request('!', {1}))), 0);
    EXPECT_TRUE(sim.With([](mtxsim::Controller& ctl) { return ctl.Nand().files.empty(); }));
}

TEST(NandSide, CreateIsRefusedWithoutRoom)
{
    mtxsim::PtyController sim(Nand());
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    sim.Control("nand-capacity 2");
    Client c(sim, Line(28800, 1));
    // Three units do not fit in a capacity of two, and the refusal carries 0xB2; exactly two units
    // fit.
    EXPECT_EQ(c.Exchange(Request('2', Header(1, 3 * 16384, "big")))[1], 0xB2);
    EXPECT_EQ(StatusOf(c.Exchange(Request('2', Header(1, 2 * 16384, "fits")))), 0);
}

struct ControlCase {
    std::string line;
    bool applied;
};

TEST(NandSide, ControlLines)
{
    // Runs without a pseudo-terminal. ApplyControlCommand returns an empty string when it applies
    // a line, otherwise the reason it refused it.
    k32::SimulatedTickClock clock;
    mtxsim::Controller controller(clock, Nand());
    const std::vector<ControlCase> cases = {
        {"nand-file 5 100", true},         {"nand-file 5 100 name.txt", true}, {"nand-file 65535 1", false},
        {"nand-file 1 33553921", false},   {"nand-files 80 70", true},         {"nand-files 601", false},
        {"nand-capacity 10", true},        {"nand-capacity 65536", false},     {"nand-error 5 2", true},
        {"nand-error space", true},        {"nand-error 0x35", true},          {"nand-error", false},
        {"nand-lose 3", true},             {"nand-read-fault big-count", true}, {"nand-read-fault wide", false},
        {"nand-write-status 3 2", true},   {"nand-write-status 0", false},     {"nand-last-write-status 7", true},
        {"nand-eeprom 1040", true},        {"nand-eeprom 1041", false},        {"nand-dump 5", false},
        {"nand-dump 999 /tmp/nand-never-written", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mtxsim::ApplyControlCommand(c.line, controller).empty(), c.applied) << c.line;
    // The applied lines leave 81 files, and file 5 keeps the name from its second line.
    EXPECT_EQ(controller.Nand().files.size(), 81u);
    EXPECT_EQ(controller.Nand().files[5].Name(), "name.txt");
    EXPECT_EQ(controller.faults().nand.errorReplies[' '], 1u);
    // The later "nand-error 0x35" replaces the count of 2 set for '5' by "nand-error 5 2" with 1.
    EXPECT_EQ(controller.faults().nand.errorReplies['5'], 1u) << "0x35 set it anew";
}

TEST(NandSide, DumpWritesAStoredFileWhole)
{
    k32::SimulatedTickClock clock;
    mtxsim::Controller controller(clock, Nand());
    // The process id in the folder name keeps parallel runs apart.
    const auto folder = std::filesystem::temp_directory_path() / ("nand-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mtxsim::ApplyControlCommand("nand-file 2 1000", controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("nand-dump 2 " + (folder / "c").string(), controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("nand-header 2 " + (folder / "h").string(), controller), "");
    // The dumped content is NandPattern with the file's size and number; the header dump is the
    // stored header byte for byte.
    EXPECT_EQ(k32::test::ReadBytes(folder / "c"), mtxsim::NandPattern(1000, 2));
    EXPECT_EQ(k32::test::ReadBytes(folder / "h"), controller.Nand().files[2].header);
    std::filesystem::remove_all(folder);
}

// On an 8N1 line a byte takes 10 bits: a request is whole, and a reply has
// left, a tenth sooner than on the controller link's 8N2 line.
TEST(NandSide, FramesOn8N1TakeTenBitsAByte)
{
    for (const int stopBits : {1, 2}) {
        k32::SimulatedTickClock clock;
        mtxsim::ControllerConfig config = Nand();
        config.wireTime = true;
        config.latencyMs = 0;
        mtxsim::Controller controller(clock, config);
        // The same 4-byte poll is received at time 0 on 8N1 and on 8N2 at 28800 baud.
        controller.SetLineFormat({28800, static_cast<unsigned>(stopBits)});
        const Bytes poll = Frame(0, 'U');
        controller.Receive(poll, 0, 28800);
        // Advancing the simulated clock by 1 s lets the controller finish receiving and queue its
        // reply.
        controller.AdvanceTo(1'000'000);
        const auto& records = controller.transcript().Records();
        const auto rx = std::find_if(records.begin(), records.end(),
                                     [](const mtxsim::TranscriptRecord& r) { return r.direction == mtxsim::Direction::Rx; });
        ASSERT_NE(rx, records.end());
        // The Rx record is stamped when the last bit arrives: 4 bytes of 10 or 11 bits, that is 40
        // or 44 bits at 28800 baud.
        EXPECT_EQ(rx->time, mtxsim::WireTime(4, 28800, 9 + stopBits)) << stopBits;
        const auto bursts = controller.TakeBursts();
        ASSERT_EQ(bursts.size(), 1u);
        // The reply's burst is paced with the same bits per byte as the received line format.
        EXPECT_EQ(bursts[0].bitsPerByte, static_cast<unsigned>(9 + stopBits));
    }
}

} // namespace
} // namespace simtest
