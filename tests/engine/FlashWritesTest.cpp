// Images written through the transfer engine into the simulated controller's
// flash, in simulated time: each machine's request sequence, the flash
// content compared with the image, and the lines of the upload window.
#include "common/CaseName.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <regex>
#include <zlib.h>

namespace k32::test {
namespace {

// The request sequence as a string of command bytes, with runs of data
// frames folded: "DEFG*g" is D, E, F, one or more G, and a closing G.
std::string Shape(EngineRig& rig)
{
    // Each request adds its command byte, byte 1 of the frame, so the shape follows the order in
    // which the controller received the requests.
    std::string s;
    for (const Bytes& f : rig.Requests()) {
        char c = static_cast<char>(f[1]);
        // Requests with command byte 'U' leave no mark, so they never split a run of data frames
        // and never appear in an expected shape.
        if (c == 'U')
            continue;
        // A closing frame carries no data: it has the fixed size for its command and a zero 16-bit
        // field after the 4-byte address. For '9' every field sits one byte later, because byte 2
        // holds the mode byte.
        const bool closing = (c == 'G' && f.size() == 10 && f[6] == 0 && f[7] == 0) ||
                             (c == '9' && f.size() == 11 && f[7] == 0 && f[8] == 0) ||
                             (c == '7' && f.size() == 14 && f[6] == 0 && f[7] == 0);
        // Only 'G' changes case here. tolower leaves the digits '9' and '7' as they are, so their
        // closing frames fold into the run like any other and cannot be seen in the shape. The
        // coverage test checks the closing '7' frame itself.
        if (closing)
            c = static_cast<char>(std::tolower(c));
        // Once a run is marked with '*', further frames of the same character are dropped. For G,
        // G, G, g the string goes "G", "G*", stays "G*", then becomes "G*g". size()-2 is valid
        // here because '*' is only ever appended after a character.
        if (!s.empty() && s.back() == '*' && s[s.size() - 2] == c)
            continue;
        // Only these data and erase commands fold into runs. A repeat of any other command, or of
        // a lowercase closing frame, is written out each time.
        if (!s.empty() && s.back() == c && (c == 'G' || c == '9' || c == '7' || c == '8' || c == 'F'))
            s += '*';
        else
            s += c;
    }
    return s;
}

// The four-iterator mismatch stops at the end of the shorter vector, so a length difference is
// reported at the shorter length. The offset counts from the start of a.
std::string FirstDifferenceAt(const Bytes& a, const Bytes& b)
{
    const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (m.first == a.end() && m.second == b.end())
        return "equal";
    return "first difference at offset " + std::to_string(m.first - a.begin()) + " of " + std::to_string(a.size());
}

// Reads four bytes high byte first, starting at offset at. The callers read the address that
// request frames carry from byte 2.
uint32_t U32(const Bytes& f, size_t at)
{
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}

// Each 'F' request gives a pair: the 32-bit value at byte 2 and the 16-bit value at bytes 6 and 7,
// both high byte first. The tests compare these pairs against the (bank, flash) lists that Banks
// builds.
std::vector<std::pair<uint32_t, uint32_t>> Erases(EngineRig& rig)
{
    std::vector<std::pair<uint32_t, uint32_t>> e;
    for (const Bytes& f : rig.Requests())
        if (f[1] == 'F')
            e.push_back({U32(f, 2), uint32_t((f[6] << 8) | f[7])});
    return e;
}

TEST(FlashWrites, ClassicWriteSkipsErasedBlocksButNotTheLast)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    const uint32_t length = rig.core.Info.Map.ApplicationLength;  // 0x70000
    const Bytes image = MakeImage(length);
    rig.Schedule(job::ClassicImage, image, rig.core.Info.Map.ApplicationBank, 7);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x90000, length), image);
    EXPECT_EQ(Shape(rig), "DEFG*g");
    // The whole upload needs a single erase request, for bank 12 of flash 0.
    EXPECT_EQ(Erases(rig), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 0}}));
    // Erased stretches are not written, the last block is.
    size_t writes = 0;
    uint32_t lastAddress = 0;
    for (const Bytes& f : rig.Requests())
        if (f[1] == 'G' && f.size() > 10) {
            ++writes;
            lastAddress = U32(f, 2);
        }
    // With 1024-byte blocks, a write of every block would take length / 1024 frames, which is 448
    // for 0x70000. Skipping the erased 8 KB stretches of MakeImage brings the count below that.
    EXPECT_LT(writes, length / 1024);
    // The last data frame starts one 1024-byte block before the image's end: 0x90000 + 0x70000 -
    // 0x400 = 0xFFC00.
    EXPECT_EQ(lastAddress, 0x90000u + length - 1024);
    const auto& rx = rig.Requests();
    // The closing G is the last request, or the one before it when one more request follows.
    const Bytes& closing = rx.back()[1] == 'G' ? rx.back() : rx[rx.size() - 2];
    EXPECT_EQ(U32(closing, 2), 0x90000u + length) << "the closing block lies after the image";
    EXPECT_EQ(rig.upload.memo,
              (std::vector<std::string>{"", " >>> erasing flash... ", " >>> OK <<< ", "", " >>> writing flash... ",
                                        " >>> OK <<< ", "", " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< "}));
    // After the upload the controller information is read again.
    EXPECT_TRUE(rig.Ready());
    // The view records exactly one start of its reset timer over the whole test.
    EXPECT_EQ(rig.view.resetTimerStarts, 1);
}

