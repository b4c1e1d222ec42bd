// The log download machine in simulated time against a fake link that
// serves the simulator's log areas: new archives and updates with their
// files, archive keys and CSV text, the batch start, and every way a pass
// can end early (off line, "next log", cancel, a closed window, a job that
// gives up, a file or archive that cannot be written) with the archive left
// consistent and no record lost.
#include "common/FileSizeLimit.h"
#include "logs/ListedRecords.h"
#include "logs/LogDownloadRig.h"
#include "logs/LogProjectBytes.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace k32::test {
namespace {

using logtest::kEventCsvSorted;
using logtest::kEventCsvStandard;
using logtest::kFrequencyCsvSorted;
using logtest::kFrequencyCsvStandard;

// The separator the memo puts before each section, and the line that only a pass that ended well
// writes last; the tests look for kOk to tell a successful pass from a failed one.
const std::string kUnderline = " ______________________________________________";
const std::string kOk = " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ";

// Copies the bytes one for one into a string, so the simulator's files compare directly with the
// text `rig.File` reads back from the folder.
std::string Text(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// The ids of the log-data jobs the fake engine took, in the order it took them, without the
// public-variables and log-project jobs. Taken grows across passes unless cleared, so after two
// passes both passes' ids are listed.
std::vector<uint16_t> LogJobIds(const FakeLogEngine& e)
{
    std::vector<uint16_t> ids;
    for (const LogJobRequest& r : e.Taken)
        if (r.Job == LogJob::LogData)
            ids.push_back(r.LogId);
    return ids;
}

// The FromRecord of each log-data job, in the same order as LogJobIds: the record index each log
// was asked from. The tests compare it with the Last the archive held. For example, {0, 0, 4, 3}
// is a new archive's two logs, then an update that asks from the Last values 4 and 3.
std::vector<uint32_t> LogJobStarts(const FakeLogEngine& e)
{
    std::vector<uint32_t> from;
    for (const LogJobRequest& r : e.Taken)
        if (r.Job == LogJob::LogData)
            from.push_back(r.FromRecord);
    return from;
}

// A pass ended once, the way given, and the reset timer came once, at its end.
void ExpectOneEnd(const FakeLogEngine& e, bool success)
{
    // A vector with exactly one element fails both when the pass never ended and when it ended a
    // second time.
    EXPECT_EQ(e.PassEnds, std::vector<bool>{success});
    EXPECT_EQ(e.ResetTimerStarts, 1);
}

// Each record of both demo logs in exactly one .bin the archive lists, and
// no temporary file left.
void ExpectEachRecordOfTheDemoLogsInOneListedBin(LogDownloadRig& r)
{
    // "TEMP" and "FREQ LOG" are the demo logs' section names in the archive. The records are taken
    // from the simulator's logs as they are now, so after AddRecordCopies the added records must
    // also stand in a listed .bin.
    ExpectEachRecordInOneListedBin(r.dir.Path(), "TEMP", r.area.logs[mtxsim::kDemoEventLog]);
    ExpectEachRecordInOneListedBin(r.dir.Path(), "FREQ LOG", r.area.logs[mtxsim::kDemoFrequencyLog]);
    EXPECT_EQ(TemporaryFilesIn(r.dir.Path()), std::vector<std::string>{});
}

// The CSV of the demo event log's records after its second.
const std::string kEventCsvAfterSecondRecord =
    std::string(",Log Name : ,TEMP\r\n\r\n\r\n\r\n") +
    std::string(kEventCsvStandard).substr(std::string(kEventCsvStandard).find("2005/01/02,03:07:05"));

// Each test gets a fresh rig: its folder, simulated clock, fake engine, view and machine. Loops
// that need a first pass of their own build a local LogDownloadRig instead.
class LogDownload : public ::testing::Test {
protected:
    // Declared before `archive`, whose initialiser reads rig.dir; members are built in declaration
    // order.
    LogDownloadRig rig;
    // The path the archive gets here: the name "site.txt" given to NewArchive becomes
    // site_ARCHIVE.txt, as the expected file names below show.
    const std::string archive = (rig.dir / "site_ARCHIVE.txt").string();
    std::string Path(const std::string& name) const { return (rig.dir / name).string(); }
};

TEST_F(LogDownload, ANewArchiveThenAnUpdateThatTakesOnlyTheNewRecords)
{
    // Starting a pass turns Done into "cancel" and disables the other buttons until the pass ends;
    // the view shows "external" as the flash read, and the fourth job carries kLogFlashExpansion.
    rig.NewArchive("site.txt");
    EXPECT_EQ(rig.view.caption, "cancel");
    EXPECT_FALSE(rig.view.buttonsEnabled);
    EXPECT_EQ(rig.view.flashText, "external");
    ASSERT_TRUE(rig.RunPass());

    // Each section opens with a blank line and kUnderline. The two files each report "Pack : 0".
    // Each log reports its records as a 1-based FROM..TO range: TEMP 1 to 4 is its four records,
    // and FREQ LOG 1 to 3 is its three.
    EXPECT_EQ(rig.view.memo, (std::vector<std::string>{
                                 " ", kUnderline, " DOWNLOAD PUBLIC VARIABLES : start ", " received & saved Pack : 0",
                                 " DOWNLOAD PUBLIC VARIABLES : end ", " ", kUnderline, " DOWNLOAD LOG PROJECT : start ",
                                 " received & saved Pack : 0", " DOWNLOAD LOG PROJECT : end ", " ", kUnderline,
                                 " Log Data : TEMP", " received & saved records : FROM 1 TO 4", " ", kUnderline,
                                 " - SAVING LOG DATA IN .csv FORMAT...", " proceeding : 100 %", " - LOG DATA SAVED -",
                                 " ", kUnderline, " Log Data : FREQ LOG", " received & saved records : FROM 1 TO 3",
                                 " ", kUnderline, " - SAVING LOG DATA IN .csv FORMAT...", " proceeding : 100 %",
                                 " - LOG DATA SAVED -", " ", kOk}))
        << rig.Memo();
    EXPECT_EQ(rig.view.caption, "done");
    EXPECT_FALSE(rig.view.timer);
    ExpectOneEnd(rig.engine, true);
    // Four jobs in all: the public variables, the log project, then one log-data job per log, in
    // that order.
    ASSERT_EQ(rig.engine.Taken.size(), 4u);
    EXPECT_EQ(rig.engine.Taken[0].Job, LogJob::PublicVariables);
    EXPECT_EQ(rig.engine.Taken[0].Target, rig.dir / "PUBVAR.pvt");
    EXPECT_EQ(rig.engine.Taken[1].Job, LogJob::LogProject);
    EXPECT_EQ(rig.engine.Taken[1].Target, rig.dir / "LOGPRJ.lct");
    // The records go into a temporary file beside the .bin, which stands
    // under its name once the log is saved.
    EXPECT_EQ(rig.engine.Taken[2].Target.parent_path(), rig.dir.Path());
    // Matches only the prefix of the name: rfind from position 0 returns 0 only when the name
    // starts with it. The name is hidden by its leading dot, then follows the pass number and the
    // .bin name with ".tmp-" and a suffix that is not checked.
    EXPECT_EQ(rig.engine.Taken[2].Target.filename().string().rfind(".43932296 TEMP.bin.tmp-", 0), 0u);
    EXPECT_EQ(rig.engine.Taken[3].LogFlash, kLogFlashExpansion);
    EXPECT_EQ(LogJobIds(rig.engine), (std::vector<uint16_t>{1, 33}));
    // Both logs are asked from record 0, because a new archive holds no Last yet.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0}));

    EXPECT_EQ(rig.File("PUBVAR.pvt"), Text(*rig.area.publicVariables));
    EXPECT_EQ(rig.File("LOGPRJ.lct"), Text(*rig.area.logProject));
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), kEventCsvStandard);
    EXPECT_EQ(rig.File("43932296 FREQ LOG.csv"), kFrequencyCsvStandard);
    // The CRCs 4660 and 22136 are 0x1234 and 0x5678, the first two CRCs the fake engine reports.
    // Last holds the number of records taken, here 4 and 3, and becomes the next pass's
    // FromRecord. Each download adds a LOG_n section that names its .bin, with n counting from 0.
    EXPECT_EQ(rig.File("site_ARCHIVE.txt"),
              "[PUBLIC VARIABLES]\ndownloaded=16/12/2005 12:00:00\nCRC=4660\n\n"
              "[LOG PROJECT]\ndownloaded=16/12/2005 12:00:00\nCRC=22136\n\n"
              "[TEMP]\nDownloads Counter=1\nLast=4\n\n"
              "[TEMP_0]\nFile Name=43932296 TEMP.bin\nDownloaded=16/12/2005 12:00:00\n\n"
              "[FREQ LOG]\nDownloads Counter=1\nLast=3\n\n"
              "[FREQ LOG_0]\nFile Name=43932296 FREQ LOG.bin\nDownloaded=16/12/2005 12:00:00\n");
    // Done, pressed once the pass is over, hides the window.
    rig.machine.Done_BtnClick();
    EXPECT_EQ(rig.view.hidden, 1);

