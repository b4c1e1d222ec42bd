// Compressed writes: a block of zlib data arrives as a '7' and '8' chunks,
// is inflated and written at its address; resends get the same answer.
#include "SimTestSupport.h"
#include "sim/Boards.h"

#include <zlib.h>

using namespace simtest;
using mtxsim::Direction;
using mtxsim::FindBoard;

namespace {

const std::string kBlockWritten = "01 B7 05 97 F3";
const std::string kSendMore = "01 B8 05 92 03";
const std::string kMoreRefused = ToHex(Frame(1, 0xB8, {7}));

std::string BlockFailed(uint8_t cause)
{
    return ToHex(Frame(1, 0xB7, {7, cause}));
}

// Bytes that do not compress at all.
Bytes Random(size_t length, uint32_t seed)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// A line to a file-table board, write session open and the application
// area from 0x50000 erased.
struct Upload : SimLine {
    explicit Upload(const mtxsim::BoardProfile& board = *FindBoard("ft-gen2")) : SimLine(BoardConfig(board))
    {
        EXPECT_EQ(ToHex(Ask(kEnable)), "01 C5 05 B3 53");
        const uint32_t firstBank = board.record.modelChar == '5' || board.record.modelChar == '_' ? 12 : 8;
        for (uint32_t bank = firstBank; controller.Memory().FlashOf(mtxsim::FlashId::OnBoard)->Sector(bank); ++bank)
            EXPECT_EQ(ToHex(Ask(EraseRequest(1, bank, 0))), "01 C6 05 B3 A3");
    }

    // The replies to one block sent as the program sends it: a '7' with the
    // first write block of the compressed data, '8' with the rest, then an
    // empty '8', unless the '7' carried all of it and was shorter than a
    // write block.
    std::vector<std::string> SendBlock(uint32_t address, const Bytes& compressed, size_t writeBlock = 1024)
    {
        std::vector<std::string> replies;
        const size_t first = std::min(compressed.size(), writeBlock);
        replies.push_back(ToHex(Ask(CompressedStartRequest(1, address, static_cast<uint32_t>(compressed.size()),
                                                           Bytes(compressed.begin(), compressed.begin() + first)))));
        if (compressed.size() < writeBlock)
            return replies;
        for (size_t at = first; at < compressed.size(); at += writeBlock) {
            const size_t n = std::min(writeBlock, compressed.size() - at);
            replies.push_back(ToHex(Ask(CompressedChunkRequest(
                1, static_cast<uint16_t>(at), Bytes(compressed.begin() + at, compressed.begin() + at + n)))));
        }
        replies.push_back(ToHex(Ask(CompressedChunkRequest(1, static_cast<uint16_t>(compressed.size()), {}))));
        return replies;
    }

    Bytes Read(uint32_t address, size_t length) { return controller.Memory().Read(address, length); }
};

std::vector<std::string> Expected(size_t sendMores, const std::string& last)
{
    std::vector<std::string> v(sendMores, kSendMore);
    v.push_back(last);
    return v;
}

} // namespace

TEST(CompressedWrites, KnownVectors)
{
    const Bytes zeros(64, 0x00);
    EXPECT_EQ(ToHex(Compress(zeros)), "78 9C 63 60 A0 0C 00 00 00 40 00 01");
    const Bytes seven = Hex("01 37 00 05 00 00 00 0C 00 00 00 0A 78 9C 63 60 A0 0C 00 00 00 40 00 01 A1 10");
    EXPECT_EQ(CompressedStartRequest(1, 0x50000, 12, Compress(zeros)), seven);

    Upload u;
    EXPECT_EQ(ToHex(u.Ask(seven)), kBlockWritten);
    EXPECT_EQ(u.Read(0x50000, 64), zeros);
    EXPECT_EQ(ToHex(u.Read(0x50040, 1)), "FF");
    // The closing '7' carries the last block's offset and the largest
    // block's length; the controller needs neither.
    EXPECT_EQ(ToHex(u.Ask(Hex("01 37 00 0A FF D8 00 00 00 00 7F FE B4 AC"))), kAllWritten);

    // 1024 bytes that are no zlib stream, then the closing '8' at 1024.
    EXPECT_EQ(ToHex(u.Ask(CompressedStartRequest(1, 0x60000, 1024, Bytes(1024, 0x55)))), kSendMore);
    EXPECT_EQ(ToHex(u.Ask(Hex("01 38 04 00 00 00 A1 3F"))), "01 B7 07 01 72 0E");
    EXPECT_EQ(ToHex(u.Read(0x60000, 4)), "FF FF FF FF");

    // Each reply is one burst, the 6-byte failure included.
    const auto tx = u.controller.transcript().Frames(Direction::Tx);
    EXPECT_EQ(ToHex(tx.back()), "01 B7 07 01 72 0E");
}

