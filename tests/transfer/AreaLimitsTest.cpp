// Uploads checked against the flash areas the controller reports: an
// application start bank that leaves no room, a BIOS that does not fit, a
// flash-3 test file without a flash-3 test area, and a BIOS job that does not
// succeed. Each is refused or ended before it can write over what is there.
#include "common/CaseName.h"
#include "common/RecordingMessageService.h"
#include "transfer/UploadRig.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kAborted = " ### UPLOAD ABORTED ###";

// What the controller received besides polls.
std::string Sent(UploadRig& rig)
{
    std::string s;
    for (char c : rig.Commands())
        if (c != 'U')
            s += c;
    return s;
}

size_t Questions(const RecordingMessageService& m)
{
    return static_cast<size_t>(
        std::count_if(m.entries.begin(), m.entries.end(), [](const auto& e) { return e.kind == "question"; }));
}

// The refusal of the scheduler: its line, then the abort line, nothing
// asked, nothing allocated, nothing sent, the queue emptied.
void ExpectRefusedBeforeAnything(UploadRig& rig, const std::string& line, const AreaLayout& before)
{
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    const Lines& memo = rig.upload.memo;
    ASSERT_GE(memo.size(), 2u) << rig.Memo();
    EXPECT_EQ((Lines{memo[memo.size() - 2], memo.back()}), (Lines{line, kAborted})) << rig.Memo();
    EXPECT_EQ(Questions(rig.messages), 0u);
    EXPECT_TRUE(rig.core.Info.Layout == before) << "the controller's areas are as they were";
    EXPECT_EQ(rig.core.Engine.Image.ImageBuffer.capacity(), 0u);
    EXPECT_TRUE(rig.core.Queue.UploadFileList.empty());
    rig.Run(2000);
    EXPECT_EQ(Sent(rig), "") << "nothing but polls";
    EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
}

// --- An application start bank N that leaves no room ---

struct StartBankCase {
    const char* board;
    uint8_t n;
    bool usable;
};

void PrintTo(const StartBankCase& c, std::ostream* os)
{
    *os << c.board << " N=" << int(c.n);
}

class ApplicationStartBanks : public ::testing::TestWithParam<StartBankCase> {};

TEST_P(ApplicationStartBanks, ApplicationIsRefusedUnlessBiosAndApplicationHaveRoom)
{
    const StartBankCase& c = GetParam();
    mtxsim::BoardProfile board = *mtxsim::FindBoard(c.board);
    board.record.reportedApplicationStartBank = c.n;
    UploadRig rig(c.board);
    rig.sim.LoadBoard(board);
    ASSERT_TRUE(rig.Ready());
    const AreaLayout before = rig.core.Info.Layout;
    rig.Queue({rig.File("app.bin", IupTableFile())});
    if (!c.usable) {
        ExpectRefusedBeforeAnything(
            rig, " ### ERROR ###  APPLICATION START BANK " + std::to_string(c.n) + " OF THE DEVICE CONNECTED IS NOT VALID",
            before);
        return;
    }
    // Scheduled with the area the controller reports; not written here.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.CurrentJob == job::Application; }, 5000)) << rig.Memo();
    EXPECT_EQ(rig.core.Engine.Image.ImageLength, before.ApplicationAreaLength);
    EXPECT_EQ(rig.core.Engine.Writes.WriteArea.StartAddress, 0x10000u + c.n * 0x10000u);
}

INSTANTIATE_TEST_SUITE_P(Records, ApplicationStartBanks,
                         ::testing::Values(StartBankCase{"ft-gen2", 0, false}, StartBankCase{"ft-gen2", 4, true},
                                           StartBankCase{"ft-gen2", 14, true}, StartBankCase{"ft-gen2", 15, false},
                                           StartBankCase{"ft-gen2", 16, false}, StartBankCase{"ft-gen2", 200, false},
                                           StartBankCase{"no-expansion", 0, false},
                                           StartBankCase{"no-expansion", 16, true},
                                           StartBankCase{"no-expansion", 200, false}),
                         [](const auto& info) {
                             return std::string(info.param.board == std::string("ft-gen2") ? "OneMb" : "TwoMb") +
                                    "N" + std::to_string(info.param.n);
                         });

// --- A BIOS that does not fit ---

struct BiosFitCase {
    const char* board;
    uint8_t boardCode;
    const char* minor;
    uint32_t banks;
    bool fits;
};

void PrintTo(const BiosFitCase& c, std::ostream* os)
{
    *os << c.board << ", " << c.banks << " banks";
}

class BiosFit : public ::testing::TestWithParam<BiosFitCase> {};

