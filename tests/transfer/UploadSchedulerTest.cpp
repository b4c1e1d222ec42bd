// The upload scheduler: for each kind of file on the simulated boards, the
// image it builds (length, filler, CRC trailer or T-memory checksum) and the
// job, bank and step count it chooses, worked out by hand from the boards'
// profiles; then its refusals, questions, working files, packed archives,
// batch runs and the remote hook.
#include "transfer/FileTableFixtures.h"
#include "transfer/ImageBuilder.h"
#include "sim/LogFixture.h"
#include "transfer/SchedulerRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

// One row of the image table: the board name handed to SchedulerRig, the file's bytes, the flash
// choice to set, then every value the scheduled plan must carry; the last six fields also feed
// ExpectedImage, which builds the expected buffer on its own, apart from the scheduler.
struct ImageCase {
    const char* board;
    const char* what;
    Bytes file;
    // Copied into WhichFlashChoice before scheduling; 2 or 3 picks the flash for log projects and
    // public variables, and the rows of other kinds leave it at 0.
    int flash;           // WhichFlashChoice
    int job;
    uint32_t bank;       // kUntouchedBank: the kind keeps BankIndex
    uint32_t steps;
    // Checked against both AreaLength and ImageLength, so every image built here fills its whole
    // area, whatever the file's length.
    uint32_t area;
    // Byte that fills the area where the data do not reach: 0xFF in the flash image rows, 0x00 in
    // the parameter and public-variable rows.
    uint8_t filler;
    size_t header;       // bytes dropped before the data
    // Non-zero only in T-memory rows, where the data must end at 16300: 12188 + 4112 = 16300 for
    // DEV (header 16) and 2588 + 13712 = 16300 for DE4 (header 18); the oversize test below tries
    // both limits.
    uint32_t offset;     // where the data go
    bool tMemory;        // checksum at 16300, no CRC trailer
};

// Builds the table the first test walks. The parameter and log files are made once and shared by
// several boards, so a row's values depend only on the board profile named in its first field.
std::vector<ImageCase> ImageCases()
{
    // 100 data bytes behind a 16-byte DEV header; DE2 below takes the same header length and the
    // same places.
    const Bytes dev = ParamFile("DEV", Data(100, 5));
    const Bytes de2 = ParamFile("DE2", Data(64, 6));
    // 101 data bytes give the odd-length T-memory case, whose last byte has no partner in the
    // checksum's byte pairs.
    const Bytes de4 = ParamFile("DE4", Data(101, 7));
    const Bytes stp2 = LogFile("STP2", 300);
    const Bytes varp = LogFile("VARP", 200);
    // A TEST_FLASH_ image exactly as long as its 0x100 area, so the row expects no padding.
    Bytes test3(0x100, 0x5C);
    Put(test3, 0, "TEST_FLASH_");
    // Short alias so the rows of kinds that keep BankIndex stay readable.
    const uint32_t X = kUntouchedBank;
    // Bank maps: default (boot 2.xx and file-table boards): BOOT bank 3,
    // parameters 1, BIOS 4 / 0x40000, BLB 8 / 0x40000, application 12 /
    // 0x70000, parameter length 4096, T-memory 16384. Initial (boot 1.65):
    // BOOT 18, BIOS 0x30000, BLB 7 / 0x20000, application 9 / 0x40000,
    // parameters 2048. Fixed: log project 20, public variables 34, 0x10000.
    return {
        // No file table, default map, board '1', BIOS 2.40.
        {"classic", "application", IupFile(64), 0, job::ClassicApplication, 12, 7, 0x70000, 0xFF, 0, 0, false},
        {"classic", "BLB", BlbFile(40), 0, job::ClassicApplication, 8, 4, 0x40000, 0xFF, 0, 0, false},
        {"classic", "DEV", dev, 0, job::ClassicParameters, 1, 1, 4096, 0x00, 16, 0, false},
        {"classic", "DE2", de2, 0, job::ClassicParameters, 1, 1, 4096, 0x00, 16, 0, false},
        {"classic", "BIOS", BiosFile('1', "02", "40", 0x20000), 0, job::ClassicImage, 4, 4, 0x40000, 0xFF, 0, 0, false},
        {"classic", "BOOT", BootFile('1', "02", "10"), 0, job::ClassicImage, 3, 1, 0x4000, 0xFF, 0, 0, false},
        {"classic", "log project", stp2, 0, job::ClassicLogProject, 20, 14, 0x10000, 0xFF, 0, 0, false},
        {"classic", "public variables, BIOS 2", varp, 0, job::ClassicPublicVariables, 34, 1, 0x10000, 0x00, 0, 0, false},
        // Initial map.
        {"classic-old", "application", IupFile(), 0, job::ClassicApplication, 9, 7, 0x40000, 0xFF, 0, 0, false},
        {"classic-old", "BLB", BlbFile(), 0, job::ClassicApplication, 7, 4, 0x20000, 0xFF, 0, 0, false},
        {"classic-old", "DEV", dev, 0, job::ClassicParameters, 1, 1, 2048, 0x00, 16, 0, false},
        {"classic-old", "BIOS 1.52", BiosFile('1', "01", "52", 0x30000), 0, job::ClassicImage, 4, 4, 0x30000, 0xFF, 0, 0, false},
        {"classic-old", "BOOT", BootFile('1', "01", "65"), 0, job::ClassicImage, 18, 1, 0x4000, 0xFF, 0, 0, false},
        // Board code 0x01.
        {"classic-170", "BIOS of board 1", BiosFile(1, "02", "20"), 0, job::ClassicImage, 4, 4, 0x40000, 0xFF, 0, 0, false},
        // File table, board '<', 4 BIOS banks, 1 MB on board, flash 2 of 1 MB.
        {"ft-gen1", "application image", IupTableFile(), 0, job::Application, X, 1, 0xB0000, 0xFF, 0, 0, false},
        {"ft-gen1", "BIOS of 4 banks", BiosFile('<', "03", "40"), 0, job::Bios, X, 1, 0x40000, 0xFF, 0, 0, false},
        {"ft-gen1", "BOOT", BootFile('<', "03", "05"), 0, job::Boot, 3, 1, 0x4000, 0xFF, 0, 0, false},
        {"ft-gen1", "log project, flash 2", stp2, 2, job::LogProjectFlash2, 20, 14, 0x10000, 0xFF, 0, 0, false},
        {"ft-gen1", "public variables, flash 2", varp, 2, job::PublicVariablesFlash2, 34, 1, 0x10000, 0x00, 0, 0, false},
        // File table, board '1', flashes 2 and 3 of 1 MB, model code 4.
        {"ft-gen2", "DEV", dev, 0, job::Parameters, 1, 1, 4096, 0x00, 16, 0, false},
        {"ft-gen2", "DE4 off the T-memory boards", de4, 0, job::Parameters, 1, 1, 4096, 0x00, 18, 0, false},
        {"ft-gen2", "BLB", BlbFile(), 0, job::ClassicApplication, 8, 4, 0x40000, 0xFF, 0, 0, false},
        {"ft-gen2", "BOOT 3.10 on model 4", BootFile('1', "03", "10"), 0, job::Boot, 3, 1, 0x4000, 0xFF, 0, 0, false},
        {"ft-gen2", "log project, flash 3", stp2, 3, job::LogProjectFlash3, 20, 14, 0x10000, 0xFF, 0, 0, false},
        {"ft-gen2", "public variables, flash 3", varp, 3, job::PublicVariablesFlash3, 34, 1, 0x10000, 0x00, 0, 0, false},
        {"ft-gen2", "flash-3 test", test3, 0, job::Flash3Test, X, 1, 0x100, 0xFF, 0, 0, false},
        // Board '3', 2 MB on board, 5 BIOS banks: T-memory parameters.
        {"ft-gen3", "application image", IupTableFile(), 0, job::Application, X, 1, 0x1A0000, 0xFF, 0, 0, false},
        {"ft-gen3", "DEV in T memory", dev, 0, job::Parameters, 1, 1, 16384, 0x00, 16, 12188, true},
        {"ft-gen3", "DE4 in T memory, odd length", de4, 0, job::Parameters, 1, 1, 16384, 0x00, 18, 2588, true},
        {"ft-gen3", "BIOS of 5 banks", BiosFile('3', "04", "03", 0x50000), 0, job::Bios, X, 1, 0x50000, 0xFF, 0, 0, false},
        {"ft-gen3", "log project, flash 2", stp2, 2, job::LogProjectFlash2, 20, 14, 0x10000, 0xFF, 0, 0, false},
        // Board '2' (Zentrel): T-memory parameters too.
        {"zentrel", "DEV in T memory", dev, 0, job::Parameters, 1, 1, 16384, 0x00, 16, 12188, true},
        {"zentrel", "DE4 in T memory", de4, 0, job::Parameters, 1, 1, 16384, 0x00, 18, 2588, true},
        {"zentrel", "BOOT 3.12 on model 6", BootFile('2', "03", "12"), 0, job::Boot, 3, 1, 0x4000, 0xFF, 0, 0, false},
        // 2 MB dual-bank flash (flag A): parameters one bank further.
        {"dual-2mb", "DEV", dev, 0, job::Parameters, 2, 1, 4096, 0x00, 16, 0, false},
        {"dual-2mb", "application image", IupTableFile(), 0, job::Application, X, 1, 0x1B0000, 0xFF, 0, 0, false},
        {"dual-2mb", "BIOS 3.70", BiosFile('<', "03", "70"), 0, job::Bios, X, 1, 0x40000, 0xFF, 0, 0, false},
        {"dual-2mb", "log project, flash 2", stp2, 2, job::LogProjectFlash2, 20, 14, 0x10000, 0xFF, 0, 0, false},
        // 4 MB dual-bank (flag B), flashes 2 and 3 of 2 MB.
        {"dual-4mb", "DEV", dev, 0, job::Parameters, 2, 1, 4096, 0x00, 16, 0, false},
        {"dual-4mb", "log project, flash 2", stp2, 2, job::LogProjectFlash2TwoMb, 20, 14, 0x10000, 0xFF, 0, 0, false},
        {"dual-4mb", "log project, flash 3", stp2, 3, job::LogProjectFlash3TwoMb, 20, 14, 0x10000, 0xFF, 0, 0, false},
        {"dual-4mb", "public variables, flash 2", varp, 2, job::PublicVariablesFlash2TwoMb, 34, 1, 0x10000, 0x00, 0, 0, false},
        {"dual-4mb", "public variables, flash 3", varp, 3, job::PublicVariablesFlash3TwoMb, 34, 1, 0x10000, 0x00, 0, 0, false},
    };
}