TEST(CompressedWrites, BlockSplitOverSeveralChunksInflatesToTheOriginal)
{
    Upload u;
    const Bytes data = HalfRandom(0x8000, 7);
    const Bytes compressed = Compress(data);
    ASSERT_GT(compressed.size(), 8 * 1024u) << "the block must take several chunks";
    const size_t chunks = (compressed.size() + 1023) / 1024;
    EXPECT_EQ(u.SendBlock(0x58000, compressed), Expected(chunks, kBlockWritten));
    EXPECT_EQ(u.Read(0x58000, data.size()), data);
    EXPECT_EQ(u.controller.Writes().counts.compressedBlocks, 1u);
}

// The '7' alone is the whole block only when it is shorter than a write
// block (1024 bytes, 500 on generation 3); a block of exactly a write block
// still waits for its empty '8'.
TEST(CompressedWrites, WholeBlockInTheFirstFrameDependsOnTheWriteBlockSize)
{
    mtxsim::BoardProfile gen3 = *FindBoard("ft-gen3");
    gen3.record.maxCompressedBlock = 0x8000;
    gen3.record.compressionBlockSize = 0x8000;

    // Random data of the right length compresses to exactly the size wanted
    // (stored blocks add a fixed overhead).
    auto compressedOfSize = [](size_t size) {
        for (size_t n = size - 20; n < size; ++n) {
            const Bytes data = Random(n, static_cast<uint32_t>(n));
            if (Compress(data).size() == size)
                return data;
        }
        ADD_FAILURE() << "no data compresses to " << size << " bytes";
        return Bytes{};
    };
    struct Case {
        const char* what;
        bool generation3;
        size_t compressedSize;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"1023 bytes", false, 1023, {kBlockWritten}},
        {"1024 bytes", false, 1024, {kSendMore, kBlockWritten}},
        {"1025 bytes", false, 1025, {kSendMore, kSendMore, kBlockWritten}},
        {"499 bytes, generation 3", true, 499, {kBlockWritten}},
        {"500 bytes, generation 3", true, 500, {kSendMore, kBlockWritten}},
        {"600 bytes, generation 3", true, 600, {kSendMore, kSendMore, kBlockWritten}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upload u(c.generation3 ? gen3 : *FindBoard("ft-gen2"));
        const Bytes data = compressedOfSize(c.compressedSize);
        const Bytes compressed = Compress(data);
        ASSERT_EQ(compressed.size(), c.compressedSize);
        // Generation 3's write area starts one BIOS bank later.
        const uint32_t address = c.generation3 ? 0x60000 : 0x50000;
        EXPECT_EQ(u.SendBlock(address, compressed, c.generation3 ? 500 : 1024), c.replies);
        EXPECT_EQ(u.Read(address, data.size()), data);
    }
}

// Every frame sent twice (its reply lost the first time) gets the same
// answer, and the flash ends up as if each came once.
TEST(CompressedWrites, ResentFramesGetTheSameAnswer)
{
    Upload u;
    const Bytes data = HalfRandom(0x8000, 11);
    const Bytes compressed = Compress(data);
    const uint32_t total = static_cast<uint32_t>(compressed.size());
    std::vector<Bytes> frames = {CompressedStartRequest(1, 0x50000, total, Bytes(compressed.begin(), compressed.begin() + 1024))};
    for (uint32_t at = 1024; at < total; at += 1024) {
        const uint32_t n = std::min<uint32_t>(1024, total - at);
        frames.push_back(CompressedChunkRequest(1, static_cast<uint16_t>(at),
                                                Bytes(compressed.begin() + at, compressed.begin() + at + n)));
    }
    frames.push_back(CompressedChunkRequest(1, static_cast<uint16_t>(total), {}));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string first = ToHex(u.Ask(frames[i]));
        EXPECT_EQ(ToHex(u.Ask(frames[i])), first);
        EXPECT_EQ(first, i + 1 < frames.size() ? kSendMore : kBlockWritten);
    }
    EXPECT_EQ(u.Read(0x50000, data.size()), data);
    EXPECT_EQ(u.controller.Writes().counts.compressedBlocks, 1u) << "the repeated end is answered, not written again";
    EXPECT_TRUE(u.controller.transcript().HasNote("is finished already: the same answer again"));

    // A short block sent twice: the same.
    const Bytes small = Compress(Bytes(256, 0x42));
    EXPECT_EQ(ToHex(u.Ask(CompressedStartRequest(1, 0x60000, static_cast<uint32_t>(small.size()), small))), kBlockWritten);
    EXPECT_EQ(ToHex(u.Ask(CompressedStartRequest(1, 0x60000, static_cast<uint32_t>(small.size()), small))), kBlockWritten);
    EXPECT_EQ(u.Read(0x60000, 256), Bytes(256, 0x42));
    EXPECT_EQ(u.controller.Writes().counts.compressedBlocks, 2u);

    // The next block's '7' starts a new assembly.
    const Bytes other = Compress(Bytes(100, 0x17));
    EXPECT_EQ(ToHex(u.Ask(CompressedStartRequest(1, 0x70000, static_cast<uint32_t>(other.size()), other))), kBlockWritten);
    EXPECT_EQ(u.Read(0x70000, 100), Bytes(100, 0x17));
}

