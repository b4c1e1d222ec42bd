// The upload faults: each gives the status it says, once or where it is
// aimed, and leaves the memory as a failed operation would. Periodic loss on
// the line does not change what ends up in the flash when the program
// resends.
#include "SimTestSupport.h"
#include "sim/Boards.h"
#include "sim/ControlCommands.h"

#include <functional>
#include <zlib.h>

using namespace simtest;
using mtxsim::Faults;
using mtxsim::FindBoard;

namespace {


// Hex of the frame that controller 1 sends with this command byte and body, for comparing with
// what Ask returns.
std::string Reply(uint8_t command, Bytes body)
{
    return ToHex(Frame(1, command, body));
}

} // namespace

// Each fault: the requests after it and the replies they get; the fault
// acts as often as it says and then the controller answers as usual.
TEST(UploadFaults, EachGivesItsStatusAndThenStops)
{
    // A block of two chunks.
    const Bytes compressed = Compress(HalfRandom(0x0C00, 1));
    // Between 1024 and 2048 compressed bytes, so the block takes a start request with the first
    // 1024 bytes and exactly one continuation chunk.
    ASSERT_GT(compressed.size(), 1024u);
    ASSERT_LE(compressed.size(), 2048u);
    const Bytes head(compressed.begin(), compressed.begin() + 1024);
    const auto total = static_cast<uint32_t>(compressed.size());
    // 64 zero bytes compress to well under 1024, so one start request at 0x60000 carries the whole
    // block.
    const Bytes shortBlock = Compress(Bytes(64, 0));
    const Bytes shortSeven = CompressedStartRequest(1, 0x60000, static_cast<uint32_t>(shortBlock.size()), shortBlock);
    // In the five-byte replies the third byte is the status: 5 is the usual acceptance, 9 the
    // usual answer to an empty closing write, and 4, 7 and 8 appear as refusals.
    struct Step {
        Bytes request;
        std::string reply;
    };
    struct Case {
        const char* what;
        std::function<void(Faults&)> set;
        std::vector<Step> steps; // after 'E' (unless the case is about 'E'), 'F' 8 and 'F' 9
        bool writesNothing;      // no step changes memory
    };
    // Count-and-status faults act that many times and then the usual status returns; an erase
    // before a successful enable gets 8. failWriteAt hits any write whose range covers the address
    // (0x5000F with two bytes does, 0x50011 does not), and a compressed block covering it gets B7
    // 7 2. A bank fault with no flash hits bank 13 of any flash. An empty write to 0x100000, an
    // empty '9' and an empty start request of length 0x8000 act as closings.
    const Case cases[] = {
        {"enable refused, status 7", [](Faults& f) { f.refuseEnable = {1, 7}; },
         {{kEnable, Reply(0xC5, {7})}, {EraseRequest(1, 10, 0), Reply(0xC6, {8})}, {kEnable, "01 C5 05 B3 53"},
          {EraseRequest(1, 10, 0), Reply(0xC6, {5})}}, false},
        {"boot-write enable refused, status 4", [](Faults& f) { f.refuseEnable = {1, 4}; },
         {{kBootEnable, Reply(0xC3, {4})}, {kBootEnable, "01 C3 05 B0 F3"}}, true},
        {"erase failure 4 on the next 'F'", [](Faults& f) { f.failErase = {1, 4}; },
         {{EraseRequest(1, 12, 0), "01 C6 04 72 63"}, {EraseRequest(1, 12, 0), "01 C6 05 B3 A3"}}, false},
        {"erase failure 8, twice", [](Faults& f) { f.failErase = {2, 8}; },
         {{EraseRequest(1, 12, 0), Reply(0xC6, {8})}, {EraseRequest(1, 13, 0), Reply(0xC6, {8})},
          {EraseRequest(1, 13, 0), Reply(0xC6, {5})}}, false},
        {"erase failure on bank 13, any flash", [](Faults& f) { f.failEraseBank = mtxsim::BankFault{13, {}, 4}; },
         {{EraseRequest(1, 12, 0), Reply(0xC6, {5})}, {EraseRequest(1, 13, 0), Reply(0xC6, {4})},
          {EraseRequest(1, 13, 0), Reply(0xC6, {4})}, {EraseRequest(1, 13, 2), Reply(0xC6, {4})}}, false},
        {"erase failure on bank 13 of flash 2", [](Faults& f) { f.failEraseBank = mtxsim::BankFault{13, 2, 8}; },
         {{EraseRequest(1, 13, 0), Reply(0xC6, {5})}, {EraseRequest(1, 13, 2), Reply(0xC6, {8})}}, false},
        {"write failure on the next 'G'", [](Faults& f) { f.failWrites = 1; },
         {{WriteRequest(1, 0x50000, Bytes(16, 0)), "01 C7 08 73 F6"},
          {WriteRequest(1, 0x50000, Bytes(16, 0)), "01 C7 05 B2 33"}}, false},
        {"write failure on the next '9'", [](Faults& f) { f.failWrites = 1; },
         {{TMemoryRequest(1, 0, Bytes(16, 0)), "01 C7 08 73 F6"}, {TMemoryRequest(1, 0, Bytes(16, 0)), "01 C7 05 B2 33"}}, false},
        {"write failure at an address", [](Faults& f) { f.failWriteAt = 0x50010; },
         {{WriteRequest(1, 0x50000, Bytes(16, 0)), "01 C7 05 B2 33"},
          {WriteRequest(1, 0x50010, Bytes(16, 0)), "01 C7 08 73 F6"},
          {WriteRequest(1, 0x5000F, Bytes(2, 0)), "01 C7 08 73 F6"},
          {WriteRequest(1, 0x50011, Bytes(16, 0)), "01 C7 05 B2 33"}}, false},
        {"compressed block written where a write fails", [](Faults& f) { f.failWriteAt = 0x60020; },
         {{shortSeven, Reply(0xB7, {7, 2})}}, true},
        {"compression failure, cause 1", [](Faults& f) { f.failCompressed = {1, 1}; },
         {{shortSeven, "01 B7 07 01 72 0E"}}, true},
        {"compression failure, cause 3, fails again when repeated", [](Faults& f) { f.failCompressed = {1, 3}; },
         {{CompressedStartRequest(1, 0x50000, total, head), "01 B8 05 92 03"},
          {CompressedChunkRequest(1, 1024, Bytes(compressed.begin() + 1024, compressed.end())), Reply(0xB8, {5})},
          {CompressedChunkRequest(1, static_cast<uint16_t>(total), {}), Reply(0xB7, {7, 3})},
          {CompressedChunkRequest(1, static_cast<uint16_t>(total), {}), Reply(0xB7, {7, 3})}}, true},
        {"continuation refused", [](Faults& f) { f.failContinuations = 1; },
         {{CompressedStartRequest(1, 0x50000, total, head), Reply(0xB8, {7})},
          {CompressedStartRequest(1, 0x50000, total, head), Reply(0xB8, {5})}}, true},
        {"wrong closing status", [](Faults& f) { f.wrongClosing = {1, 5}; },
         {{WriteRequest(1, 0x100000, {}), "01 C7 05 B2 33"}, {WriteRequest(1, 0x100000, {}), "01 C7 09 B2 36"}}, true},
        {"wrong closing status on '9' and '7'", [](Faults& f) { f.wrongClosing = {2, 8}; },
         {{TMemoryRequest(1, 0x4000, {}), "01 C7 08 73 F6"},
          {CompressedStartRequest(1, 0xAFFD8, 0x8000, {}), "01 C7 08 73 F6"},
          {CompressedStartRequest(1, 0xAFFD8, 0x8000, {}), "01 C7 09 B2 36"}}, true},
    };
    // A fresh ft-gen2 line for each case keeps the faults and the memory of the cases apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(BoardConfig(*FindBoard("ft-gen2")));
        // Byte 1 of a request is its command byte; cases about 'E' or 'C' begin before any enable.
        const bool aboutEnable = c.steps.front().request[1] == 'E' || c.steps.front().request[1] == 'C';
        if (!aboutEnable) {
            // Otherwise writing is enabled and banks 8 and 9 are erased for the writes at 0x50000
            // and 0x60000, all before the fault is set, so no setup request can trigger it.
            ASSERT_EQ(ToHex(line.Ask(kEnable)), "01 C5 05 B3 53");
            ASSERT_EQ(ToHex(line.Ask(EraseRequest(1, 8, 0))), "01 C6 05 B3 A3");
            ASSERT_EQ(ToHex(line.Ask(EraseRequest(1, 9, 0))), "01 C6 05 B3 A3");
        }
        // Flash from 0x50000 up to 0x100000 and all of T memory, taken after setup, for the cases
        // that must write nothing.
        const Bytes before = line.controller.Memory().Read(0x50000, 0xB0000);
        const Bytes tBefore = line.controller.Memory().TMemory().Read(0, 0x8000);
        c.set(line.controller.faults());
        size_t i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            // Each step must get exactly its reply, so a fault that acts once too often or too
            // rarely fails here.
            EXPECT_EQ(ToHex(line.Ask(s.request)), s.reply);
        }
        // A fault that acts leaves a note starting with fault: in the transcript.
        EXPECT_TRUE(line.controller.transcript().HasNote("fault: "));
        if (c.writesNothing) {
            EXPECT_EQ(line.controller.Memory().Read(0x50000, 0xB0000), before);
            EXPECT_EQ(line.controller.Memory().TMemory().Read(0, 0x8000), tBefore);
        }
    }
}