// Each row gets its own rig, so no flag, file or queue entry left by one case can reach the next;
// SCOPED_TRACE names the board and kind in any failure.
TEST(UploadScheduler, ImageJobBankAndStepsForEachKindAndBoard)
{
    for (const ImageCase& c : ImageCases()) {
        SCOPED_TRACE(std::string(c.board) + ": " + c.what);
        SchedulerRig rig(c.board);
        // Set before Schedule, since the scheduler reads it while picking the job for log projects
        // and public variables.
        rig.scheduler.WhichFlashChoice = c.flash;
        rig.Schedule(rig.File("upload.bin", c.file));
        rig.ExpectScheduled();
        EXPECT_EQ(rig.job, c.job);
        EXPECT_EQ(rig.plan.Write.BankIndex, c.bank);
        EXPECT_EQ(rig.plan.Write.StepCount, c.steps);
        EXPECT_EQ(rig.plan.Image.AreaLength, c.area);
        EXPECT_EQ(rig.plan.Image.ImageLength, c.area);
        EXPECT_EQ(rig.plan.Write.TMemoryImage, c.tMemory);
        // The memory type is only checked when the row expects a T-memory image.
        if (c.tMemory) {
            EXPECT_EQ(rig.plan.Write.TMemoryType, 2);
        }
        // Built from the row alone, so an error in the scheduler cannot cancel out in the
        // expectation; FirstDifference's text goes into the failure message to locate a mismatch.
        const Bytes expected = ExpectedImage(c.file, c.area, c.filler, c.header, c.offset, c.tMemory);
        EXPECT_TRUE(rig.plan.Image.ImageBuffer == expected) << FirstDifference(rig.plan.Image.ImageBuffer, expected);
        // Schedule queues the one path and the scheduler takes it off, so nothing is left waiting.
        EXPECT_TRUE(rig.queue.UploadFileList.empty());
        EXPECT_TRUE(fs::exists(rig.user / "upload.bin")) << "a user's file is never deleted";
    }
}

