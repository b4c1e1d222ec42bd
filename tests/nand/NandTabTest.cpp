// The NAND tab's handlers: the port handed from the serial link to the NAND
// link and back, the waits on the program's clock, the poll and its misses,
// the upload's checks and the questions.
#include "common/WholeFile.h"
#include "nand/NandRig.h"
#include "sim/Bytes.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

std::string Write(const fs::path& path, size_t size)
{
    return WriteBytes(path, mtxsim::NandPattern(size, 3)).string();
}

size_t Count(const std::vector<std::string>& v, const std::string& s)
{
    return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

TEST(NandTab, EnteringWithoutTheKnownConverterStaysAt28800)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.tab.Enter(4, 0, false);
    EXPECT_EQ(rig.host.events, (std::vector<std::string>{"main link stopped", "open COM4"}));
    EXPECT_TRUE(rig.tab.NandTabActive);
    EXPECT_TRUE(rig.host.Enabled(NandControl::RefreshButton));
    for (NandControl c : {NandControl::ListNand, NandControl::FileListPc, NandControl::UploadButton,
                          NandControl::DownloadButton, NandControl::DeleteButton, NandControl::EraseButton})
        EXPECT_FALSE(rig.host.Enabled(c));
    EXPECT_FALSE(rig.host.uploadButtonShown);
    EXPECT_EQ(rig.host.homeShown, 1);
    EXPECT_EQ(rig.tab.Link.FramesWritten(), 0u) << "no speed request";
    rig.Advance(499);
    EXPECT_FALSE(rig.host.pollTimer);
    rig.Advance(1);
    EXPECT_TRUE(rig.host.pollTimer);
    EXPECT_EQ(rig.tab.Link.PortBaud(), 28800u);
    EXPECT_TRUE(rig.host.rows.empty()) << "the list waits for the refresh button";
}

TEST(NandTab, EnteringWithTheKnownConverterSwitchesTo115200After500ms)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.tab.Enter(2, 0, true);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 70 0B 00 06 CF") == 1; })) << rig.Frames();
    rig.Advance(499);
    EXPECT_EQ(rig.tab.Link.PortBaud(), 28800u);
    EXPECT_FALSE(rig.host.pollTimer);
    rig.Advance(1);
    EXPECT_EQ(rig.tab.Link.PortBaud(), 115200u);
    EXPECT_TRUE(rig.host.pollTimer);
    // The controller switched after its reply; the polls and the list are
    // understood at the new speed.
    ASSERT_TRUE(rig.EnterOnLine()) << rig.Frames();
    ASSERT_TRUE(rig.Refresh()) << rig.Frames();
    EXPECT_EQ(rig.sim.Count("line 115200 baud, 8N1"), 1u);
}

TEST(NandTab, LeavingForAnotherTabAsksFor28800AndWaits200ms)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    rig.host.events.clear();
    rig.tab.Leave(true);
    EXPECT_FALSE(rig.host.pollTimer);
    EXPECT_TRUE(rig.host.uploadButtonShown);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 70 06 00 02 5F") == 1; })) << rig.Frames();
    rig.Advance(199);
    EXPECT_TRUE(rig.tab.Link.IsOpen());
    EXPECT_TRUE(rig.host.events.empty());
    rig.Advance(1);
    EXPECT_FALSE(rig.tab.Link.IsOpen());
    EXPECT_FALSE(rig.tab.NandTabActive);
    EXPECT_EQ(rig.host.events, (std::vector<std::string>{"main link started"}));
}

TEST(NandTab, LeavingTheUploadPageSendsNoSpeedRequest)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    const uint32_t frames = rig.tab.Link.FramesWritten();
    rig.tab.Leave(false);
    rig.Advance(200);
    EXPECT_FALSE(rig.tab.Link.IsOpen());
    EXPECT_EQ(rig.tab.Link.FramesWritten(), frames);
    EXPECT_EQ(rig.sim.Count("RX 00 70"), 0u);
    EXPECT_EQ(Count(rig.host.events, "main link started"), 1u);
}