// With two queued files, the first upload ends with Queue.UploadPending set and no success line.
// The test clears UploadPending itself before scheduling the second file into the BLB bank with 4
// steps.
TEST(FlashWrites, ClassicApplicationOfSeveralFilesReportsSuccessAfterTheLast)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    rig.core.Queue.QueuedFileCount = 2;
    const Bytes first = MakeImage(rig.core.Info.Map.ApplicationLength, 3);
    rig.Schedule(job::ClassicApplication, first, rig.core.Info.Map.ApplicationBank, 7);
    // The first file's end shows as Queue.UploadPending; QueuedFileCount drops from 2 to 1.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Queue.UploadPending; }, 2000000));
    EXPECT_FALSE(rig.Succeeded()) << "only the last file completes the upload";
    EXPECT_EQ(rig.core.Queue.QueuedFileCount, 1u);
    EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
    const Bytes second = MakeImage(rig.core.Info.Map.BlbLength, 4);
    rig.core.Queue.UploadPending = false;
    rig.Schedule(job::ClassicApplication, second, rig.core.Info.Map.BlbBank, 4);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded());
    // Both files stay in flash: writing the second, at 0x50000, leaves the first at 0x90000
    // intact.
    EXPECT_EQ(rig.sim.Memory().Read(0x90000, first.size()), first);
    EXPECT_EQ(rig.sim.Memory().Read(0x50000, second.size()), second);
}

TEST(FlashWrites, ParametersGoToBothCopiesAndTheQueueIsReset)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    // With a 0x00 filler, the stretches that MakeImage skips hold zeros rather than erased 0xFF.
    const Bytes image = MakeImage(rig.core.Info.Map.ParamLength, 5, 0x00);
    rig.Schedule(job::ClassicParameters, image, 0);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x4000, image.size()), image);
    EXPECT_EQ(rig.sim.Memory().Read(0x6000, image.size()), image);
    // The three erases are banks 1, 2 and 3 of flash 0. The shape shows each copy as an erase and
    // a run of writes, then a third erase followed by a closing g alone.
    EXPECT_EQ(Erases(rig), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(Shape(rig), "DEFG*gEFG*gEFg");
    // The controller restarts after new parameters: the link connects again.
    EXPECT_TRUE(rig.Ready());
}

TEST(FlashWrites, ParametersOnADualBankBoardUseTheNextBanks)
{
    EngineRig rig("dual-2mb");
    ASSERT_TRUE(rig.Ready());
    // A board with a file table takes parameters as job 10; board '<' has no
    // T-memory layout.
    const Bytes image = MakeImage(rig.core.Info.Map.ParamLength, 6, 0x00);
    // The copies land at the addresses of banks 2 and 3, taken from the board's bank table.
    rig.Schedule(job::Parameters, image, 0);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    const BankTable& b = rig.core.Info.Banks;
    EXPECT_EQ(rig.sim.Memory().Read(b[2], image.size()), image);
    EXPECT_EQ(rig.sim.Memory().Read(b[3], image.size()), image);
    // Six erases are made, banks 2 through 7 of flash 0.
    EXPECT_EQ(Erases(rig),
              (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    // The final request must be a 'G', and its address is that of bank 8, the bank after the
    // erased range.
    const Bytes last = rig.Requests().back()[1] == 'G' ? rig.Requests().back() : Bytes{};
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(U32(last, 2), b[8]);
}

TEST(FlashWrites, TMemoryParametersGoToBothCopiesWithoutErase)
{
    EngineRig rig("nand");  // board '3'
    ASSERT_TRUE(rig.Ready());
    // The image is mostly zeros, with 300 patterned bytes from offset 12188 and the bytes 0x12,
    // 0x34 at 16300 and 16301.
    Bytes image(16384, 0x00);
    for (size_t i = 12188; i < 12188 + 300; ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    image[16300] = 0x12;
    image[16301] = 0x34;
    UploadPlan& plan = rig.Schedule(job::Parameters, image, 0);
    // The plan is changed after Schedule, before the engine's next idle step takes it: it is
    // marked as a T-memory image of type 2.
    plan.Write.TMemoryImage = true;
    plan.Write.TMemoryType = 2;
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    // The copies sit at T-memory offsets 0 and 0x4000, one image length apart.
    EXPECT_EQ(rig.sim.Memory().TMemory().Read(0, image.size()), image);
    EXPECT_EQ(rig.sim.Memory().TMemory().Read(0x4000, image.size()), image);
    // The shape opens with a lowercase 'f' request and holds no 'F' erase. Closing '9' frames fold
    // into the '9' runs because tolower leaves digits unchanged.
    EXPECT_EQ(Shape(rig), "fE9*E9*") << "main copy, backup copy, each closed by an empty block";
    for (const Bytes& f : rig.Requests())
        if (f[1] == '9') {
            // Byte 2 of each '9' request must match the TMemoryType of 2 set on the plan.
            EXPECT_EQ(f[2], 2) << "the mode byte of every T-memory write";
        }
    EXPECT_TRUE(std::find(rig.upload.memo.begin(), rig.upload.memo.end(), " >>> writing T memory... ") !=
                rig.upload.memo.end());
}

// Each Schedule closes the window of the upload before it and clears the transcript, so each shape
// below covers a single upload.
TEST(FlashWrites, PublicVariablesAndLogProjectOfABoardWithoutAFileTable)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    const Bytes pvt = MakeImage(0x10000, 7, 0x00);
    rig.Schedule(job::ClassicPublicVariables, pvt, rig.core.Info.Map.PublicVariablesBank);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x4F0000, pvt.size()), pvt);
    EXPECT_EQ(Shape(rig).substr(0, 3), "EFG") << "no poll before job 12";

    const Bytes lct = MakeImage(0x10000, 8);
    rig.Schedule(job::ClassicLogProject, lct, rig.core.Info.Map.LogProjectBank, 14);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(rig.core.Info.Banks[20], lct.size()), lct);
    // The log project's shape begins with more than one erase request.
    EXPECT_EQ(Shape(rig).substr(0, 4), "EF*G");
}

