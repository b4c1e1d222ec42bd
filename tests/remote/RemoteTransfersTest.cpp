// The transfers of the remote link in simulated time against the simulated
// controller behind a modem: the log areas, the application image and the
// parameters written, each compared with the controller's flash; the
// failures that end an upload; the call or the controller lost under a job.
#include "RemoteTransferRig.h"
#include "common/CaseName.h"
#include "link/Jobs.h"

#include <algorithm>

namespace {

using namespace k32;
using namespace k32::test;

// --- Log areas (jobs 16, 17, 22-27) ------------------------------------------

struct AreaCase {
    const char* board;
    int job;
    uint32_t start;      // where the area begins on this board
    uint32_t length;     // the image written
};

std::ostream& operator<<(std::ostream& out, const AreaCase& c)
{
    return out << c.board << " job " << c.job;
}

class RemoteAreaWrite : public ::testing::TestWithParam<AreaCase> {};

TEST_P(RemoteAreaWrite, LandsAtTheAreaOfTheBoardsLayout)
{
    const AreaCase& c = GetParam();
    // The board name selects the simulated controller's layout, so one job number lands at
    // different addresses on different boards: PublicVariablesFlash3 goes to 0x6F0000 on ft-gen2
    // but to 0x1F0000 on dual-2mb.
    RemoteTransferRig rig(ModemController(c.board));
    rig.CallUntilOnLine();
    // With used left at 0, Pattern fills every byte of the image, so none of it is erased filler.
    const auto image = RemoteTransferRig::Pattern(c.length);
    // Hand builds the plan with the rig's write settings, shows the upload window and passes the
    // plan to RequestUpload. Taken means the link accepted the job.
    ASSERT_EQ(rig.Hand(c.job, image), RemoteLink::JobAnswer::Taken);
    // UploadEnded advances simulated time until the window's mode is Ended, giving up after an
    // hour of simulated time. It returns false if that never happens.
    ASSERT_TRUE(rig.UploadEnded());
    // Reads the controller's flash back at the area start the case expects, over the image's
    // length, and compares it byte for byte with the image.
    EXPECT_EQ(rig.Flash(c.start, c.length), image);
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
    EXPECT_FALSE(rig.Said(" ### UPLOAD ABORTED ###"));
    // The image and the write's buffers are released; the next job is taken.
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());
    // A successful upload leaves the link ready for the next job, with nothing to wait out.
    EXPECT_TRUE(rig.link.CanTakeJob());
}

// Each AreaCase runs the test once. The cases cover three layouts: neither flag, flag B and flag
// A.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RemoteAreaWrite,
    ::testing::Values(
        // Neither layout flag.
        AreaCase{"ft-gen2", job::PublicVariablesFlash2, 0x4F0000, 0x10000},
        AreaCase{"ft-gen2", job::LogProjectFlash2, 0x400000, 0x20000},
        AreaCase{"ft-gen2", job::PublicVariablesFlash3, 0x6F0000, 0x10000},
        AreaCase{"ft-gen2", job::LogProjectFlash3, 0x600000, 0x20000},
        // Layout flag B (4 MB dual bank, flash 2 and 3 of 2 MB).
        AreaCase{"dual-4mb", job::PublicVariablesFlash2TwoMb, 0x5F0000, 0x10000},
        AreaCase{"dual-4mb", job::LogProjectFlash2TwoMb, 0x400000, 0x20000},
        AreaCase{"dual-4mb", job::PublicVariablesFlash3TwoMb, 0x7F0000, 0x10000},
        AreaCase{"dual-4mb", job::LogProjectFlash3TwoMb, 0x600000, 0x20000},
        // Layout flag A: flash 3's areas move to the on-board flash.
        AreaCase{"dual-2mb", job::PublicVariablesFlash3, 0x1F0000, 0x10000},
        AreaCase{"dual-2mb", job::LogProjectFlash3, 0x100000, 0x20000},
        AreaCase{"dual-2mb-underscore", job::PublicVariablesFlash3, 0x1F0000, 0x10000}));

// Checks the order of commands for an area write with a partly used image. Pattern(0x10000, 1000)
// holds 1000 pattern bytes, and the command string shows that only those go out in blocks of 500.
TEST(RemoteAreaWrite, SendsEnableAnEraseForEachBankThenThePlainBlocks)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    // Ticking compression here shows the choice is ignored for areas. The check for no '7' or '8'
    // below confirms the write stays plain.
    rig.view.compressionTicked = true;  // an area is always written plain
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000, 1000)),
              RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    // Commands takes byte 1 of each frame the controller received, one character per frame, in the
    // order received.
    const std::string commands = rig.Commands();
    // Searching from the first 'E' skips the frames that brought the call on line.
    const auto from = commands.find('E');
    ASSERT_NE(from, std::string::npos);
    // 'E', one 'F' (bank 18), two blocks of 500, the closing block.
    EXPECT_EQ(commands.substr(from, 5), "EFGGG") << commands;
    // No compressed-block command appears anywhere from the enable on.
    EXPECT_EQ(commands.find_first_of("78", from), std::string::npos);
}

// --- Failures ------------------------------------------------------------------