TEST(UploadScheduler, TMemoryImage_WorkedOutByHand)
{
    SchedulerRig rig("ft-gen3");
    // Three data bytes, so the whole T-memory layout can be checked by hand: the 16-byte header is
    // dropped and the data start at 12188.
    rig.Schedule(rig.File("p_DEV.DWL", ParamFile("DEV", {0x12, 0x34, 0x56})));
    rig.ExpectScheduled();
    const Bytes& img = rig.plan.Image.ImageBuffer;
    ASSERT_EQ(img.size(), 16384u);
    EXPECT_EQ(Bytes(img.begin() + 12188, img.begin() + 12191), (Bytes{0x12, 0x34, 0x56}));
    // 0x1234 + 0x5600 = 0x6834, exclusive-or 0x5A5A = 0x326E, high byte first.
    EXPECT_EQ(img[16300], 0x32);
    EXPECT_EQ(img[16301], 0x6E);
    // The scheduler keeps the same value it wrote into the image, as one 16-bit number.
    EXPECT_EQ(rig.scheduler.ParametersChecksum, 0x326E);
    // Only five bytes are not zero: the three data bytes and the two checksum bytes. The rest is
    // 0x00 filler, so no CRC trailer is written into a T-memory image.
    EXPECT_EQ(std::count(img.begin(), img.end(), 0), 16384 - 5);
    // The tag is DEV, so the DE4 flag stays down.
    EXPECT_TRUE(rig.scheduler.De4File == false);
}

TEST(UploadScheduler, RowsAndLinesOfTheUploadWindow)
{
    SchedulerRig rig("ft-gen2");
    // The window is shown before scheduling, so the row and the memo lines are written into a
    // visible window.
    rig.upload.Show();
    const std::string bios = rig.File("new_BIOS.DWL", BiosFile('1', "03", "62"));
    rig.Schedule(bios);
    rig.ExpectScheduled();
    ASSERT_EQ(rig.upload.rows.size(), 1u);
    EXPECT_EQ(rig.upload.rows[0].path, bios);
    EXPECT_EQ(rig.upload.rows[0].type, "BIOS");
    // The size column is decimal text: 0x40000 = 262144, the same value the progress total takes.
    EXPECT_EQ(rig.upload.rows[0].size, "262144");
    EXPECT_EQ(rig.plan.ProgressTotal, 0x40000u);
    // A BIOS that is accepted adds just the one checked-file line.
    EXPECT_EQ(rig.upload.memo, (std::vector<std::string>{" >>> checked file : " + bios}));

    SchedulerRig boot("ft-gen2");
    boot.Schedule(boot.File("b.bin", BootFile('1', "03", "10")));
    // A BOOT upload adds two warning lines after the checked line, telling that a BIOS must be
    // uploaded next.
    EXPECT_EQ(boot.upload.memo, (std::vector<std::string>{" >>> checked file : " + (boot.user / "b.bin").string(),
                                                          " !!!        WARNING       !!!",
                                                          " !!! BIOS UPLOAD REQUIRED !!!"}));
    EXPECT_EQ(boot.plan.ProgressTotal, 0x4000u);

    SchedulerRig dev("classic");
    // The file has 30 data bytes behind its DE4 header. The row reads "DEV" and "30", so the size
    // column shows the data length, not the whole file's length.
    dev.Schedule(dev.File("p.dev", ParamFile("DE4", Data(30))));
    ASSERT_EQ(dev.upload.rows.size(), 1u);
    EXPECT_EQ(dev.upload.rows[0].type, "DEV");
    EXPECT_EQ(dev.upload.rows[0].size, "30");

    SchedulerRig test3("ft-gen2");
    Bytes t(64, 0);
    Put(t, 0, "TEST_FLASH_");
    // Sixty-four bytes that begin with the TEST_FLASH_ marker and are zero after it.
    test3.Schedule(test3.File("t.bin", t));
    // This kind gets no row, only its own OK line in the memo.
    EXPECT_TRUE(test3.upload.rows.empty());
    EXPECT_EQ(test3.upload.memo, (std::vector<std::string>{" >>> OK TEST_FLASH_3 file <<<"}));
}

TEST(UploadScheduler, NothingQueuedOrNotPending_DoesNothing)
{
    SchedulerRig rig("classic");
    // With an empty queue the call returns a plan whose Job is 0.
    EXPECT_EQ(rig.scheduler.ScheduleNextUpload().Job, 0);
    rig.queue.UploadFileList.push_back(rig.File("a.iup", IupFile()));
    // A queued path is left alone until UploadPending is set: the list keeps its entry, no line is
    // written and the window stays hidden.
    EXPECT_EQ(rig.scheduler.ScheduleNextUpload().Job, 0);
    EXPECT_EQ(rig.queue.UploadFileList.size(), 1u);
    EXPECT_TRUE(rig.upload.memo.empty());
    EXPECT_FALSE(rig.upload.visible);

    // An empty path goes silently.
    rig.queue.UploadFileList = {"", "next"};
    rig.queue.UploadPending = true;
    // The empty path is taken off and the pending flag cleared without a line; the entry behind it
    // waits for the next call.
    rig.scheduler.ScheduleNextUpload();
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{"next"});
    EXPECT_FALSE(rig.queue.UploadPending);
    EXPECT_TRUE(rig.upload.memo.empty());
}

TEST(UploadScheduler, OneEntryPerCall_TheRestWaitsForTheNextPending)
{
    SchedulerRig rig("classic");
    const std::string iup = rig.File("a.iup", IupFile());
    const std::string blb = rig.File("b.blb", BlbFile());
    rig.Queue(iup);
    rig.Queue(blb);
    // Only the first queued file is scheduled; its call clears UploadPending, so the second file
    // must wait for the flag to be set again.
    rig.plan = rig.scheduler.ScheduleNextUpload();
    EXPECT_EQ(rig.plan.Job, 5);
    EXPECT_TRUE(rig.upload.visible);
    // Seven steps for the classic application, as in the table; the BLB that follows takes four.
    EXPECT_EQ(rig.plan.Write.StepCount, 7u);
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{blb});
    EXPECT_FALSE(rig.queue.UploadPending);
    // The BLB is still queued, but the flag is down, so nothing is scheduled.
    EXPECT_EQ(rig.scheduler.ScheduleNextUpload().Job, 0) << "not scheduled while not pending";
    rig.queue.UploadPending = true;
    rig.plan = rig.scheduler.ScheduleNextUpload();
    EXPECT_EQ(rig.plan.Write.StepCount, 4u);
    EXPECT_TRUE(rig.queue.UploadFileList.empty());
}

TEST(UploadScheduler, AreaLength_ExactFitAcceptedOneByteMoreRefused)
{
    SchedulerRig exact("classic");
    // A BOOT file exactly as long as its 0x4000 area is accepted.
    Bytes boot = BootFile('1', "02", "10", 0x4000);
    exact.Schedule(exact.File("boot.bin", boot));
    exact.ExpectScheduled();
    ASSERT_EQ(exact.plan.Image.ImageBuffer.size(), 0x4000u);
    // The last two bytes give way to the CRC trailer.
    EXPECT_TRUE(std::equal(boot.begin(), boot.end() - 2, exact.plan.Image.ImageBuffer.begin()));

    SchedulerRig over("classic");
    // One byte more than the area, 0x4001, is refused before any image is built.
    over.Schedule(over.File("boot.bin", BootFile('1', "02", "10", 0x4001)));
    over.ExpectRefused(" ### ERROR ###  FILE OVERSIZE ");
}