// One area write: the board and job, where the image must land, its length, the expected erase
// pairs and the expected shape.
struct AreaCase {
    const char* what;
    const char* board;
    int job;
    uint32_t address;     // where the image lands
    uint32_t length;
    std::vector<std::pair<uint32_t, uint32_t>> erases;
    const char* shape;
};

// GoogleTest prints a parameter through a PrintTo overload found next to its type. Only the
// description is printed.
void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.what;
}

class AreaWrites : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaWrites, ImageReachesItsArea)
{
    const AreaCase& c = GetParam();
    EngineRig rig(c.board);
    ASSERT_TRUE(rig.Ready());
    const Bytes image = MakeImage(c.length, 11);
    // Schedule is given the default bank index 0 and step count 1, so the landing address depends
    // only on the job and the board.
    rig.Schedule(c.job, image);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(c.address, image.size()), image);
    EXPECT_EQ(Erases(rig), c.erases);
    EXPECT_EQ(Shape(rig), c.shape);
}

// Pairs each bank from first to last, both included, with the same flash number. A first greater
// than last gives an empty list.
std::vector<std::pair<uint32_t, uint32_t>> Banks(uint32_t first, uint32_t last, uint32_t flash)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t b = first; b <= last; ++b)
        v.push_back({b, flash});
    return v;
}

// An erase list can reach well past its image. The 0x10000-byte flash-3 test file erases banks 0
// through 18 of flash 3, while public variables into flash 2 erase bank 18 alone.
INSTANTIATE_TEST_SUITE_P(
    Jobs, AreaWrites,
    ::testing::Values(
        AreaCase{"application of a file-table board, plain", "ft-gen2", job::Application, 0x50000, 0xB0000, Banks(8, 18, 0),
                 "DEF*G*g"},
        AreaCase{"BIOS of a file-table board", "ft-gen2", job::Bios, 0x10000, 0x40000, Banks(4, 7, 0), "DEF*G*g"},
        AreaCase{"flash-3 test file", "ft-gen2", job::Flash3Test, 0x600000, 0x10000, Banks(0, 18, 3), "DEF*G*g"},
        AreaCase{"public variables into flash 2", "ft-gen2", job::PublicVariablesFlash2, 0x4F0000, 0x10000, Banks(18, 18, 2), "EFG*g"},
        AreaCase{"log project into flash 2", "ft-gen2", job::LogProjectFlash2, 0x400000, 0x10000, Banks(0, 17, 2), "EF*G*g"},
        AreaCase{"log project into flash 3", "ft-gen2", job::LogProjectFlash3, 0x600000, 0x10000, Banks(0, 17, 3), "EF*G*g"},
        AreaCase{"public variables on board, dual bank", "dual-2mb", job::PublicVariablesFlash3, 0x1F0000, 0x10000, Banks(38, 38, 0),
                 "EFG*g"},
        AreaCase{"log project into flash 2, 2 MB layout", "dual-4mb", job::LogProjectFlash2TwoMb, 0x400000, 0x10000, Banks(0, 33, 2),
                 "EF*G*g"}),
    NamedByWhat());