// Back to the tab while the port is being given back: the tab takes it
// again once the leaving is over, never two links at once.
TEST(NandTab, EnteringDuringTheLeavingWaitsForIt)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    rig.tab.Leave(true);
    rig.Advance(100);
    rig.host.events.clear();
    rig.tab.Enter(2, 0, false);
    EXPECT_TRUE(rig.host.events.empty());
    rig.Advance(100);
    EXPECT_EQ(rig.host.events,
              (std::vector<std::string>{"main link started", "main link stopped", "open COM2"}));
    EXPECT_TRUE(rig.tab.Link.IsOpen());
    EXPECT_TRUE(rig.tab.NandTabActive);
}

// Every tick polls; the first tick of the run shows ON LINE without a reply;
// at the 51st tick without one the tab waits 500 ms and leaves for the
// Application tab.
TEST(NandTab, FiftyFirstMissedPollLeavesTheTab)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("silent on");
    rig.tab.Enter(2, 0, false);
    rig.Advance(500);
    rig.host.onApplicationTab = [&] { rig.tab.Leave(true); };
    rig.tab.TimerPolNandTimer();
    EXPECT_EQ(rig.host.linkStates.back(), "ON LINE");
    EXPECT_EQ(rig.tab.Link.FramesWritten(), 1u);
    for (int i = 1; i <= 50; ++i) {
        rig.Advance(100);
        rig.tab.TimerPolNandTimer();
        EXPECT_EQ(rig.host.linkStates.back(), "OFF LINE");
    }
    EXPECT_EQ(rig.tab.Link.FramesWritten(), 51u);
    EXPECT_TRUE(rig.host.pollTimer);
    rig.Advance(100);
    rig.tab.TimerPolNandTimer();
    EXPECT_EQ(rig.tab.Link.FramesWritten(), 51u) << "the 51st miss sends no poll";
    EXPECT_FALSE(rig.host.pollTimer);
    rig.Advance(499);
    EXPECT_EQ(Count(rig.host.events, "application tab"), 0u);
    rig.Advance(1);
    EXPECT_EQ(Count(rig.host.events, "application tab"), 1u);
    EXPECT_EQ(rig.tab.NandPollMisses, 0u);
    rig.Advance(200);
    EXPECT_FALSE(rig.tab.Link.IsOpen());
    EXPECT_EQ(Count(rig.host.events, "main link started"), 1u);
}

TEST(NandTab, PollRepliesKeepTheTabOnLine)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    // The first reply of the run only woke the session: one miss.
    EXPECT_EQ(rig.tab.NandPollMisses, 1u);
    for (int i = 0; i < 5; ++i) {
        rig.tab.TimerPolNandTimer();
        EXPECT_EQ(rig.host.linkStates.back(), "ON LINE");
        ASSERT_TRUE(rig.Until([&] { return rig.tab.Session.NandOnline; }));
    }
    EXPECT_EQ(rig.tab.NandPollMisses, 1u);
}

// The file is refused when its size reaches free blocks x 16384 + 65536.
TEST(NandTab, SpaceCheckBoundary)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-capacity 10");
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    ASSERT_EQ(rig.tab.Session.FreeBlocks, 10);
    const uint32_t limit = 10 * 16384 + 65536;
    rig.host.selectedPcFile = Write(rig.folder / "over.bin", limit);
    rig.tab.Button_Upload_NandClick();
    EXPECT_EQ(rig.host.progress.status, "Not enough space");
    EXPECT_EQ(rig.sim.Count("RX 00 32"), 0u);
    rig.tab.NandOkBtnClick();
    rig.host.selectedPcFile = Write(rig.folder / "fits.bin", limit - 1);
    rig.tab.Button_Upload_NandClick();
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 32") == 1; })) << "one byte less is sent";
}