TEST(UploadFaults, FailedEraseAndWriteLeaveTheFlash)
{
    SimLine line(BoardConfig(*FindBoard("ft-gen2")));
    line.Ask(kEnable);
    // The 0x10000 bytes from 0x90000, compared after the refused erase of bank 12.
    const Bytes before = line.controller.Memory().Read(0x90000, 0x10000);
    line.controller.faults().failErase = {1, 4};
    EXPECT_EQ(ToHex(line.Ask(EraseRequest(1, 12, 0))), "01 C6 04 72 63");
    EXPECT_EQ(line.controller.Memory().Read(0x90000, 0x10000), before);
    // A refused erase does not count as an erase of the bank either.
    EXPECT_EQ(line.controller.Memory().FlashOf(mtxsim::FlashId::OnBoard)->EraseCount(12), 0u);

    // The fault acted once, so this erase goes through and leaves the area at 0xFF for the write
    // check.
    line.Ask(EraseRequest(1, 12, 0));
    line.controller.faults().failWrites = 1;
    EXPECT_EQ(ToHex(line.Ask(WriteRequest(1, 0x90000, Bytes(1024, 0)))), "01 C7 08 73 F6");
    // The refused write leaves the erased bytes as they were.
    EXPECT_EQ(line.controller.Memory().Read(0x90000, 1024), Bytes(1024, 0xFF));
    // Both refusals, the erase and the write, are counted.
    EXPECT_EQ(line.controller.Writes().counts.refused, 2u);
}