TEST(FlashWrites, ApplicationOfA4MbDualBankBoardClearsTheLogFlashFirst)
{
    EngineRig rig("dual-4mb");
    ASSERT_TRUE(rig.Ready());
    const AreaLayout a = rig.core.Info.Layout;
    const Bytes image = MakeImage(a.ApplicationAreaLength, 12);
    rig.Schedule(job::Application, image);
    // The upload gets a limit of 4000000 simulated milliseconds.
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    // Erase order: the application banks of flash 0 up to the last on-board bank, then bank 0 and
    // banks 8 through 38 of flash 3, and at the end the first application bank once more.
    auto expected = Banks(a.ApplicationFirstBank, a.LastOnBoardBank, 0);
    expected.push_back({0, 3});
    for (auto b : Banks(8, 38, 3))
        expected.push_back(b);
    expected.push_back({a.ApplicationFirstBank, 0});
    EXPECT_EQ(Erases(rig), expected);
    EXPECT_EQ(rig.sim.Memory().Read(a.ApplicationAddress, image.size()), image);
}

TEST(FlashWrites, BootOfAFileTableBoard)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    // The 16 KB boot image lands at 0x8000 after one erase, of bank 3. Its shape opens with D, C
    // rather than D, E.
    const Bytes image = MakeImage(0x4000, 13);
    rig.Schedule(job::Boot, image);
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x8000, image.size()), image);
    EXPECT_EQ(Shape(rig), "DCFG*g");
    EXPECT_EQ(Erases(rig), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}}));
    EXPECT_TRUE(rig.Ready()) << "the controller restarts after a new boot";
}

// --- Compressed writes ---

TEST(FlashWrites, CompressedApplicationSendsUsedBlocksTheTailAndTheClosingBlock)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.core.Info.CompressionUsable);
    // Ticking compression on the view asks for a compressed write. The plan's used length is set
    // after Schedule and before the engine takes the plan.
    rig.view.compressionTicked = true;
    const AreaLayout a = rig.core.Info.Layout;
    const uint32_t used = 0x30000 + 1000;
    Bytes image = CompressibleImage(a.ApplicationAreaLength, used);
    rig.Schedule(job::Application, image);
    rig.scheduled.Image.ImageUsedLength = used;
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(a.ApplicationAddress, image.size()), image);
    std::vector<uint32_t> blocks;
    // Every '7' frame is collected here, the closing one included, so the list ends with the
    // closing frame's offset.
    for (const Bytes& f : rig.Requests())
        if (f[1] == '7')
            blocks.push_back(U32(f, 2));
    const uint32_t start = a.ApplicationAddress;
    const uint32_t n = static_cast<uint32_t>(image.size());
    // Blocks of 0x8000 up to the used length, the tail, then the closing
    // block, which carries the offset of the tail without the area start.
    const std::vector<uint32_t> expected = {start,           start + 0x8000,  start + 0x10000, start + 0x18000,
                                            start + 0x20000, start + 0x28000, start + 0x30000, start + n - 40,
                                            n - 40};
    // The expected list holds seven blocks from start to start + 0x30000, the last of them holding
    // 1000 bytes. Then come the tail at start + n - 40 and the closing block's bare n - 40.
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(Shape(rig).front(), 'f') << "the job's poll asks for a compressed transfer";
}

// The blocks of a compressed write, as the area write takes them: the first
// block from offset 0, then each after the bytes sent so far.
std::vector<SourceBlock> Blocks(uint32_t n, uint32_t u, uint32_t b)
{
    // The first block always starts at 0 and takes min(n, b) bytes, even when u is smaller than b.
    // Each later block comes from NextCompressedBlock, given the end of the block before it, until
    // that returns nothing.
    std::vector<SourceBlock> blocks{{0, std::min(n, b)}};
    while (auto next = NextCompressedBlock(blocks.back().offset + blocks.back().length, n, u, b))
        blocks.push_back(*next);
    return blocks;
}