// The wait for a poll reply before an upload ends as soon as it is there.
TEST(NandTab, UploadStartsAsSoonAsThePollIsAnswered)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    rig.tab.TimerPolNandTimer();  // takes NandOnline, polls again
    EXPECT_FALSE(rig.tab.Session.NandOnline);
    rig.host.selectedPcFile = Write(rig.folder / "a.bin", 10);
    rig.tab.Button_Upload_NandClick();
    EXPECT_EQ(rig.sim.Count("RX 00 32"), 0u);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 32") == 1; })) << "no time moved";
    // Without a reply the upload goes on after a second all the same.
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    rig.Control("silent on");
    rig.tab.TimerPolNandTimer();
    rig.host.selectedPcFile = Write(rig.folder / "b.bin", 10);
    rig.tab.Button_Upload_NandClick();
    rig.Advance(999);
    rig.Until([] { return false; }, 50ms);
    EXPECT_EQ(rig.sim.Count("RX 00 32"), 1u);
    rig.Advance(1);
    EXPECT_EQ(rig.tab.Session.RequestInForce().command, nandcmd::CreateFile);
}

// The .GRT question looks at the name's last extension, in any case; the
// extracted .grp goes with type code 70, the archive itself with type 1.
TEST(NandTab, GraphicResourceArchiveIsOfferedAsItsGrp)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    const fs::path folder = rig.folder / "v1.2";
    fs::create_directories(folder);
    const std::string grt = Write(folder / "Panel.GRT", 300);
    const std::string grp = Write(rig.folder / "Panel.grp", 200);
    rig.host.extract = [&](const std::string&) { return std::optional<std::string>(grp); };

    auto upload = [&](Answer answer) {
        rig.messages.answers.push_back(answer);
        rig.host.selectedPcFile = grt;
        rig.tab.Button_Upload_NandClick();
        return rig.Until([&] { return rig.host.progress.status == "Upload Completed" && rig.host.pollTimer; });
    };
    ASSERT_TRUE(upload(Answer::Yes)) << rig.Frames();
    EXPECT_EQ(rig.messages.entries.back().caption, "WARNING!");
    EXPECT_EQ(rig.host.extracted, (std::vector<std::string>{grt}));
    EXPECT_EQ(rig.host.grpDeleted, 1);
    auto file = rig.sim.With([](mtxsim::Controller& c) { return c.Nand().files.at(1); });
    EXPECT_EQ(file.Name(), "Panel.grp");
    EXPECT_EQ(file.header[153], nandtype::GrpFromGrt);
    EXPECT_EQ(file.content.size(), 200u);

    ASSERT_TRUE(upload(Answer::No));
    file = rig.sim.With([](mtxsim::Controller& c) { return c.Nand().files.at(2); });
    EXPECT_EQ(file.Name(), "Panel.GRT");
    EXPECT_EQ(file.header[153], nandtype::Other);
    EXPECT_EQ(file.content.size(), 300u);

    // The extraction failed: the archive itself.
    rig.host.extract = [](const std::string&) { return std::optional<std::string>(); };
    ASSERT_TRUE(upload(Answer::Yes));
    file = rig.sim.With([](mtxsim::Controller& c) { return c.Nand().files.at(3); });
    EXPECT_EQ(file.Name(), "Panel.GRT");
    EXPECT_EQ(file.header[153], nandtype::Other);

    // A .grp of the user's own is no extracted one.
    const size_t questions = rig.messages.Count("question");
    rig.host.selectedPcFile = grp;
    rig.tab.Button_Upload_NandClick();
    ASSERT_TRUE(rig.Until([&] { return rig.sim.With([](mtxsim::Controller& c) { return c.Nand().files.count(4); }); }));
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    EXPECT_EQ(rig.messages.Count("question"), questions);
    file = rig.sim.With([](mtxsim::Controller& c) { return c.Nand().files.at(4); });
    EXPECT_EQ(file.header[153], nandtype::Other);
}

