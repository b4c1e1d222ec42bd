// Transcript lines and the control language of mtxsim.
#include "SimTestSupport.h"
#include "common/WholeFile.h"
#include "sim/ControlCommands.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace simtest;
using mtxsim::Direction;
using mtxsim::TranscriptRecord;

TEST(Transcript, LinesShowTimeDirectionAndBytes)
{
    using mtxsim::Transcript;
    // The time is a microsecond count shown as seconds to three decimals, cut off rather than
    // rounded: 12'345'678 gives 12.345, and 400 gives 0.000.
    EXPECT_EQ(Transcript::FormatLine({12'345'678, Direction::Rx, Hex("00 55 C1 8F"), 28800, {}}),
              "12.345 RX 00 55 C1 8F");
    EXPECT_EQ(Transcript::FormatLine({12'352'000, Direction::Tx, Hex("00 55 00 4E 90"), 28800, {}}),
              "12.352 TX 00 55 00 4E 90");
    // A note shows -- in place of a direction, then its text, a colon and its bytes; a note
    // without bytes, as in the next case, has no colon either.
    EXPECT_EQ(Transcript::FormatLine({400, Direction::Note, Hex("00 55 C1 8E"), 0, "bad CRC"}),
              "0.000 -- bad CRC: 00 55 C1 8E");
    EXPECT_EQ(Transcript::FormatLine({61'000'000, Direction::Note, {}, 0, "silence over"}), "61.000 -- silence over");
    // Notes shorten long runs of bytes; frames are shown whole.
    const Bytes many(100, 0xAA);
    EXPECT_NE(Transcript::FormatLine({0, Direction::Note, many, 0, "dropped"}).find("... (100 bytes)"),
              std::string::npos);
    // A TX frame is never shortened: 100 bytes of two hex digits each, with 99 spaces between
    // them, make 299 characters after the prefix.
    EXPECT_EQ(Transcript::FormatLine({0, Direction::Tx, many, 0, {}}).size(), std::string("0.000 TX ").size() + 299);
}

TEST(Transcript, SinkGetsEveryLineAsItHappens)
{
    SimLine line(Config(0));
    std::vector<std::string> lines;
    line.controller.transcript().SetLineSink([&lines](const std::string& l) { lines.push_back(l); });
    // Moving the clock one second first makes the stamps read 1.001 and 1.004, so the check also
    // shows the lines carry the controller's clock time.
    line.clock.Advance(1000);
    line.Exchange(kPoll0);
    // A plain poll gives exactly two lines, the request received and the reply sent, with no note
    // between them.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1.001 RX 00 55 C1 8F");
    EXPECT_EQ(lines[1], "1.004 TX 00 55 00 4E 90");
}