TEST(CompressedBlocks, UsedPartThenTheTail)
{
    // Blocks of 0x8000 up to the used length, the last one partial, then
    // the 40-byte tail.
    std::vector<SourceBlock> expected;
    // For n = 0xB0000, u = 0x303E8 and b = 0x8000 this gives six full blocks, one of 1000 bytes at
    // 0x30000, and the tail at 0xAFFD8.
    for (uint32_t at = 0; at < 0x30000; at += 0x8000)
        expected.push_back({at, 0x8000});
    expected.push_back({0x30000, 1000});
    expected.push_back({0xB0000 - 40, 40});
    EXPECT_EQ(Blocks(0xB0000, 0x30000 + 1000, 0x8000), expected);
    // What is left up to the end fits one block: it runs to the end.
    EXPECT_EQ(Blocks(0x20001, 0x20001, 0x8000).back(), (SourceBlock{0x20000, 1}));
    // Here n = 0x20014 and u = 0x1C000. The used block at 0x18000 ends at 0x1C000, and the 0x4014
    // bytes from there to the end, filler and tail together, fit one block.
    EXPECT_EQ(Blocks(0x20000 + 20, 0x18000 + 0x4000, 0x8000).back(), (SourceBlock{0x1C000, 0x4000 + 20}));
    // A block size larger than the image, even one that would wrap offsets.
    EXPECT_EQ(Blocks(0xB0000, 0xB0000, 0xFFFFFFFF), (std::vector<SourceBlock>{{0, 0xB0000}}));
    // A tail longer than a block goes in blocks too.
    const auto small = Blocks(0x1000, 0x100, 16);
    EXPECT_EQ(std::vector<SourceBlock>(small.end() - 3, small.end()),
              (std::vector<SourceBlock>{{0x1000 - 40, 16}, {0x1000 - 24, 16}, {0x1000 - 8, 8}}));
}

TEST(CompressedBlocks, EveryByteOfTheUsedPartAndTheTailOnceInBlocksOfAtMostB)
{
    // Image lengths lie within 41 bytes of multiples of b. They are tried against used lengths
    // from one byte up to n, and some past n.
    for (uint32_t b : {16u, 40u, 100u, 0x8000u}) {
        for (uint32_t k : {1u, 2u, 5u}) {
            for (int d : {-41, -40, -39, -1, 0, 1, 39, 40, 41}) {
                const uint32_t n = static_cast<uint32_t>(static_cast<int>(k * b) + d);
                // Combinations where k*b + d is zero or negative are skipped, for example b = 16,
                // k = 1, d = -39.
                if (static_cast<int>(k * b) + d <= 0)
                    continue;
                // Used lengths larger than n are allowed; the coverage check below clips them with
                // min(u, n).
                for (uint32_t u : {1u, b / 2, b, b + 1, n / 2, n > 40 ? n - 41 : 1u, n > 20 ? n - 20 : 1u, n}) {
                    std::vector<int> covered(n, 0);
                    uint32_t previousEnd = 0;
                    for (const SourceBlock& blk : Blocks(n, u, b)) {
                        ASSERT_LE(blk.length, b);
                        ASSERT_GE(blk.offset, previousEnd) << "forward only";
                        ASSERT_LE(blk.offset + blk.length, n);
                        previousEnd = blk.offset + blk.length;
                        for (uint32_t i = blk.offset; i < previousEnd; ++i)
                            ++covered[i];
                    }
                    // Only bytes of the used part and of the last 40 bytes must be covered exactly
                    // once. Filler between them may or may not be sent.
                    for (uint32_t i = 0; i < n; ++i)
                        if (i < std::min(u, n) || i + 40 >= n) {
                            ASSERT_EQ(covered[i], 1) << "byte " << i << " of n=" << n << " u=" << u << " b=" << b;
                        }
                }
            }
        }
    }
}

// --- The compression check, ahead of the writing ---

struct CheckCase {
    const char* what;
    uint32_t length;
    uint32_t used;
    std::vector<uint32_t> kept;  // offsets of the blocks the write takes from the check
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.what;
}

class CompressionCheckKeeps : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CompressionCheckKeeps, TheFullBlocksBelowTheUsedLength)
{
    const CheckCase& c = GetParam();
    constexpr uint32_t b = 0x100;
    const Bytes image = CompressibleImage(c.length, c.used);
    CompressionCheck check;
    check.Start(image, c.used, b, b);
    // A slice compresses one block at least, whatever its budget.
    size_t slices = 0;
    while (check.Pending()) {
        check.Slice(std::chrono::microseconds(0));
        ++slices;
    }
    // With a zero budget each slice handles one block, and the check runs over the whole image
    // length, not only the used part: 0x400 + 20 bytes take 5 slices.
    EXPECT_EQ(slices, (c.length + b - 1) / b);
    ASSERT_TRUE(check.Done());
    ASSERT_FALSE(check.Failed());
    // The blocks the write sends: those kept hold what compressing them on
    // their own gives, once; the others are compressed by the write.
    std::vector<uint32_t> kept;
    for (const SourceBlock& block : Blocks(c.length, c.used, b)) {
        std::vector<uint8_t> out;
        // Take hands over the compressed bytes of a kept block once; a block the check did not
        // keep is skipped here.
        if (!check.Take(block.offset, block.length, out))
            continue;
        kept.push_back(block.offset);
        std::vector<uint8_t> alone;
        ASSERT_TRUE(CompressBlock({image.data() + block.offset, block.length}, b, alone));
        EXPECT_EQ(out, alone) << block.offset;
        EXPECT_FALSE(check.Take(block.offset, block.length, out)) << "taken once";
    }
    EXPECT_EQ(kept, c.kept);
}