// Every Nth reply lost or corrupted, counted from when the fault is set;
// a lost reply's request was handled all the same.
TEST(UploadFaults, PeriodicLossAndCorruption)
{
    SimLine line(BoardConfig(*FindBoard("ft-gen2")));
    // Both faults run at once and count the same replies, each from the moment it is set.
    line.controller.faults().DropEvery(3);
    line.controller.faults().CorruptEvery(2);
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        const Bytes r = line.Ask(kPoll1);
        // An empty reply is a lost one, and a reply with a bad CRC a corrupted one.
        seen.push_back(r.empty() ? "lost" : mtxsim::HasValidCrc(r) ? "good" : "bad");
    }
    // 3 and 6 lost (6 would also have been corrupted), 2 and 4 corrupted.
    EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad", "lost", "bad", "good", "lost"}));
    EXPECT_TRUE(line.controller.transcript().HasNote("fault: reply lost on the line (every 3)"));

    // A period of 0 switches a fault off, and a period of 1 loses every reply.
    line.controller.faults().DropEvery(0);
    line.controller.faults().CorruptEvery(0);
    line.controller.faults().DropEvery(1);
    line.Ask(kEnable);
    // The closing write's reply is lost too, but the controller still handled it, as the counts
    // below show.
    EXPECT_TRUE(line.Ask(WriteRequest(1, 0x100000, {})).empty());
    line.controller.faults().DropEvery(0);
    EXPECT_TRUE(line.controller.Writes().IsOpen()) << "the enable was handled";
    EXPECT_EQ(line.controller.Writes().counts.closings, 1u);
}