TEST(UploadScheduler, TMemoryParameters_DataMustEndBeforeTheChecksum)
{
    // Each case gives a tag and a data length in bytes; the header comes on top of the data.
    const struct {
        const char* tag;
        size_t data;
        bool fits;
    } cases[] = {{"DEV", 4112, true}, {"DEV", 4113, false}, {"DE2", 4113, false},
                 {"DE4", 13712, true}, {"DE4", 13713, false}, {"DE4", 16384, false}};
    for (const auto& c : cases) {
        // The trace names the tag and the length of the failing case.
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.data));
        SchedulerRig rig("zentrel");
        // Every data byte is 0x11, so the last data byte can be found in the image.
        rig.Schedule(rig.File("p.dev", ParamFile(c.tag, Bytes(c.data, 0x11))));
        if (c.fits) {
            rig.ExpectScheduled();
            // With an exact fit the last data byte sits at 16299, right before the two checksum
            // bytes at 16300.
            EXPECT_EQ(rig.plan.Image.ImageBuffer[16299], 0x11);
        } else {
            // DE2 at 4113 is refused like DEV, so it shares DEV's limit.
            rig.ExpectRefused(" ### ERROR ###  FILE OVERSIZE ");
        }
    }
}

TEST(UploadScheduler, TMemoryParameters_WithoutTheMask_AreRefused)
{
    SchedulerRig rig("ft-gen3");
    // Clearing the optional mask makes a T-memory parameter file on this board fail before any
    // image is made.
    rig.scheduler.ParamChecksumMask.reset();
    rig.Schedule(rig.File("p.dev", ParamFile("DEV", Data(10))));
    rig.ExpectRefused(
        " ### ERROR ###  PARAMETER CHECKSUM MASK NOT SET (Kastrel32.cfg, [COMMUNICATION] PARAM_CHECKSUM_MASK)");
    // The refused plan does not carry the T-memory flag either.
    EXPECT_FALSE(rig.plan.Write.TMemoryImage);

    // Without the T-memory layout the mask is not needed.
    SchedulerRig plain("ft-gen2");
    // ft-gen2 builds parameters without the T-memory layout, so the same file goes through with no
    // mask.
    plain.scheduler.ParamChecksumMask.reset();
    plain.Schedule(plain.File("p.dev", ParamFile("DEV", Data(10))));
    plain.ExpectScheduled();
}

TEST(UploadScheduler, ParameterFiles_De3AndShortHeadersRefused)
{
    SchedulerRig de3("ft-gen3");
    // DE3 parameter files are refused on this board with a recompile line.
    de3.Schedule(de3.File("old.dev", ParamFile("DE3", Data(40))));
    de3.ExpectRefused(" ### ERROR ## PLEASE RECOMPILE YOUR PROJECT WITH A MORE RECENT VELTO TOOLS VERSION ");
    // The row is written before the refusal and shows the 40 data bytes.
    ASSERT_EQ(de3.upload.rows.size(), 1u);
    EXPECT_EQ(de3.upload.rows[0].size, "40");

    // The tag is there, the header is not whole.
    for (const auto& [tag, size] : {std::pair<std::string, size_t>{"DEV", 15}, {"DE4", 17}}) {
        // Each case gets a fresh classic rig.
        SchedulerRig rig("classic");
        Bytes cut = ParamFile(tag, {});
        // The file is cut to one byte short of its header: 15 bytes where DEV needs 16 and DE4
        // needs 18. The tag alone is not enough to count as a parameter file.
        cut.resize(size);
        rig.Schedule(rig.File("cut.dev", cut));
        rig.ExpectRefused(" ### ERROR ###  UNKNOWN FILE");
    }
}

TEST(UploadScheduler, LogsAndPublicVariables_WithoutAFlashArea_AreRefused)
{
    const struct {
        const char* board;
        const char* magic;
        int flash;
        const char* line;
    } cases[] = {
        {"ft-gen1", "STP2", 3, " ### ERROR ###  NO FLASH AREA FOR THIS FILE ON THE DEVICE CONNECTED"},
        {"ft-gen1", "VARP", 3, " ### ERROR ###  NO FLASH AREA FOR THIS FILE ON THE DEVICE CONNECTED"},
        {"no-expansion", "VARP", 2, " ### ERROR ###  NO FLASH AREA FOR THIS FILE ON THE DEVICE CONNECTED"},
        {"ft-gen2", "STP2", 0, " ### ERROR ###  NO FLASH AREA FOR THIS FILE ON THE DEVICE CONNECTED"},
        // Flag A: the logs would share the on-board flash with an application
        // that reaches into the second megabyte.
        {"dual-2mb", "STP2", 3, " ### ERROR ###  to use logs application must be contained in 1 MB"},
        {"dual-2mb", "VARP", 3, " ### ERROR ###  to use logs application must be contained in 1 MB"},
        {"dual-2mb-underscore", "VARP", 3, " ### ERROR ###  to use logs application must be contained in 1 MB"},
    };
    // Each case pairs a board with a flash choice that board has no area for: ft-gen1 has only
    // flash 2, no-expansion lacks flash 2, and ft-gen2 with choice 0 names no flash at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + c.magic + " flash " + std::to_string(c.flash));
        SchedulerRig rig(c.board);
        rig.scheduler.WhichFlashChoice = c.flash;
        // LogFile builds a file of the given magic, STP2 or VARP, so one loop covers both kinds.
        rig.Schedule(rig.File("f.bin", LogFile(c.magic)));
        rig.ExpectRefused(c.line);
    }
}