    // The logs go on: two records more in TEMP, one in FREQ LOG. A minute
    // later the archive is updated.
    mtxsim::AddRecordCopies(rig.area.logs[mtxsim::kDemoEventLog], 2, 60);
    mtxsim::AddRecordCopies(rig.area.logs[mtxsim::kDemoFrequencyLog], 1, 60);
    // The advance is sized so that the update's stamps read 12:01:00, one minute after the first
    // pass, as the archive text below expects.
    rig.clock.Advance(60000 - 5 * static_cast<uint32_t>(rig.ticks));
    rig.Update(archive);
    // Update starts the pass at once: it is running and the buttons are disabled before any tick.
    EXPECT_TRUE(rig.view.buttonsEnabled == false && rig.machine.PassRunning()) << rig.Memo();
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    EXPECT_FALSE(rig.HasLine(" DOWNLOAD PUBLIC VARIABLES : start "));
    // Taken still holds the first pass's four jobs. Only two are added, because both files match
    // the controller's CRCs and are not downloaded again.
    EXPECT_EQ(rig.engine.Taken.size(), 6u) << "no public variables, no log project";
    // The update asks TEMP from 4 and FREQ LOG from 3, the Last values the first pass recorded, so
    // only the two and the one new records come.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0, 4, 3}));
    EXPECT_EQ(rig.engine.PassEnds, (std::vector<bool>{true, true}));
    EXPECT_EQ(rig.engine.ResetTimerStarts, 2);

    // Each pass names its files with its own number, so the first pass's CSV and .bin stay
    // untouched beside the new ones.
    const std::string n = rig.machine.ArchiveNumber();
    EXPECT_EQ(n, "43992296");
    // This CSV holds only the records after the old Last. The head line stays, and the next
    // record's line follows the four-line head.
    EXPECT_EQ(rig.File(n + " TEMP.csv"),
              ",Log Name : ,TEMP\r\n\r\n\r\n\r\n2005/01/02,03:08:05,Temp in,21.5 (20.0)\r\n,,Pump on,1\r\n,,VARIABLE "
              "NOT IN PVT-file,07\r\n,,,2005/01/02 03:09:05,LOG DISABLED by STOP VARIABLE");
    EXPECT_EQ(rig.File(n + " FREQ LOG.csv"),
              ",Log Name : ,FREQ LOG\r\n\r\n\r\n\r\n2005/01/02,03:07:05,\r\n,,Count B,05\r\n,,Pump on,1");
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), kEventCsvStandard) << "the first pass's files stay";
    // The counters go to 2 and Last goes to 6 and 4. The existing sections stay where they are,
    // and the new listings TEMP_1 and FREQ LOG_1 are appended at the end.
    EXPECT_EQ(rig.File("site_ARCHIVE.txt"),
              "[PUBLIC VARIABLES]\ndownloaded=16/12/2005 12:00:00\nCRC=4660\n\n"
              "[LOG PROJECT]\ndownloaded=16/12/2005 12:00:00\nCRC=22136\n\n"
              "[TEMP]\nDownloads Counter=2\nLast=6\n\n"
              "[TEMP_0]\nFile Name=43932296 TEMP.bin\nDownloaded=16/12/2005 12:00:00\n\n"
              "[FREQ LOG]\nDownloads Counter=2\nLast=4\n\n"
              "[FREQ LOG_0]\nFile Name=43932296 FREQ LOG.bin\nDownloaded=16/12/2005 12:00:00\n\n"
              "[TEMP_1]\nFile Name=43992296 TEMP.bin\nDownloaded=16/12/2005 12:01:00\n\n"
              "[FREQ LOG_1]\nFile Name=43992296 FREQ LOG.bin\nDownloaded=16/12/2005 12:01:00\n");
}

TEST_F(LogDownload, TheSortedLayoutIsTakenFromTheChoiceWhenThePassStarts)
{
    // The choice is switched off again right after the start. The sorted files below show that the
    // layout was read once, when the pass began, and not at conversion time.
    rig.view.sorted = true;
    rig.NewArchive();
    rig.view.sorted = false;
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), kEventCsvSorted);
    EXPECT_EQ(rig.File("43932296 FREQ LOG.csv"), kFrequencyCsvSorted);
}

TEST_F(LogDownload, ANewArchiveIsRefusedInAFolderThatHasOne)
{
    // The name ends in "_archive.TXT", not "_ARCHIVE.txt", and is still found: the search for an
    // existing archive ignores case.
    WriteWholeFile(rig.dir / "old_archive.TXT", "");
    rig.NewArchive("site.txt");
    // The refusal is the only line. Nothing is downloaded, no archive is created, and the buttons
    // stay enabled for another choice.
    EXPECT_EQ(rig.view.memo, std::vector<std::string>{" Only one *_ARCHIVE.txt file per directory admitted. "});
    EXPECT_FALSE(rig.machine.PassRunning());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "PUBVAR.pvt"));
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_TRUE(rig.view.buttonsEnabled);

    // A cancelled dialog does nothing at all.
    rig.machine.Dwl_sto_new_BTNClick();
    rig.machine.Dwl_sto_update_BTNClick();
    // Still the one refusal line from above, and the engine never began a pass.
    EXPECT_EQ(rig.view.memo.size(), 1u);
    EXPECT_EQ(rig.engine.PassesBegun, 0);
}

TEST_F(LogDownload, AnUpdateIsRefusedUnlessTheControllerHoldsTheArchivedFiles)
{
    // The comma operator runs NewArchive first, then the assertion checks only RunPass's result.
    ASSERT_TRUE((rig.NewArchive(), rig.RunPass()));
    const std::string pvt = Path("PUBVAR.pvt");
    const std::string lct = Path("LOGPRJ.lct");
    struct Case {
        const char* what;
        std::function<void(LogDownloadRig&)> change;
        std::string file;  // of the refusal; empty: the update goes on
    };
    // The public variables are checked before the log project. Any fault found before the log
    // project is compared, whether a wrong flash, a file that does not load or a damaged CRC,
    // therefore names PUBVAR.pvt. A CRC in the archive that is not a number is refused like a CRC
    // that does not match, not as a damaged archive.
    const Case cases[] = {
        {"public variables changed", [](LogDownloadRig& r) { r.engine.Crcs.Flash2Pvt = 1; }, pvt},
        {"log project changed", [](LogDownloadRig& r) { r.engine.Crcs.Flash2Lct = 1; }, lct},
        {"the other flash", [](LogDownloadRig& r) { r.machine.LogFlash = kLogFlashOnBoard; }, pvt},
        {"no flash", [](LogDownloadRig& r) { r.machine.LogFlash = 4; }, pvt},
        {"public variables that do not load",
         [](LogDownloadRig& r) { WriteWholeFile(r.dir / "PUBVAR.pvt", "VARP"); }, pvt},
        {"a CRC in the archive that is not a number",
         [](LogDownloadRig& r) {
             WriteWholeFile(r.dir / "site_ARCHIVE.txt", "[PUBLIC VARIABLES]\nCRC=x1234\n[LOG PROJECT]\nCRC=22136\n");
         },
         pvt},
        {"no CRC in the archive, the controller's not 0",
         [](LogDownloadRig& r) { WriteWholeFile(r.dir / "site_ARCHIVE.txt", "[TEMP]\nLast=4\n"); }, ""},
        {"no CRC in the archive, none from the controller",
         [](LogDownloadRig& r) {
             WriteWholeFile(r.dir / "site_ARCHIVE.txt", "[TEMP]\nLast=4\n");
             r.engine.Crcs = {};
         },
         ""},
    };
    // Snapshots of the good file and archive. Each case first writes them back, so one case's
    // change, or the pass a go-on case ran, does not carry into the next case.
    const std::string pvtBytes = rig.File("PUBVAR.pvt");
    const std::string archiveText = rig.File("site_ARCHIVE.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.machine.LogFlash = kLogFlashExpansion;
        // The same four CRCs as before; the first two, in decimal 4660 and 22136, are the ones the
        // archive records.
        rig.engine.Crcs = {0x1234, 0x5678, 0x4321, 0x8765};
        WriteWholeFile(rig.dir / "PUBVAR.pvt", pvtBytes);
        WriteWholeFile(rig.dir / "site_ARCHIVE.txt", archiveText);
        // Cleared so that the empty-Taken check below sees only this case's jobs.
        rig.engine.Taken.clear();
        c.change(rig);
        rig.Update(archive);
        if (c.file.empty()) {
            EXPECT_TRUE(rig.machine.PassRunning());
            ASSERT_TRUE(rig.RunPass());
            EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
            continue;
        }
        // A refusal writes exactly these two lines, the file's full path inside the ### markers,
        // and takes no job.
        EXPECT_EQ(rig.view.memo,
                  (std::vector<std::string>{"### " + c.file + " is NOT the file on board  ###", " Create NEW Log archive "}));
        EXPECT_FALSE(rig.machine.PassRunning());
        EXPECT_TRUE(rig.view.buttonsEnabled);
        EXPECT_TRUE(rig.engine.Taken.empty());
    }
}