struct FailureCase {
    // Also the suffix of the test's name, through the name generator of the instantiation.
    const char* name;
    // Sets a fault on the simulated controller's Faults before the job is handed over.
    void (*arm)(mtxsim::Faults&);
    // The line the upload window's memo must hold once the fault has ended the upload.
    const char* line;
};

// Prints the case by name, so a failing parameter reads as its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class RemoteUploadFailure : public ::testing::TestWithParam<FailureCase> {};

// Each fault must end the upload well short of a time-out, report its own line and the abort line,
// keep the call on line and release the image. A second upload must then succeed, which shows the
// failure left no state behind.
TEST_P(RemoteUploadFailure, EndsTheUploadAtOnceAndTheNextJobRuns)
{
    const FailureCase& c = GetParam();
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    c.arm(rig.controller.faults());
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000)),
              RemoteLink::JobAnswer::Taken);
    // Simulated milliseconds: the same unit as UploadEnded's limit and the 30000 bound below.
    const uint32_t start = rig.clock.Now();
    ASSERT_TRUE(rig.UploadEnded());
    // At once: not after the request's time-out and resends.
    EXPECT_LT(rig.clock.Now() - start, 30000u);
    EXPECT_TRUE(rig.Said(c.line)) << ::testing::PrintToString(rig.upload.memo);
    EXPECT_TRUE(rig.Said(" ### UPLOAD ABORTED ###"));
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
    // The image buffer is freed on failure as well as on success.
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());

    // The next upload is written whole.
    rig.upload.memo.clear();
    rig.upload.mode = OperationMode::Running;
    // Seed 9 gives bytes unlike the first upload's seed-1 pattern. A match below therefore proves
    // the second write, not bytes the failed one left behind.
    const auto image = RemoteTransferRig::Pattern(0x10000, 0, 9);
    // The link may need simulated time after a failure before it takes a job. Handing the job over
    // earlier could be refused.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, image), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    // 0x4F0000 is where the area cases expect this job on ft-gen2.
    EXPECT_EQ(rig.Flash(0x4F0000, image.size()), image);
}

// The parameters are written by the serial link's classic write, whose
// lines over a modem are those of the modem's writes.
TEST_P(RemoteUploadFailure, EndsAParameterUploadWithTheModemsLine)
{
    // Same faults as above, but on a parameter upload of 0x2000 bytes with 1024 used.
    const FailureCase& c = GetParam();
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    c.arm(rig.controller.faults());
    ASSERT_EQ(rig.Hand(job::Parameters, RemoteTransferRig::Pattern(0x2000, 1024)), RemoteLink::JobAnswer::Taken);
    const uint32_t start = rig.clock.Now();
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_LT(rig.clock.Now() - start, 30000u);
    EXPECT_TRUE(rig.Said(c.line)) << ::testing::PrintToString(rig.upload.memo);
    EXPECT_TRUE(rig.Said(" ### UPLOAD ABORTED ###"));
    // The failure must appear only as the modem's line. No line of the form ">>>>>  ERROR" may be
    // added.
    for (const std::string& line : rig.upload.memo)
        EXPECT_EQ(line.find(">>>>>  ERROR"), std::string::npos) << line;
    // A failed parameter upload must never report DONE.
    EXPECT_FALSE(rig.Said(" >>> Parameters Uploading - DONE <<< "));
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());
}

// The numbers in each fault are passed to the simulated controller unchanged. The test relies only
// on the fault's line appearing.
INSTANTIATE_TEST_SUITE_P(
    Lines, RemoteUploadFailure,
    ::testing::Values(
        FailureCase{"enable", [](mtxsim::Faults& f) { f.refuseEnable = {1, 7}; }, " ### ERROR ### ENABLE FAILURE"},
        FailureCase{"erase", [](mtxsim::Faults& f) { f.failErase = {1, 4}; }, " ### ERROR ### ERASE FAILURE"},
        FailureCase{"write", [](mtxsim::Faults& f) { f.failWrites = 1; }, " ### ERROR ### WRITE FAILURE"}),
    [](const auto& info) { return std::string(info.param.name); });

// The controller goes silent after the first block command has arrived. The upload must then end
// with the OFF LINE abort line once the resends run out, while the link itself stays on line.
TEST(RemoteUploadFailure, ARequestUnansweredPastItsResendsEndsTheUploadOffLine)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000)),
              RemoteLink::JobAnswer::Taken);
    // Waits until at least one 'G' has reached the controller, so the silence falls in the middle
    // of the write rather than before it.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands().find('G') != std::string::npos; }));
    rig.controller.faults().SetSilent(true);
    ASSERT_TRUE(rig.UploadEnded());
    // Silence reports OFF LINE, unlike the refusals, which report only UPLOAD ABORTED.
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###"));
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());
}

// One way for the call to end while a job is under way. Each instance is run against the same
// tests.
struct DropCase {
    const char* name;
    // Acts on the rig directly. The tests read the results straight after this call without
    // running any simulated time.
    void (*drop)(RemoteTransferRig&);
};

std::ostream& operator<<(std::ostream& out, const DropCase& c) { return out << c.name; }

class RemoteCallDropped : public ::testing::TestWithParam<DropCase> {};