TEST(CompressedWrites, BadBlocksAreRefusedWithTheReplyTheProgramWaitsFor)
{
    const Bytes good = Compress(HalfRandom(0x8000, 3));
    const Bytes head(good.begin(), good.begin() + 1024);
    const uint32_t total = static_cast<uint32_t>(good.size());
    const Bytes short64 = Compress(Bytes(64, 0));
    const Bytes tooMuch = Compress(Bytes(0x4001, 0));
    struct Case {
        const char* what;
        const char* board;
        std::vector<Bytes> frames; // after the set-up; the last one's reply is checked
        std::string reply;
        std::string note;
    };
    const Case cases[] = {
        {"longer than the board's largest block", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 0x8001, head)}, kMoreRefused, "the largest taken is 32768"},
        {"a board without compression", "no-expansion",
         {CompressedStartRequest(1, 0x50000, 12, short64)}, BlockFailed(1), "the largest taken is 0"},
        {"a first chunk longer than the block", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 1000, head)}, kMoreRefused, "is longer than the block"},
        {"a chunk past the block's end", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 2000, head), CompressedChunkRequest(1, 1024, head)}, kMoreRefused,
         "reaches past the block's 2000 bytes"},
        {"a chunk without a block", "ft-gen2", {CompressedChunkRequest(1, 0, head)}, kMoreRefused,
         "no compressed block under way"},
        {"the end at the wrong offset", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, total, head), CompressedChunkRequest(1, 1024, {})}, BlockFailed(1),
         "the block is"},
        {"the end with chunks missing", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, total, head), CompressedChunkRequest(1, static_cast<uint16_t>(total), {})},
         BlockFailed(1), "1024 of " + std::to_string(total) + " bytes have arrived"},
        {"not a zlib stream", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 12, Bytes(12, 0x78))}, BlockFailed(1), "not a whole zlib stream"},
        {"a stream cut short", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 10, Bytes(short64.begin(), short64.begin() + 10))}, BlockFailed(1),
         "not a whole zlib stream"},
        {"data after the stream", "ft-gen2",
         {CompressedStartRequest(1, 0x50000, 14, Concat(short64, Hex("00 00")))}, BlockFailed(1),
         "the zlib stream ends after 12 of 14 bytes"},
        {"more data than a compression block", "zentrel", // blocks of 0x4000 (exactly that is fine)
         {CompressedStartRequest(1, 0x50000, static_cast<uint32_t>(tooMuch.size()), tooMuch)}, BlockFailed(1),
         "inflates to more than 16384 bytes"},
        {"the boot area in a session opened with 'E'", "ft-gen2",
         {CompressedStartRequest(1, 0x0000, 12, short64)}, BlockFailed(2), "into the boot area"},
        {"past the on-board flash", "ft-gen2",
         {CompressedStartRequest(1, 0xFFFE0, 12, short64)}, BlockFailed(2), "does not lie inside a flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upload u(*FindBoard(c.board));
        const Bytes flash = u.Read(0, 0x100000);
        std::string reply;
        for (const Bytes& f : c.frames)
            reply = ToHex(u.Ask(f));
        EXPECT_EQ(reply, c.reply);
        EXPECT_TRUE(u.controller.transcript().HasNote(c.note)) << c.note;
        EXPECT_EQ(u.Read(0, 0x100000), flash) << "nothing written";
    }
}

// A compressed upload as the program makes it: blocks of 32 KB up to the
// used length, the 40-byte tail, the closing '7'. The 0xFF filler between is
// not sent: the erase must have left it.
TEST(CompressedWrites, WholeImageInTheProgramsOrder)
{
    Upload u;
    const uint32_t area = 0x50000, n = 0xB0000, used = 0x30000, block = 0x8000;
    Bytes image(n, 0xFF);
    const Bytes data = HalfRandom(used - 0x1000, 5);
    std::copy(data.begin(), data.end(), image.begin());
    for (uint32_t i = n - 40; i < n; ++i)
        image[i] = static_cast<uint8_t>(i);
    // What was there before, to show that the filler comes from the erase.
    ASSERT_NE(u.Read(area, n), image);

    for (uint32_t at = 0; at < used; at += block) {
        SCOPED_TRACE(at);
        const auto replies = u.SendBlock(area + at, Compress(Bytes(image.begin() + at, image.begin() + at + block)));
        EXPECT_EQ(replies.back(), kBlockWritten);
    }
    EXPECT_EQ(u.SendBlock(area + n - 40, Compress(Bytes(image.end() - 40, image.end()))),
              std::vector<std::string>{kBlockWritten});
    EXPECT_EQ(ToHex(u.Ask(CompressedStartRequest(1, n - 40, 0x8000, {}))), kAllWritten);
    EXPECT_EQ(u.Read(area, n), image);
}