// The .grp extracted from an archive goes with type code 70 whatever dots
// its name holds before its own extension.
TEST(NandTab, ExtractedGrpIsTypedByItsOwnExtension)
{
    const struct {
        const char* archive;
        const char* extracted;
    } cases[] = {
        {"a.b.grt", "a.b.grp"},
        {"x.y.GRT", "x.y.GRP"},
    };
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    uint16_t number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string grt = Write(rig.folder / c.archive, 300);
        const std::string grp = Write(rig.folder / c.extracted, 200);
        rig.host.extract = [&](const std::string&) { return std::optional<std::string>(grp); };
        rig.messages.answers.push_back(Answer::Yes);
        rig.host.selectedPcFile = grt;
        rig.tab.Button_Upload_NandClick();
        ASSERT_TRUE(rig.Until([&] { return rig.host.progress.status == "Upload Completed" && rig.host.pollTimer; }))
            << rig.Frames();
        const auto file = rig.sim.With([&](mtxsim::Controller& ctl) { return ctl.Nand().files.at(number); });
        EXPECT_EQ(file.Name(), c.extracted);
        EXPECT_EQ(file.header[153], nandtype::GrpFromGrt);
        EXPECT_EQ(file.content.size(), 200u);
        ++number;
    }
}

// Leaving the tab (or ending the program) while a transfer waits for a reply
// that has not come (a Cancel waits for the next one) ends the transfer: the
// session is idle, its buffers freed, the window at the aborted text, nothing
// more sent for it; back on the tab the polls are answered and a refresh
// ends.
TEST(NandTab, LeavingEndsAPendingTransfer)
{
    enum class Via { LeaveForAnotherTab, LeaveTheUploadPage, ProgramEnds };
    const struct {
        const char* name;
        const char* fault;     // the request that is lost
        size_t uploadSize;     // 0: a download of the flash's file
        bool loseMidway;       // the fault set a few blocks into the download
        bool cancel;
        Via via;
        uint8_t stateBefore;
        const char* status;    // the window's status line once left
    } cases[] = {
        {"upload, a data block lost", "nand-lose 3", 3000, false, true, Via::LeaveForAnotherTab, kNandUploading,
         " Upload Aborted : "},
        {"upload, its only block lost", "nand-lose 3", 300, false, true, Via::LeaveForAnotherTab, kNandLastSent,
         " Upload Aborted : "},
        {"upload, the create lost", "nand-lose 2", 3000, false, true, Via::LeaveTheUploadPage, kNandIdle,
         " Upload Aborted : "},
        {"upload, not cancelled", "nand-lose 3", 3000, false, false, Via::ProgramEnds, kNandUploading,
         " Upload Aborted : "},
        {"download, a later block lost", "nand-lose 5", 0, true, true, Via::LeaveForAnotherTab, kNandDownloading,
         " Download Aborted  "},
        {"download, the first block lost", "nand-lose 5", 0, false, true, Via::LeaveTheUploadPage, kNandIdle,
         " Download Aborted  "},
        {"download, not cancelled", "nand-lose 5", 0, true, false, Via::ProgramEnds, kNandDownloading,
         " Download Aborted  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NandRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 20000 big.bin");
        ASSERT_TRUE(rig.EnterOnLine());
        ASSERT_TRUE(rig.Refresh());
        if (!c.loseMidway)
            rig.Control(c.fault);
        if (c.uploadSize > 0) {
            rig.host.selectedPcFile = Write(rig.folder / "up.bin", c.uploadSize);
            rig.tab.Button_Upload_NandClick();
            rig.Advance(1000);
        } else {
            rig.host.selectedRow = 0;
            rig.tab.ListNandClick();
            rig.messages.files.push_back((rig.folder / "back.bin").string());
            rig.tab.Button_Download_NandClick();
            rig.Advance(100);
            if (c.loseMidway) {
                ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 35") >= 3; })) << rig.Frames();
                rig.Control(c.fault);
            }
        }
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request lost") == 1; })) << rig.Frames();
        ASSERT_EQ(rig.tab.Session.NandSessionState, c.stateBefore);
        if (c.cancel)
            rig.tab.NandOkBtnClick();
        const size_t lists = rig.sim.Count("RX 00 31");
        const uint32_t frames = rig.tab.Link.FramesWritten();
        switch (c.via) {
        case Via::LeaveForAnotherTab:
            rig.tab.Leave(true);
            break;
        case Via::LeaveTheUploadPage:
            rig.tab.Leave(false);
            break;
        case Via::ProgramEnds:
            rig.tab.Shutdown();
            break;
        }
        rig.Advance(200);
        ASSERT_FALSE(rig.tab.Link.IsOpen());
        EXPECT_EQ(rig.tab.Session.NandSessionState, kNandIdle);
        EXPECT_FALSE(rig.tab.Session.TransferPending());
        EXPECT_FALSE(rig.tab.Session.NandTransferRunning);
        EXPECT_EQ(rig.tab.Session.BufferedBytes(), 0u);
        EXPECT_EQ(rig.host.progress.status, c.status);
        EXPECT_EQ(rig.host.progress.button, "Close this window");
        EXPECT_EQ(rig.tab.Link.FramesWritten() - frames, c.via == Via::LeaveForAnotherTab ? 1u : 0u)
            << "only the speed request";
        EXPECT_EQ(rig.sim.Count("RX 00 31"), lists);
        EXPECT_FALSE(fs::exists(rig.folder / "back.bin"));

        // Back on the tab: on line, and the list read to its end.
        rig.host.nandCurrent = true;
        ASSERT_TRUE(rig.EnterOnLine()) << rig.Frames();
        ASSERT_TRUE(rig.Refresh()) << rig.Frames();
        EXPECT_EQ(rig.host.linkStates.back(), "ON LINE");
        EXPECT_EQ(rig.host.progress.status, c.status) << "nothing of the ended transfer came back";
    }
}