// A first pass that ended before a file came whole left no CRC of it in
// the archive: an update downloads that file (nothing would ever be
// downloaded into the folder again otherwise), and goes on with the logs.
TEST_F(LogDownload, AnArchiveWithoutTheCrcOfAFileDownloadsItInTheUpdate)
{
    struct Case {
        const char* what;
        LogJobFault firstPass;
        std::vector<LogJob> updateAsks;  // the files the update downloads
    };
    // A first pass cut off before the public variables leaves neither CRC in the archive, so the
    // update asks for both files. A pass cut off at the log project, off line or unwritten, leaves
    // only the log project's CRC missing.
    const Case cases[] = {
        {"cut off before the log project", {LogJob::LogProject, 0, LogJobEnd::OffLine}, {LogJob::LogProject}},
        {"cut off before the public variables",
         {LogJob::PublicVariables, 0, LogJobEnd::OffLine},
         {LogJob::PublicVariables, LogJob::LogProject}},
        {"the log project not written", {LogJob::LogProject, 0, LogJobEnd::WriteFailed}, {LogJob::LogProject}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, because each case needs its own failed first pass in an empty
        // folder.
        LogDownloadRig r;
        r.engine.Faults = {c.firstPass};
        r.NewArchive();
        ASSERT_TRUE(r.RunPass());
        ASSERT_FALSE(r.HasLine(kOk));

        r.engine.Taken.clear();
        // One minute on, so the update's stamp for the log project reads 12:01:00, the stamp
        // checked below.
        r.clock.Advance(60000);
        r.Update(r.dir / "site_ARCHIVE.txt");
        ASSERT_TRUE(r.machine.PassRunning()) << r.Memo();
        ASSERT_TRUE(r.RunPass());
        EXPECT_EQ(r.view.memo.back(), kOk) << r.Memo();
        std::vector<LogJob> files;
        // Collects the file jobs the update took, leaving out the log-data jobs.
        for (const LogJobRequest& q : r.engine.Taken)
            if (q.Job != LogJob::LogData)
                files.push_back(q.Job);
        EXPECT_EQ(files, c.updateAsks);
        EXPECT_EQ(LogJobIds(r.engine), (std::vector<uint16_t>{1, 33}));
        EXPECT_EQ(r.File("LOGPRJ.lct"), Text(*r.area.logProject));
        EXPECT_EQ(r.File(r.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvStandard);
        // The update recorded the log project's stamp and CRC, so every later update compares it
        // with the controller's.
        EXPECT_NE(r.File("site_ARCHIVE.txt").find("[LOG PROJECT]\ndownloaded=16/12/2005 12:01:00\nCRC=22136\n"),
                  std::string::npos)
            << r.File("site_ARCHIVE.txt");

        // A recorded CRC that is not the controller's is still refused.
        r.engine.Crcs.Flash2Lct = 1;
        // Cleared so that the comparison below sees only this refusal's lines.
        r.view.memo.clear();
        r.Update(r.dir / "site_ARCHIVE.txt");
        EXPECT_FALSE(r.machine.PassRunning());
        EXPECT_EQ(r.view.memo, (std::vector<std::string>{"### " + (r.dir / "LOGPRJ.lct").string() +
                                                             " is NOT the file on board  ###",
                                                         " Create NEW Log archive "}));
    }
}

// A counter or Last outside its range would be cut to 32 bits or wrap: the
// log asked from a record that never comes, "saved" and "OK" said, and the
// log never collected again. Such an archive is refused as damaged, with
// its section and key, in the window and in a batch run.
TEST_F(LogDownload, AnArchiveWithANumberPastItsRangeIsRefusedAsDamaged)
{
    // A good first pass gives a valid archive. Each case damages one number in a copy of it.
    ASSERT_TRUE((rig.NewArchive(), rig.RunPass()));
    const std::string good = rig.File("site_ARCHIVE.txt");
    struct Case {
        const char* from;
        const char* to;
        const char* named;
    };
    // -5 is below zero. 99999999999 is more than 32 bits can hold. 9223372036854775807 is the
    // largest signed 64-bit value. Each case replaces the good value in place, so the rest of the
    // archive stays valid.
    const Case cases[] = {
        {"[FREQ LOG]\nDownloads Counter=1\nLast=3\n", "[FREQ LOG]\nDownloads Counter=1\nLast=-5\n",
         "[FREQ LOG] Last"},
        {"[TEMP]\nDownloads Counter=1\nLast=4\n", "[TEMP]\nDownloads Counter=1\nLast=99999999999\n", "[TEMP] Last"},
        {"[TEMP]\nDownloads Counter=1\n", "[TEMP]\nDownloads Counter=9223372036854775807\n",
         "[TEMP] Downloads Counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string damaged = good;
        // The good text must hold the key first. Otherwise the replace below would damage nothing,
        // and the case could pass without testing anything.
        ASSERT_NE(damaged.find(c.from), std::string::npos) << good;
        damaged.replace(damaged.find(c.from), std::string(c.from).size(), c.to);
        WriteWholeFile(rig.dir / "site_ARCHIVE.txt", damaged);
        rig.engine.Taken.clear();
        // The refusal names the archive's full path, then the section in brackets and the key.
        const std::string line = " ## damaged archive : " + archive + " " + c.named + " ##";

        rig.Update(archive);
        EXPECT_EQ(rig.view.memo, std::vector<std::string>{line});
        EXPECT_FALSE(rig.machine.PassRunning());
        EXPECT_TRUE(rig.view.buttonsEnabled);

        // The same refusal from a batch run: Dwl_Storici_Batch returns false, and the same line
        // goes to the batch report. Batch is set back to null so the next case starts as a window
        // run.
        BatchRecorder batch;
        rig.machine.Batch = &batch;
        EXPECT_FALSE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
        EXPECT_EQ(batch.report, std::vector<std::string>{line});
        rig.machine.Batch = nullptr;

        // Neither refusal took a job, and neither rewrote the damaged archive.
        EXPECT_TRUE(rig.engine.Taken.empty());
        EXPECT_EQ(rig.File("site_ARCHIVE.txt"), damaged) << "left as it is";
    }
}

TEST_F(LogDownload, LogsAreWalkedEventsThenThirdKindThenFrequencyLogs)
{
    logtest::ProjectLayout layout;
    // Listed in the project as F1, E1, S1, E2, with the ids 33, 1, 65 and 2.
    layout.logs = {{32, "F1", 33, 3, 3, 10, {}, {0x4002}, 60, 600, 0},
                 {0, "E1", 1, 1, 1, 10, {0x0001}, {0x4001}},
                 {64, "S1", 65, 2, 2, 10, {}, {}},
                 {0, "E2", 2, 4, 4, 10, {0x0001}, {0x4001}}};
    rig.area.logProject = logtest::ProjectBytes(layout);
    rig.NewArchive();
    ASSERT_TRUE(rig.RunPass());
    // The order of the jobs is the event logs 1 and 2, then S1 (65), then F1 (33). This follows
    // each log's kind, not its place in the project.
    EXPECT_EQ(LogJobIds(rig.engine), (std::vector<uint16_t>{1, 2, 65, 33})) << rig.Memo();
    // A log without data: its files hold the head only, its Last stays unwritten.
    EXPECT_EQ(rig.File("43932296 S1.bin"), "");
    // The CSV head is the log's name line and a blank line. The four-line head seen with records
    // is written only when records come.
    EXPECT_EQ(rig.File("43932296 S1.csv"), ",Log Name : ,S1\r\n\r\n");
    EXPECT_EQ(rig.File("site_ARCHIVE.txt").find("Last=0"), std::string::npos);
    EXPECT_EQ(rig.view.memo.back(), kOk);
}

// Names from the controller's project that cannot name a file of the
// archive folder, or name one of an earlier log, are skipped as files that
// cannot be created; the other logs are downloaded.
TEST_F(LogDownload, LogsWithUnsafeNamesAreSkipped)
{
    logtest::ProjectLayout layout;
    // Nine logs, each using its id in several fields. Only TEMP and OK=1 have names that can stand
    // as file names and are not taken by an earlier log in another case.
    for (const auto& [name, id] : std::vector<std::pair<std::string, uint16_t>>{
             {"A/B", 1}, {"TEMP", 2}, {"..", 3}, {"temp ", 4}, {"   .", 5}, {"X[1]", 6}, {"C\tD", 7}, {"...", 8},
             {"OK=1", 9}})
        layout.logs.push_back({0, name, id, id, id, 10, {0x0001}, {0x4001}});
    rig.area.logProject = logtest::ProjectBytes(layout);
    // Only ids 2 and 9 get records, copies of log 1's. The two logs that are kept therefore
    // download four records each.
    rig.area.logs[2] = rig.area.logs[1];
    rig.area.logs[9] = rig.area.logs[1];
    rig.NewArchive();
    ASSERT_TRUE(rig.RunPass());

    // Seven refusal lines, one for each skipped log. The names are written as the machine prints
    // them in the file path, which differs from the project's spelling for the dotted and spaced
    // names, so "." and ".." and the empty name stand here for those.
    for (const std::string name : {"A/B", ".", "temp", "", "X[1]", "C\tD", ".."})
        EXPECT_TRUE(rig.HasLine(" ## impossible to create file : " + Path("43932296 " + name + ".bin") + " ##"))
            << "[" << name << "]\n" << rig.Memo();
    // The skipped logs are never asked for: only ids 2 and 9 reach the engine.
    EXPECT_EQ(LogJobIds(rig.engine), (std::vector<uint16_t>{2, 9}));
    EXPECT_EQ(rig.File("43932296 TEMP.csv").substr(0, 20), ",Log Name : ,TEMP\r\n\r");
    EXPECT_EQ(rig.File("43932296 OK=1.csv").substr(0, 20), ",Log Name : ,OK=1\r\n\r");
    // The slash in "A/B" created no folder named after its first part.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 A"));
    const std::string a = rig.File("site_ARCHIVE.txt");
    EXPECT_NE(a.find("[TEMP]\nDownloads Counter=1\nLast=4\n"), std::string::npos) << a;
    EXPECT_NE(a.find("[OK=1]\nDownloads Counter=1\nLast=4\n"), std::string::npos) << a;
    // No section of a skipped log reached the archive, not even an empty-named "[]" or a listing
    // "[_0]".
    for (const char* section : {"[A/B", "[..", "[temp", "[X[", "[C\t", "[]", "[_0]"})
        EXPECT_EQ(a.find(section), std::string::npos) << section;
    EXPECT_EQ(rig.view.memo.back(), kOk);
}

TEST_F(LogDownload, APassNumberThatAnEarlierFileHasIsRaised)
{
    // Files of an earlier pass already use the first pass number.
    WriteWholeFile(rig.dir / "43932296 TEMP.bin", "an earlier pass");
    WriteWholeFile(rig.dir / "43932296 TEMP.csv", "an earlier pass");
    rig.NewArchive();
    ASSERT_TRUE(rig.RunPass());
    // One above the taken number: the machine picks the next number free of files rather than
    // overwrite them.
    EXPECT_EQ(rig.machine.ArchiveNumber(), "43932297");
    EXPECT_EQ(rig.File("43932296 TEMP.bin"), "an earlier pass");
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), "an earlier pass");
    EXPECT_EQ(rig.File("43932297 TEMP.csv"), kEventCsvStandard);
    EXPECT_NE(rig.File("site_ARCHIVE.txt").find("File Name=43932297 TEMP.bin"), std::string::npos);
}

TEST_F(LogDownload, ARefusedJobIsAskedForAgainAtEveryTickWhileTheWindowShowsItWaits)
{
    // The fake engine refuses the next three requests and takes the fourth.
    rig.engine.RefuseRequests = 3;
    rig.NewArchive();
    rig.Tick();  // asked and refused
    // After a refusal the machine stays in its waiting state and asks again at the next tick. It
    // does not give up on the job.
    EXPECT_TRUE(rig.machine.Waiting());
    EXPECT_TRUE(rig.view.waiting);
    const size_t lines = rig.view.memo.size();
    rig.Tick();
    rig.Tick();
    EXPECT_TRUE(rig.view.waiting);
    EXPECT_EQ(rig.view.memo.size(), lines) << "waiting adds no lines";
    rig.Tick();  // taken
    EXPECT_FALSE(rig.view.waiting);
    EXPECT_EQ(rig.engine.Refused, 3);
    EXPECT_EQ(rig.engine.Taken.size(), 1u);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk);
    // Three refusals in a row showed the waiting state once, not once per tick.
    EXPECT_EQ(rig.view.waitingShown, 1);
}