// A public-variables file or log project cut short (by a log pass cut off
// while it arrived, or by a copy) goes through the program's own readers
// before anything is sent: what they refuse is refused as a file of no known
// kind, without a row. The whole files are scheduled.
TEST(UploadScheduler, LogFilesCutShort_RefusedAsUnknownFiles)
{
    // The simulator's demo log area supplies a whole public-variables file and a whole log
    // project; each case keeps only a prefix of one of them.
    const mtxsim::LogArea area = mtxsim::DemoLogArea();
    const Bytes pvt = *area.publicVariables;
    const Bytes lct = *area.logProject;
    struct Case {
        const char* what;
        const Bytes* file;
        // The number of leading bytes kept; when it equals the file's size, the whole file is
        // scheduled.
        size_t cut;  // bytes kept; the whole file is scheduled
    };
    // The cut points stop at or inside the header, tables and body that each case names, and also
    // one byte short of the end.
    const Case cases[] = {
        {"public variables: the magic alone", &pvt, 4},
        {"public variables: the version", &pvt, 10},
        {"public variables: the header without its last group", &pvt, 100},
        {"public variables: the header", &pvt, 106},
        {"public variables: the language table", &pvt, 114},
        {"public variables: half", &pvt, pvt.size() / 2},
        {"public variables: all but the last byte", &pvt, pvt.size() - 1},
        {"public variables: whole", &pvt, pvt.size()},
        {"log project: the magic alone", &lct, 4},
        {"log project: the header", &lct, 92},
        {"log project: the pointer tables", &lct, 100},
        {"log project: 200 bytes", &lct, 200},
        {"log project: half", &lct, lct.size() / 2},
        {"log project: all but the last byte", &lct, lct.size() - 1},
        {"log project: whole", &lct, lct.size()},
    };
    // The same cases run on a board without a file table and on one with a file table.
    for (const char* board : {"classic", "ft-gen2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(board) + ", " + c.what);
            SchedulerRig rig(board);
            // Flash 2 is chosen so that the whole files have an area on both boards and are
            // accepted.
            rig.scheduler.WhichFlashChoice = 2;
            const Bytes file(c.file->begin(), c.file->begin() + static_cast<long>(c.cut));
            // Both kinds are saved under the same name, so the scheduler must tell them apart by
            // their content, not by the file name.
            rig.Schedule(rig.File("PUBVAR.pvt", file));
            // A whole file must be accepted, and its bytes must head the image unchanged.
            if (c.cut == c.file->size()) {
                rig.ExpectScheduled();
                EXPECT_NE(rig.job, job::None);
                EXPECT_TRUE(std::equal(file.begin(), file.end(), rig.plan.Image.ImageBuffer.begin()));
            } else {
                // A cut file gets the unknown-file line and no row, the same as a file of no known
                // kind.
                rig.ExpectRefused(" ### ERROR ###  UNKNOWN FILE");
                EXPECT_TRUE(rig.upload.rows.empty());
            }
        }
    }
}

TEST(UploadScheduler, LogsOnADualBankBoardInTheFirstMegabyte_GoOnBoard)
{
    ControllerInfo info = BoardInfo("dual-2mb");
    // With these two profile fields set to 1, the flash-3 log project that dual-2mb refuses in the
    // earlier test is accepted.
    info.FileSystemImageFlash = 1;
    info.Record.ExtendedAreaCode = 1;
    SchedulerRig rig(info);
    rig.scheduler.WhichFlashChoice = 3;
    rig.Schedule(rig.File("f.lct", LogFile("STP2")));
    rig.ExpectScheduled();
    // It is scheduled as the on-board flash-3 job, not one of the two-megabyte jobs.
    EXPECT_EQ(rig.job, job::LogProjectFlash3);
}

TEST(UploadScheduler, Stp3_RefusedOnEveryBoard)
{
    for (const char* board : {"classic", "ft-gen2"}) {
        SCOPED_TRACE(board);
        SchedulerRig rig(board);
        // A flash area is chosen, so the refusal comes from the STP3 kind alone, not from a
        // missing area.
        rig.scheduler.WhichFlashChoice = 2;
        rig.Schedule(rig.File("f.st3", MagicFile("STP3")));
        rig.ExpectRefused(" ### ERROR ###  STP3 FILE CANNOT BE UPLOADED TO THE DEVICE CONNECTED");
    }
}

TEST(UploadScheduler, PublicVariablesOnANewerBiosWithoutFileTable_Job16)
{
    ControllerInfo info = BoardInfo("classic");
    // Raising the classic board's BIOS major to 3 moves a VARP file from the classic
    // public-variables job in the table to the flash-2 job.
    info.BiosMajor = 3;
    SchedulerRig rig(info);
    rig.Schedule(rig.File("v.pvt", LogFile("VARP")));
    EXPECT_EQ(rig.job, job::PublicVariablesFlash2);
}

TEST(UploadScheduler, BiosOnAFileTableBoard_TakesItsBanks_TheControllersAreaStays)
{
    // ft-gen1 holds 4 BIOS banks in 0x40000, so a bank is 0x10000, and the 0x50000 file below
    // needs five.
    SchedulerRig rig("ft-gen1");  // 4 BIOS banks from bank 4
    const AreaLayout before = rig.info.Layout;
    rig.Schedule(rig.File("b.bin", BiosFile('<', "03", "40", 0x50000)));
    rig.ExpectScheduled();
    // The file needs a different number of BIOS banks, so the scheduler warns that the BIOS area
    // changes and that an application upload must follow.
    EXPECT_TRUE(rig.HasLine(" !!! DIFFERENT BIOS AREA OCCUPIED !!!"));
    EXPECT_TRUE(rig.HasLine(" !!! APPLICATION UPLOAD REQUIRED !!!"));
    EXPECT_EQ(rig.job, job::Bios);
    EXPECT_EQ(rig.plan.Image.AreaLength, 0x50000u);
    // The new count travels in the plan; the controller's layout is only changed when the job
    // runs.
    EXPECT_EQ(rig.plan.BiosBankCount, 5u) << "handed to the engine with the image";
    EXPECT_TRUE(rig.info.Layout == before) << "the job has not run yet";
}

TEST(UploadScheduler, BiosOnAFileTableBoard_NotWholeBanks_RefusedAndTheAreaKept)
{
    SchedulerRig rig("ft-gen1");
    const AreaLayout before = rig.info.Layout;
    // 0x48000 is four and a half banks of 0x10000, not a whole number of banks, so it is refused
    // as oversize.
    rig.Schedule(rig.File("b.bin", BiosFile('<', "03", "40", 0x48000)));
    rig.ExpectRefused(" ### ERROR ###  FILE OVERSIZE ");
    // Nothing in the layout is changed by the refused file.
    EXPECT_EQ(rig.info.Layout.BiosBankCount, before.BiosBankCount);
    EXPECT_EQ(rig.info.Layout.ApplicationFirstBank, before.ApplicationFirstBank);
    EXPECT_EQ(rig.info.Layout.ApplicationAddress, before.ApplicationAddress);
}