// Only blocks of a full 0x100 bytes that end at or below the used length are kept. With 0x400 + 20
// bytes, the 20-byte block at 0x400 is not kept. With used 0x80, the first block {0, 0x100} runs
// past the used length, so nothing is kept.
INSTANTIATE_TEST_SUITE_P(
    Images, CompressionCheckKeeps,
    ::testing::Values(CheckCase{"used to the end", 0x400, 0x400, {0, 0x100, 0x200, 0x300}},
                      CheckCase{"a short last block", 0x400 + 20, 0x400 + 20, {0, 0x100, 0x200, 0x300}},
                      CheckCase{"a last block shorter than a block", 0x400 - 1, 0x400 - 1, {0, 0x100, 0x200}},
                      CheckCase{"used part ends inside a block", 0x400, 0x200 + 10, {0, 0x100}},
                      CheckCase{"used part shorter than a block", 0x400, 0x80, {}}),
    NamedByWhat());

TEST(CompressionCheck, BlockThatDoesNotCompressEndsTheCheck)
{
    // Bytes 0x200 to 0x2FF get values from a linear congruential step, so the third block does not
    // compress.
    constexpr uint32_t b = 0x100;
    Bytes image = CompressibleImage(0x800, 0x800);
    uint32_t x = 7;
    for (uint32_t i = 2 * b; i < 3 * b; ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = static_cast<uint8_t>(x >> 24);
    }
    CompressionCheck check;
    check.Start(image, 0x800, b, b);
    while (check.Slice(std::chrono::microseconds(0))) {
    }
    EXPECT_TRUE(check.Done());
    EXPECT_TRUE(check.Failed());
    std::vector<uint8_t> out;
    // Block 0 compressed before the failure, yet Take refuses it.
    EXPECT_FALSE(check.Take(0, b, out)) << "nothing is kept for a write that goes out plain";
}

TEST(FlashWrites, CompressedWritingWaitsForTheCheckThatRunsBesideTheErase)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    rig.view.compressionTicked = true;
    const AreaLayout a = rig.core.Info.Layout;
    const uint32_t used = 0x30000 + 1000;
    const Bytes image = CompressibleImage(a.ApplicationAreaLength, used);
    // The window runs the check between its events; here it does not run
    // until the banks are erased.
    rig.wakes.drainWork = false;
    rig.Schedule(job::Application, image);
    rig.scheduled.Image.ImageUsedLength = used;
    // The engine must reach the point where writing waits on the check within 60000 ms. The
    // commands up to then are kept as the prefix.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.Writes.WritingAwaitsCheck(); }, 60000)) << rig.Memo();
    const std::string erased = rig.Commands();
    // Two more simulated seconds pass with the check held back, and no request may be added in
    // that time.
    rig.Run(2000);
    EXPECT_EQ(rig.Commands(), erased) << "nothing goes out while the check runs";
    // Slice by slice the check ends, which wakes the link: the writing starts.
    while (rig.core.Link.WorkAhead(std::chrono::microseconds(0))) {
    }
    // With the check finished by hand, the wakes run work again for the rest of the upload. The
    // first request after the prefix must be a compressed '7' block.
    rig.wakes.drainWork = true;
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.Commands().substr(erased.size(), 1), "7");
    EXPECT_EQ(rig.sim.Memory().Read(a.ApplicationAddress, image.size()), image);
}

// Every byte the compressed write is meant to send reaches the flash: the
// used part and the 40-byte tail, whatever the image's length N against the
// compression block size B. The filler between them is not sent, and the
// controller refuses a block that inflates to more than B bytes.
struct CoverageCase {
    const char* what;
    uint32_t length;
    uint32_t used;
};

void PrintTo(const CoverageCase& c, std::ostream* os)
{
    *os << c.what;
}

class CompressedCoverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(CompressedCoverage, FlashHoldsTheWholeImage)
{
    const CoverageCase& c = GetParam();
    EngineRig rig("ft-gen2");  // B = 0x8000
    ASSERT_TRUE(rig.Ready());
    // Every case below is sized around this block size of 0x8000 from the controller's record.
    ASSERT_EQ(rig.core.Info.Record.CompressionBlockSize, 0x8000u);
    rig.view.compressionTicked = true;
    Bytes image = CompressibleImage(c.length, c.used);
    // The last byte must tell whether it was written.
    for (uint8_t salt = 1; image.back() == 0xFF; ++salt) {
        // Changing byte 0 changes the CRC, so new salts are tried until the CRC's low byte, stored
        // last, is not 0xFF.
        image[0] = salt;
        const uint16_t crc = LinkCrc16(image.data(), image.size() - 2);
        image[image.size() - 2] = static_cast<uint8_t>(crc >> 8);
        image[image.size() - 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    const uint32_t start = rig.core.Info.Layout.ApplicationAddress;
    rig.Schedule(job::Application, image);
    rig.scheduled.Image.ImageUsedLength = c.used;
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    const Bytes flash = rig.sim.Memory().Read(start, image.size());
    EXPECT_TRUE(flash == image) << FirstDifferenceAt(flash, image);
    // Blocks go forward, each inside the image, the closing '7' last.
    std::vector<uint32_t> blocks;
    // These are the offsets of the data '7' frames from the area start. Frames of 14 bytes or
    // fewer, the closing one among them, are left out.
    for (const Bytes& f : rig.Requests())
        if (f[1] == '7' && f.size() > 14)
            blocks.push_back(U32(f, 2) - start);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    EXPECT_LT(blocks.back(), c.length);
    const auto requests = rig.Requests();
    // The closing request is found by searching from the end past any 'U' frames.
    const auto closing = std::find_if(requests.rbegin(), requests.rend(), [](const Bytes& f) { return f[1] != 'U'; });
    ASSERT_NE(closing, requests.rend());
    EXPECT_TRUE((*closing)[1] == '7' && closing->size() == 14 && (*closing)[6] == 0 && (*closing)[7] == 0)
        << "closed by an empty '7'";
    // On the serial link it carries the offset of the last block alone.
    EXPECT_EQ(U32(*closing, 2), blocks.back());
}

// This is the block size asserted for the ft-gen2 board above.
constexpr uint32_t kB = 0x8000;

// Lengths lie just under, at and over 4B, with the used part ending at the end, inside the last
// block, inside the 40-byte tail, or well before it. For example, with 4B - 1 and used 4B - 21 the
// tail starts at 4B - 41, so the used part ends 20 bytes into it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CompressedCoverage,
    ::testing::Values(CoverageCase{"4B-1, used to the end", 4 * kB - 1, 4 * kB - 1},
                      CoverageCase{"4B, used to the end", 4 * kB, 4 * kB},
                      CoverageCase{"4B+1, used to the end", 4 * kB + 1, 4 * kB + 1},
                      CoverageCase{"4B-1, used part ends inside the last block", 4 * kB - 1, 3 * kB + kB / 2},
                      CoverageCase{"4B, used part ends inside the last block", 4 * kB, 3 * kB + kB / 2},
                      CoverageCase{"4B+1, used part ends inside the last block", 4 * kB + 1, 3 * kB + kB / 2},
                      CoverageCase{"4B+20, used part ends inside the last block", 4 * kB + 20, 3 * kB + kB / 2},
                      CoverageCase{"4B-1, used part ends inside the tail", 4 * kB - 1, 4 * kB - 21},
                      CoverageCase{"4B+1, used part ends inside the tail", 4 * kB + 1, 4 * kB - 19},
                      CoverageCase{"4B-1, used part ends well before the tail", 4 * kB - 1, kB + 1000},
                      CoverageCase{"4B, used part ends well before the tail", 4 * kB, kB + 1000},
                      CoverageCase{"4B+1, used part ends well before the tail", 4 * kB + 1, kB + 1000},
                      CoverageCase{"shorter than one block", kB - 100, kB - 100},
                      CoverageCase{"B+1, used to the end", kB + 1, kB + 1}),
    NamedByWhat());

TEST(FlashWrites, ImageThatDoesNotCompressGoesOutPlain)
{
    EngineRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    rig.view.compressionTicked = true;
    const AreaLayout a = rig.core.Info.Layout;
    // Only the first 0x10000 bytes are random and the rest is 0xFF; the used length covers just
    // the random part.
    Bytes image(a.ApplicationAreaLength, 0xFF);
    uint32_t x = 99;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = static_cast<uint8_t>(x >> 24);  // random bytes do not compress
    }
    rig.Schedule(job::Application, image);
    rig.scheduled.Image.ImageUsedLength = 0x10000;
    ASSERT_TRUE(rig.Upload(4000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_FALSE(rig.view.compressionTicked) << "the box is unticked before writing";
    EXPECT_EQ(rig.sim.Memory().Read(a.ApplicationAddress, image.size()), image);
    // After the check fails, the write goes out with no '7' frame at all.
    EXPECT_EQ(Shape(rig).find('7'), std::string::npos);
}

// --- Speed ---

struct SpeedCase {
    const char* what;
    // When set, the 'G' writes go at 28800 instead of 115200.
    bool force28800;
    // The baud rate at which every 'G' request must be recorded.
    uint32_t writeBaud;
};

TEST(FlashWrites, KnownConverterRaisesTheLineFor115200AndBringsItBack)
{
    const SpeedCase cases[] = {{"known converter", false, 115200}, {"forced to 28800", true, 28800}};
    for (const SpeedCase& c : cases) {
        // Each case builds its own rig, so the converter setting and Force28800 are in place
        // before the link first connects.
        EngineRig rig("nand");  // board '3', generation 2
        rig.core.Transport.ConverterSetting = "*";
        rig.core.Engine.Force28800 = c.force28800;
        ASSERT_TRUE(rig.Ready()) << c.what;
        const Bytes image = MakeImage(rig.core.Info.Layout.BiosAreaLength, 31);
        rig.Schedule(job::Bios, image);
        ASSERT_TRUE(rig.Upload()) << c.what << rig.Memo();
        ASSERT_TRUE(rig.Succeeded()) << c.what << rig.Memo();
        EXPECT_EQ(rig.sim.Memory().Read(0x10000, image.size()), image) << c.what;
        // Every 'G' request the controller received during the upload is checked for its baud
        // rate.
        for (const auto& r : rig.sim.transcript().Records())
            if (r.direction == mtxsim::Direction::Rx && r.bytes.size() > 1 && r.bytes[1] == 'G') {
                EXPECT_EQ(r.baud, c.writeBaud) << c.what;
            }
        // After the upload, both the port and the simulated controller are back at 28800.
        EXPECT_EQ(rig.core.Transport.PortBaudRate(), 28800u) << c.what;
        EXPECT_EQ(rig.sim.Baud(), 28800u) << c.what;
        // A 'p' request appears in the shape only in the case where the line was raised.
        EXPECT_EQ(Shape(rig).find('p') != std::string::npos, !c.force28800) << c.what;
    }
}

// --- Failures ---

TEST(FlashWrites, OffLineInTheMiddleOfTheBlocksAbortsTheUpload)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    // A pending file list and a count of three let the test show that the abort empties the whole
    // queue.
    rig.core.Queue.UploadFileList = {"/x/next.iup"};
    rig.core.Queue.QueuedFileCount = 3;
    const Bytes image = MakeImage(rig.core.Info.Map.ApplicationLength, 21);
    rig.Schedule(job::ClassicApplication, image, rig.core.Info.Map.ApplicationBank, 7);
    // The controller goes silent only after five 'G' requests, so the failure falls in the middle
    // of the data blocks.
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            size_t g = 0;
            for (const Bytes& f : rig.Requests())
                g += f[1] == 'G';
            return g >= 5;
        },
        2000000));
    rig.sim.faults().SetSilent(true);
    // The port open count from before the silence is compared below to show that the port was
    // opened again.
    const unsigned opens = rig.ports.OpenCount();
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_FALSE(rig.Succeeded());
    EXPECT_EQ(rig.upload.memo.back(), " ### OFF LINE : UPLOAD ABORTED ###");
    EXPECT_EQ(std::count(rig.upload.memo.begin(), rig.upload.memo.end(), " RETRYING... "), 10)
        << "a block is resent ten times before the link gives up";
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
    EXPECT_FALSE(rig.core.Queue.UploadPending);
    EXPECT_EQ(rig.core.Queue.QueuedFileCount, 0u);
    EXPECT_GT(rig.ports.OpenCount(), opens) << "the link reconnects";
    // With replies back on, the link must reach the ready state again.
    rig.sim.faults().SetSilent(false);
    EXPECT_TRUE(rig.Ready());
}