TEST(NandTab, AnsweringNoStartsThePollAgain)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10 a");
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    rig.host.selectedRow = 0;
    const uint32_t frames = rig.tab.Link.FramesWritten();
    rig.messages.answers = {Answer::No, Answer::No};
    rig.tab.Button7Click();
    EXPECT_TRUE(rig.host.pollTimer);
    rig.tab.BitBtn2Click();
    EXPECT_TRUE(rig.host.pollTimer);
    EXPECT_EQ(rig.tab.Link.FramesWritten(), frames);
    EXPECT_EQ(rig.messages.Count("question"), 2);
}

TEST(NandTab, ListsSelectOneAtATime)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.host.selectedPcFile = "x";
    rig.tab.ListNandClick();
    EXPECT_TRUE(rig.host.Enabled(NandControl::DownloadButton));
    EXPECT_TRUE(rig.host.Enabled(NandControl::DeleteButton));
    EXPECT_FALSE(rig.host.Enabled(NandControl::UploadButton));
    EXPECT_TRUE(rig.host.selectedPcFile.empty());
    rig.host.selectedRow = 0;
    rig.tab.FileListPcClick();
    EXPECT_TRUE(rig.host.Enabled(NandControl::UploadButton));
    EXPECT_FALSE(rig.host.Enabled(NandControl::DownloadButton));
    EXPECT_FALSE(rig.host.Enabled(NandControl::DeleteButton));
    EXPECT_EQ(rig.host.selectedRow, -1);
}