TEST(UploadScheduler, BiosChecks)
{
    // Built for another board.
    SchedulerRig other("ft-gen2");
    // A BIOS built for board '3' is offered to ft-gen2, a board '1'.
    const std::string path = other.File("b.bin", BiosFile('3', "03", "62"));
    other.Schedule(path);
    other.ExpectRefused(" ### ERROR ###  this BIOS file is not for the device connected");
    // The row is still written for the refused file, with its path.
    ASSERT_EQ(other.upload.rows.size(), 1u);
    EXPECT_EQ(other.upload.rows[0].path, path);

    // NO_CHK: accepted; the bank count warning still applies.
    SchedulerRig nochk("ft-gen2");
    // NoCheck skips the board check, but the 0x30000 file is three banks, so the bank-count
    // warning still comes.
    nochk.scheduler.Checks.NoCheck = true;
    nochk.Schedule(nochk.File("b.bin", BiosFile('3', "03", "62", 0x30000)));
    nochk.ExpectScheduled();
    EXPECT_EQ(nochk.job, job::Bios);
    EXPECT_TRUE(nochk.HasLine(" !!! DIFFERENT BIOS AREA OCCUPIED !!!"));

    // A release too old for a dual-bank flash.
    SchedulerRig old("dual-2mb");
    // Release 3.57 is refused on the dual-bank flash, while the table accepts 3.70 on the same
    // board.
    old.Schedule(old.File("b.bin", BiosFile('<', "03", "57")));
    old.ExpectRefused(" ### ERROR ###  this BIOS file is not for the device connected");

    // Boot too old for a BIOS of 9 banks or more: refused, the row follows.
    ControllerInfo info = BoardInfo("ft-gen2");
    // Boot version 0.4 is too old for a file of 0x90000, which is nine banks.
    info.BootMajor = 0;
    info.BootMinor = 4;
    SchedulerRig boot(info);
    const std::string big = boot.File("big.bin", BiosFile('1', "03", "62", 0x90000));
    boot.Schedule(big);
    const std::string tooOld =
        " ### ERROR ### Boot version too old for this Bios release: Please upload your Boot before";
    boot.ExpectRefused(tooOld);
    // The refusal line must come directly before the checked-file line of the same file.
    const auto refusal = std::find(boot.upload.memo.begin(), boot.upload.memo.end(), tooOld);
    ASSERT_NE(refusal, boot.upload.memo.end());
    EXPECT_EQ(*(refusal + 1), " >>> checked file : " + big);
}

TEST(UploadScheduler, BootChecks)
{
    SchedulerRig other("ft-gen2");
    // A BOOT built for board '2' is refused on the board '1' ft-gen2, and it still gets its row.
    other.Schedule(other.File("b.bin", BootFile('2', "03", "10")));
    other.ExpectRefused(" ### ERROR ###  this BOOT file is not for the device connected");
    EXPECT_EQ(other.upload.rows.size(), 1u);

    // Model code 4 needs a 3.03 boot at least.
    SchedulerRig old("ft-gen2");
    // Boot 3.02 is below what model code 4 needs, so it is refused.
    old.Schedule(old.File("b.bin", BootFile('1', "03", "02")));
    old.ExpectRefused(" ### ERROR ###  INVALID BOOT RELEASE FOR THIS mTX TYPE");

    // The release is not checked on board '<'.
    ControllerInfo info = BoardInfo("ft-gen1");
    // The same model code on a board '<' profile is accepted, so the release check depends on the
    // board letter too.
    info.Record.ModelCode = 4;
    SchedulerRig second(info);
    second.Schedule(second.File("b.bin", BootFile('<', "03", "02")));
    second.ExpectScheduled();
    EXPECT_EQ(second.job, job::Boot);
}

TEST(UploadScheduler, ArchiveKinds_TheirRefusals)
{
    SchedulerRig unknown("classic");
    // A hundred bytes with no known magic are refused as unknown.
    unknown.Schedule(unknown.File("x.bin", Data(100)));
    unknown.ExpectRefused(" ### ERROR ###  UNKNOWN FILE");

    SchedulerRig noBoard("classic-170");  // board code 0x01 has no archive keys
    const std::string pack = (noBoard.user / "pack.os").string();
    // The archive holds only its ini file. It is written into this rig's folder and is reused by
    // the next rig below; ASSERT_TRUE stops the test if it cannot be made.
    ASSERT_TRUE(PythonZip(pack, {{"biossone.ini", "[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1=00\n"}}));
    // The BIOS choice makes the scheduler read the archive's BIOS section.
    noBoard.scheduler.Classifier.BiosChosen = true;
    noBoard.Schedule(pack);
    // Board code 0x01 finds no key in the ini, so the device is refused before anything is
    // unpacked.
    noBoard.ExpectRefused(" ### ERROR ###  UNKNOWN DEVICE");

    SchedulerRig noImage("classic");
    noImage.scheduler.Classifier.BiosChosen = true;
    // On the classic board the key is found, but the archive holds no file by that name, so the
    // version line comes and the unpack folder is taken away.
    noImage.Schedule(pack);
    noImage.ExpectRefused(" ### ERROR ###  CHECK YOUR BIOS FILE VERSION");
    EXPECT_FALSE(fs::exists(noImage.scheduler.Classifier.UnpackFolder()));
}

TEST(UploadScheduler, PackedBios_ScheduledInTheArchivesPlaceAndTheFolderRemoved)
{
    SchedulerRig rig("classic");  // board '1', RAM below 512 KB: "Mtx1"
    const Bytes bios = BiosFile('1', "03", "58", 0x30000);
    const std::string pack = (rig.user / "pack.os").string();
    // The ini names bios_m1.bin while the archive entry is BIOS_M1.BIN, and the file is still
    // found, so names are matched without regard to case.
    ASSERT_TRUE(PythonZip(pack, {{"biossone.ini", "[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1=bios_m1.bin\n"},
                                 {"BIOS_M1.BIN", std::string(bios.begin(), bios.end())}}));
    rig.scheduler.Classifier.BiosChosen = true;
    rig.Schedule(pack);
    rig.ExpectScheduled();
    EXPECT_EQ(rig.job, job::ClassicImage);
    // The 0x30000 BIOS is placed in the classic board's 0x40000 BIOS area; its last two bytes give
    // way to the trailer, as in the boot test above.
    EXPECT_EQ(rig.plan.Image.AreaLength, 0x40000u);
    EXPECT_TRUE(std::equal(bios.begin(), bios.end() - 2, rig.plan.Image.ImageBuffer.begin()));
    ASSERT_EQ(rig.upload.rows.size(), 1u);
    // The row and the checked line show a label made from the board and the BIOS release, not the
    // path of the unpacked file.
    EXPECT_EQ(rig.upload.rows[0].path, "Bios mTX1 version 3.58");
    EXPECT_EQ(rig.upload.rows[0].type, "BIOS");
    EXPECT_TRUE(rig.HasLine(" >>> checked file : Bios mTX1 version 3.58"));
    EXPECT_TRUE(rig.queue.UploadFileList.empty());
    // The unpacked folder is removed, the archive itself stays, and the from-archive flag is
    // cleared.
    EXPECT_FALSE(fs::exists(rig.scheduler.Classifier.UnpackFolder()));
    EXPECT_TRUE(fs::exists(pack));
    EXPECT_FALSE(rig.scheduler.Classifier.BiosFromArchive);

    // The label belongs to that BIOS only.
    rig.upload.memo.clear();
    // A plain file scheduled after the archive shows its own path again, so the label did not
    // carry over.
    rig.Schedule(rig.File("plain.bin", bios));
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + (rig.user / "plain.bin").string()));
}