// The upload is dropped in the middle of its blocks, with one more file queued behind it.
TEST_P(RemoteCallDropped, DuringAnUploadEndsItOffLine)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    // A queued file lets the test check that ending the call also empties the queue of uploads
    // still to come.
    rig.queue.UploadFileList.push_back("next.dev");
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000)),
              RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands().find('G') != std::string::npos; }));
    GetParam().drop(rig);
    // Ended with no time run after the drop: the upload ends inside the drop call itself.
    EXPECT_EQ(rig.upload.Mode(), OperationMode::Ended);
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###"));
    EXPECT_TRUE(rig.queue.UploadFileList.empty());
    EXPECT_FALSE(rig.link.JobRunning());
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());
}

// The call ends after the link took the job but before any simulated time ran, so none of the
// write's commands was sent.
TEST_P(RemoteCallDropped, BeforeAJobTakenHasStartedEndsItOffLine)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000)),
              RemoteLink::JobAnswer::Taken);
    GetParam().drop(rig);
    EXPECT_EQ(rig.upload.Mode(), OperationMode::Ended);
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###"));
    // RemoteOperation returns to 0 even though the job never started.
    EXPECT_EQ(rig.link.Fields().RemoteOperation, 0);
}

// A new call started while a job of the earlier one is still under way:
// the job ends OFF LINE first, and the call begins at taking the line, not
// in the state that job's end leaves.
TEST(RemoteCallDropped, ANewCallOverAJobLeftOverBeginsAtTakingTheLine)
{
    // A new session is started over a job still writing.
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    ASSERT_EQ(rig.Hand(job::PublicVariablesFlash2, RemoteTransferRig::Pattern(0x10000)),
              RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands().find('G') != std::string::npos; }));
    // The job is ended OFF LINE inside this call. The expectations below are read without running
    // any time.
    rig.link.StartRemoteSession(1, "1234");
    EXPECT_TRUE(rig.Said(" ### OFF LINE : UPLOAD ABORTED ###"));
    EXPECT_FALSE(rig.link.JobRunning());
    // The new call begins at taking the line and its send phase, not in whatever state the old
    // job's end left behind.
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteTakeLine);
    EXPECT_EQ(rig.link.Fields().RemotePhase, kRemoteSendPhase);
}