TEST_P(BiosFit, BiosIsRefusedWhenItOrTheApplicationPassesTheLastBank)
{
    const BiosFitCase& c = GetParam();
    for (bool batchRun : {false, true}) {
        UploadRig rig(c.board);
        ASSERT_TRUE(rig.Ready());
        rig.batch.batch = batchRun;
        const AreaLayout before = rig.core.Info.Layout;
        const Bytes bios = BiosFile(c.boardCode, "03", c.minor, c.banks * 0x10000);
        rig.Queue({rig.File("bios.bin", bios), rig.File("next.bin", IupTableFile())});
        if (!c.fits) {
            ExpectRefusedBeforeAnything(rig,
                                        " ### ERROR ###  BIOS FILE OF " + std::to_string(c.banks) +
                                            " BANKS DOES NOT FIT THE FLASH OF THE DEVICE CONNECTED",
                                        before);
            EXPECT_EQ(rig.batch.ends, batchRun ? 1 : 0);
            continue;
        }
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.CurrentJob == job::Bios; }, 5000)) << rig.Memo();
        EXPECT_EQ(rig.core.Engine.Writes.WriteArea.LastBank, before.BiosFirstBank + c.banks - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, BiosFit,
                         ::testing::Values(BiosFitCase{"ft-gen2", '1', "62", 14, true},
                                           BiosFitCase{"ft-gen2", '1', "62", 15, false},
                                           BiosFitCase{"ft-gen2", '1', "62", 16, false},
                                           BiosFitCase{"no-expansion", '1', "65", 30, true},
                                           BiosFitCase{"no-expansion", '1', "65", 31, false},
                                           BiosFitCase{"dual-2mb", '<', "70", 30, true},
                                           BiosFitCase{"dual-2mb", '<', "70", 31, false}),
                         [](const auto& info) {
                             std::string n = info.param.board;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n + "Banks" + std::to_string(info.param.banks);
                         });

// --- A flash-3 test file without a flash-3 test area ---

TEST(FlashThreeTestFile, RefusedWithoutAFlashThreeTestArea)
{
    // A flash-3 test file is recognised by its content.
    Bytes test = Data(0x8000, 9);
    Put(test, 0, "TEST_FLASH_3");
    for (const char* board : {"classic", "no-expansion"}) {
        UploadRig rig(board);
        ASSERT_TRUE(rig.Ready());
        const AreaLayout before = rig.core.Info.Layout;
        rig.Queue({rig.File("flash3.tst", test)});
        ExpectRefusedBeforeAnything(rig, " ### ERROR ###  NO FLASH 3 TEST AREA ON THE DEVICE CONNECTED", before);
    }
    UploadRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    rig.Queue({rig.File("flash3.tst", test)});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_TRUE(rig.Succeeded()) << rig.Memo();
}

// --- A BIOS job that does not succeed ---

// A BIOS of five banks where the controller has four: the new BIOS area and
// the application start count only once it is written.
struct BiosEndingCase {
    const char* what;
    std::function<void(UploadRig&)> arrange;       // before the upload
    std::function<void(UploadRig&)> whileRunning;  // once the first block is written
};

void PrintTo(const BiosEndingCase& c, std::ostream* os)
{
    *os << c.what;
}

size_t Count(UploadRig& rig, char command)
{
    const std::string c = rig.Commands();
    return static_cast<size_t>(std::count(c.begin(), c.end(), command));
}

class BiosEndings : public ::testing::TestWithParam<BiosEndingCase> {};

TEST_P(BiosEndings, LeaveTheAreasAsTheyWere)
{
    const BiosEndingCase& c = GetParam();
    UploadRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    const AreaLayout before = rig.core.Info.Layout;
    ASSERT_EQ(before.ApplicationAddress, 0x50000u);
    if (c.arrange)
        c.arrange(rig);
    rig.Queue({rig.File("bios.bin", BiosFile('1', "03", "62", 5 * 0x10000))});
    if (c.whileRunning) {
        ASSERT_TRUE(rig.RunUntil([&] { return Count(rig, 'G') >= 1; }, 2000000)) << rig.Memo();
        c.whileRunning(rig);
    }
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    EXPECT_FALSE(rig.Succeeded()) << rig.Memo();
    EXPECT_TRUE(rig.core.Info.Layout == before) << "application from bank " << rig.core.Info.Layout.ApplicationFirstBank;

    // The next application goes where the controller says its application starts.
    rig.sim.faults().SetSilent(false);
    ASSERT_TRUE(rig.Ready());
    const Bytes app = IupTableFile(0x77);
    rig.Queue({rig.File("app.bin", app)});
    ASSERT_TRUE(rig.Upload()) << rig.Memo();
    ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
    EXPECT_EQ(rig.sim.Memory().Read(0x50000, 0xB0000), ExpectedImage(app, 0xB0000, 0xFF, 0, 0, false));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, BiosEndings,
    ::testing::Values(
        BiosEndingCase{"answered No", [](UploadRig& r) { r.messages.answers = {Answer::No}; }, {}},
        BiosEndingCase{"enable refused", [](UploadRig& r) { r.sim.faults().refuseEnable = {1, 7}; }, {}},
        BiosEndingCase{"erase failed", [](UploadRig& r) { r.sim.faults().failErase = {1, 4}; }, {}},
        BiosEndingCase{"write failed", [](UploadRig& r) { r.sim.faults().failWrites = 1; }, {}},
        BiosEndingCase{"OFF LINE", {}, [](UploadRig& r) { r.sim.faults().SetSilent(true); }},
        BiosEndingCase{"cancelled", {}, [](UploadRig& r) { r.upload.Done_BtnClick(); }}),
    NamedByWhat());

} // namespace
} // namespace k32::test