namespace {

// The program's side, as far as resends go: a request goes out again until
// a good reply of 5 to 7 bytes comes back (the program's short-reply
// receivers take no more), at most 11 times.
struct Resender {
    SimLine& line;
    unsigned sends = 0;
    unsigned frames = 0;

    // One frame per call and one send per attempt, so sends minus frames is the number of resends.
    std::string Deliver(const Bytes& request)
    {
        ++frames;
        // At most 11 attempts; a lost reply (empty) or a corrupted one (bad CRC) causes another
        // send.
        for (int i = 0; i < 11; ++i) {
            ++sends;
            const Bytes r = line.Ask(request);
            if (r.size() >= 5 && r.size() <= 7 && mtxsim::HasValidCrc(r))
                return ToHex(r);
        }
        // This text matches no reply, so the caller's expectation fails when all 11 attempts went
        // bad.
        return "no good reply";
    }
};

} // namespace

// Every 7th reply lost and every 11th corrupted: a compressed upload still
// leaves the flash identical to the image.
TEST(UploadFaults, CompressedUploadSurvivesPeriodicLoss)
{
    SimLine line(BoardConfig(*FindBoard("ft-gen2")));
    line.controller.faults().DropEvery(7);
    line.controller.faults().CorruptEvery(11);
    Resender program{line};
    // The image runs from 0x50000 up to 0x100000; only its first 0x20000 bytes hold data, sent in
    // blocks of 0x8000 uncompressed bytes.
    const uint32_t area = 0x50000, n = 0xB0000, used = 0x20000, block = 0x8000;
    Bytes image(n, 0xFF);
    // The data stops 0x100 bytes short of 0x20000, so the last data block ends in 0xFF.
    const Bytes data = HalfRandom(used - 0x100, 9);
    std::copy(data.begin(), data.end(), image.begin());
    // The last 40 bytes are set apart from the data so that a short block at the very end is sent
    // too.
    std::fill(image.end() - 40, image.end(), 0x5A);

    ASSERT_EQ(program.Deliver(Frame(1, 'f')), "01 66 00 0B A0");
    ASSERT_EQ(program.Deliver(kEnable), "01 C5 05 B3 53");
    // Banks 8 to 18 are erased, covering the image's whole range, so its 0xFF gaps need no writes.
    for (uint32_t bank = 8; bank <= 18; ++bank)
        ASSERT_EQ(program.Deliver(EraseRequest(1, bank, 0)), "01 C6 05 B3 A3") << bank;
    // A block under 1024 compressed bytes goes whole in one start request, whose reply closes it.
    // A longer block sends its first 1024 bytes in the start request and the rest in 1024-byte
    // chunks, each tagged with its offset, then an empty chunk at offset total closes it. For
    // example, 2500 bytes go as 1024, then chunks at 1024 and 2048 (452 bytes), then the closing
    // at 2500.
    auto sendBlock = [&](uint32_t offset, size_t length) {
        const Bytes z = Compress(Bytes(image.begin() + offset, image.begin() + offset + length));
        const auto total = static_cast<uint32_t>(z.size());
        if (total < 1024)
            return program.Deliver(CompressedStartRequest(1, area + offset, total, z));
        EXPECT_EQ(program.Deliver(CompressedStartRequest(1, area + offset, total, Bytes(z.begin(), z.begin() + 1024))),
                  "01 B8 05 92 03");
        for (uint32_t at = 1024; at < total; at += 1024) {
            const uint32_t k = std::min<uint32_t>(1024, total - at);
            // The offsets fit 16 bits because a 0x8000-byte block compresses to below 65536 bytes.
            EXPECT_EQ(program.Deliver(CompressedChunkRequest(1, static_cast<uint16_t>(at),
                                                             Bytes(z.begin() + at, z.begin() + at + k))),
                      "01 B8 05 92 03");
        }
        return program.Deliver(CompressedChunkRequest(1, static_cast<uint16_t>(total), {}));
    };
    // Four blocks cover the 0x20000 data bytes, and each must close with B7 and status 5.
    for (uint32_t at = 0; at < used; at += block)
        EXPECT_EQ(sendBlock(at, block), "01 B7 05 97 F3") << at;
    EXPECT_EQ(sendBlock(n - 40, 40), "01 B7 05 97 F3");
    // The closing request, an empty start request of length 0x8000 at 0xAFFD8 (n - 40), gets 9 as
    // in the fault cases.
    EXPECT_EQ(program.Deliver(CompressedStartRequest(1, n - 40, 0x8000, {})), "01 C7 09 B2 36");
    EXPECT_EQ(program.Deliver(kPoll1), "01 55 00 1F 50");

    // With one reply in seven lost, more than one extra send per seven frames is expected, and
    // corrupted replies add more.
    EXPECT_GT(program.sends, program.frames + program.frames / 7) << "the faults hit";
    // The whole range, 0xFF gaps included, must equal the image despite the resends.
    EXPECT_EQ(line.controller.Memory().Read(area, n), image);
}

