// Values in the controller's hardware record that no controller can have:
// the program shows them as read but does not act on them.
#include "common/CaseName.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// An image whose blocks compress well below 32 KB.
Bytes CompressibleApplication(uint32_t length)
{
    Bytes image(length, 0xFF);
    for (uint32_t i = 0; i < 0x30000; ++i)
        image[i] = static_cast<uint8_t>((i / 64) % 7 == 0 ? i : (i % 13) * 3);
    const uint16_t crc = LinkCrc16(image.data(), length - 2);
    image[length - 2] = static_cast<uint8_t>(crc >> 8);
    image[length - 1] = static_cast<uint8_t>(crc & 0xFF);
    return image;
}

// The compression sizes: a '8' addresses a compressed block with 16 bits, so
// a maximum above 64 KiB cannot be used. Such a controller is not offered
// compression, and its maximum sizes no buffer: the application goes out
// plain, even with the box ticked.
struct CompressionSizeCase {
    uint32_t maxCompressedBlock;
    uint32_t blockSize;
    bool usable;
};

class CompressionSizes : public ::testing::TestWithParam<CompressionSizeCase> {};

TEST_P(CompressionSizes, UsedOnlyWhenAFrameCanAddressTheBlock)
{
    const CompressionSizeCase& c = GetParam();
    mtxsim::BoardProfile board = *mtxsim::FindBoard("ft-gen2");
    board.record.maxCompressedBlock = c.maxCompressedBlock;
    board.record.compressionBlockSize = c.blockSize;
    EngineRig rig("ft-gen2");
    rig.sim.LoadBoard(board);
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.core.Info.Record.MaxCompressedBlock, c.maxCompressedBlock) << "shown as read";
    EXPECT_EQ(rig.core.Info.Record.CompressionBlockSize, c.blockSize);
    EXPECT_EQ(rig.display.compressionOffered, c.usable);
    // Nothing below may run on a value that would size a buffer of gigabytes.
    ASSERT_EQ(rig.core.Info.CompressionUsable, c.usable);

    rig.view.compressionTicked = true;
    const AreaLayout a = rig.core.Info.Layout;
    const Bytes image = CompressibleApplication(a.ApplicationAreaLength);
    rig.Schedule(job::Application, image);
    size_t largestBuffer = 0;
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            largestBuffer = std::max(largestBuffer, rig.core.Engine.Writes.CompressedBlock().capacity());
            return rig.upload.Mode() == OperationMode::Ended;
        },
        4000000))
        << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_TRUE(rig.sim.Memory().Read(a.ApplicationAddress, image.size()) == image);
    EXPECT_EQ(rig.Commands().find('7') != std::string::npos, c.usable) << rig.Commands();
    if (c.usable)
        EXPECT_LE(largestBuffer, c.maxCompressedBlock);
    else
        EXPECT_EQ(largestBuffer, 0u);
}

INSTANTIATE_TEST_SUITE_P(Records, CompressionSizes,
                         ::testing::Values(CompressionSizeCase{0, 0x8000, false},
                                           CompressionSizeCase{0x10000, 0x8000, true},
                                           CompressionSizeCase{0x10001, 0x8000, false},
                                           CompressionSizeCase{0xFFFFFFFF, 0x8000, false},
                                           CompressionSizeCase{0x8000, 0, false}),
                         [](const auto& info) {
                             return "Max" + std::to_string(info.param.maxCompressedBlock) + "Block" +
                                    std::to_string(info.param.blockSize);
                         });

// A write into an area that the controller does not have sends nothing: no
// start address, or a flash the controller reports as absent.
struct MissingAreaCase {
    const char* what;
    const char* board;
    int job;
};

void PrintTo(const MissingAreaCase& c, std::ostream* os)
{
    *os << c.what;
}

class MissingAreas : public ::testing::TestWithParam<MissingAreaCase> {};

TEST_P(MissingAreas, AreaWriteSendsNothingAndFails)
{
    const MissingAreaCase& c = GetParam();
    EngineRig rig(c.board);
    ASSERT_TRUE(rig.Ready());
    rig.core.Queue.UploadFileList = {"/upload/next.iup"};
    rig.Schedule(c.job, MakeImage(0x10000, 51));
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_FALSE(rig.Succeeded());
    ASSERT_GE(rig.upload.memo.size(), 2u);
    EXPECT_EQ(rig.upload.memo[rig.upload.memo.size() - 2], " ### ERROR ### FLASH AREA NOT AVAILABLE ON THE DEVICE")
        << rig.Memo();
    EXPECT_EQ(rig.upload.memo.back(), " ### UPLOAD ABORTED ###");
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
    rig.Run(2000);
    EXPECT_EQ(rig.Commands().find_first_not_of("UD"), std::string::npos) << "no flash request: " << rig.Commands();
    EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, MissingAreas,
    ::testing::Values(MissingAreaCase{"flash-3 test file without a file table", "classic", job::Flash3Test},
                      MissingAreaCase{"flash-3 test file without a flash 3", "no-expansion", job::Flash3Test},
                      MissingAreaCase{"public variables into an absent flash 2", "no-expansion", job::PublicVariablesFlash2},
                      MissingAreaCase{"log project into an absent flash 2", "no-expansion", job::LogProjectFlash2},
                      MissingAreaCase{"public variables into an absent flash 3", "no-expansion", job::PublicVariablesFlash3},
                      MissingAreaCase{"log project into an absent flash 3", "no-expansion", job::LogProjectFlash3}),
    NamedByWhat());

} // namespace
} // namespace k32::test
