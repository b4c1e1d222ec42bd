// Files queued as the upload preparation queues them, scheduled at the
// engine's idle steps, written by the engine into the simulated controller
// (in simulated time), and the controller's memory compared with the image
// the file must become.
#include "common/CaseName.h"
#include "transfer/UploadRig.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

TEST(UploadEndToEnd, ClassicApplicationAndBlb_ReachTheirBanks)
{
    UploadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    const Bytes iup = IupFile(3000);
    const Bytes blb = BlbFile(5000);
    const std::string temp = rig.File("TEMP.iup", iup);
    rig.scheduler.OwnWorkingFiles = {temp};
    rig.core.Queue.QueuedFileCount = 2;
    rig.Queue({temp, rig.File("app.blb", blb)});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    // Application bank 12 and BLB bank 8 of the default map.
    EXPECT_EQ(rig.sim.Memory().Read(0x90000, 0x70000), ExpectedImage(iup, 0x70000, 0xFF, 0, 0, false));
    EXPECT_EQ(rig.sim.Memory().Read(0x50000, 0x40000), ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
}

TEST(UploadEndToEnd, ParametersInTheTMemoryLayout)
{
    UploadRig rig("ft-gen3");
    ASSERT_TRUE(rig.Ready());
    const Bytes dev = ParamFile("DE4", Data(777, 4));
    rig.Queue({rig.File("params_DE4.DWL", dev)});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    const Bytes image = ExpectedImage(dev, 16384, 0x00, 18, 2588, true);
    EXPECT_EQ(rig.sim.Memory().TMemory().Read(0, image.size()), image);
    EXPECT_EQ(rig.sim.Memory().TMemory().Read(0x4000, image.size()), image);
}

TEST(UploadEndToEnd, PackedBiosOfAFileTableBoard)
{
    UploadRig rig("ft-gen2");  // board '1', 512 KB of RAM: "Mtx1XM"
    ASSERT_TRUE(rig.Ready());
    const Bytes bios = BiosFile('1', "03", "62");
    const std::string pack = (rig.user / "bios_pack.os").string();
    ASSERT_TRUE(PythonZip(pack, {{"biossone.ini", "[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1XM=xm\\bios.bin\n"},
                                 {"XM/BIOS.BIN", std::string(bios.begin(), bios.end())}}));
    rig.scheduler.Classifier.BiosChosen = true;
    rig.Queue({pack});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x10000, 0x40000), ExpectedImage(bios, 0x40000, 0xFF, 0, 0, false));
    EXPECT_EQ(rig.upload.rows.at(0).path, "Bios mTX1 eXpanded Memory version 3.62");
    EXPECT_FALSE(fs::exists(rig.scheduler.Classifier.UnpackFolder()));
}

TEST(UploadEndToEnd, OperatorSaysNo_NothingIsWrittenAndTheLinkPollsOn)
{
    UploadRig rig("dual-2mb");
    ASSERT_TRUE(rig.Ready());
    rig.messages.answers = {Answer::No};
    const std::string app = rig.File("APPLICATION.tmp", IupTableFile());
    rig.scheduler.OwnWorkingFiles = {app};
    rig.Queue({app});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_EQ(rig.upload.memo, (std::vector<std::string>{" ### UPLOAD ABORTED BY USER ###", " ### UPLOAD ABORTED ###"}));
    rig.Run(3000);
    EXPECT_EQ(rig.Commands().find_first_not_of('U'), std::string::npos) << rig.Commands();
    EXPECT_EQ(rig.core.Link.LinkState, kReady);
    EXPECT_EQ(rig.view.panel0, "ON LINE");
    EXPECT_FALSE(std::filesystem::exists(app));
}

// How an upload of a file-table application with its parameters behind it
// (both queued by the image builder) ends before the next upload starts.
enum class FirstEnd { Written, CancelledWhileWriting, DeclinedByOperator };

struct AfterApplicationCase {
    const char* what;
    const char* board;
    FirstEnd end;
};

class AfterApplicationWithParameters : public ::testing::TestWithParam<AfterApplicationCase> {};

// A downloaded file-table image uploaded alone afterwards is written and ends
// with the success line: the mark that parameters follow the image belongs to
// the upload that queued them, not to every later image.
TEST_P(AfterApplicationWithParameters, ADownloadedFileTableImageAloneEndsWithSuccess)
{
    const AfterApplicationCase& c = GetParam();
    UploadRig rig(c.board);
    ASSERT_TRUE(rig.Ready());
    if (c.end == FirstEnd::DeclinedByOperator)
        rig.messages.answers = {Answer::No};
    const std::string app = rig.File("APPLICATION.tmp", IupTableFile(0xAA, false, 5000));
    rig.scheduler.OwnWorkingFiles = {app};
    rig.core.Queue.SecondImagePending = true;
    rig.Queue({app, rig.File("params.dev", ParamFile("DEV", Data(300, 2)))});
    if (c.end == FirstEnd::CancelledWhileWriting) {
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.CurrentJob == job::Application; }, 60000)) << rig.Memo();
        rig.upload.Done_BtnClick();
    }
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_EQ(rig.Succeeded(), c.end == FirstEnd::Written) << rig.Memo();
    ASSERT_TRUE(rig.Ready());
    const AreaLayout area = rig.core.Info.Layout;
    ASSERT_GT(area.ApplicationAreaLength, 7000u);

    const Bytes downloaded = IupTableFile(0x55, false, 7000);
    rig.Queue({rig.File("unit_MTXFAT.DWL", downloaded)});
    ASSERT_TRUE(rig.Upload(2000000)) << "the window still offers cancel:\n" << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(area.ApplicationAddress, area.ApplicationAreaLength),
              ExpectedImage(downloaded, area.ApplicationAreaLength, 0xFF, 0, 0, false));
    EXPECT_FALSE(rig.core.Queue.SecondImagePending);
}

INSTANTIATE_TEST_SUITE_P(
    UploadEndToEnd, AfterApplicationWithParameters,
    ::testing::Values(AfterApplicationCase{"both written", "ft-gen2", FirstEnd::Written},
                      AfterApplicationCase{"cancelled while the image is written", "ft-gen2",
                                           FirstEnd::CancelledWhileWriting},
                      AfterApplicationCase{"declined at the logs question", "dual-2mb", FirstEnd::DeclinedByOperator}),
    NamedByWhat());

} // namespace
} // namespace k32::test