// The same with plain block writes on a board without a file table: one
// erase clears the application area, all-0xFF blocks are skipped.
TEST(UploadFaults, PlainUploadSurvivesPeriodicLoss)
{
    SimLine line(BoardConfig(*FindBoard("classic")));
    line.controller.faults().DropEvery(7);
    line.controller.faults().CorruptEvery(11);
    Resender program{line};
    // 0x70000 bytes from 0x90000 reach the same 0x100000 end as the compressed upload.
    const uint32_t area = 0x90000, n = 0x70000;
    Bytes image(n, 0xFF);
    const Bytes data = HalfRandom(0x9000, 4);
    std::copy(data.begin(), data.end(), image.begin());
    // A second data run at offset 0x40000 and two bytes at the end leave long stretches of 0xFF
    // between them.
    std::copy(data.begin(), data.begin() + 0x800, image.begin() + 0x40000);
    image[n - 2] = 0x12;
    image[n - 1] = 0x34;

    ASSERT_EQ(program.Deliver(Frame(1, 'D')), "01 44 00 13 00");
    ASSERT_EQ(program.Deliver(kEnable), "01 C5 05 B3 53");
    ASSERT_EQ(program.Deliver(EraseRequest(1, 12, 0)), "01 C6 05 B3 A3");
    // n is a multiple of 1024, so no chunk runs past the image.
    for (uint32_t at = 0; at < n; at += 1024) {
        const Bytes chunk(image.begin() + at, image.begin() + at + 1024);
        const bool last = at + 1024 == n;
        // An all-0xFF chunk is skipped because the erase already left those bytes at 0xFF; the
        // last chunk is sent regardless, and here it holds data anyway.
        if (!last && std::all_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b == 0xFF; }))
            continue;
        EXPECT_EQ(program.Deliver(WriteRequest(1, area + at, chunk)), "01 C7 05 B2 33") << at;
    }
    // An empty write at 0x100000, the end of the area, closes the upload and gets status 9.
    EXPECT_EQ(program.Deliver(WriteRequest(1, area + n, {})), "01 C7 09 B2 36");
    EXPECT_EQ(program.Deliver(kPoll1), "01 55 00 1F 50");

    // Each lost or corrupted reply forces a resend, so sends must exceed frames.
    EXPECT_GT(program.sends, program.frames) << "the faults hit";
    EXPECT_EQ(line.controller.Memory().Read(area, n), image);
}

