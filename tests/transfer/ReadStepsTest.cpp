// The reply handling of the reads without a link: which replies each
// machine accepts, what it writes, and which request follows.
#include "common/WithCrc.h"
#include "link/LinkTransport.h"
#include "transfer/ReadSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v high byte first, so 500 (0x01F4) becomes 0x01 then 0xF4; anything
// above 0xFFFF loses its upper bits in the casts.
void Be16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Big-endian 32 bits as two halves, high half first: 0x01020304 becomes 01 02 03 04.
void Be32(Bytes& b, uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}

// Unlike the fixtures' generator, byte i is seed + 7·i cut to a byte (seed 3 gives 3, 10, 17,
// ...), so a test can predict any byte; the pattern repeats every 256 bytes.
Bytes Data(size_t n, uint8_t seed)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

// 'A'/'B' reply: count, then `data`.
Bytes ReadReply(char command, uint16_t count, const Bytes& data)
{
    // Reply head is address 1, the command, then the count as two big-endian bytes; the data
    // follows, and WithCrc adds the check bytes that close the frame.
    Bytes f{1, static_cast<uint8_t>(command)};
    Be16(f, count);
    f.insert(f.end(), data.begin(), data.end());
    return WithCrc(f);
}

// 'K'/'L' reply; nField: the N field when it is not the data's length.
Bytes FileReply(char command, uint8_t flash, uint32_t packet, const Bytes& data, uint8_t last, int nField = -1)
{
    // Head of ten bytes: address 1, command, flash number, packet number (4 bytes), N (2 bytes),
    // last flag; with the two check bytes a whole frame is 12 + N long.
    Bytes f{1, static_cast<uint8_t>(command), flash};
    Be32(f, packet);
    // A negative nField means N equals the bytes carried; passing 41 or 39 with 40 data bytes
    // makes N disagree with the frame.
    Be16(f, nField < 0 ? data.size() : static_cast<uint32_t>(nField));
    f.push_back(last);
    f.insert(f.end(), data.begin(), data.end());
    return WithCrc(f);
}

Bytes LogReply(uint8_t flash, uint32_t from, uint32_t to, const Bytes& data, uint8_t last, int nField = -1)
{
    // Same as FileReply but the 32-bit number is FROM and a 32-bit TO follows the last flag, so
    // the head is fourteen bytes before the data.
    Bytes f{1, 'M', flash};
    Be32(f, from);
    Be16(f, nField < 0 ? data.size() : static_cast<uint32_t>(nField));
    f.push_back(last);
    Be32(f, to);
    f.insert(f.end(), data.begin(), data.end());
    return WithCrc(f);
}

// A file that takes what is written, or refuses every write.
struct Sink {
    Bytes written;
    bool fails = false;
    // The returned callable holds this, so the Sink must outlive it; while fails is set every
    // write returns false and nothing is appended.
    DataSink Fn()
    {
        return [this](std::span<const uint8_t> d) {
            if (fails)
                return false;
            written.insert(written.end(), d.begin(), d.end());
            return true;
        };
    }
};

Bytes Frame(const LinkRequest& r)
{
    // The request as the bytes that would go on the line, so the tests check positions in the
    // frame itself.
    return BuildRequestFrame(r, kFrameBufferSize);
}

// --- Memory reads (job 3) ---

TEST(MemoryReads, AreaIsReadInReadBlocksTheLastOneShorter)
{
    // 2500 bytes with a read block of 1024: 1024, 1024 and 452.
    const Bytes area = Data(2500, 3);
    MemoryReads m;
    m.Begin(0x4000, 2500, 1024, false);
    Sink file;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    MemoryReads::Outcome o = MemoryReads::Outcome::More;
    while (o == MemoryReads::Outcome::More) {
        // The argument lands in byte 0 of the frame, as the 'B' test shows; a frame of ten bytes
        // is address, command, four address bytes, two length bytes and two check bytes.
        const Bytes req = Frame(m.Request(1));
        ASSERT_EQ(req.size(), 10u);
        EXPECT_EQ(req[1], 'A');
        // Bytes 2 to 5 are the address asked for, big-endian; bytes 6 and 7 are the length.
        const uint32_t at = (uint32_t{req[2]} << 24) | (uint32_t{req[3]} << 16) | (uint32_t{req[4]} << 8) | req[5];
        const uint32_t n = (uint32_t{req[6]} << 8) | req[7];
        asked.emplace_back(at, n);
        // The reply carries exactly the slice of the area the request named, so a wrong address or
        // length shows in the written file.
        const Bytes part(area.begin() + (at - 0x4000), area.begin() + (at - 0x4000 + n));
        o = m.OnReply(ReadReply('A', static_cast<uint16_t>(n), part), file.Fn());
    }
    EXPECT_EQ(o, MemoryReads::Outcome::Complete);
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0x4000, 1024}, {0x4400, 1024}, {0x4800, 452}}));
    EXPECT_EQ(file.written, area);
}