// carrier_lost simulates the modem's carrier going, through Disconnected. hung_up_here has the
// link hang up itself.
INSTANTIATE_TEST_SUITE_P(
    Ends, RemoteCallDropped,
    ::testing::Values(DropCase{"carrier_lost", [](RemoteTransferRig& r) { r.Disconnected(); }},
                      DropCase{"hung_up_here", [](RemoteTransferRig& r) { r.link.HangUp(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel after the first block stops the write. A larger area job is used so blocks remain to be
// sent when the cancel comes.
TEST(RemoteCancel, TheUploadWindowsCancelStopsTheWrite)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    ASSERT_EQ(rig.Hand(job::LogProjectFlash2, RemoteTransferRig::Pattern(0x20000)), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Commands().find('G') != std::string::npos; }));
    rig.link.CancelJob();
    // Counts the frames received so far. The substring taken after ten simulated seconds then
    // holds only frames sent after the cancel.
    const size_t sent = rig.Commands().size();
    rig.RunFor(10000);
    const std::string after = rig.Commands().substr(sent);
    // Frames other than 'E', 'F' or 'G' may still pass after the cancel. Only the write's own
    // commands must stop.
    EXPECT_EQ(after.find_first_of("EFG"), std::string::npos) << after;
    EXPECT_FALSE(rig.link.JobRunning());
    EXPECT_TRUE(rig.link.UploadImage().ImageBuffer.empty());
}

} // namespace

namespace {

using namespace k32;
using namespace k32::test;

// --- The application image (job 7) --------------------------------------------

struct CoverageCase {
    // Names the case, through the printer and NamedByWhat.
    const char* what;
    // The whole image length, including filler and the 40-byte tail ApplicationImage writes at its
    // end.
    uint32_t length;
    // The used length, given to Hand as the image's used length and to ApplicationImage as the end
    // of its compressible data.
    uint32_t used;
};

std::ostream& operator<<(std::ostream& out, const CoverageCase& c) { return out << c.what; }

class RemoteCompressedApplication : public ::testing::TestWithParam<CoverageCase> {};

// Every byte the compressed write is meant to send reaches the flash, the
// used part and the 40-byte tail, whatever N is against the block size B.
TEST_P(RemoteCompressedApplication, FlashHoldsTheWholeImage)
{
    // Compresses application images whose length and used part fall at or around multiples of B.
    // The whole image must arrive, the write must use the compressed commands and no plain 'G'
    // block may be sent.
    const CoverageCase& c = GetParam();
    RemoteTransferRig rig;  // B = 0x8000
    rig.CallUntilOnLine();
    // Without this flag from the call, ticking compression could not be relied on, and the case
    // would test a plain write.
    ASSERT_TRUE(rig.link.Fields().Values.RemoteCompressionUsable);
    rig.view.compressionTicked = true;
    const auto image = RemoteTransferRig::ApplicationImage(c.length, c.used);
    ASSERT_EQ(rig.Hand(job::Application, image, c.used), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_TRUE(rig.Said(" >>> Application Uploading - DONE <<< ")) << ::testing::PrintToString(rig.upload.memo);
    // The comparison covers the erased filler and the tail as well as the used part.
    EXPECT_EQ(rig.Flash(rig.info.Layout.ApplicationAddress, image.size()), image);
    const std::string commands = rig.Commands();
    // "DEF" must appear as three frames received one after another, with '7' compressed blocks
    // after it.
    EXPECT_NE(commands.find("DEF"), std::string::npos) << commands;
    EXPECT_NE(commands.find('7'), std::string::npos) << commands;
    EXPECT_EQ(commands.find('G'), std::string::npos) << commands;
}

// The block size B the rig's controller uses. Every length case is built around multiples of it.
constexpr uint32_t kB = 0x8000;

// Worked for "4B-1, used part ends inside the tail": the length is 131071, so the tail starts at
// 131031, and the used length 131051 ends 20 bytes into it. The "4B+1" case lands 20 bytes in the
// same way.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RemoteCompressedApplication,
    ::testing::Values(CoverageCase{"4B-1, used to the end", 4 * kB - 1, 4 * kB - 1},
                      CoverageCase{"4B, used to the end", 4 * kB, 4 * kB},
                      CoverageCase{"4B+1, used to the end", 4 * kB + 1, 4 * kB + 1},
                      CoverageCase{"4B-1, used part ends inside the last block", 4 * kB - 1, 3 * kB + kB / 2},
                      CoverageCase{"4B+20, used part ends inside the last block", 4 * kB + 20, 3 * kB + kB / 2},
                      CoverageCase{"4B-1, used part ends inside the tail", 4 * kB - 1, 4 * kB - 21},
                      CoverageCase{"4B+1, used part ends inside the tail", 4 * kB + 1, 4 * kB - 19},
                      CoverageCase{"4B, used part ends well before the tail", 4 * kB, kB + 1000},
                      CoverageCase{"shorter than one block", kB - 100, kB - 100},
                      CoverageCase{"B+1, used to the end", kB + 1, kB + 1}),
    NamedByWhat());

// With compression unticked, an application goes out as plain blocks, with no '7' or '8' frame.
TEST(RemoteApplication, UnTickedCompressionWritesPlainBlocks)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    rig.view.compressionTicked = false;
    const auto image = RemoteTransferRig::ApplicationImage(3 * kB, 2 * kB);
    ASSERT_EQ(rig.Hand(job::Application, image, 2 * kB), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_EQ(rig.Flash(rig.info.Layout.ApplicationAddress, image.size()), image);
    EXPECT_EQ(rig.Commands().find_first_of("78"), std::string::npos);
}

// An application upload with a second image pending. The parameter upload it waits for must
// follow, and both must end up in flash.
TEST(RemoteApplication, ThenTheParameterFileBehindIt)
{
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    // Marks the parameter file as due after the application, so the window must stay open once the
    // application is done.
    rig.queue.SecondImagePending = true;
    const auto image = RemoteTransferRig::ApplicationImage(2 * kB, kB);
    ASSERT_EQ(rig.Hand(job::Application, image, kB), RemoteLink::JobAnswer::Taken);
    // The wait is for the application's DONE line, not for the window's end, which comes only
    // after the parameters.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Said(" >>> Application Uploading - DONE <<< "); }, 3600000));
    // The DEV is queued at the next poll reply; the window waits for it.
    EXPECT_FALSE(rig.queue.SecondImagePending);
    EXPECT_TRUE(rig.queue.UploadPending);
    EXPECT_NE(rig.upload.Mode(), OperationMode::Ended);

    // The parameters are handed over only once the link can take a job again.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    const auto parameters = RemoteTransferRig::Pattern(0x2000, 1024);
    ASSERT_EQ(rig.Hand(job::Parameters, parameters), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_TRUE(rig.Said(" >>> Parameters Uploading - DONE <<< ")) << ::testing::PrintToString(rig.upload.memo);
    // The application written first is still intact after the parameter write.
    EXPECT_EQ(rig.Flash(rig.info.Layout.ApplicationAddress, image.size()), image);
    // info.Banks maps a bank number to its start address. The parameters must appear in both the
    // main bank and the backup bank.
    EXPECT_EQ(rig.Flash(rig.info.Banks[rig.info.Map.ParamMainBank], parameters.size()), parameters);
    EXPECT_EQ(rig.Flash(rig.info.Banks[rig.info.Map.ParamBackupBank], parameters.size()), parameters);
}

// Over a modem the compressed write closes with an empty '7' at the address
// of the last block written (the area's start plus its offset), whose
// compressed length field is 0.
TEST(RemoteApplication, TheClosingEmptyBlockGoesToTheLastBlocksAddressWithNoCompressedLength)
{
    // Three image shapes, each in a fresh rig so that one shape's frames do not mix with
    // another's.
    struct Case {
        const char* what;
        uint32_t length, used;
    };
    for (const Case& c : {Case{"ending with the tail", 2 * kB, kB}, Case{"one block", kB - 100, kB - 100},
                          Case{"ending with a full block", 3 * kB, 3 * kB}}) {
        SCOPED_TRACE(c.what);
        RemoteTransferRig rig;
        rig.CallUntilOnLine();
        rig.view.compressionTicked = true;
        const auto image = RemoteTransferRig::ApplicationImage(c.length, c.used);
        ASSERT_EQ(rig.Hand(job::Application, image, c.used), RemoteLink::JobAnswer::Taken);
        ASSERT_TRUE(rig.UploadEnded());
        EXPECT_TRUE(rig.Said(" >>> Application Uploading - DONE <<< ")) << ::testing::PrintToString(rig.upload.memo);
        EXPECT_EQ(rig.Flash(rig.info.Layout.ApplicationAddress, image.size()), image);
        // Every '7' frame the controller received, in order. The last one is the closing block.
        const auto blocks = rig.FramesOf('7');
        ASSERT_GE(blocks.size(), 2u);
        // Every block before the closing one carries a nonzero compressed length at byte 8, 4
        // bytes wide.
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            EXPECT_NE(RemoteTransferRig::FieldAt(blocks[i], 8, 4), 0u) << "block " << i;
        const auto& closing = blocks.back();
        // The closing block's 2-byte field at byte 6 and its compressed length at byte 8 are both
        // 0.
        EXPECT_EQ(RemoteTransferRig::FieldAt(closing, 6, 2), 0u);
        EXPECT_EQ(RemoteTransferRig::FieldAt(closing, 8, 4), 0u);
        // Address field at byte 2, 4 bytes wide, of the last block that carried data.
        const uint32_t lastBlock = RemoteTransferRig::FieldAt(blocks[blocks.size() - 2], 2, 4);
        EXPECT_GE(lastBlock, rig.info.Layout.ApplicationAddress);
        // The closing block repeats that block's address rather than pointing past it.
        EXPECT_EQ(RemoteTransferRig::FieldAt(closing, 2, 4), lastBlock);
        // The closing frame's hex appears once among the received frames. It was answered the
        // first time and not resent.
        EXPECT_EQ(rig.CountReceived(mtxsim::Transcript::Hex(closing)), 1u) << "taken at once, not sent again";
    }
}

// A board and whether the application goes out compressed. Each instance checks which banks the
// application erases.
struct ApplicationBanksCase {
    const char* board;
    bool compressed;
};

std::ostream& operator<<(std::ostream& out, const ApplicationBanksCase& c)
{
    return out << c.board << (c.compressed ? " compressed" : " plain");
}

class RemoteApplicationBanks : public ::testing::TestWithParam<ApplicationBanksCase> {};

// Over a modem the application erases the on-board banks from its first to
// the last, in flash 0 only: a 4 MB dual-bank board's log flash is left as
// it is.
TEST_P(RemoteApplicationBanks, OnlyTheOnBoardBanksAreErased)
{
    const ApplicationBanksCase& c = GetParam();
    RemoteTransferRig rig(ModemController(c.board));
    rig.CallUntilOnLine();
    rig.view.compressionTicked = c.compressed;
    const auto image = RemoteTransferRig::ApplicationImage(2 * kB, kB);
    ASSERT_EQ(rig.Hand(job::Application, image, kB), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_TRUE(rig.Said(" >>> Application Uploading - DONE <<< ")) << ::testing::PrintToString(rig.upload.memo);
    EXPECT_EQ(rig.Flash(rig.info.Layout.ApplicationAddress, image.size()), image);
    std::vector<uint32_t> banks;
    for (const auto& erase : rig.FramesOf('F')) {
        EXPECT_EQ(RemoteTransferRig::FieldAt(erase, 6, 2), 0u) << "flash number of bank "
                                                                << RemoteTransferRig::FieldAt(erase, 2, 4);
        banks.push_back(RemoteTransferRig::FieldAt(erase, 2, 4));
    }
    std::vector<uint32_t> expected;
    // An inclusive range. A layout whose first and last on-board banks are the same expects one
    // erase.
    for (uint32_t b = rig.info.Layout.ApplicationFirstBank; b <= rig.info.Layout.LastOnBoardBank; ++b)
        expected.push_back(b);
    EXPECT_EQ(banks, expected);
}

// CaseName turns the printed case, such as "dual-4mb compressed", into a test name.
INSTANTIATE_TEST_SUITE_P(Boards, RemoteApplicationBanks,
                         ::testing::Values(ApplicationBanksCase{"ft-gen2", true}, ApplicationBanksCase{"dual-4mb", true},
                                           ApplicationBanksCase{"dual-4mb", false},
                                           ApplicationBanksCase{"dual-2mb", true}),
                         [](const auto& info) { return CaseName(::testing::PrintToString(info.param)); });

// A board and the bank its parameter queue pass must erase.
struct ParameterQueueCase {
    const char* board;
    uint32_t queueBank;  // the bank map's queue bank, one further on a dual-bank layout
};

std::ostream& operator<<(std::ostream& out, const ParameterQueueCase& c) { return out << c.board; }

class RemoteParameterQueue : public ::testing::TestWithParam<ParameterQueueCase> {};

// The parameters' third pass over a modem: the queue bank alone erased and
// closed with an empty block.
TEST_P(RemoteParameterQueue, TheThirdPassErasesTheQueueBankAndClosesIt)
{
    const ParameterQueueCase& c = GetParam();
    RemoteTransferRig rig(ModemController(c.board));
    rig.CallUntilOnLine();
    const auto parameters = RemoteTransferRig::Pattern(0x1000, 0x800);
    ASSERT_EQ(rig.Hand(job::Parameters, parameters), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    const auto& memo = rig.upload.memo;
    // Gives the index of a memo line, or memo.size() when the line is missing. A missing line
    // therefore fails the ordering checks below instead of passing them.
    const auto at = [&](const char* line) { return std::find(memo.begin(), memo.end(), line) - memo.begin(); };
    EXPECT_LT(at(" >>> Parameters Uploading - BACKUP COPY <<< "), at(" >>> Parameters Uploading - ERASING QUEUE <<< "));
    EXPECT_LT(at(" >>> Parameters Uploading - ERASING QUEUE <<< "), at(" >>> Parameters Uploading - DONE <<< "));
    // Needed because the two checks above still pass when only the BACKUP COPY line is missing.
    // This check fails if DONE itself is absent.
    EXPECT_LT(at(" >>> Parameters Uploading - DONE <<< "), static_cast<ptrdiff_t>(memo.size()))
        << ::testing::PrintToString(memo);
    EXPECT_FALSE(rig.Said(" >>> Parameters Uploading - RESET <<< "));

    const auto erases = rig.FramesOf('F');
    // Exactly three 'F' frames are expected. The third belongs to the queue pass.
    ASSERT_EQ(erases.size(), 3u) << rig.Commands();
    EXPECT_EQ(RemoteTransferRig::FieldAt(erases[2], 2, 4), c.queueBank);
    EXPECT_EQ(RemoteTransferRig::FieldAt(erases[2], 6, 2), 0u);
    // After the erase: the empty closing block at the bank's start, and
    // nothing more.
    const std::string commands = rig.Commands();
    // After the last enable come exactly one erase and one closing block, and nothing else.
    EXPECT_EQ(commands.substr(commands.rfind('E')), "EFG") << commands;
    const auto blocks = rig.FramesOf('G');
    ASSERT_FALSE(blocks.empty());
    // The closing block sits at the queue bank's start address, with its 2-byte field at byte 6
    // set to 0.
    EXPECT_EQ(RemoteTransferRig::FieldAt(blocks.back(), 2, 4), rig.info.Banks[c.queueBank]);
    EXPECT_EQ(RemoteTransferRig::FieldAt(blocks.back(), 6, 2), 0u);
    // The main bank is shifted by the same amount as the queue bank. That shift is c.queueBank
    // minus the map's queue bank: 0 when they match, 1 where the case adds one.
    EXPECT_EQ(rig.Flash(rig.info.Banks[rig.info.Map.ParamMainBank + (c.queueBank - rig.info.Map.ParamQueueBank)],
                        parameters.size()),
              parameters);
}

INSTANTIATE_TEST_SUITE_P(Boards, RemoteParameterQueue,
                         ::testing::Values(ParameterQueueCase{"ft-gen2", 3}, ParameterQueueCase{"dual-2mb", 4},
                                           ParameterQueueCase{"dual-4mb", 4}),
                         [](const auto& info) { return CaseName(::testing::PrintToString(info.param)); });

// On the "nand" board with the T memory settings, both parameter copies go to T memory without an
// erase. Only the queue pass erases, once.
TEST(RemoteParameters, OnABoardWithTMemoryBothCopiesWithoutAnErase)
{
    RemoteTransferRig rig(ModemController("nand"));
    rig.CallUntilOnLine();
    rig.settings.TMemoryImage = true;
    rig.settings.TMemoryType = 2;
    // 0x3FAE bytes with 0x3000 used. The second copy is read from 0x4000, right after the first.
    const auto parameters = RemoteTransferRig::Pattern(0x3FAE, 0x3000);
    ASSERT_EQ(rig.Hand(job::Parameters, parameters), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_TRUE(rig.Said(" >>> Parameters Uploading - DONE <<< ")) << ::testing::PrintToString(rig.upload.memo);
    const auto& t = rig.controller.Memory().TMemory();
    EXPECT_EQ(t.Read(0, parameters.size()), parameters);
    EXPECT_EQ(t.Read(0x4000, parameters.size()), parameters);
    // Only the queue pass erases, its bank alone, and closes at T memory's
    // start.
    const std::string commands = rig.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 'F'), 1) << commands;
    // The closing frame here is a '9', not a 'G'.
    EXPECT_EQ(commands.substr(commands.rfind('E')), "EF9") << commands;
    const auto erases = rig.FramesOf('F');
    ASSERT_FALSE(erases.empty());
    // The erase frame carries the queue bank's number itself at byte 2.
    EXPECT_EQ(RemoteTransferRig::FieldAt(erases.back(), 2, 4), rig.info.Map.ParamQueueBank);
    const auto closing = rig.FramesOf('9').back();
    // In '9' frames the fields this test checks sit one byte further on than in 'G' frames: bytes
    // 3 to 6 and 7 to 8, both 0.
    EXPECT_EQ(RemoteTransferRig::FieldAt(closing, 3, 4), 0u);
    EXPECT_EQ(RemoteTransferRig::FieldAt(closing, 7, 2), 0u);
    EXPECT_TRUE(rig.Said(" >>> Parameters Uploading - ERASING QUEUE <<< ")) << ::testing::PrintToString(rig.upload.memo);
}

// A block that does not compress ends the upload at once: its line, nothing
// more of the write (above all no erase beyond the area), the buffer freed.
struct CompressionFailureCase {
    // Names the case.
    const char* what;
    // Where one block of scrambled bytes begins. The block at that position then cannot be
    // compressed.
    uint32_t scrambledFrom;
    // Whether any compressed block reaches the controller before the one that fails.
    bool blockWrittenBefore;
};

std::ostream& operator<<(std::ostream& out, const CompressionFailureCase& c) { return out << c.what; }

class RemoteCompressionFailure : public ::testing::TestWithParam<CompressionFailureCase> {};

// A fully used 4B image with one block scrambled. The upload must end with the compression line,
// send nothing but 'U' frames for a minute afterwards, keep its erases to the application banks
// and free the compressed block.
TEST_P(RemoteCompressionFailure, EndsTheUploadWithNothingMoreSent)
{
    const CompressionFailureCase& c = GetParam();
    RemoteTransferRig rig;
    rig.CallUntilOnLine();
    rig.view.compressionTicked = true;
    auto image = RemoteTransferRig::ApplicationImage(4 * kB, 4 * kB);
    // Scramble's generator starts from a fixed 99, so the scrambled bytes are the same on every
    // run.
    RemoteTransferRig::Scramble(image, c.scrambledFrom, kB);
    ASSERT_EQ(rig.Hand(job::Application, image, 4 * kB), RemoteLink::JobAnswer::Taken);
    ASSERT_TRUE(rig.UploadEnded());
    EXPECT_TRUE(rig.Said(" ### CANNOT USE COMPRESSION FOR THESE DATA ####"));
    EXPECT_TRUE(rig.Said(" ### UPLOAD ABORTED ###"));
    const size_t sent = rig.Commands().size();
    rig.RunFor(60000);
    const std::string commands = rig.Commands();
    // Only 'U' frames may arrive in the 60 simulated seconds after the end.
    EXPECT_EQ(commands.substr(sent).find_first_not_of('U'), std::string::npos) << commands.substr(sent);
    // The erases stayed inside the area.
    const auto lastF = commands.rfind('F');
    const auto firstF = commands.find('F');
    ASSERT_NE(firstF, std::string::npos);
    // The distance from the first 'F' to the last equals the number of application banks. No erase
    // is sent past LastOnBoardBank.
    EXPECT_EQ(lastF - firstF + 1, rig.info.Layout.LastOnBoardBank - rig.info.Layout.ApplicationFirstBank + 1);
    // With the first block scrambled, no '7' is sent. With the block at 2B scrambled, the blocks
    // before it are sent.
    EXPECT_EQ(commands.find('7') != std::string::npos, c.blockWrittenBefore) << commands;
    EXPECT_TRUE(rig.link.Writes()->CompressedBlock().empty());
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
}

// "first" scrambles from 0; "later" scrambles from 2*kB.
INSTANTIATE_TEST_SUITE_P(Blocks, RemoteCompressionFailure,
                         ::testing::Values(CompressionFailureCase{"first", 0, false},
                                           CompressionFailureCase{"later", 2 * kB, true}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace

#include "link/LinkCommand.h"
#include "transfer/ReadReplies.h"
#include "transfer/ReadSteps.h"

namespace {

using namespace k32;
using namespace k32::test;

// --- The memory read (job 3) ----------------------------------------------------

// The memory read's steps as the download runs them, into memory.
class MemoryReadJobs final : public ReadJobs {
public:
    // Runs job 3's steps for the link as the download would, gathering the bytes in File. StartJob
    // asks for the first block at the link's address, and StepJob handles each reply.
    explicit MemoryReadJobs(RemoteLink& link) : link_(link) {}
    void StartJob(int) override { link_.SendRequest(Reads.Request(link_.Address())); }
    // Returns true only once the read is complete. Every other outcome returns false and leaves
    // the job to the link.
    bool StepJob(int) override
    {
        // Returns false while no ReadMemory reply is waiting, so the link keeps polling.
        const auto reply = link_.TakeReply(cmd::ReadMemory);
        if (!reply)
            return false;
        // Appends each block to File and always reports success, so WriteFailed never arises here.
        const auto write = [this](std::span<const uint8_t> d) {
            File.insert(File.end(), d.begin(), d.end());
            return true;
        };
        switch (Reads.OnReply(ReplyFrame(*reply), write)) {
        // The reply is counted and rejected. The bad-count tests show that the block is then asked
        // for again and that nothing from the bad reply reaches File.
        case MemoryReads::Outcome::BadReply:
            ++Rejected;
            link_.RejectReply();
            return false;
        case MemoryReads::Outcome::WriteFailed:
            link_.EndOfJob();
            return false;
        case MemoryReads::Outcome::More:
            // The next request goes to whatever address the link now holds.
            link_.SendRequest(Reads.Request(link_.Address()));
            return false;
        case MemoryReads::Outcome::Complete:
            Complete = true;
            return true;
        }
        // Reached only by a value outside the four outcomes.
        return false;
    }
    // Counts the link's OFF LINE ends, so tests can see the hook was called exactly once.
    void OffLine(int) override { ++OffLines; }
    void Dropped(int) override { ++Drops; }

    MemoryReads Reads;
    std::vector<uint8_t> File;
    bool Complete = false;
    int Rejected = 0;
    int OffLines = 0;
    int Drops = 0;

private:
    RemoteLink& link_;
};

// The link with the memory read's steps, on line.
struct MemoryReadRig : RemoteTransferRig {
    // The read hooks are set before the call goes on line. reads is already built by then, since
    // members are built before the constructor body runs.
    MemoryReadRig()
    {
        link.SetReadJobs(&reads);
        CallUntilOnLine();
    }
    // The download of length bytes from start is taken.
    bool Start(uint32_t start, uint32_t length)
    {
        // Sets up the read's range and block size, then asks the link to take the memory-read job.
        // Returns false if the job is refused.
        reads.Reads.Begin(start, length, info.ReadBlockSize, false);
        return link.TakeJob(job::MemoryRead);
    }
    MemoryReadJobs reads{link};
};

struct ReadCase {
    const char* what;
    uint32_t start;
    uint32_t length;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.what; }

class RemoteMemoryRead : public ::testing::TestWithParam<ReadCase> {};

// Each range is read back in 500-byte blocks and must equal what was written to the controller.
TEST_P(RemoteMemoryRead, BringsTheControllersBytesInBlocksOf500)
{
    const ReadCase& c = GetParam();
    MemoryReadRig rig;
    MemoryReadJobs& reads = rig.reads;
    auto pattern = RemoteTransferRig::Pattern(c.length, 0, 5);
    rig.controller.Memory().Write(c.start, pattern);
    // The case sizes depend on this: 123 bytes is less than one block, 1500 is three whole blocks,
    // and 4321 is eight blocks plus 321 bytes.
    ASSERT_EQ(rig.info.ReadBlockSize, 500u);
    ASSERT_TRUE(rig.Start(c.start, c.length));
    ASSERT_TRUE(rig.RunUntil([&] { return reads.Complete; }, 600000));
    EXPECT_EQ(reads.File, pattern);
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
    EXPECT_TRUE(rig.link.CanTakeJob());
}

INSTANTIATE_TEST_SUITE_P(Areas, RemoteMemoryRead,
                         ::testing::Values(ReadCase{"one_short_block", 0x4F0000, 123},
                                           ReadCase{"whole_blocks", 0x400000, 1500},
                                           ReadCase{"blocks_and_a_rest", 0x600000, 4321}),
                         [](const auto& info) { return std::string(info.param.what); });

struct BadCountCase {
    const char* what;
    // A pointer to the Faults counter to set, so one test covers both faults.
    unsigned mtxsim::Faults::*fault;
};

class RemoteMemoryReadBadCount : public ::testing::TestWithParam<BadCountCase> {};

// A count that is not the block asked for, or not what the frame holds.
TEST_P(RemoteMemoryReadBadCount, IsAskedForAgainNeverWritten)
{
    MemoryReadRig rig;
    MemoryReadJobs& reads = rig.reads;
    const auto pattern = RemoteTransferRig::Pattern(1500, 0, 3);
    rig.controller.Memory().Write(0x400000, pattern);
    // Two faulty replies. Each must be rejected, and the file must still equal the pattern.
    rig.controller.faults().*(GetParam().fault) = 2;
    ASSERT_TRUE(rig.Start(0x400000, 1500));
    ASSERT_TRUE(rig.RunUntil([&] { return reads.Complete; }, 600000));
    EXPECT_EQ(reads.File, pattern);
    EXPECT_EQ(reads.Rejected, 2);
}

INSTANTIATE_TEST_SUITE_P(Replies, RemoteMemoryReadBadCount,
                         ::testing::Values(BadCountCase{"short_block", &mtxsim::Faults::shortReads},
                                           BadCountCase{"count_beyond_the_frame", &mtxsim::Faults::countMismatchReads}),
                         [](const auto& info) { return std::string(info.param.what); });

// The controller falls silent after the first block arrives. The OffLine hook must run once, the
// job must end and the call must stay on line.
TEST(RemoteMemoryRead, UnansweredPastItsResendsEndsOffLine)
{
    MemoryReadRig rig;
    MemoryReadJobs& reads = rig.reads;
    ASSERT_TRUE(rig.Start(0x400000, 5000));
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.File.empty(); }));
    rig.controller.faults().SetSilent(true);
    ASSERT_TRUE(rig.RunUntil([&] { return reads.OffLines == 1; }, 600000));
    EXPECT_FALSE(rig.link.JobRunning());
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
}

TEST(RemoteMemoryRead, ACallDroppedDuringItEndsItOffLine)
{
    MemoryReadRig rig;
    MemoryReadJobs& reads = rig.reads;
    ASSERT_TRUE(rig.Start(0x400000, 5000));
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.File.empty(); }));
    // Disconnected calls the OffLine hook at once, with no simulated time run.
    rig.Disconnected();
    EXPECT_EQ(reads.OffLines, 1);
    EXPECT_FALSE(rig.link.JobRunning());
}

// Ending the job from the test plays the download window's cancel. No 'A' frame may follow, and
// the call stays on line.
TEST(RemoteMemoryRead, TheDownloadWindowsCancelStopsIt)
{
    MemoryReadRig rig;
    MemoryReadJobs& reads = rig.reads;
    ASSERT_TRUE(rig.Start(0x400000, 5000));
    ASSERT_TRUE(rig.RunUntil([&] { return !reads.File.empty(); }));
    rig.link.EndOfJob();
    const size_t sent = rig.Commands().size();
    rig.RunFor(10000);
    EXPECT_EQ(rig.Commands().substr(sent).find('A'), std::string::npos);
    EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
}

} // namespace