// Off line during a log's transfer: what came is converted and kept, Last
// moves to the record the transfer stopped at, the pass goes on with the
// other logs but ends as failed, never with the success line (the log is
// incomplete); the next pass asks the log from there, so every record comes,
// each into one listed .bin.
TEST_F(LogDownload, OffLineDuringALogsTransferLosesNoRecordAndFailsThePass)
{
    // One record per reply, so TEMP's records come one request at a time. The fault at request 2,
    // counting from 0, comes after records 1 and 2, which is why Last moves to 2.
    rig.engine.Limits.records = 1;
    rig.engine.Faults = {{LogJob::LogData, 2, LogJobEnd::OffLine}};
    rig.NewArchive();
    ASSERT_TRUE(rig.RunPass());
    // The failed pass ends with a blank line and the off-line line, after FREQ LOG was still
    // fetched.
    EXPECT_EQ(std::vector<std::string>(rig.view.memo.end() - 2, rig.view.memo.end()),
              (std::vector<std::string>{" ", " ### OFF LINE ###"}))
        << rig.Memo();
    EXPECT_FALSE(rig.HasLine(kOk)) << rig.Memo();
    EXPECT_TRUE(rig.HasLine(" Log Data : FREQ LOG")) << "the other logs are still fetched";
    EXPECT_EQ(rig.view.caption, "done");
    ExpectOneEnd(rig.engine, false);
    // The kept CSV holds TEMP's first two records only, the stamps 03:04:05 and 03:06:05.
    const std::string firstPass = rig.File("43932296 TEMP.csv");
    EXPECT_EQ(firstPass,
              ",Log Name : ,TEMP\r\n\r\n\r\n\r\n2005/01/02,03:04:05,Temp in,21.5 (20.0)\r\n,,Pump on,1\r\n,,VARIABLE "
              "NOT IN PVT-file,07\r\n,,,2005/01/02 03:06:05,LOG DISABLED by STOP VARIABLE");
    std::string a = rig.File("site_ARCHIVE.txt");
    EXPECT_NE(a.find("[TEMP]\nDownloads Counter=1\nLast=2\n"), std::string::npos) << a;
    EXPECT_NE(a.find("[FREQ LOG]\nDownloads Counter=1\nLast=3\n"), std::string::npos) << a;

    // Any advance works here: the test checks the records, not the stamps.
    rig.clock.Advance(1000);
    rig.Update(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    // The update asks TEMP again from 2, where the transfer stopped, and FREQ LOG from its Last of
    // 3.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0, 2, 3}));
    // The second pass's CSV starts at the third record, the one stamped 03:07:05.
    EXPECT_EQ(rig.File(rig.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvAfterSecondRecord);
    a = rig.File("site_ARCHIVE.txt");
    EXPECT_NE(a.find("[TEMP]\nDownloads Counter=2\nLast=4\n"), std::string::npos) << a;
    ExpectEachRecordOfTheDemoLogsInOneListedBin(rig);
}

// A log whose transfer ends before any record of it came (the link lost at
// the first request) keeps its Last, whatever index that was: its .bin stays
// empty, its CSV holds the head only, and the next pass asks from the same
// index again.
TEST_F(LogDownload, ALogCutOffBeforeItsFirstRecordKeepsItsLast)
{
    rig.NewArchive();
    ASSERT_TRUE(rig.RunPass());
    // Two new TEMP records, then the update's link is lost at request 0, before any of them comes.
    mtxsim::AddRecordCopies(rig.area.logs[mtxsim::kDemoEventLog], 2, 60);
    rig.engine.Faults = {{LogJob::LogData, 0, LogJobEnd::OffLine}};
    rig.clock.Advance(1000);
    rig.Update(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), " ### OFF LINE ###") << rig.Memo();
    const std::string n = rig.machine.ArchiveNumber();
    // An empty .bin and a CSV holding only the head. The download is listed: the counter below
    // rises to 2.
    EXPECT_EQ(rig.File(n + " TEMP.bin"), "");
    EXPECT_EQ(rig.File(n + " TEMP.csv"), ",Log Name : ,TEMP\r\n\r\n");
    const std::string a = rig.File("site_ARCHIVE.txt");
    // Last stays 4, not 0 and not 6, so the next pass does not skip the two records that never
    // came.
    EXPECT_NE(a.find("[TEMP]\nDownloads Counter=2\nLast=4\n"), std::string::npos) << a;

    rig.clock.Advance(1000);
    rig.Update(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    // The third pass asks TEMP from 4 again. FREQ LOG, which got no new records, is asked from 3
    // in every update.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0, 4, 3, 4, 3}));
    // The third pass finally takes the two new records: Last goes from 4 to 6, and the counter
    // counts all three downloads.
    EXPECT_NE(rig.File("site_ARCHIVE.txt").find("[TEMP]\nDownloads Counter=3\nLast=6\n"), std::string::npos)
        << rig.File("site_ARCHIVE.txt");
    ExpectEachRecordOfTheDemoLogsInOneListedBin(rig);
}

// A log whose CSV file cannot be made or written whole (a full disk) is not
// saved: it keeps its Last and nothing of it is recorded, so the next pass
// brings its records again; the pass goes on with the other logs and ends as
// failed, and no part of a CSV stands under the log's name.
TEST_F(LogDownload, ALogWhoseCsvIsNotSavedKeepsItsLastAndFailsThePass)
{
    enum class Fault { FolderInItsPlace, FullDisk };
    for (const Fault fault : {Fault::FolderInItsPlace, Fault::FullDisk}) {
        // Each fault runs in a fresh rig, with the same file path for TEMP's CSV.
        SCOPED_TRACE(fault == Fault::FullDisk ? "full disk" : "a folder in the CSV's place");
        LogDownloadRig r;
        const std::filesystem::path csv = r.dir / "43932296 TEMP.csv";
        r.NewArchive();
        if (fault == Fault::FolderInItsPlace) {
            // Once TEMP's transfer has started, a folder is put where its CSV goes, so creating
            // the CSV fails.
            ASSERT_TRUE(r.RunUntil([&] { return r.HasLine(" Log Data : TEMP"); }));
            std::filesystem::create_directory(csv);
            ASSERT_TRUE(r.RunPass());
        } else {
            // Room for the CSV's head only, until the log has failed.
            ASSERT_TRUE(r.RunUntil([&] { return r.HasLine(" - SAVING LOG DATA IN .csv FORMAT..."); }));
            {
                // The limit lasts only as long as this block. It is lifted once TEMP's failure
                // line appears, so FREQ LOG's CSV can be saved after it.
                FileSizeLimit limit(30);
                ASSERT_TRUE(limit.Ok()) << "the file size limit could not be set";
                ASSERT_TRUE(r.RunUntil([&] { return r.HasLine(" - problem : LOG DATA NOT SAVED -"); }));
            }
            ASSERT_TRUE(r.RunPass());
            EXPECT_FALSE(std::filesystem::exists(csv));
        }
        // Exactly one log failed and exactly one was saved: the failure did not end the pass
        // before FREQ LOG.
        EXPECT_EQ(std::count(r.view.memo.begin(), r.view.memo.end(), " - problem : LOG DATA NOT SAVED -"), 1)
            << r.Memo();
        EXPECT_EQ(std::count(r.view.memo.begin(), r.view.memo.end(), " - LOG DATA SAVED -"), 1)
            << "the other log is saved\n" << r.Memo();
        EXPECT_EQ(std::vector<std::string>(r.view.memo.end() - 2, r.view.memo.end()),
                  (std::vector<std::string>{" ", " ### DOWNLOAD FAILED : LOG DATA NOT SAVED ###"}))
            << r.Memo();
        EXPECT_FALSE(r.HasLine(kOk));
        EXPECT_EQ(r.view.caption, "done");
        ExpectOneEnd(r.engine, false);
        // Nothing of TEMP reaches the archive, and its .bin does not stand under its name. FREQ
        // LOG's section shows that the archive itself was written.
        std::string a = r.File("site_ARCHIVE.txt");
        EXPECT_EQ(a.find("[TEMP"), std::string::npos) << "neither Last nor the download recorded\n" << a;
        EXPECT_FALSE(std::filesystem::exists(r.dir / "43932296 TEMP.bin"));
        EXPECT_NE(a.find("[FREQ LOG]\nDownloads Counter=1\nLast=3\n"), std::string::npos) << a;
        // Every file in the folder is checked for the ".tmp-" marker of a temporary file.
        for (const auto& e : std::filesystem::directory_iterator(r.dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

        // The next pass, with room, brings the records the first one did not save.
        std::filesystem::remove(csv);
        r.clock.Advance(1000);
        r.Update(r.dir / "site_ARCHIVE.txt");
        ASSERT_TRUE(r.RunPass());
        EXPECT_EQ(r.view.memo.back(), kOk) << r.Memo();
        // TEMP is asked from 0 again, because the failed save did not move its Last.
        EXPECT_EQ(LogJobStarts(r.engine), (std::vector<uint32_t>{0, 0, 0, 3}));
        EXPECT_EQ(r.File(r.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvStandard);
        a = r.File("site_ARCHIVE.txt");
        // The counter is 1: the first pass's failed download of TEMP was never counted.
        EXPECT_NE(a.find("[TEMP]\nDownloads Counter=1\nLast=4\n"), std::string::npos) << a;
    }
}

// Runs `cut` on the rig in a child process, which is then killed: the
// folder keeps what a program killed there leaves. False when the child did
// not get that far.
bool KilledWhen(LogDownloadRig& r, const std::function<bool()>& there)
{
    // After fork the child has its own copy of the rig and machine, but it shares the folder. The
    // parent's rig stays as it was before the fork, and only the folder shows what the child did.
    const pid_t child = fork();
    if (child == 0) {
        r.NewArchive();
        // Exit code 1 when `there` never held before the pass ended.
        if (!r.RunUntil(there))
            _exit(1);
        // SIGKILL cannot be caught, so no destructor or cleanup of the child runs: the folder
        // holds exactly what the pass had written at that moment. The _exit(2) after it runs only
        // if raise returns.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    // True only when this call forked, reaped that same child, and the child died by SIGKILL. A
    // child that exited with 1 or 2 gives false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A log whose transfer fails (a full disk, too many problems), is cancelled
// or killed, or whose CSV file cannot be saved, does not move its Last, and
// leaves neither a .bin under its name nor a download in the archive: its
// records come in the next pass, into the one .bin the archive lists for
// them. So each record stands in exactly one listed .bin, and no temporary
// file is left once a pass has written into the folder.
TEST(LogDownloadCutOff, ALogThatDoesNotCompleteLeavesNeitherItsBinNorItsListing)
{
    struct Case {
        const char* what;
        // Cuts the first pass's TEMP off; false when it could not.
        std::function<bool(LogDownloadRig&)> cut;
    };
    // Runs the pass until the memo holds the given line.
    const auto untilLine = [](LogDownloadRig& r, const std::string& line) {
        return r.RunUntil([&] { return r.HasLine(line); });
    };
    // Starts the pass, waits for `from` with no limit set, then sets the limit until `until`
    // appears. The limit is lifted when the lambda returns.
    const auto fullDisk = [untilLine](LogDownloadRig& r, const std::string& from, const std::string& until) {
        r.NewArchive();
        if (!untilLine(r, from))
            return false;
        FileSizeLimit limit(30);
        return limit.Ok() && untilLine(r, until);
    };
    const Case cases[] = {
        {"the disk full while its records come",
         [fullDisk](LogDownloadRig& r) {
             // With one record per reply, the disk fills after TEMP's first record. The failure
             // line names TEMP's .bin, not its temporary file.
             return fullDisk(r, " received & saved records : FROM 1 TO 1", " ### UNABLE TO WRITE FILE : " +
                                                                              (r.dir / "43932296 TEMP.bin").string());
         }},
        {"the disk full while its CSV is written",
         [fullDisk](LogDownloadRig& r) {
             return fullDisk(r, " - SAVING LOG DATA IN .csv FORMAT...", " - problem : LOG DATA NOT SAVED -");
         }},
        {"killed while its records come",
         [](LogDownloadRig& r) {
             // Killed after the second record came, while TEMP's transfer is still going.
             return KilledWhen(r, [&] { return r.HasLine(" received & saved records : FROM 2 TO 2"); });
         }},
        {"killed while its CSV is written",
         [](LogDownloadRig& r) { return KilledWhen(r, [&] { return r.machine.LogStep() == 2; }); }},
        {"too many problems while its records come",
         [](LogDownloadRig& r) {
             r.engine.Faults = {{LogJob::LogData, 2, LogJobEnd::TooManyProblems}};
             r.NewArchive();
             return r.RunPass() && r.HasLine(" ### too much problems ; please retry ");
         }},
        {"cancelled while its CSV is written",
         [](LogDownloadRig& r) {
             r.NewArchive();
             // A Done press during LogStep 2 is a cancel. The pass stops at once, so the cut
             // succeeds only when nothing is running afterwards.
             if (!r.RunUntil([&] { return r.machine.LogStep() == 2; }))
                 return false;
             r.machine.Done_BtnClick();
             return !r.machine.PassRunning();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogDownloadRig r;
        // Set before `cut`, because each cut starts its own pass.
        r.engine.Limits.records = 1;
        ASSERT_TRUE(c.cut(r)) << r.Memo();
        ASSERT_TRUE(r.RunPass());
        EXPECT_FALSE(r.HasLine(kOk)) << r.Memo();
        // Neither TEMP file stands under its name, and the archive has no TEMP section, whatever
        // cut the pass off.
        EXPECT_FALSE(std::filesystem::exists(r.dir / "43932296 TEMP.bin"));
        EXPECT_FALSE(std::filesystem::exists(r.dir / "43932296 TEMP.csv"));
        const std::string first = r.File("site_ARCHIVE.txt");
        EXPECT_EQ(first.find("[TEMP"), std::string::npos) << first;

        // The next pass, with room, to its end.
        r.clock.Advance(1000);
        r.Update(r.dir / "site_ARCHIVE.txt");
        ASSERT_TRUE(r.RunPass());
        EXPECT_EQ(r.view.memo.back(), kOk) << r.Memo();
        // After the second pass, each TEMP and FREQ LOG record stands in exactly one listed .bin,
        // even though the first pass's TEMP had already begun.
        ExpectEachRecordInOneListedBin(r.dir.Path(), "TEMP", r.area.logs[mtxsim::kDemoEventLog]);
        ExpectEachRecordInOneListedBin(r.dir.Path(), "FREQ LOG", r.area.logs[mtxsim::kDemoFrequencyLog]);
        EXPECT_EQ(r.File(r.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvStandard);
        // The counter is 1: the cut-off first download of TEMP was not counted.
        EXPECT_NE(r.File("site_ARCHIVE.txt").find("[TEMP]\nDownloads Counter=1\nLast=4\n"), std::string::npos)
            << r.File("site_ARCHIVE.txt");
        EXPECT_EQ(TemporaryFilesIn(r.dir.Path()), std::vector<std::string>{});
    }
}

// "next log": the log's transfer ends at the next reply, what came is
// converted and kept, Last moves to the record it stopped at, and the pass
// goes on; the next pass brings the records after it.
TEST_F(LogDownload, NextLogEndsTheLogsTransferAndConvertsWhatCame)
{
    rig.engine.Limits.records = 1;
    rig.NewArchive();
    // Waits until TEMP's first record came, with one record per reply.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.HasLine(" received & saved records : FROM 1 TO 1"); }));
    // While a log's transfer runs, Done offers "next log". After the press the caption goes back
    // to "cancel" until the next transfer.
    EXPECT_EQ(rig.view.caption, "next log");
    rig.machine.Done_BtnClick();
    EXPECT_EQ(rig.view.caption, "cancel");
    EXPECT_TRUE(rig.machine.NextLogRequest());
    ASSERT_TRUE(rig.RunPass());
    // The request already sent is still answered: record 2 comes before the transfer ends.
    EXPECT_TRUE(rig.HasLine(" received & saved records : FROM 2 TO 2"));
    EXPECT_EQ(rig.File("43932296 TEMP.csv").find("03:07:05"), std::string::npos) << "nothing after the second record";
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    EXPECT_EQ(LogJobIds(rig.engine), (std::vector<uint16_t>{1, 33})) << "the pass goes on with the next log";
    EXPECT_NE(rig.File("43932296 TEMP.csv").find("LOG DISABLED"), std::string::npos);
    const std::string a = rig.File("site_ARCHIVE.txt");
    // Last is 2, the two records that came. FREQ LOG, downloaded whole after it, records 3.
    EXPECT_NE(a.find("[TEMP]\nDownloads Counter=1\nLast=2\n"), std::string::npos) << a;
    EXPECT_NE(a.find("[FREQ LOG]\nDownloads Counter=1\nLast=3\n"), std::string::npos) << a;

    rig.clock.Advance(1000);
    rig.Update(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    // The update asks TEMP from 2, so the records skipped by "next log" come now.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0, 2, 3}));
    EXPECT_EQ(rig.File(rig.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvAfterSecondRecord);
    ExpectEachRecordOfTheDemoLogsInOneListedBin(rig);
}

TEST_F(LogDownload, NextLogBeforeTheLinkTookTheLogsJob)
{
    rig.NewArchive();
    // The files are done. The engine now refuses every request, so the machine waits with TEMP's
    // job not yet taken.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.HasLine(" DOWNLOAD LOG PROJECT : end "); }));
    rig.engine.RefuseRequests = 1000;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.machine.Waiting() && rig.view.caption == "next log"; }));
    // Done while waiting skips TEMP before its job was ever taken, and the waiting state ends.
    rig.machine.Done_BtnClick();
    EXPECT_FALSE(rig.view.waiting);
    rig.engine.RefuseRequests = 0;
    ASSERT_TRUE(rig.RunPass());
    // Only FREQ LOG's job was taken in this pass.
    EXPECT_EQ(LogJobIds(rig.engine), std::vector<uint16_t>{33});
    EXPECT_EQ(rig.File("43932296 TEMP.bin"), "");
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), ",Log Name : ,TEMP\r\n\r\n");
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    // Both logs are reported as saved: TEMP with no records, FREQ LOG whole.
    EXPECT_EQ(std::count(rig.view.memo.begin(), rig.view.memo.end(), " - LOG DATA SAVED -"), 2);
    // Listed, and Last not written: no record came.
    EXPECT_NE(rig.File("site_ARCHIVE.txt").find("[TEMP]\nDownloads Counter=1\n\n"), std::string::npos)
        << rig.File("site_ARCHIVE.txt");

    rig.clock.Advance(1000);
    rig.Update(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), kOk) << rig.Memo();
    // In the second pass TEMP is asked from 0, because no Last was written, and FREQ LOG from 3.
    // The first pass contributed only the first 0.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{0, 0, 3}));
    EXPECT_EQ(rig.File(rig.machine.ArchiveNumber() + " TEMP.csv"), kEventCsvStandard);
    ExpectEachRecordOfTheDemoLogsInOneListedBin(rig);
}

TEST_F(LogDownload, CancelDuringThePublicVariablesRecordsNothingOfThem)
{
    // The engine takes the public-variables job and never finishes it, so the pass stays inside
    // that first job.
    rig.engine.Stalled = true;
    rig.NewArchive();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.engine.Busy(); }));
    rig.Tick();
    EXPECT_EQ(rig.view.caption, "cancel");
    rig.machine.Done_BtnClick();
    EXPECT_EQ(rig.view.memo.back(), " ### DOWNLOAD ABORTED BY USER ###");
    EXPECT_EQ(rig.view.caption, "done");
    // The cancel abandoned the running job once, and the engine is no longer busy.
    EXPECT_EQ(rig.engine.Abandoned, 1);
    EXPECT_FALSE(rig.engine.Busy());
    ExpectOneEnd(rig.engine, false);
    // A hundred ticks after the cancel, and still no job besides the first one.
    for (int i = 0; i < 100; ++i)
        rig.Tick();
    EXPECT_EQ(rig.engine.Taken.size(), 1u);
    // Neither stamp nor CRC: a later update cannot take a partial file for
    // the controller's.
    EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(LogDownload, ClosingTheWindowDuringALogsTransferCancelsThePass)
{
    rig.engine.Limits.records = 1;
    rig.NewArchive();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.HasLine(" received & saved records : FROM 1 TO 1"); }));
    // Closing the window during TEMP's transfer cancels like Done: the job is abandoned, the timer
    // stops and the pass ends once, as failed.
    rig.machine.FormClose();
    EXPECT_EQ(rig.engine.Abandoned, 1);
    EXPECT_FALSE(rig.view.timer);
    EXPECT_FALSE(rig.machine.PassRunning());
    ExpectOneEnd(rig.engine, false);
    EXPECT_EQ(rig.view.memo.back(), " ### DOWNLOAD ABORTED BY USER ###");
    rig.machine.LogJobEnded(LogJob::LogData, LogJobEnd::Completed, 4, 4);  // too late: ignored
    // No TEMP section and no Last anywhere, although the late report above claimed 4 records.
    const std::string a = rig.File("site_ARCHIVE.txt");
    EXPECT_EQ(a.find("[TEMP"), std::string::npos) << a;
    EXPECT_EQ(a.find("Last="), std::string::npos) << a;
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 TEMP.bin"));
    EXPECT_EQ(TemporaryFilesIn(rig.dir.Path()), std::vector<std::string>{});
}

// The conversion runs a slice of a few milliseconds per 5 ms tick, the
// progress line changes in place, and a cancel between two slices stops it;
// the log cancelled is not kept.
TEST_F(LogDownload, ConversionRunsInSlicesAndACancelStopsItBetweenThem)
{
    // Twenty thousand more FREQ LOG records, so its conversion needs far more than one slice.
    mtxsim::AddRecordCopies(rig.area.logs[mtxsim::kDemoFrequencyLog], 20000, 60);
    rig.NewArchive();
    // Waits until FREQ LOG, id 33, has reached LogStep 2, the conversion.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.machine.LogStep() == 2 && rig.machine.CurrentLogId() == 33; }));
    // With stepOnRead set, the Peek differences below measure how far a single timer call moved
    // the clock.
    rig.clock.stepOnRead = true;
    const size_t lines = rig.view.memo.size();
    EXPECT_EQ(rig.view.memo.back(), " proceeding : 0 %");
    int slices = 0;
    while (slices < 5) {
        const uint32_t before = rig.clock.Peek();
        // Calls the timer handler directly, one slice per call, without the rig's tick.
        rig.machine.Dwl_Sto_TmrTimer();
        // At most 4 ms of clock per call.
        EXPECT_LE(rig.clock.Peek() - before, 4u) << "a slice keeps to its few milliseconds";
        ++slices;
    }
    EXPECT_EQ(rig.machine.LogStep(), 2) << "not converted in one go";
    EXPECT_EQ(rig.view.memo.size(), lines) << "the progress line is replaced, not added";
    EXPECT_GT(rig.view.replacements, 0);
    EXPECT_NE(rig.view.memo.back(), " proceeding : 0 %");
    EXPECT_EQ(rig.view.memo.back().rfind(" proceeding : ", 0), 0u);

    EXPECT_EQ(rig.view.caption, "cancel");
    // Done during the conversion is a cancel.
    rig.machine.Done_BtnClick();
    const std::vector<std::string> stopped = rig.view.memo;
    for (int i = 0; i < 10; ++i)
        rig.Tick();
    // Ten ticks after the cancel leave the memo as it was, so no further slice ran.
    EXPECT_EQ(rig.view.memo, stopped) << "no slice after the cancel";
    // Neither FREQ LOG file, nor a temporary one, nor its listing remains. TEMP, which was saved
    // before, is not checked here.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 FREQ LOG.csv"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 FREQ LOG.bin"));
    EXPECT_EQ(TemporaryFilesIn(rig.dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(rig.File("site_ARCHIVE.txt").find("[FREQ LOG"), std::string::npos);
    EXPECT_EQ(rig.view.memo.back(), " ### DOWNLOAD ABORTED BY USER ###");
    EXPECT_FALSE(rig.HasLine(kOk));
    ExpectOneEnd(rig.engine, false);
}

TEST_F(LogDownload, OffLineDuringThePublicVariablesOrTheLogProjectEndsThePass)
{
    // The off-line fault at the first request of each file job, each in a fresh rig.
    for (const LogJob job : {LogJob::PublicVariables, LogJob::LogProject}) {
        LogDownloadRig r;
        r.engine.Faults = {{job, 0, LogJobEnd::OffLine}};
        r.NewArchive();
        ASSERT_TRUE(r.RunPass());
        EXPECT_EQ(std::vector<std::string>(r.view.memo.end() - 2, r.view.memo.end()),
                  (std::vector<std::string>{" ", " ### OFF LINE ###"}))
            << r.Memo();
        EXPECT_EQ(r.view.caption, "done");
        // The buttons stay disabled after this end, while the caption reads "done".
        EXPECT_FALSE(r.view.buttonsEnabled);
        EXPECT_EQ(r.machine.LogDownloadState(), 0);
        ExpectOneEnd(r.engine, false);
        const std::string a = r.File("site_ARCHIVE.txt");
        if (job == LogJob::PublicVariables) {
            // Off line during the public variables leaves nothing in the archive. During the log
            // project, only the public variables' section is there.
            EXPECT_EQ(a, "");
        } else {
            EXPECT_EQ(a, "[PUBLIC VARIABLES]\ndownloaded=16/12/2005 12:00:00\nCRC=4660\n") << "nothing of the log project";
        }
    }
}

TEST_F(LogDownload, AJobThatGivesUpEndsThePass)
{
    // A job that gives up writes these three lines: the retry hint, a blank line, and the off-line
    // line.
    const std::vector<std::string> gaveUp = {" ### too much problems ; please retry ", " ", " ### OFF LINE ###"};
    struct Case {
        LogJobFault fault;
        std::vector<std::string> lines;  // "@" stands for the folder
    };
    // Give-ups and write failures, at a file job or at TEMP's second request. The write failure
    // names the file that could not be written, with "@" for the folder.
    const Case cases[] = {
        {{LogJob::LogData, 1, LogJobEnd::TooManyProblems}, gaveUp},
        {{LogJob::PublicVariables, 0, LogJobEnd::TooManyProblems}, gaveUp},
        {{LogJob::LogProject, 0, LogJobEnd::WriteFailed}, {" ### UNABLE TO WRITE FILE : @/LOGPRJ.lct"}},
        {{LogJob::LogData, 1, LogJobEnd::WriteFailed}, {" ### UNABLE TO WRITE FILE : @/43932296 TEMP.bin"}},
    };
    for (const Case& c : cases) {
        LogDownloadRig r;
        r.engine.Limits.records = 1;
        r.engine.Faults = {c.fault};
        r.NewArchive();
        ASSERT_TRUE(r.RunPass());
        std::vector<std::string> lines = c.lines;
        // Puts the rig's folder in place of "@", which stands in the expected lines because each
        // case has its own folder.
        for (std::string& l : lines)
            if (const size_t at = l.find('@'); at != std::string::npos)
                l.replace(at, 1, r.dir.Path().string());
        // Compares the memo's last lines, as many as the case expects.
        EXPECT_EQ(std::vector<std::string>(r.view.memo.end() - static_cast<long>(lines.size()), r.view.memo.end()),
                  lines)
            << r.Memo();
        EXPECT_EQ(r.view.caption, "done");
        EXPECT_EQ(r.machine.LogDownloadState(), 0);
        ExpectOneEnd(r.engine, false);
        // At most the one log job that failed: the pass asks for no log after it.
        EXPECT_LE(LogJobIds(r.engine).size(), 1u) << "no further log";
        // No Last at all, not even for a log that had records before the failure.
        EXPECT_EQ(r.File("site_ARCHIVE.txt").find("Last="), std::string::npos);
    }
}

TEST_F(LogDownload, AnArchiveThatCannotBeWrittenEndsThePass)
{
    rig.engine.Limits.records = 1;
    rig.NewArchive();
    // Once TEMP's first record is in, the archive is replaced by a folder of the same name, so the
    // next write of it fails.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.HasLine(" received & saved records : FROM 1 TO 1"); }));
    std::filesystem::remove(archive);
    std::filesystem::create_directory(archive);
    ASSERT_TRUE(rig.RunPass());
    EXPECT_EQ(rig.view.memo.back(), " ## impossible to write file : " + archive + " ##") << rig.Memo();
    EXPECT_EQ(rig.view.caption, "done");
    ExpectOneEnd(rig.engine, false);
    // The log cannot be listed: its files do not stay either.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 TEMP.bin"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "43932296 TEMP.csv"));
    EXPECT_EQ(TemporaryFilesIn(rig.dir.Path()), std::vector<std::string>{});
}

TEST_F(LogDownload, TheLogProjectAndPublicVariablesAreCheckedBeforeTheLogs)
{
    struct Case {
        const char* what;
        std::function<void(mtxsim::LogArea&)> change;
        std::string line;
    };
    // "@" stands for the rig's folder and is replaced in each case.
    const std::string pvt = "@/PUBVAR.pvt";
    const std::string lct = "@/LOGPRJ.lct";
    // The public variables are cut to 20 bytes and no longer load. A project byte is changed to
    // mark a third kind. The project is removed, or it lists no logs. Each case is refused before
    // any log, with its own line.
    const Case cases[] = {
        {"public variables that do not load", [](mtxsim::LogArea& a) { a.publicVariables->resize(20); },
         " ## impossible to open file : " + pvt + " ##"},
        {"a third-kind project", [](mtxsim::LogArea& a) { (*a.logProject)[3] = '3'; },
         " ## file : " + lct + "# is not a Log Project #"},
        {"no log project stored", [](mtxsim::LogArea& a) { a.logProject.reset(); },
         " ## file : " + lct + "# is not a Log Project #"},
        {"a project without logs", [](mtxsim::LogArea& a) { a.logProject = logtest::ProjectBytes({}); },
         " ## Empty file : " + lct + " ##"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogDownloadRig r;
        BatchRecorder batch;
        r.machine.Batch = &batch;
        c.change(r.area);
        // Dwl_Storici_Batch returns true here, unlike in the refusals of the batch report test:
        // these checks come after the pass has started.
        ASSERT_TRUE(r.machine.Dwl_Storici_Batch(r.dir.Path()));
        ASSERT_TRUE(r.RunPass());
        std::string line = c.line;
        line.replace(line.find('@'), 1, r.dir.Path().string());
        EXPECT_EQ(r.view.memo.back(), line) << r.Memo();
        EXPECT_EQ(r.view.caption, "done");
        // No log job was taken: each refusal comes before the logs.
        EXPECT_TRUE(LogJobIds(r.engine).empty());
        ExpectOneEnd(r.engine, false);
        // The report ends with the refusal line, then the batch's failure line.
        EXPECT_EQ(std::vector<std::string>(batch.report.end() - 2, batch.report.end()),
                  (std::vector<std::string>{line, " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED"}));
        // A failed pass ends the batch run once, and downloadDone stays false.
        EXPECT_EQ(batch.runEnds, 1);
        EXPECT_FALSE(batch.downloadDone);
    }
}

class LogDownloadBatch : public LogDownload {
protected:
    // batch is a member of this class and is already built when SetUp runs, so the machine can
    // point at it before each test.
    void SetUp() override { rig.machine.Batch = &batch; }
    BatchRecorder batch;
};

TEST_F(LogDownloadBatch, WithoutAnArchiveANewOneIsMade)
{
    // In a batch run the layout comes from the machine's SortedCsvFormat, not from the view's
    // choice.
    rig.machine.SortedCsvFormat = true;
    ASSERT_TRUE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    ASSERT_TRUE(rig.RunPass());
    // A good pass sets downloadDone and leaves the run to go on: runEnds stays 0.
    EXPECT_TRUE(batch.downloadDone);
    EXPECT_EQ(batch.runEnds, 0);
    // The report holds fewer lines than the memo: no underlines, blank lines, record ranges or
    // progress.
    EXPECT_EQ(batch.report,
              (std::vector<std::string>{" DOWNLOAD PUBLIC VARIABLES : start ", " DOWNLOAD PUBLIC VARIABLES : end ",
                                        " DOWNLOAD LOG PROJECT : start ", " DOWNLOAD LOG PROJECT : end ",
                                        " Log Data : TEMP", " - SAVING LOG DATA IN .csv FORMAT...",
                                        " - LOG DATA SAVED -", " Log Data : FREQ LOG",
                                        " - SAVING LOG DATA IN .csv FORMAT...", " - LOG DATA SAVED -", kOk}));
    // With no archive in the folder, the batch run names the new one after the pass number.
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "43932296_ARCHIVE.txt"));
    EXPECT_EQ(rig.File("43932296 TEMP.csv"), kEventCsvSorted);
    EXPECT_EQ(rig.File("43932296 FREQ LOG.csv"), kFrequencyCsvSorted);
    ExpectOneEnd(rig.engine, true);
}

// A log cut off by the link going off line: the run is told the logs did not
// all come, after the other logs were fetched.
TEST_F(LogDownloadBatch, ALogCutOffByTheLinkFailsTheRun)
{
    rig.engine.Limits.records = 1;
    rig.engine.Faults = {{LogJob::LogData, 2, LogJobEnd::OffLine}};
    ASSERT_TRUE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    ASSERT_TRUE(rig.RunPass());
    EXPECT_FALSE(batch.downloadDone);
    EXPECT_EQ(batch.runEnds, 1);
    // TEMP's cut-off shows only at the end: FREQ LOG was fetched and saved first, then the
    // off-line and failure lines.
    EXPECT_EQ(std::vector<std::string>(batch.report.end() - 5, batch.report.end()),
              (std::vector<std::string>{" Log Data : FREQ LOG", " - SAVING LOG DATA IN .csv FORMAT...",
                                        " - LOG DATA SAVED -", " ### OFF LINE ###",
                                        " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED"}));
    ExpectOneEnd(rig.engine, false);
}

// An archive written on Windows (another case of its name, CR LF, its own
// key order) is found and updated in place.
TEST_F(LogDownloadBatch, WithOneArchiveItIsUpdated)
{
    // Both files are present and match the controller. The archive's CRCs, 4660 and 22136, are the
    // fake engine's.
    WriteWholeFile(rig.dir / "PUBVAR.pvt", Text(*rig.area.publicVariables));
    WriteWholeFile(rig.dir / "LOGPRJ.lct", Text(*rig.area.logProject));
    WriteWholeFile(rig.dir / "plant_archive.TXT",
                   "[Public Variables]\r\nCRC=4660\r\ndownloaded=01/02/2005 10:00:00\r\n"
                   "[ LOG PROJECT ]\r\ncrc = 22136\r\n"
                   "[temp]\r\nlast=2\r\ndownloads counter=1\r\n");
    ASSERT_TRUE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    ASSERT_TRUE(rig.RunPass());
    EXPECT_TRUE(batch.downloadDone);
    EXPECT_EQ(batch.report.front(), " Log Data : TEMP");
    // TEMP is asked from 2, its lowercase "last". FREQ LOG is asked from 0, because the archive
    // has no section for it.
    EXPECT_EQ(LogJobStarts(rig.engine), (std::vector<uint32_t>{2, 0}));
    // Only the two log jobs: the files, whose CRCs match, are not downloaded.
    EXPECT_EQ(rig.engine.Taken.size(), 2u);
    // The keys that exist are updated in place, with their own case, spacing and order, and CR LF
    // is kept. New sections use the machine's spelling. The listing is TEMP_1 because the counter
    // was 1 before this download.
    EXPECT_EQ(rig.File("plant_archive.TXT"),
              "[Public Variables]\r\nCRC=4660\r\ndownloaded=01/02/2005 10:00:00\r\n"
              "[ LOG PROJECT ]\r\ncrc = 22136\r\n"
              "[temp]\r\nlast=4\r\ndownloads counter=2\r\n\r\n"
              "[TEMP_1]\r\nFile Name=43932296 TEMP.bin\r\nDownloaded=16/12/2005 12:00:00\r\n\r\n"
              "[FREQ LOG]\r\nDownloads Counter=1\r\nLast=3\r\n\r\n"
              "[FREQ LOG_0]\r\nFile Name=43932296 FREQ LOG.bin\r\nDownloaded=16/12/2005 12:00:00\r\n");
    // Only the records after TEMP's second, both stamped 03:07:05.
    EXPECT_EQ(rig.File("43932296 TEMP.csv"),
              ",Log Name : ,TEMP\r\n\r\n\r\n\r\n2005/01/02,03:07:05,Pump on,1 (0)\r\n,,Pump on,0\r\n,,Count A,-05\r\n\r\n"
              "2005/01/02,03:07:05,Pressure,-00.7 (00.5)\r\n,,Pump on,0\r\n,,Count A,-05");
}

TEST_F(LogDownloadBatch, WhatKeepsThePassFromStartingGoesToTheReport)
{
    // Two archives.
    WriteWholeFile(rig.dir / "a_ARCHIVE.txt", "");
    // Two archive files, whatever the case of their names, keep the pass from starting.
    WriteWholeFile(rig.dir / "b_archive.txt", "");
    EXPECT_FALSE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    EXPECT_EQ(batch.report,
              std::vector<std::string>{" - THERE ARE TOO MANY *_ARCHIVE.txt FILES IN THIS DIRECTORY -"});

    // One, whose log project is not the controller's.
    std::filesystem::remove(rig.dir / "b_archive.txt");
    WriteWholeFile(rig.dir / "PUBVAR.pvt", Text(*rig.area.publicVariables));
    // The log project's recorded CRC, 1, is not the controller's, while the public variables
    // match.
    WriteWholeFile(rig.dir / "a_ARCHIVE.txt", "[PUBLIC VARIABLES]\nCRC=4660\n[LOG PROJECT]\nCRC=1\n");
    batch.report.clear();
    EXPECT_FALSE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    EXPECT_EQ(batch.report,
              std::vector<std::string>{"### " + Path("LOGPRJ.lct") + " is NOT the file on board  ###"});

    // A folder where nothing can be created: only the first file is tried.
    batch.report.clear();
    // The folder does not exist: creating PUBVAR.pvt fails, and the pass stops there.
    EXPECT_FALSE(rig.machine.Dwl_Storici_Batch(rig.dir / "missing"));
    EXPECT_EQ(batch.report,
              std::vector<std::string>{" Impossible to create file : " + (rig.dir / "missing" / "PUBVAR.pvt").string()});

    EXPECT_TRUE(rig.view.memo.empty()) << "these lines go only to the report";
    EXPECT_EQ(rig.engine.PassesBegun, 0);
    EXPECT_FALSE(batch.downloadDone);
    EXPECT_EQ(batch.runEnds, 0) << "the batch machine ends its run itself";
}

TEST_F(LogDownloadBatch, AFailedPassEndsTheRunWithItsLine)
{
    // The link is lost at the log-project job, after the public variables came.
    rig.engine.Faults = {{LogJob::LogProject, 0, LogJobEnd::OffLine}};
    ASSERT_TRUE(rig.machine.Dwl_Storici_Batch(rig.dir.Path()));
    ASSERT_TRUE(rig.RunPass());
    // The report ends with the job's start line, the off-line line and the batch's failure line.
    EXPECT_EQ(std::vector<std::string>(batch.report.end() - 3, batch.report.end()),
              (std::vector<std::string>{" DOWNLOAD LOG PROJECT : start ", " ### OFF LINE ###",
                                        " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED"}));
    EXPECT_EQ(batch.runEnds, 1);
    EXPECT_FALSE(batch.downloadDone);
    ExpectOneEnd(rig.engine, false);
}

} // namespace
} // namespace k32::test