// Without the run's working folder (it could not be made) a packed archive is
// not unpacked anywhere: it is refused as a file of no known kind, and what
// the user keeps under the unpack folder's name in the folder the program was
// started from stays as it is.
TEST(UploadScheduler, PackedArchiveWithoutAWorkingFolder_RefusedAndTheCurrentFolderUntouched)
{
    SchedulerRig rig("classic");  // board '1', RAM below 512 KB: "Mtx1"
    const Bytes bios = BiosFile('1', "03", "58", 0x30000);
    const std::string pack = (rig.user / "pack.os").string();
    // The ini has a BOOT section naming the same entry, so the archive has something to unpack on
    // either tab.
    ASSERT_TRUE(PythonZip(pack, {{"biossone.ini", "[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1=bios_m1.bin\n"
                                                  "[BOOT]\nMtx1=bios_m1.bin\n"},
                                 {"BIOS_M1.BIN", std::string(bios.begin(), bios.end())}}));
    for (const bool biosTab : {true, false}) {
        SCOPED_TRACE(biosTab ? "Bios tab" : "Boot tab");
        const fs::path started = rig.user / (biosTab ? "started-bios" : "started-boot");
        // A folder with the unpack folder's name is made in the start folder, holding user files
        // and a folder named like the archive entry; it must not be overwritten, merged or
        // deleted.
        fs::create_directories(started / "wxzq_temp_dir" / "BIOS_M1.BIN");
        WriteWholeFile(started / "wxzq_temp_dir" / "keep.txt", "the user's");
        WriteWholeFile(started / "wxzq_temp_dir" / "BIOS_M1.BIN" / "keep.txt", "the user's too");
        // The listing taken before the run is compared with the listing after it.
        const auto before = Listing(started);
        rig.upload.memo.clear();
        // A scheduler built on the rig's own parts, with its last argument left empty; it shares
        // the rig's queue, so the path queued next is the one it takes.
        UploadScheduler without(rig.info, rig.queue, rig.upload, rig.batch, rig.messages, rig.unzip, {});
        without.Classifier.BiosChosen = biosTab;
        // Exactly one of the two tabs is chosen per pass.
        without.Classifier.BootChosen = !biosTab;
        rig.Queue(pack);
        {
            // The current folder is switched only for the call, so the refusal cannot depend on
            // where the test itself runs.
            CurrentFolderScope in(started);
            rig.plan = without.ScheduleNextUpload();
            rig.job = rig.plan.Job;
        }
        rig.ExpectRefused(" ### ERROR ###  UNKNOWN FILE");
        // Both choices are cleared after the refusal, so the next file is not read as an archive.
        EXPECT_FALSE(without.Classifier.BiosChosen);
        EXPECT_FALSE(without.Classifier.BootChosen);
        EXPECT_EQ(Listing(started), before);
    }
}

TEST(UploadScheduler, ApplicationOnADualBankBoard_AsksBeforeLogsAreLost)
{
    // Zero answers No to the first question, one answers Yes then No, and -1 sets no answers.
    for (int no : {0, 1, -1}) {  // which question is answered No (-1: none)
        SCOPED_TRACE(no);
        SchedulerRig rig("dual-2mb");
        if (no >= 0) {
            // The answers are used in order, one for each question asked.
            rig.messages.answers = {no == 0 ? Answer::No : Answer::Yes, Answer::No};
        }
        rig.Schedule(rig.File("a.iup", IupTableFile()));
        std::vector<std::string> asked;
        for (const auto& e : rig.messages.entries) {
            EXPECT_EQ(e.caption, "WARNING!");
            asked.push_back(e.text);
        }
        const std::vector<std::string> both = {"all logs resident in memory will be erased, continue?",
                                               "2MB will be occupied. logs will not be available. continue?"};
        // With no answers set, the rig's default lets both questions pass, and the application is
        // scheduled.
        if (no < 0) {
            EXPECT_EQ(asked, both);
            rig.ExpectScheduled();
            EXPECT_EQ(rig.job, job::Application);
            continue;
        }
        // Questions stop at the first No: one question when no is 0, both when no is 1.
        EXPECT_EQ(asked, std::vector<std::string>(both.begin(), both.begin() + no + 1));
        rig.ExpectRefused(" ### UPLOAD ABORTED BY USER ###");
        // The plan ends the job, so the window does not stay waiting after the abort.
        EXPECT_TRUE(rig.plan.EndsJob);
    }

    // In a batch run both count as Yes; flag B asks only the first.
    SchedulerRig batch("dual-2mb");
    // In a batch run nothing is asked and the application is scheduled.
    batch.batch.batch = true;
    batch.Schedule(batch.File("a.iup", IupTableFile()));
    EXPECT_TRUE(batch.messages.entries.empty());
    EXPECT_EQ(batch.job, job::Application);
    SchedulerRig four("dual-4mb");
    four.Schedule(four.File("a.iup", IupTableFile()));
    // The four-megabyte board asks only one question.
    EXPECT_EQ(four.messages.entries.size(), 1u);
}

TEST(UploadScheduler, WorkingFiles_OnlyThoseThePreparationMadeAreDeleted)
{
    SchedulerRig rig("classic");
    const std::string own = rig.File("TEMP.iup", IupFile());
    // The two names differ only in case; only the path listed as a working file is deleted.
    const std::string users = rig.File("temp.IUP", IupFile());
    rig.scheduler.OwnWorkingFiles = {own};
    rig.Schedule(own);
    EXPECT_FALSE(fs::exists(own));
    // The deleted path is also taken off the working-file list.
    EXPECT_TRUE(rig.scheduler.OwnWorkingFiles.empty());
    rig.Schedule(users);
    EXPECT_TRUE(fs::exists(users));
    rig.ExpectScheduled();

    // Downloaded file-table images: a row, and they stay.
    SchedulerRig ft("ft-gen2");
    // Downloaded file-table images, with the marker in either case, get an MTXFAT row and are not
    // deleted.
    for (const char* name : {"app_MTXFAT.DWL", "app_mtxfat.dwl"}) {
        const std::string p = ft.File(name, IupTableFile());
        ft.upload.rows.clear();
        ft.Schedule(p);
        EXPECT_TRUE(fs::exists(p));
        ASSERT_EQ(ft.upload.rows.size(), 1u) << name;
        EXPECT_EQ(ft.upload.rows[0].type, "MTXFAT");
    }

    // Deleted also when the operator answers No.
    SchedulerRig no("dual-2mb");
    const std::string app = no.File("APPLICATION.tmp", IupTableFile());
    no.scheduler.OwnWorkingFiles = {app};
    // The working file is removed although the first question is answered No and the upload ends.
    no.messages.answers = {Answer::No};
    no.Schedule(app);
    EXPECT_FALSE(fs::exists(app));
}