TEST(MemoryReads, PMemoryIsReadWithBAndItsMemoryByte)
{
    MemoryReads m;
    m.Begin(0, 0x8000, 500, true);
    // Byte 2 is the memory byte 1, then address 0 in four bytes and the length 500 as 0x01 0xF4.
    EXPECT_EQ(Frame(m.Request(3)), WithCrc({3, 'B', 1, 0, 0, 0, 0, 0x01, 0xF4}));
}

TEST(MemoryReads, ReplyThatIsNotTheBlockAskedForIsBadAndChangesNothing)
{
    struct Case {
        const char* what;
        Bytes reply;
    };
    const Bytes block = Data(100, 9);
    Bytes longer = ReadReply('A', 100, block);
    // Puts one extra byte after the data, before the two closing check bytes, while the count
    // still says 100.
    longer.insert(longer.end() - 2, 0x00);
    const Case cases[] = {
        {"count above the length asked", ReadReply('A', 101, Data(101, 9))},
        {"count below the length asked", ReadReply('A', 99, Data(99, 9))},
        {"count right, one byte short", ReadReply('A', 100, Data(99, 9))},
        {"count right, one byte more", longer},
        {"no count", WithCrc({1, 'A', 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReads m;
        m.Begin(0x1000, 300, 100, false);
        Sink file;
        EXPECT_EQ(m.OnReply(c.reply, file.Fn()), MemoryReads::Outcome::BadReply);
        EXPECT_TRUE(file.written.empty());
        // Neither address nor remaining length moved, so the repeat asks for the same block at
        // 0x1000.
        EXPECT_EQ(m.ReadAddress, 0x1000u);
        EXPECT_EQ(m.DownloadRemaining, 300u);
        // The block asked for, when it comes, is taken.
        EXPECT_EQ(m.OnReply(ReadReply('A', 100, block), file.Fn()), MemoryReads::Outcome::More);
        EXPECT_EQ(file.written, block);
    }
}

TEST(MemoryReads, BlockThatCannotBeWrittenEndsTheReads)
{
    MemoryReads m;
    m.Begin(0, 200, 100, false);
    Sink file{{}, true};
    EXPECT_EQ(m.OnReply(ReadReply('A', 100, Data(100, 1)), file.Fn()), MemoryReads::Outcome::WriteFailed);
    // The block that failed to write is not counted, so the 200 bytes remain.
    EXPECT_EQ(m.DownloadRemaining, 200u);
}

// --- Public variables and log project (jobs 19, 20) ---

TEST(LogFileReads, RequestCarriesFlashThenZeroThenThePacketNumber)
{
    LogFileReads r;
    r.Begin('L', 3);
    // Set directly to show where the counter sits: big-endian in bytes 5 to 8, after the flash
    // number and two zero bytes.
    r.PacketCounter = 0x01020304;
    EXPECT_EQ(Frame(r.Request(5)), WithCrc({5, 'L', 3, 0, 0, 1, 2, 3, 4}));
}

TEST(LogFileReads, OnlyTheExpectedPacketOfTheFlashIsSaved)
{
    struct Case {
        const char* what;
        Bytes reply;
        LogFileReads::Outcome outcome;
        bool written;
    };
    const Bytes data = Data(40, 5);
    Bytes shortFrame = FileReply('K', 2, 0, data, 0);
    // Removes the last data byte, which sits just before the two check bytes: N still says 40 but
    // 39 bytes arrive, so the frame is 51 long, not 52.
    shortFrame.erase(shortFrame.end() - 3);
    // The wanted packet is flash 2, packet 0; only a last flag of exactly 1 gives Last, and a
    // packet with no data is refused even when flagged last.
    const Case cases[] = {
        {"the packet expected", FileReply('K', 2, 0, data, 0), LogFileReads::Outcome::Next, true},
        {"the last packet", FileReply('K', 2, 0, data, 1), LogFileReads::Outcome::Last, true},
        {"a last flag of 2 counts as more", FileReply('K', 2, 0, data, 2), LogFileReads::Outcome::Next, true},
        {"the wrong packet number", FileReply('K', 2, 1, data, 0), LogFileReads::Outcome::Again, false},
        {"the other log flash", FileReply('K', 3, 0, data, 0), LogFileReads::Outcome::Again, false},
        {"no data, with the last flag", FileReply('K', 2, 0, {}, 1), LogFileReads::Outcome::Again, false},
        {"N above the bytes carried", FileReply('K', 2, 0, data, 0, 41), LogFileReads::Outcome::Again, false},
        {"N below the bytes carried", FileReply('K', 2, 0, data, 0, 39), LogFileReads::Outcome::Again, false},
        {"a frame shorter than 12 + N", shortFrame, LogFileReads::Outcome::Again, false},
        {"a frame shorter than the head", WithCrc({1, 'K', 2, 0, 0}), LogFileReads::Outcome::Again, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFileReads r;
        r.Begin('K', 2);
        Sink file;
        EXPECT_EQ(r.OnReply(c.reply, file.Fn()), c.outcome);
        EXPECT_EQ(file.written, c.written ? data : Bytes{});
        // Saved: the next packet is asked for; rejected: the same again.
        EXPECT_EQ(r.PacketCounter, c.written ? 1u : 0u);
        // Byte 8 is the low byte of the packet counter in the following request.
        EXPECT_EQ(Frame(r.Request(1))[8], c.written ? 1 : 0);
    }
}

TEST(LogFileReads, PacketThatCannotBeWrittenFailsTheJob)
{
    LogFileReads r;
    r.Begin('L', 2);
    Sink file{{}, true};
    EXPECT_EQ(r.OnReply(FileReply('L', 2, 0, Data(8, 1), 0), file.Fn()), LogFileReads::Outcome::WriteFailed);
    // A rejected packet is not written at all, so it cannot fail.
    EXPECT_EQ(r.OnReply(FileReply('L', 2, 5, Data(8, 1), 0), file.Fn()), LogFileReads::Outcome::Again);
}

// --- Log data (job 21) ---

struct LogRun {
    LogDataReads r;
    Sink file;
    // The first request carries id as its code and the last argument as its value, as the test of
    // the first request shows with 33 and 500.
    LogRun(uint16_t id = 33, uint32_t last = 500) { r.Begin(2, id, last); }
    LogDataReads::Outcome Reply(const Bytes& frame, bool nextLog = false)
    {
        return r.OnReply(frame, file.Fn(), nextLog);
    }
    // The request that follows: code, value.
    std::pair<uint32_t, uint32_t> Next()
    {
        const Bytes f = Frame(r.Request(1));
        // The code sits in bytes 3 and 4, the value in bytes 5 to 8, both big-endian.
        return {(uint32_t{f[3]} << 8) | f[4], (uint32_t{f[5]} << 24) | (uint32_t{f[6]} << 16) | (uint32_t{f[7]} << 8) | f[8]};
    }
};

// The first packet of a log: its ID_STO and index reached, then records.
Bytes FirstData(uint16_t id, uint32_t index, size_t records)
{
    // Six head bytes (ID_STO in two, index in four), then ten bytes per record: three records make
    // 36 bytes.
    Bytes d;
    Be16(d, id);
    Be32(d, index);
    const Bytes r = Data(records * 10, 2);
    d.insert(d.end(), r.begin(), r.end());
    return d;
}

TEST(LogDataReads, FirstRequestNamesTheLogAndItsIndexThenPacketsFollow)
{
    LogRun run(33, 500);
    EXPECT_EQ(Frame(run.r.Request(1)), WithCrc({1, 'M', 2, 0, 33, 0, 0, 0x01, 0xF4}));
    const Bytes first = FirstData(33, 530, 3);
    LogDataReads::Outcome o = run.Reply(LogReply(2, 1, 3, first, 0));
    EXPECT_TRUE(o.saved);
    EXPECT_EQ(o.from, 1u);
    EXPECT_EQ(o.to, 3u);
    EXPECT_EQ(o.end, LogDataReads::End::None);
    EXPECT_EQ(run.r.LogIndexReached, 530u);
    // After a packet is saved the request has code 256 and value 0; after a problem, code 512 and
    // the last good record, as the cases below show.
    EXPECT_EQ(run.Next(), (std::pair<uint32_t, uint32_t>{256, 0}));
    // A later packet's first bytes are records, not an index.
    const Bytes second = FirstData(99, 999, 2);
    // FROM 4 follows the previous TO 3, so the packet continues the log and its last flag ends it.
    o = run.Reply(LogReply(2, 4, 5, second, 1));
    EXPECT_EQ(o.end, LogDataReads::End::Last);
    EXPECT_EQ(run.r.LogIndexReached, 530u);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(run.file.written, both);
}

TEST(LogDataReads, ProblemsAskAgainFromTheLastGoodRecord)
{
    struct Case {
        const char* what;
        Bytes reply;
    };
    const Bytes data = Data(40, 4);
    // The saved packet ended at record 10, so only FROM 11 continues; 11 to 134 is 124 records,
    // one more than the 123 that 11 to 133 allows.
    const Case cases[] = {
        {"FROM after a gap", LogReply(2, 12, 14, data, 0)},
        {"FROM repeated", LogReply(2, 10, 14, data, 0)},
        {"TO before FROM", LogReply(2, 11, 10, data, 0)},
        {"124 records", LogReply(2, 11, 134, data, 0)},
        {"the other log flash", LogReply(3, 11, 14, data, 0)},
        {"N above the bytes carried", LogReply(2, 11, 14, data, 0, 41)},
        {"N below the bytes carried", LogReply(2, 11, 14, data, 0, 39)},
        {"a frame shorter than the head", WithCrc({1, 'M', 2, 0, 0, 0, 11})},
        {"the last flag on a packet with a problem", LogReply(2, 12, 14, data, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRun run;
        ASSERT_TRUE(run.Reply(LogReply(2, 1, 10, FirstData(33, 510, 10), 0)).saved);
        const size_t before = run.file.written.size();
        const LogDataReads::Outcome o = run.Reply(c.reply);
        EXPECT_FALSE(o.saved);
        EXPECT_EQ(o.end, LogDataReads::End::None);
        EXPECT_EQ(run.file.written.size(), before);
        EXPECT_EQ(run.r.ProblemCount, 1u);
        // Asks again from record 10, the last one received intact.
        EXPECT_EQ(run.Next(), (std::pair<uint32_t, uint32_t>{512, 10}));
        // The packet from the last good record clears the count.
        EXPECT_TRUE(run.Reply(LogReply(2, 11, 133, data, 0)).saved) << "123 records are allowed";
        EXPECT_EQ(run.r.ProblemCount, 0u);
    }
}

// Records that continue the log but cannot be written are the disk's fault,
// not the line's: the log ends there, nothing more is asked for, and neither
// the records received nor the problem count move (a repeat would blame the
// link, and after 21 of them send the operator to check the line).
TEST(LogDataReads, RecordsThatCannotBeWrittenEndTheLog)
{
    struct Case {
        const char* what;
        bool afterAPacket;
        uint8_t last;
    };
    const Case cases[] = {
        {"the first packet", false, 0},
        {"the first packet, also the last", false, 1},
        {"a later packet", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRun run;
        if (c.afterAPacket) {
            ASSERT_TRUE(run.Reply(LogReply(2, 1, 10, FirstData(33, 510, 10), 0)).saved);
        }
        const auto next = run.Next();
        run.file.fails = true;
        const LogDataReads::Outcome o = run.Reply(c.afterAPacket ? LogReply(2, 11, 14, Data(40, 4), c.last)
                                                                 : LogReply(2, 1, 3, FirstData(33, 530, 3), c.last));
        EXPECT_EQ(o.end, LogDataReads::End::WriteFailed);
        EXPECT_FALSE(o.saved);
        EXPECT_EQ(run.r.ProblemCount, 0u);
        // Neither the records received nor the index moves: 10 and 510 after a packet, 0 before
        // any.
        EXPECT_EQ(run.r.LastRecordReceived, c.afterAPacket ? 10u : 0u);
        EXPECT_EQ(run.r.LogIndexReached, c.afterAPacket ? 510u : 0u);
        EXPECT_EQ(run.Next(), next) << "no request of its own";
    }
}

TEST(LogDataReads, ProblemBeforeAnyRecordRepeatsTheFirstRequest)
{
    LogRun run(65, 7);
    // FROM 2 where record 1 was due; with no good record yet the repeat is the first request
    // again, code 65 with value 7.
    run.Reply(LogReply(2, 2, 3, Data(20, 1), 0));
    EXPECT_EQ(run.Next(), (std::pair<uint32_t, uint32_t>{65, 7}));
}

TEST(LogDataReads, TwentyFirstProblemInARowEndsTheLogAfterItsRepeat)
{
    LogRun run;
    ASSERT_TRUE(run.Reply(LogReply(2, 1, 2, FirstData(33, 502, 2), 0)).saved);
    // FROM 9 after TO 2 leaves a gap, so each reply counts one more problem in a row.
    const Bytes gap = LogReply(2, 9, 9, Data(10, 1), 0);
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(run.Reply(gap).end, LogDataReads::End::None) << i;
    EXPECT_EQ(run.Reply(gap).end, LogDataReads::End::TooManyProblems);
    EXPECT_EQ(run.r.ProblemCount, 21u);
    // The 21st problem still builds the repeat from record 2, even though the log has ended.
    EXPECT_EQ(run.Next(), (std::pair<uint32_t, uint32_t>{512, 2})) << "the repeat request is built";
}

TEST(LogDataReads, EmptyPacketWritesNothingAndWithTheLastFlagEndsTheLog)
{
    LogRun run;
    // FROM 1 with TO 0 carries no record; it is neither saved nor a problem, and the next packet
    // is asked for.
    LogDataReads::Outcome o = run.Reply(LogReply(2, 1, 0, {}, 0));
    EXPECT_EQ(o.end, LogDataReads::End::None);
    EXPECT_EQ(run.r.ProblemCount, 0u);
    EXPECT_EQ(run.Next(), (std::pair<uint32_t, uint32_t>{256, 0}));
    o = run.Reply(LogReply(2, 1, 0, {}, 1));
    EXPECT_EQ(o.end, LogDataReads::End::Last);
    EXPECT_FALSE(o.saved);
    EXPECT_TRUE(run.file.written.empty());
    EXPECT_EQ(run.r.LogIndexReached, 0u);
}

TEST(LogDataReads, IndexReachedOnlyFromAFirstPacketThatHoldsIt)
{
    // Five data bytes cannot hold ID_STO and index: nothing is taken.
    LogRun run;
    // The five data bytes are fewer than the six that ID_STO and index need.
    ASSERT_TRUE(run.Reply(LogReply(2, 1, 1, {0, 33, 0, 0, 9}, 0)).saved);
    EXPECT_EQ(run.r.LogIndexReached, 0u);
    // Holds six bytes or more, but only the first packet is read for an index.
    ASSERT_TRUE(run.Reply(LogReply(2, 2, 2, FirstData(33, 777, 1), 1)).saved);
    EXPECT_EQ(run.r.LogIndexReached, 0u) << "the first packet is over";
}

TEST(LogDataReads, NextLogEndsAtTheNextReplyWhateverItIs)
{
    for (const bool good : {true, false}) {
        LogRun run;
        // With nextLog set the log ends whatever the reply; saved still tells whether it was a
        // good packet.
        const LogDataReads::Outcome o =
            run.Reply(good ? LogReply(2, 1, 2, FirstData(33, 502, 2), 0) : LogReply(2, 5, 6, Data(8, 1), 0), true);
        EXPECT_EQ(o.end, LogDataReads::End::NextLog);
        EXPECT_EQ(o.saved, good);
    }
}

} // namespace
} // namespace k32::test