// The progress window's lines as the transfer runs.
TEST(NandTab, ProgressLines)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.EnterOnLine());
    ASSERT_TRUE(rig.Refresh());
    rig.host.selectedPcFile = Write(rig.folder / "a.bin", 2000);
    std::vector<NandProgress> seen;
    rig.tab.Button_Upload_NandClick();
    ASSERT_TRUE(rig.Until([&] {
        seen.push_back(rig.host.progress);
        return rig.host.progress.status == "Upload Completed";
    }));
    // After the second block: a quarter of 2000 bytes, and the speed in
    // KB/s with two decimals.
    const auto second = std::find_if(seen.begin(), seen.end(), [](const NandProgress& p) {
        return p.percent == " Percent Completed : 25 % ";
    });
    ASSERT_NE(second, seen.end());
    EXPECT_EQ(second->status, " Uploading in progress...");
    EXPECT_TRUE(std::regex_match(second->speed, std::regex(" at [0-9]+\\.[0-9][0-9] KB/s "))) << second->speed;
    EXPECT_EQ(second->button, "Cancel");
    EXPECT_EQ(second->caption, "Uploading..");
    EXPECT_EQ(rig.host.progress.caption, "Upload Completed");
    EXPECT_EQ(rig.host.progress.button, "Ok");
    EXPECT_FALSE(rig.host.mainWindowEnabled);
    rig.tab.NandOkBtnClick();
    EXPECT_TRUE(rig.host.mainWindowEnabled);
    EXPECT_FALSE(rig.host.progress.visible);

    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    rig.host.selectedRow = 0;
    rig.messages.files.push_back((rig.folder / "b.bin").string());
    rig.tab.Button_Download_NandClick();
    rig.Advance(99);
    EXPECT_EQ(rig.messages.Count("save"), 0) << "the save dialog after 100 ms";
    rig.Advance(1);
    EXPECT_EQ(rig.messages.Count("save"), 1);
    EXPECT_EQ(rig.host.progress.status, " Downloading in progress...");
    seen.clear();
    ASSERT_TRUE(rig.Until([&] {
        seen.push_back(rig.host.progress);
        return rig.host.progress.status == "Download Completed";
    }));
    EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                           [](const NandProgress& p) { return p.percent == " Percent Completed :25 % "; }),
              seen.end());
    EXPECT_EQ(rig.host.progress.percent, " Percent Completed :100 % ");
    EXPECT_EQ(rig.host.progress.caption, "Download Completed");
}

// A port that cannot be opened is said, and the tab leaves after its misses.
TEST(NandTab, PortThatCannotOpenIsReported)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.host.opener = [](PortOpenFailure& f) {
        f.reason = "/dev/ttyS9 is in use by another program";
        return nullptr;
    };
    rig.tab.Enter(10, 0, false);
    ASSERT_EQ(rig.messages.CountNumbered(90), 1);
    EXPECT_EQ(rig.messages.entries.back().detail, "/dev/ttyS9 is in use by another program");
    EXPECT_FALSE(rig.tab.Link.IsOpen());
    rig.Advance(500);
    EXPECT_TRUE(rig.host.pollTimer);
}

// Another program holds the port: the tab says why it cannot have it; once
// the port is free the tab takes it.
TEST(NandTab, PortHeldByAnotherProgramIsRefused)
{
    NandRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    PortOpenFailure held;
    std::unique_ptr<SerialPort> other = OpenNandTestPort(rig.sim.Path(), held);
    ASSERT_TRUE(other) << held.reason;
    rig.tab.Enter(2, 0, false);
    ASSERT_EQ(rig.messages.CountNumbered(90), 1);
    EXPECT_NE(rig.messages.entries.back().detail.find("in use by another program"), std::string::npos)
        << rig.messages.entries.back().detail;
    EXPECT_FALSE(rig.tab.Link.IsOpen());
    rig.tab.Leave(true);
    rig.Advance(200);
    other.reset();
    ASSERT_TRUE(rig.EnterOnLine()) << rig.Frames();
    EXPECT_EQ(rig.messages.CountNumbered(90), 1);
}

} // namespace
} // namespace k32::test