// The used part that the image builder worked out belongs to its image: a
// compressed write sends only that part and the trailer. Another image after
// it (a downloaded one) must be sent whole, or what lies past the earlier
// image's used part never reaches the flash.
TEST(UploadScheduler, UsedLengthOfTheBuiltImage_OnlyForThatImage)
{
    SchedulerRig rig("ft-gen2");
    const std::string built = rig.File("APPLICATION.tmp", IupTableFile());
    rig.scheduler.OwnWorkingFiles = {built};
    // The used length is put in place before the built file is scheduled, and the plan carries it.
    rig.scheduler.NextImage.ImageUsedLength = 0x10000;
    rig.Schedule(built);
    rig.ExpectScheduled();
    EXPECT_EQ(rig.plan.Image.ImageUsedLength, 0x10000u);

    // Set again before a downloaded image; its plan has 0, so that image is sent whole.
    rig.scheduler.NextImage.ImageUsedLength = 0x10000;
    rig.Schedule(rig.File("app_MTXFAT.DWL", IupTableFile()));
    rig.ExpectScheduled();
    EXPECT_EQ(rig.job, job::Application);
    EXPECT_EQ(rig.plan.Image.ImageUsedLength, 0u);
}

TEST(UploadScheduler, LoadingFailures_NameTheFile)
{
    SchedulerRig rig("classic");
    const std::string missing = (rig.user / "missing.bin").string();
    rig.Schedule(missing);
    // The line names the path right after the colon, with no space between them.
    rig.ExpectRefused(" ### Unable to open file :" + missing);

    // Neither a folder nor a pipe is loaded (a pipe would wait for a writer).
    SchedulerRig folder("classic");
    // A folder is refused with the same line as a missing file.
    folder.Schedule(folder.user.Path().string());
    folder.ExpectRefused(" ### Unable to open file :" + folder.user.Path().string());
    SchedulerRig pipe("classic");
    const std::string fifo = (pipe.user / "fifo").string();
    // A named pipe with no writer; the scheduler must refuse it rather than block on it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pipe.Schedule(fifo);
    pipe.ExpectRefused(" ### Unable to open file :" + fifo);
}

TEST(UploadScheduler, BatchRun_RefusalEndsTheRunAndReportsTheLines)
{
    SchedulerRig rig("classic");
    rig.batch.batch = true;
    rig.Schedule(rig.File("x.bin", Data(100)));
    // A refusal in a batch run ends the run once, keeps the window hidden and reports the error
    // line and then the abort line.
    EXPECT_EQ(rig.batch.ends, 1);
    EXPECT_FALSE(rig.upload.visible);
    EXPECT_EQ(rig.batch.report,
              (std::vector<std::string>{" ### ERROR ###  UNKNOWN FILE", " ### UPLOAD ABORTED ###"}));

    SchedulerRig ok("classic");
    ok.batch.batch = true;
    ok.Schedule(ok.File("a.iup", IupFile()));
    // An accepted file does not end the batch run.
    EXPECT_EQ(ok.batch.ends, 0);
}

TEST(UploadScheduler, RemoteCall_TakesTheJob)
{
    SchedulerRig rig("classic");
    UploadPlan remote;
    // With a remote link reported as connected, the plan goes to RemoteOperation instead of the
    // local engine.
    rig.scheduler.RemoteConnected = [] { return true; };
    rig.scheduler.RemoteOperation = [&](UploadPlan plan) {
        remote = std::move(plan);
        return true;
    };
    rig.Schedule(rig.File("b.blb", BlbFile()));
    EXPECT_EQ(remote.Job, job::ClassicApplication);
    // The remote operation takes the job, so the local plan has no job.
    EXPECT_EQ(rig.job, job::None);
    EXPECT_EQ(remote.Image.AreaLength, 0x40000u);
}

// The modem link does not run every job: one it does not take ends the
// upload when it is handed over, instead of leaving the window waiting.
TEST(UploadScheduler, RemoteCall_AJobTheRemoteLinkDoesNotTakeEndsTheUpload)
{
    for (const bool batchRun : {false, true}) {
        SchedulerRig rig("classic");
        rig.batch.batch = batchRun;
        rig.scheduler.RemoteConnected = [] { return true; };
        // The remote operation turns this job down, so the upload ends with a refusal line.
        rig.scheduler.RemoteOperation = [](UploadPlan) { return false; };
        rig.Queue(rig.File("a.iup", IupFile()));
        rig.Schedule(rig.File("b.blb", BlbFile()));
        rig.ExpectRefused(" ### UPLOAD NOT AVAILABLE ON REMOTE CONNECTION ###");
        // The batch run is ended only when it is a batch run; otherwise only the refusal line is
        // written.
        EXPECT_EQ(rig.batch.ends, batchRun ? 1 : 0);
    }
}

TEST(UploadScheduler, ClearUploadFlags)
{
    SchedulerRig rig("ft-gen3");
    // A DE4 file on the T-memory board raises De4File and the T-memory flag; the test first checks
    // that both are up.
    rig.Schedule(rig.File("p.dev", ParamFile("DE4", Data(10))));
    ASSERT_TRUE(rig.plan.Write.TMemoryImage);
    ASSERT_TRUE(rig.scheduler.De4File);
    rig.scheduler.Classifier.BiosChosen = true;
    rig.scheduler.Classifier.BootChosen = true;
    rig.scheduler.Classifier.BiosFromArchive = true;
    rig.scheduler.De3File = true;
    // One call clears the parameter flags, all three Classifier choices and the checksum together.
    rig.scheduler.ClearUploadFlags();
    EXPECT_FALSE(rig.scheduler.De3File);
    EXPECT_FALSE(rig.scheduler.De4File);
    EXPECT_FALSE(rig.scheduler.Classifier.BiosChosen);
    EXPECT_FALSE(rig.scheduler.Classifier.BootChosen);
    EXPECT_FALSE(rig.scheduler.Classifier.BiosFromArchive);
    // The checksum goes back to zero, like the flags.
    EXPECT_EQ(rig.scheduler.ParametersChecksum, 0);
}

} // namespace
} // namespace k32::test