TEST(ControlCommands, EachCommandSetsItsFault)
{
    struct Case {
        std::string line;
        std::function<bool(mtxsim::Controller&)> holds;
    };
    // Leading blanks, a tab and a trailing carriage return are ignored. Numbers may be decimal or
    // 0x hex. 'silent on' still holds an hour ahead (3'600'000'000 µs), while 'silent 500' ends
    // exactly 500 ms after Now(). record-length and record-bytes each change only their own field,
    // and the other stays at 70.
    const Case cases[] = {
        {"silent on", [](auto& c) { return c.faults().SilentAt(c.Now() + 3'600'000'000); }},
        {"silent 500", [](auto& c) { return c.faults().SilentAt(c.Now() + 499'000) && !c.faults().SilentAt(c.Now() + 500'000); }},
        {"drop 3", [](auto& c) { return c.faults().dropRequests == 3; }},
        {"corrupt 2", [](auto& c) { return c.faults().corruptReplies == 2; }},
        {"late 400", [](auto& c) { return c.faults().lateMs == 400; }},
        {"late-reply 8 5000",
         [](auto& c) {
             // Without a third number the late reply acts once; the command is the character as
             // written.
             const auto& l = c.faults().lateReplies;
             return l.command == '8' && l.ms == 5000 && l.count == 1;
         }},
        {"late-reply 0x47 200 3",
         [](auto& c) {
             // The code 0x47 is taken as the command byte 'G'.
             const auto& l = c.faults().lateReplies;
             return l.command == 'G' && l.ms == 200 && l.count == 3;
         }},
        {"refuse-p on", [](auto& c) { return c.faults().refuseSpeedChange; }},
        {"password 1234", [](auto& c) { return c.Password() == 1234; }},
        {"  drop\t1\r", [](auto& c) { return c.faults().dropRequests == 1; }},
        {"record-length 56", [](auto& c) { return c.Record().lengthField == 56 && c.Record().bytesSent == 70; }},
        {"record-bytes 1494", [](auto& c) { return c.Record().bytesSent == 1494 && c.Record().lengthField == 70; }},
        {"record-bytes 0", [](auto& c) { return c.Record().bytesSent == 0; }},
        {"record-start-bank 200", [](auto& c) { return c.Record().reportedApplicationStartBank == 200; }},
        {"record-max-block 0xFFFFFFFF", [](auto& c) { return c.Record().maxCompressedBlock == 0xFFFFFFFF; }},
        {"record-block-size 65536", [](auto& c) { return c.Record().compressionBlockSize == 65536; }},
        {"short-read 2", [](auto& c) { return c.faults().shortReads == 2; }},
        {"count-mismatch 3", [](auto& c) { return c.faults().countMismatchReads == 3; }},
        {"hangup-after 4",
         [](auto& c) { return c.faults().hangUpAfter.replies == 4 && !c.faults().hangUpAfter.command; }},
        {"hangup-after 2 G",
         [](auto& c) { return c.faults().hangUpAfter.replies == 2 && c.faults().hangUpAfter.command == 'G'; }},
        {"hangup-after 1 0x4B",
         [](auto& c) { return c.faults().hangUpAfter.replies == 1 && c.faults().hangUpAfter.command == 'K'; }},
        {"log-fault silent M 3 2",
         [](auto& c) {
             // The arguments are the fault kind, the command letter, the packet number and the
             // count; one line adds one entry to the list.
             const auto& f = c.faults().logPackets;
             return f.size() == 1 && f[0].fault == mtxsim::LogFault::Silent && f[0].command == 'M' &&
                    f[0].packet == 3 && f[0].count == 2;
         }},
        {"log-fault too-long K 0", [](auto& c) { return c.faults().logPackets.at(0).fault == mtxsim::LogFault::TooLong; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh line for each case, so a fault set by one case is never seen by the next.
        SimLine line(Config(0));
        // An empty string means the line was accepted; any other string is the reason for refusing
        // it.
        EXPECT_EQ(mtxsim::ApplyControlCommand(c.line, line.controller), "");
        EXPECT_TRUE(c.holds(line.controller));
        EXPECT_TRUE(line.controller.transcript().HasNote("control: "));
    }
}

TEST(ControlCommands, OffUndoesOn)
{
    SimLine line(Config(0, 1234));
    auto& c = line.controller;
    ASSERT_EQ(mtxsim::ApplyControlCommand("silent on", c), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("silent off", c), "");
    // SilentAt(Now()) is false again, so 'off' cancels the open-ended silence set by 'on'.
    EXPECT_FALSE(c.faults().SilentAt(c.Now()));
    ASSERT_EQ(mtxsim::ApplyControlCommand("refuse-p on", c), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("refuse-p off", c), "");
    EXPECT_FALSE(c.faults().refuseSpeedChange);
    ASSERT_EQ(mtxsim::ApplyControlCommand("password off", c), "");
    EXPECT_FALSE(c.Password());
    // With every fault cleared, a poll gets its usual reply again.
    EXPECT_EQ(ToHex(line.Exchange(kPoll0)), "00 55 00 4E 90");
}

TEST(ControlCommands, BadLinesAreRefusedAndChangeNothing)
{
    // Refused are an unknown word, a missing, extra or non-numeric argument, a negative number, a
    // value past its range (a password or record length above 65535, record-bytes above 1494, a
    // start bank above 255, a block size above 0x1000000, a command code above 0xFF or longer than
    // one letter) and an unknown log-fault kind.
    const std::string bad[] = {
        "sing on", "silent", "silent maybe", "silent -5", "drop", "drop x", "drop 1 2",
        "late 99999999", "refuse-p yes", "password 65536", "password -1", "corrupt 0x10",
        "record-length 65536", "record-length", "record-bytes 1495", "record-bytes many",
        "record-start-bank 256", "record-max-block x", "record-block-size 0x1000001",
        "late-reply", "late-reply 8", "late-reply 88 100", "late-reply 0x138 100", "late-reply 8 x",
        "late-reply 8 100 1 2", "late-reply 8 99999999",
        "short-read", "count-mismatch x", "hangup-after", "hangup-after x", "hangup-after 1 GG",
        "hangup-after 1 0x100", "hangup-after 1 G 2", "log-fault noisy K 0",
    };
    for (const std::string& l : bad) {
        SCOPED_TRACE(l);
        SimLine line(Config(0));
        // A non-empty result is the refusal; the checks below compare against the defaults of a
        // fresh line.
        EXPECT_NE(mtxsim::ApplyControlCommand(l, line.controller), "");
        auto& f = line.controller.faults();
        EXPECT_FALSE(f.SilentAt(line.controller.Now()));
        // The counters are checked as one sum, which is zero only when each of them is zero.
        EXPECT_EQ(f.dropRequests + f.corruptReplies + f.lateMs + f.lateReplies.count, 0u);
        EXPECT_EQ(f.shortReads + f.countMismatchReads + f.hangUpAfter.replies, 0u);
        EXPECT_TRUE(f.logPackets.empty());
        EXPECT_FALSE(f.refuseSpeedChange);
        EXPECT_FALSE(line.controller.Password());
        EXPECT_EQ(line.controller.Record().lengthField, 70);
        EXPECT_EQ(line.controller.Record().bytesSent, 70);
    }
    SimLine line(Config(0));
    // An empty line and a line starting with # are accepted and do nothing.
    EXPECT_EQ(mtxsim::ApplyControlCommand("", line.controller), "");
    EXPECT_EQ(mtxsim::ApplyControlCommand("# a comment", line.controller), "");
}

TEST(ControlCommands, DumpWritesTheAddressSpaceWholeOrReportsWhyNot)
{
    SimLine line(Config(0));
    auto& c = line.controller;
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(c.Memory().Write(0x4000, data));
    // mkdtemp replaces the six X with a unique name, creates the folder and returns null if it
    // cannot.
    char folder[] = "/tmp/dumpXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/flash.bin";
    // The data, then an erased byte.
    ASSERT_EQ(mtxsim::ApplyControlCommand("dump 16384 6 " + file, c), "");
    const std::string got = k32::test::ReadWholeFile(file);
    EXPECT_EQ(got, std::string("\x01\x02\x03\x04\x05\xFF", 6));
    // After a successful dump, no file with the .part suffix is left beside the output.
    EXPECT_FALSE(std::ifstream(file + ".part").good());
    EXPECT_TRUE(c.transcript().HasNote("control: dump"));
    for (const char* bad : {"dump 0 16", "dump x 16 /tmp/f", "dump 0 0x1000001 /tmp/f"})
        EXPECT_NE(mtxsim::ApplyControlCommand(bad, c), "") << bad;
    EXPECT_NE(mtxsim::ApplyControlCommand("dump 0 16 " + std::string(folder) + "/no/such/folder/f", c), "");
    std::remove(file.c_str());
    rmdir(folder);
}

TEST(ControlCommands, FillSetsARangeOfEachMemoryToARepeatedPattern)
{
    SimLine line(Config(0));
    auto& c = line.controller;
    auto& m = c.Memory();
    // The two-byte pattern repeats over the five bytes and is cut after A1; the bytes at 0x4000
    // and 0x4006 stay 0xFF.
    ASSERT_EQ(mtxsim::ApplyControlCommand("fill flash 0x4001 5 A1B2", c), "");
    EXPECT_EQ(m.Read(0x4000, 7), Hex("FF A1 B2 A1 B2 A1 FF"));
    // Lower-case hex is accepted, and the two bytes before 0x7FFE keep what P memory already held.
    ASSERT_EQ(mtxsim::ApplyControlCommand("fill p 0x7FFE 2 0c", c), "");
    EXPECT_EQ(m.PMemory().Read(0x7FFC, 4), Hex("50 4D 0C 0C")) << "the pattern before it is kept";
    // Address and length are decimal here: bytes 3 to 5 of T memory get the pattern, while bytes 2
    // and 6 keep their zero.
    ASSERT_EQ(mtxsim::ApplyControlCommand("fill t 3 3 010203", c), "");
    EXPECT_EQ(m.TMemory().Read(2, 5), Hex("00 01 02 03 00"));
    EXPECT_TRUE(c.transcript().HasNote("control: fill flash 0x4001 5 A1B2"));

    // Refused lines and ranges outside a memory change nothing.
    const std::vector<uint8_t> before = m.PMemory().Read(0, 0x8000), flashEnd = m.Read(0xFFFFF, 2);
    // Refused are missing arguments, the unknown memory q, a zero length, an odd-length or non-hex
    // pattern, a non-numeric address, a range past the end of P memory, a length above 0x1000000,
    // and flash ranges starting at 0x300000 or running past 0xFFFFF.
    for (const char* bad : {"fill", "fill q 0 1 00", "fill p 0 1", "fill p 0 0 00", "fill p 0 1 0", "fill p 0 1 0g",
                            "fill p x 1 00", "fill p 0x7FFF 2 00", "fill p 0 0x1000001 00", "fill flash 0x300000 1 00",
                            "fill flash 0xFFFFF 2 00"}) {
        EXPECT_NE(mtxsim::ApplyControlCommand(bad, c), "") << bad;
    }
    EXPECT_EQ(m.PMemory().Read(0, 0x8000), before);
    EXPECT_EQ(m.Read(0xFFFFF, 2), flashEnd);
}