TEST(UploadFaultControl, EachCommandSetsItsFault)
{
    struct Case {
        std::string line;
        std::function<bool(Faults&)> holds;
    };
    // Without a status, refuse-enable uses 7, while fail-erase and fail-erase-bank use 4.
    // fail-erase-bank leaves the flash unset when only a bank is given, and fail-write-at takes
    // decimal or 0x hex.
    const Case cases[] = {
        {"refuse-enable 2", [](Faults& f) { return f.refuseEnable.count == 2 && f.refuseEnable.status == 7; }},
        {"refuse-enable 1 0", [](Faults& f) { return f.refuseEnable.count == 1 && f.refuseEnable.status == 0; }},
        {"fail-erase 1", [](Faults& f) { return f.failErase.count == 1 && f.failErase.status == 4; }},
        {"fail-erase 3 8", [](Faults& f) { return f.failErase.count == 3 && f.failErase.status == 8; }},
        {"fail-erase-bank 12", [](Faults& f) { return f.failEraseBank && f.failEraseBank->bank == 12 && !f.failEraseBank->flash && f.failEraseBank->status == 4; }},
        {"fail-erase-bank 18 2 8", [](Faults& f) { return f.failEraseBank && f.failEraseBank->flash == 2 && f.failEraseBank->status == 8; }},
        {"fail-write 2", [](Faults& f) { return f.failWrites == 2; }},
        {"fail-write-at 0x5F0000", [](Faults& f) { return f.failWriteAt == 0x5F0000u; }},
        {"fail-write-at 4096", [](Faults& f) { return f.failWriteAt == 4096u; }},
        {"fail-compressed 1 3", [](Faults& f) { return f.failCompressed.count == 1 && f.failCompressed.status == 3; }},
        {"fail-continue 4", [](Faults& f) { return f.failContinuations == 4; }},
        {"wrong-closing 1 8", [](Faults& f) { return f.wrongClosing.count == 1 && f.wrongClosing.status == 8; }},
        {"drop-every 7", [](Faults& f) { return f.DropEveryN() == 7; }},
        {"corrupt-every 11", [](Faults& f) { return f.CorruptEveryN() == 11; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SimLine line(Config(0));
        EXPECT_EQ(mtxsim::ApplyControlCommand(c.line, line.controller), "");
        EXPECT_TRUE(c.holds(line.controller.faults()));
        // The note repeats the command line exactly as given.
        EXPECT_TRUE(line.controller.transcript().HasNote("control: " + c.line));
    }

    SimLine line(Config(0));
    auto& f = line.controller.faults();
    // The optional faults set here are cleared again by off, and drop-every is cleared by 0.
    ASSERT_EQ(mtxsim::ApplyControlCommand("fail-erase-bank 4", line.controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("fail-write-at 0x10000", line.controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("drop-every 3", line.controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("fail-erase-bank off", line.controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("fail-write-at off", line.controller), "");
    ASSERT_EQ(mtxsim::ApplyControlCommand("drop-every 0", line.controller), "");
    EXPECT_FALSE(f.failEraseBank);
    EXPECT_FALSE(f.failWriteAt);
    EXPECT_EQ(f.DropEveryN(), 0u);
}

TEST(UploadFaultControl, BadLinesAreRefusedAndChangeNothing)
{
    // Refused are refuse-enable with status 5 or 256 or a third number, fail-erase with status 5,
    // fail-erase-bank with no bank, with two numbers or with on, and fail-write-at with no digits,
    // bad hex or a value past 32 bits. Also refused are fail-compressed and wrong-closing with no
    // status or with 5, and drop-every and corrupt-every with no number, a word or a negative.
    const std::string bad[] = {
        "refuse-enable", "refuse-enable x", "refuse-enable 1 5", "refuse-enable 1 256", "refuse-enable 1 2 3",
        "fail-erase 1 5", "fail-erase-bank", "fail-erase-bank 12 1", "fail-erase-bank 12 4", "fail-erase-bank 12 2 5",
        "fail-erase-bank on", "fail-write", "fail-write 1 2", "fail-write-at", "fail-write-at 0xZZ",
        "fail-write-at 0x", "fail-write-at 0x100000000", "fail-compressed 1", "fail-compressed 1 5",
        "wrong-closing 1", "wrong-closing 1 5", "drop-every", "drop-every often", "corrupt-every -1",
    };
    for (const std::string& l : bad) {
        SCOPED_TRACE(l);
        SimLine line(Config(0));
        EXPECT_NE(mtxsim::ApplyControlCommand(l, line.controller), "");
        const Faults& f = line.controller.faults();
        // All counts and both periods are summed, so any setting left behind makes the sum
        // non-zero.
        EXPECT_EQ(f.refuseEnable.count + f.failErase.count + f.failWrites + f.failCompressed.count +
                      f.failContinuations + f.wrongClosing.count + f.DropEveryN() + f.CorruptEveryN(),
                  0u);
        EXPECT_FALSE(f.failEraseBank);
        EXPECT_FALSE(f.failWriteAt);
        // A refused line leaves no control note.
        EXPECT_FALSE(line.controller.transcript().HasNote("control: "));
    }
}