// A restore asked for during an upload goes out between two blocks, in
// place of the next block; the step after it takes the reply that was
// waiting, and the upload goes on.
TEST(FlashWrites, RestoreAskedDuringAnUploadGoesOutBetweenTwoBlocks)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    // A 0x6000 image keeps the upload short. The restore is asked for once five more requests have
    // gone out.
    const Bytes image = MakeImage(0x6000, 23);
    rig.Schedule(job::ClassicImage, image, rig.core.Info.Map.ApplicationBank, 7);
    const uint32_t sent = rig.core.Transport.RequestsSent();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Transport.RequestsSent() == sent + 5; }, 100000));
    rig.core.Link.Mnu_RestoreClick();
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.RestoreCount(), 1u);
    EXPECT_EQ(rig.sim.Memory().Read(0x90000, image.size()), image);
    const std::string shape = Shape(rig);
    // The restore shows as 'Z' between two runs of 'G', and the controller counts exactly one
    // restore.
    EXPECT_EQ(shape, "DEFG*ZG*g");
}

TEST(FlashWrites, LostAndCorruptedRepliesDoNotChangeWhatIsWritten)
{
    EngineRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    // The simulator drops one in seven and corrupts one in eleven under its fault settings. The
    // upload gets 8000000 simulated ms, and the flash must still equal the image.
    rig.sim.faults().DropEvery(7);
    rig.sim.faults().CorruptEvery(11);
    const Bytes image = MakeImage(rig.core.Info.Map.ApplicationLength, 22);
    rig.Schedule(job::ClassicImage, image, rig.core.Info.Map.ApplicationBank, 7);
    ASSERT_TRUE(rig.Upload(8000000)) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x90000, image.size()), image);
}

} // namespace
} // namespace k32::test
