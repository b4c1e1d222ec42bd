// The batch machine in simulated time against a fake main window: the order
// of a whole run, the file choices, the words that choose the branch, the
// time-outs of every waiting state, the off-line watchdog and the retried
// download start.
#include "batch/BatchMachineRig.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

using Lines = std::vector<std::string>;

// The line that ends the run when an upload state waits too long; the time-out tests expect it
// 1800 s (30 minutes) after the step's start line and just before the end line.
const char* const kUploadTimeout = " >>>>>  ERROR  >>>>>  TIMEOUT UPLOADING FILE (30 min.)";
const char* const kDownloadTimeout = " >>>>>  ERROR  >>>>>  TIMEOUT DOWNLOADING FILE (30 min.)";

// The lines of the fake's controller once it is on line.
const Lines kIdentity = {" BOOT\tREL. 02.10\tDATE Mar 15 2011 ", " BIOS\tREL. 02.40\tDATE Feb 02 2012 ",
                         " DEVICE TYPE : mTX1",  " MODEL SIZE : LARGE",
                         " FLASH 0 SIZE: 1 MB",  " FLASH 2 SIZE: 1 MB",
                         " RAM SIZE: 512 KB"};

// Concatenates the groups in the given order, so an expected report can be built from the shared
// identity block and the lines of each step.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Drops the first `from` lines. The min keeps the begin iterator inside the vector when the report
// is shorter than expected, so a short report gives an empty result and a readable failure instead
// of undefined behaviour. The tests pass 2 + kIdentity.size() = 9, skipping the start line, the
// on-line line and the seven identity lines.
Lines Tail(const Lines& lines, size_t from)
{
    return Lines(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
}

// Fills all seven lists. Iup gets two names so one click must select both, in list order.
void GiveEveryListOneFile(FakeBatchHost& host)
{
    host.files = {{BatchList::Boot, {"boot_310.bin"}},   {BatchList::Bios, {"BIOS_358.BIN"}},
                  {BatchList::Iup, {"a.iup", "b.IUP"}},  {BatchList::Blb, {"app.blb"}},
                  {BatchList::Dev, {"plant.dev"}},       {BatchList::PublicVariables, {"plant.pvt"}},
                  {BatchList::LogProject, {"plant.lct"}}};
}

// A full upload run: the boot word adds the boot upload, and the upload-logs word adds the PVT and
// LCT uploads on external memory. The rig runs the whole run in simulated time.
TEST(BatchMachine, UploadRun_EveryUploadInOrder_EachFramedByItsStartAndEndLines)
{
    BatchMachineRig rig({"VELTO_BOOT", "VELTO_UPL_LOGS_EXT"});
    GiveEveryListOneFile(rig.host);
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();

    const Lines onLine = Join({{" ON LINE"}, kIdentity});
    // After the BIOS upload the identity is shown again without its first line, and no new on-line
    // line comes before it.
    const Lines biosAgain(kIdentity.begin() + 1, kIdentity.end());
    EXPECT_EQ(rig.Lines(),
              Join({{" START KASTREL32"},
                    onLine,
                    {" -- START UPLOAD BOOT ----------------------------",
                     " -- END UPLOAD BOOT ------------------------------", " WAITING FOR mTX RESTARTING"},
                    onLine,
                    {" -- START UPLOAD BIOS ----------------------------",
                     " -- END UPLOAD BIOS ------------------------------"},
                    biosAgain,
                    {" -- START UPLOAD APPLICATION ---------------------",
                     " -- END UPLOAD APPLICATION -----------------------",
                     " -- START UPLOAD *.PVT FILE ON EXTERNAL MEMORY ---",
                     " -- END UPLOAD *.PVT FILE ------------------------",
                     " -- START UPLOAD *.LCT FILE ON EXTERNAL MEMORY ---",
                     " -- END UPLOAD *.LCT FILE ------------------------",
                     " -- START UPLOAD DEFAULT PARAMETERS --------------",
                     " -- END UPLOAD DEFAULT PARAMETERS ----------------", " END KASTREL32"}}))
        << rig.ReportText();

    const FakeBatchHost& h = rig.host;
    // "upload APPL" appears twice, once for the application and once for the default parameters,
    // matching clicks 2 and 3. The PVT and LCT files go through the queue with flash 2 rather than
    // through a click.
    EXPECT_EQ(h.calls, (Lines{"upload BOOT", "reconnect", "upload BIOS", "upload APPL", "queue PVT 2", "queue LCT 2",
                              "upload APPL"}));
    // Four clicks in order: boot, BIOS, application (IUP and BLB together) and parameters (DEV).
    ASSERT_EQ(h.clicks.size(), 4u);
    EXPECT_EQ(h.clicks[0].selected, Lines{"BOOT:boot_310.bin"});
    EXPECT_TRUE(h.clicks[0].bootUnlocked) << "the Boot list is unlocked as the access code does";
    EXPECT_EQ(h.clicks[1].selected, Lines{"BIOS:BIOS_358.BIN"});
    EXPECT_EQ(h.clicks[2].selected, (Lines{"IUP:a.iup", "IUP:b.IUP", "BLB:app.blb"}));
    EXPECT_EQ(h.clicks[2].ticked, (std::set<BatchCheck>{BatchCheck::Iup, BatchCheck::Blb}));
    EXPECT_EQ(h.clicks[3].selected, Lines{"DEV:plant.dev"});
    EXPECT_EQ(h.clicks[3].ticked, std::set<BatchCheck>{BatchCheck::Dev});

    // Every list is read from the batch folder with the run's own masks,
    // whatever the window's masks were.
    EXPECT_EQ(h.folder, rig.run.BatchDirectory);
    // The masks the run sets on each list. A BIOS or boot file also matches with the .os
    // extension, and the BLB list accepts .BIN as well.
    EXPECT_EQ(h.masks, (std::map<BatchList, std::string>{{BatchList::Boot, "*boot*.bin;*.os"},
                                                          {BatchList::Bios, "*bios*.bin;*.os"},
                                                          {BatchList::Iup, "*.IUP"},
                                                          {BatchList::Blb, "*.BLB;*.BIN"},
                                                          {BatchList::Dev, "*.DEV"},
                                                          {BatchList::PublicVariables, "*.pvt"},
                                                          {BatchList::LogProject, "*.lct"}}));
    // linkStopped is only true when the machine stops the link itself. The watchdog and file-count
    // tests show which failures do that.
    EXPECT_FALSE(rig.linkStopped) << "a run that ends well leaves the link to send the restore";
}

TEST(BatchMachine, OneStepPerSecond_WaitingStatesAddDotsToTheMemoOnly)
{
    BatchMachineRig rig;
    std::vector<std::string> memo;
    // A monitor that keeps the memo in a local vector. AppendToLastMemoLine uses back(), so it
    // relies on the machine adding the start line before the first dot.
    struct Memo final : BatchMonitor {
        explicit Memo(std::vector<std::string>& m) : lines(m) {}
        void AddMemoLine(const std::string& l) override { lines.push_back(l); }
        void AppendToLastMemoLine(const std::string& t) override { lines.back() += t; }
        void ShowMonitor() override {}
        std::vector<std::string>& lines;
    } monitor{memo};
    rig.run.Monitor = &monitor;
    // While awaiting is true, the rig's controller stays off line, so the machine stays in its
    // on-line wait.
    rig.host.awaiting = true;
    rig.Start();
    // Timeline: the start line at 1 s, then one dot for each waiting tick at 2, 3 and 4 s, giving
    // the three dots below.
    rig.RunFor(4000);
    // State 1 at 1 s, then three ticks waiting on line.
    EXPECT_EQ(memo.back(), "09:00:00 START KASTREL32...");
    // The dots go to the memo only; the report holds the bare start line.
    EXPECT_EQ(rig.Lines(), Lines{" START KASTREL32"});
    rig.host.awaiting = false;
    rig.RunFor(1000);
    // SecondOf gives the simulated second at which a report line appeared. Going on line after 4 s
    // is seen at the next tick, 5 s.
    EXPECT_EQ(rig.SecondOf(" ON LINE"), 5);
}

// --- Branches and words ---

struct WordsCase {
    const char* what;
    std::vector<std::string> words;
    // When true, the case sets Flash2LogMarks to {1, 1}, which is what gives the external memory
    // log data. The internal case sets it too and still finds no log data, because it reads the
    // flash 3 marks.
    bool flash2LogData;
    Lines lines;  // after the identity
    Lines calls;
};
// Prints only the description, so a failing parameter is shown by its case and not by a byte dump.
void PrintTo(const WordsCase& c, std::ostream* os)
{
    *os << c.what;
}

class DownloadWords : public ::testing::TestWithParam<WordsCase> {};

// In every case download words are present and the whole upload file set is given. No click
// follows, so downloads replace uploads entirely.
TEST_P(DownloadWords, WinOverUploads_TheDownloadsRunInTheirOrder)
{
    const WordsCase& c = GetParam();
    BatchMachineRig rig(c.words);
    GiveEveryListOneFile(rig.host);
    if (c.flash2LogData)
        rig.host.controller.Record.Flash2LogMarks = {1, 1};
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();
    // Skips the 9 lines that every on-line run begins with and compares only what the download
    // steps added.
    EXPECT_EQ(Tail(rig.Lines(), 2 + kIdentity.size()), c.lines) << rig.ReportText();
    Lines calls = c.calls;
    // Cases write "<folder>" where the batch directory belongs. The 8 is the length of that
    // placeholder, which is replaced in place at the end of the call text.
    for (std::string& call : calls)
        if (call.ends_with("<folder>"))
            call.replace(call.size() - 8, 8, rig.run.BatchDirectory);
    EXPECT_EQ(rig.host.calls, calls);
    EXPECT_TRUE(rig.host.clicks.empty()) << "nothing is uploaded in a download run";
    // The CSV sorting is asked for exactly when LOG_FORMAT is among the words, here together with
    // a log download.
    const bool logFormat = std::find(c.words.begin(), c.words.end(), "LOG_FORMAT") != c.words.end();
    EXPECT_EQ(rig.host.sortedCsv, logFormat);
}

const char* const kEnd = " END KASTREL32";
// In the third case the words come in a different order, yet the lines follow params, P memory,
// then log data. External logs are taken over internal ones, the upload word is ignored, and the
// log download gets flash 2 and the folder, then stops its timer.
INSTANTIATE_TEST_SUITE_P(
    Words, DownloadWords,
    ::testing::Values(
        WordsCase{"parameters beside a BIOS file and the boot word",
                  {"VELTO_BOOT", "VELTO_DWL_PARAMS"},
                  false,
                  {" -- START DOWNLOAD PARAMS ------------------------",
                   " -- END DOWNLOAD PARAMS --------------------------", kEnd},
                  {"start params"}},
        WordsCase{"P memory ends with the parameters' end line",
                  {"VELTO_DWL_P_MEM"},
                  false,
                  {" -- START DOWNLOAD P MEMORY --------------------",
                   " -- END DOWNLOAD PARAMS --------------------------", kEnd},
                  {"start P memory"}},
        WordsCase{"every download word, external logs win, sorted CSV",
                  {"VELTO_DWL_LOGS_INT", "VELTO_DWL_LOGS_EXT", "VELTO_DWL_P_MEM", "VELTO_DWL_PARAMS", "LOG_FORMAT",
                   "VELTO_UPL_LOGS_EXT"},
                  true,
                  {" -- START DOWNLOAD PARAMS ------------------------",
                   " -- END DOWNLOAD PARAMS --------------------------",
                   " -- START DOWNLOAD P MEMORY --------------------",
                   " -- END DOWNLOAD PARAMS --------------------------",
                   " -- START DOWNLOAD LOG DATA - EXTERNAL MEMORY ----",
                   " -- END DOWNLOAD LOG DATA ------------------------", kEnd},
                  {"start params", "start P memory", "logs 2 <folder>", "log timer stopped"}},
        WordsCase{"external logs without log data",
                  {"VELTO_DWL_LOGS_EXT"},
                  false,
                  {" -- NO LOG DATA ON EXTERNAL MEMORY ---------------", kEnd},
                  {}},
        WordsCase{"on-board logs without log data",
                  {"VELTO_DWL_LOGS_INT"},
                  true,
                  {" -- NO LOG DATA ON INTERNAL MEMORY ---------------", kEnd},
                  {}}),
    NamedByWhat());

TEST(BatchMachine, LogDownload_FromTheOnBoardMemory_AndAPassThatDoesNotStart)
{
    BatchMachineRig rig({"VELTO_DWL_LOGS_INT"});
    // Only the flash 3 marks are set, so just the internal memory has log data and the log
    // download is aimed at flash 3.
    rig.host.controller.Record.Flash3LogMarks = {2, 7};
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_TRUE(rig.Has(" -- START DOWNLOAD LOG DATA - INTERNAL MEMORY ----"));
    EXPECT_EQ(rig.host.logFlash, 3);

    // The log download window reports why it did not start; the machine
    // adds nothing and the run ends.
    BatchMachineRig refused({"VELTO_DWL_LOGS_EXT"});
    refused.host.controller.Record.Flash2LogMarks = {1, 1};
    refused.host.logDownloadStarts = false;
    refused.Start();
    ASSERT_TRUE(refused.RunToEnd());
    // After the identity only the end line remains: no start, end or error line for the refused
    // log download.
    EXPECT_EQ(Tail(refused.Lines(), 2 + kIdentity.size()), Lines{kEnd});
}

// LOG_FORMAT alone runs no download, so the sorting request is never passed on.
TEST(BatchMachine, LogFormatWithoutADownloadWord_ChangesNothing)
{
    BatchMachineRig rig({"LOG_FORMAT"});
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_FALSE(rig.host.sortedCsv);
}

struct LogsUploadCase {
    const char* what;
    std::vector<std::string> words;
    uint32_t flash2, flash3;
    bool dualBankA, keyBoot;
    // A result starting with "queue" is the expected first queued call; any other result is a line
    // expected in the report.
    std::string result;  // a line, or "queue PVT <flash>"
};
void PrintTo(const LogsUploadCase& c, std::ostream* os)
{
    *os << c.what;
}

class LogsUpload : public ::testing::TestWithParam<LogsUploadCase> {};

TEST_P(LogsUpload, GoesToTheMemoryTheWordsAndTheControllerAllow)
{
    const LogsUploadCase& c = GetParam();
    BatchMachineRig rig(c.words);
    rig.host.files = {{BatchList::PublicVariables, {"p.pvt"}}, {BatchList::LogProject, {"p.lct"}}};
    // 0x100000 is 1 MB in bytes. A size of 0 means that memory is absent, as in the identity's
    // FLASH lines.
    rig.host.controller.Record.Flash2Size = c.flash2;
    rig.host.controller.Record.Flash3Size = c.flash3;
    rig.host.controller.LayoutFlagA = c.dualBankA;
    // keyBoot selects BootDevice 1, otherwise 0. In the cases, BootDevice 1 blocks the external
    // upload.
    rig.host.controller.Record.BootDevice = c.keyBoot ? 0x01 : 0x00;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    // rfind at position 0 tests for a prefix. For "queue PVT 2", substr(9) is " 2", so the LCT
    // call must be "queue LCT 2" on the same flash.
    if (c.result.rfind("queue", 0) == 0) {
        EXPECT_EQ(rig.host.calls, (Lines{c.result, "queue LCT" + c.result.substr(9)}));
    } else {
        EXPECT_TRUE(rig.Has(c.result)) << rig.ReportText();
        // When the upload is refused, neither file is queued, not even the PVT.
        EXPECT_TRUE(rig.host.calls.empty());
    }
}

// External needs a flash 2 size and no key boot. Internal goes to flash 3 when it has a size, or,
// with only flash 2, when the dual-bank flag is set. With both words, external is chosen.
INSTANTIATE_TEST_SUITE_P(
    Memories, LogsUpload,
    ::testing::Values(
        LogsUploadCase{"external", {"VELTO_UPL_LOGS_EXT"}, 0x100000, 0, false, false, "queue PVT 2"},
        LogsUploadCase{"both words: external wins", {"VELTO_UPL_LOGS_INT", "VELTO_UPL_LOGS_EXT"}, 0x100000, 0x100000,
                       false, false, "queue PVT 2"},
        LogsUploadCase{"external on a key-booting controller", {"VELTO_UPL_LOGS_EXT"}, 0x100000, 0, false, true,
                       " ### BOOTING DEVICE : KEY ###"},
        LogsUploadCase{"no external memory", {"VELTO_UPL_LOGS_EXT"}, 0, 0x100000, false, false,
                       " ### EXTERNAL MEMORY NOT PRESENT ###"},
        LogsUploadCase{"internal: flash 3", {"VELTO_UPL_LOGS_INT"}, 0, 0x100000, false, false, "queue PVT 3"},
        LogsUploadCase{"internal: 2 MB dual bank", {"VELTO_UPL_LOGS_INT"}, 0x100000, 0, true, false, "queue PVT 3"},
        LogsUploadCase{"no internal memory for logs", {"VELTO_UPL_LOGS_INT"}, 0x100000, 0, false, false,
                       " ### INTERNAL MEMORY FOR LOGS NOT PRESENT ###"}),
    NamedByWhat());

TEST(BatchMachine, Compression_TickedOnlyWhenTheControllerAllowsIt)
{
    // Same run twice: the compression box ticked at the single application click must equal
    // CompressionUsable.
    for (const bool usable : {false, true}) {
        BatchMachineRig rig({"COMPRESSION"});
        rig.host.files = {{BatchList::Iup, {"a.iup"}}};
        rig.host.controller.CompressionUsable = usable;
        rig.Start();
        ASSERT_TRUE(rig.RunToEnd());
        ASSERT_EQ(rig.host.clicks.size(), 1u);
        EXPECT_EQ(rig.host.clicks[0].compressionTicked, usable);
    }
}

// --- File choices ---

struct FilesCase {
    const char* what;
    std::vector<std::string> words;
    std::map<BatchList, std::vector<std::string>> files;
    Lines lines;  // after the identity
    // Expected linkStopped: true only for the cases where too many boot or BIOS files end the run.
    bool linkStopped;
};
void PrintTo(const FilesCase& c, std::ostream* os)
{
    *os << c.what;
}

class FileCounts : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FileCounts, NoneOrTooManyFiles_SkipTheStepOrEndTheRun)
{
    const FilesCase& c = GetParam();
    BatchMachineRig rig(c.words);
    rig.host.files = c.files;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();
    Lines expected = c.lines;
    // An error line ending in " IN " expects the batch directory appended, as the machine names
    // the folder it searched.
    for (std::string& l : expected)
        if (l.ends_with(" IN "))
            l += rig.run.BatchDirectory;
    EXPECT_EQ(Tail(rig.Lines(), 2 + kIdentity.size()), expected) << rig.ReportText();
    EXPECT_EQ(rig.linkStopped, c.linkStopped) << "only an unknown BIOS or BOOT file leaves the controller alone";
}

// Too many boot or BIOS files end the run at once; a missing boot file is only reported. The BIOS
// upload needs no word. Two PVT files skip both log uploads but not the parameters. A missing LCT
// is found only after the PVT upload.
INSTANTIATE_TEST_SUITE_P(
    Files, FileCounts,
    ::testing::Values(
        FilesCase{"two boot files end the run",
                  {"VELTO_BOOT"},
                  {{BatchList::Boot, {"boot1.bin", "BOOT2.BIN"}}, {BatchList::Dev, {"p.dev"}}},
                  {" >>>>>  ERROR  >>>>>  TOO MANY *BOOT*.BIN FILES", kEnd},
                  true},
        FilesCase{"no boot file is reported, the run goes on",
                  {"VELTO_BOOT"},
                  {},
                  {" ### BOOT.BIN FILE NOT PRESENT ###", kEnd},
                  false},
        FilesCase{"two BIOS files end the run",
                  {},
                  {{BatchList::Bios, {"bios_a.bin", "x.os"}}, {BatchList::Iup, {"a.iup"}}},
                  {" >>>>>  ERROR  >>>>>  TOO MANY *BIOS*.BIN FILES", kEnd},
                  true},
        FilesCase{"two PVT files skip both log files, the parameters follow",
                  {"VELTO_UPL_LOGS_EXT"},
                  {{BatchList::PublicVariables, {"a.pvt", "b.pvt"}},
                   {BatchList::LogProject, {"a.lct"}},
                   {BatchList::Dev, {"p.dev"}}},
                  {" >>>>>  ERROR  >>>>>  TOO MANY *.PVT FILES", " -- START UPLOAD DEFAULT PARAMETERS --------------",
                   " -- END UPLOAD DEFAULT PARAMETERS ----------------", kEnd},
                  false},
        FilesCase{"no PVT file names the folder",
                  {"VELTO_UPL_LOGS_EXT"},
                  {{BatchList::LogProject, {"a.lct"}}},
                  {" >>>>>  ERROR  >>>>>  NO *.PVT FILE IN ", kEnd},
                  false},
        FilesCase{"no LCT file after the PVT",
                  {"VELTO_UPL_LOGS_EXT"},
                  {{BatchList::PublicVariables, {"a.pvt"}}},
                  {" -- START UPLOAD *.PVT FILE ON EXTERNAL MEMORY ---",
                   " -- END UPLOAD *.PVT FILE ------------------------", " >>>>>  ERROR  >>>>>  NO *.LCT FILE IN ", kEnd},
                  false},
        FilesCase{"two LCT files",
                  {"VELTO_UPL_LOGS_EXT"},
                  {{BatchList::PublicVariables, {"a.pvt"}}, {BatchList::LogProject, {"a.lct", "b.LCT"}}},
                  {" -- START UPLOAD *.PVT FILE ON EXTERNAL MEMORY ---",
                   " -- END UPLOAD *.PVT FILE ------------------------", " >>>>>  ERROR  >>>>>  TOO MANY *.LCT FILES",
                   kEnd},
                  false},
        FilesCase{"two DEV files", {}, {{BatchList::Dev, {"a.dev", "b.dev"}}},
                  {" >>>>>  ERROR  >>>>>  TOO MANY DEV FILES", kEnd}, false},
        FilesCase{"an empty folder uploads nothing", {}, {}, {kEnd}, false}),
    NamedByWhat());

struct BlbCase {
    const char* what;
    std::vector<std::string> blb;
    bool withIup;
    // Each selection is written "LIST:name". Without any selection, only the parameters click
    // happens.
    Lines selected;  // what the application upload selects; empty: no application upload
    bool tooMany;
};
void PrintTo(const BlbCase& c, std::ostream* os)
{
    *os << c.what;
}

class BlbRule : public ::testing::TestWithParam<BlbCase> {};

// The BLB rule: at most three entries are looked at, and the first name without "bios" or "boot"
// in any letter case is chosen. If the first three all contain them, the error is reported and the
// application upload, IUP files included, is skipped.
TEST_P(BlbRule, TakesTheFirstOfThreeWithoutBiosOrBootInItsName)
{
    const BlbCase& c = GetParam();
    BatchMachineRig rig;
    rig.host.files = {{BatchList::Blb, c.blb}, {BatchList::Dev, {"p.dev"}}};
    if (c.withIup)
        rig.host.files[BatchList::Iup] = {"a.iup"};
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();
    EXPECT_EQ(rig.Has(" >>>>>  ERROR  >>>>>  TOO MANY *.BLB & *.BIN FILES"), c.tooMany) << rig.ReportText();
    EXPECT_EQ(rig.Has(" -- START UPLOAD APPLICATION ---------------------"), !c.selected.empty());
    // p.dev is always present, so the parameters give the last click whatever happens to the
    // application.
    ASSERT_EQ(rig.host.clicks.size(), c.selected.empty() ? 1u : 2u) << "the parameters follow in any case";
    if (!c.selected.empty()) {
        EXPECT_EQ(rig.host.clicks[0].selected, c.selected);
        // The BLB box is ticked exactly when a BLB entry is the last selected item.
        const bool blb = c.selected.back().starts_with("BLB:");
        EXPECT_EQ(rig.host.clicks[0].ticked.count(BatchCheck::Blb), blb ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BlbRule,
    ::testing::Values(
        BlbCase{"the first entry", {"app.bin", "other.blb"}, false, {"BLB:app.bin"}, false},
        BlbCase{"the second after a BIOS", {"BIOS_358.BIN", "app.blb"}, false, {"BLB:app.blb"}, false},
        BlbCase{"the third after a BIOS and a boot in any case", {"MyBiOs.bin", "xBOOTx.BIN", "app.blb"}, true,
                {"IUP:a.iup", "BLB:app.blb"}, false},
        BlbCase{"only BIOS and boot, no IUP: nothing to upload", {"bios.bin", "boot.bin"}, false, {}, false},
        BlbCase{"only a BIOS: the IUP files alone", {"bios.bin"}, true, {"IUP:a.iup"}, false},
        BlbCase{"three of them: no application, not even the IUP files",
                {"bios1.bin", "boot1.bin", "bios2.bin", "app.blb"}, true, {}, true}),
    NamedByWhat());

// --- Time-outs ---

TEST(BatchMachine, WaitOnLine_LastsTheMinutesOfMaxWaitOnline)
{
    // The second rig argument is MaxWaitOnline in minutes.
    for (const uint16_t minutes : {1, 3}) {
        BatchMachineRig rig({}, minutes);
        rig.host.awaiting = true;
        rig.Start();
        // The wait starts with the first step, a second after the start.
        rig.RunFor(1000 + minutes * 60000 - 100);
        EXPECT_FALSE(rig.Ended()) << minutes;
        rig.RunFor(200);
        ASSERT_TRUE(rig.Ended()) << minutes;
        EXPECT_EQ(rig.Lines(), (Lines{" START KASTREL32", " >>>>>  ERROR  >>>>>  OFF_LINE TIMEOUT", kEnd}));
        EXPECT_EQ(rig.SecondOf(" >>>>>  ERROR  >>>>>  OFF_LINE TIMEOUT"), 1 + minutes * 60);
    }
}

TEST(BatchMachine, MissingInformation_BootAndBiosWaitThirtySecondsEach_ThenTheTypeEndsTheRun)
{
    BatchMachineRig rig;
    // Empty info and type 0 keep the three identity waits from ever being satisfied.
    rig.host.info = {};
    rig.host.controller.ControllerType = 0;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    // Three 30-second waits back to back, from on line at 2 s: boot info at 32 s, BIOS info at 62
    // s, type at 92 s. Only the unknown type ends the run; the two info time-outs let it go on.
    EXPECT_EQ(rig.Lines(), (Lines{" START KASTREL32", " ON LINE", " >>>>>  ERROR  >>>>>  TIMEOUT WAITING FOR BOOT INFO",
                                  " >>>>>  TIMEOUT WAITING FOR BIOS INFO", " >>>>>  ERROR  >>>>>  UNKNOWN DEVICE TYPE",
                                  kEnd}));
    EXPECT_EQ(rig.SecondOf(" ON LINE"), 2);
    EXPECT_EQ(rig.SecondOf(" >>>>>  ERROR  >>>>>  TIMEOUT WAITING FOR BOOT INFO"), 32);
    EXPECT_EQ(rig.SecondOf(" >>>>>  TIMEOUT WAITING FOR BIOS INFO"), 62);
    EXPECT_EQ(rig.SecondOf(" >>>>>  ERROR  >>>>>  UNKNOWN DEVICE TYPE"), 92);
}

TEST(BatchMachine, TypeKnownLate_TheIdentityFollowsWithinTheWait)
{
    BatchMachineRig rig;
    rig.host.controller.ControllerType = 0;
    rig.Start();
    // The type becomes known at 20 s. That is inside the 30-second wait for the type, so the
    // identity is printed and the type error never appears.
    rig.RunFor(20000);
    rig.host.controller.ControllerType = 2;
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_TRUE(rig.Has(" DEVICE TYPE : mTX2"));
    EXPECT_FALSE(rig.Has(" >>>>>  ERROR  >>>>>  UNKNOWN DEVICE TYPE"));
}

struct TimeoutCase {
    const char* what;
    std::vector<std::string> words;
    std::map<BatchList, std::vector<std::string>> files;
    // The step's start line; the time-out must come 1800 s after it.
    std::string start;  // the line the 30 minutes count from
    const char* timeout;
    // Finishes the transfer but keeps back what comes after it.
    std::function<void(FakeBatchHost&)> stall;
};
void PrintTo(const TimeoutCase& c, std::ostream* os)
{
    *os << c.what;
}

class TransferTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TransferTimeout, EndsTheRunThirtyMinutesAfterTheStart)
{
    const TimeoutCase& c = GetParam();
    BatchMachineRig rig(c.words);
    rig.host.files = c.files;
    // Without transferMs the rig's transfers never finish, so the state waits until its own
    // time-out. A stall callback may give a finite transfer back and hold up the next event
    // instead.
    rig.host.transferMs.reset();
    if (c.stall)
        c.stall(rig.host);
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();
    const Lines lines = rig.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The time-out is the last line but one, just before the end line.
    EXPECT_EQ(lines[lines.size() - 2], c.timeout) << rig.ReportText();
    EXPECT_EQ(rig.SecondOf(c.timeout) - rig.SecondOf(c.start), 1800) << rig.ReportText();
}

const std::string kStartBios = " -- START UPLOAD BIOS ----------------------------";
// Each case stalls one waiting state. A reconnect of 3,000,000 ms (50 min) outlasts the 30 minutes
// and gives the off-line time-out. A reset that never comes after the BIOS upload gives the upload
// time-out, counted from the BIOS end line. The log download needs the flash 2 marks, or no
// download starts.
INSTANTIATE_TEST_SUITE_P(
    States, TransferTimeout,
    ::testing::Values(
        TimeoutCase{"boot upload", {"VELTO_BOOT"}, {{BatchList::Boot, {"boot.bin"}}},
                    " -- START UPLOAD BOOT ----------------------------", kUploadTimeout, {}},
        TimeoutCase{"controller not back after the boot upload", {"VELTO_BOOT"}, {{BatchList::Boot, {"boot.bin"}}},
                    " -- END UPLOAD BOOT ------------------------------", " >>>>>  ERROR  >>>>>  OFF_LINE TIMEOUT",
                    [](FakeBatchHost& h) {
                        h.transferMs = 1000;
                        h.reconnectMs = 3'000'000;
                    }},
        TimeoutCase{"BIOS upload", {}, {{BatchList::Bios, {"bios.bin"}}}, kStartBios, kUploadTimeout, {}},
        TimeoutCase{"no reset after the BIOS upload", {}, {{BatchList::Bios, {"bios.bin"}}},
                    " -- END UPLOAD BIOS ------------------------------", kUploadTimeout,
                    [](FakeBatchHost& h) {
                        h.transferMs = 1000;
                        h.resetMs = 3'000'000;
                    }},
        TimeoutCase{"application upload", {}, {{BatchList::Iup, {"a.iup"}}},
                    " -- START UPLOAD APPLICATION ---------------------", kUploadTimeout, {}},
        TimeoutCase{"public variables", {"VELTO_UPL_LOGS_EXT"}, {{BatchList::PublicVariables, {"a.pvt"}}},
                    " -- START UPLOAD *.PVT FILE ON EXTERNAL MEMORY ---", kUploadTimeout, {}},
        TimeoutCase{"parameters", {}, {{BatchList::Dev, {"a.dev"}}},
                    " -- START UPLOAD DEFAULT PARAMETERS --------------", kUploadTimeout, {}},
        TimeoutCase{"parameter download", {"VELTO_DWL_PARAMS"}, {},
                    " -- START DOWNLOAD PARAMS ------------------------", kDownloadTimeout, {}},
        TimeoutCase{"log download", {"VELTO_DWL_LOGS_EXT"}, {},
                    " -- START DOWNLOAD LOG DATA - EXTERNAL MEMORY ----", kDownloadTimeout,
                    [](FakeBatchHost& h) { h.controller.Record.Flash2LogMarks = {1, 1}; }}),
    NamedByWhat());

TEST(BatchMachine, LogProjectUploadThatNeverEnds_TimesOutToo)
{
    BatchMachineRig rig({"VELTO_UPL_LOGS_EXT"});
    rig.host.files = {{BatchList::PublicVariables, {"a.pvt"}}, {BatchList::LogProject, {"a.lct"}}};
    rig.Start();
    // The PVT upload is allowed to finish; only then do transfers stop completing, so the LCT
    // upload waits on its own time-out.
    ASSERT_TRUE(rig.RunUntilLine(" -- END UPLOAD *.PVT FILE ------------------------"));
    rig.host.transferMs.reset();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.SecondOf(kUploadTimeout) - rig.SecondOf(" -- START UPLOAD *.LCT FILE ON EXTERNAL MEMORY ---"), 1800);
}

TEST(BatchMachine, TimeOutAfterTheEnd_ChangesNothing)
{
    BatchMachineRig rig;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    const std::string report = rig.ReportText();
    // One hour of simulated time after the end: neither the time-out nor anything else adds a
    // line, and the time-out timer stays disabled.
    rig.RunFor(2 * 1800000);
    EXPECT_EQ(rig.ReportText(), report);
    EXPECT_FALSE(rig.run.Tmr_Timeout.Enabled());
}

// --- The off-line watchdog ---

struct OfflineCase {
    const char* what;
    std::vector<std::string> words;
    // Off-line spells: (seconds into the wait, seconds off line), in the
    // wait for the boot information (state 4), the BIOS information (state
    // 5) or the end of the parameter download (state 18).
    int state;
    // Each spell is run back to back: wait until `from` seconds into the wait, then stay off line
    // for `length` seconds.
    std::vector<std::pair<int, int>> spells;
    // Whether the machine reports the off-line error and stops the link.
    bool ends;
};
void PrintTo(const OfflineCase& c, std::ostream* os)
{
    *os << c.what;
}

class OfflineWatchdog : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineWatchdog, CountsTheTicksSpentReconnectingWithinOneStep)
{
    const OfflineCase& c = GetParam();
    BatchMachineRig rig(c.words);
    FakeBatchHost& h = rig.host;
    const InfoFields known = h.info;
    // Clearing all info holds the machine in the boot wait. Clearing only BiosDate lets the boot
    // wait pass and holds it in the BIOS wait.
    if (c.state == 4)
        h.info = {};
    if (c.state == 5)
        h.info.BiosDate.clear();
    // Each transfer takes 25 s, so the parameter download stays in state 18 long enough for the
    // spells.
    h.transferMs = 25'000;
    rig.Start();
    // On line at 2 s; the boot information at 3 s, the BIOS information and
    // the type at 4 s and 5 s; the parameter download starts at 8 s.
    const int waitStart = c.state == 4 ? 2 : c.state == 5 ? 3 : 8;
    // The extra 500 ms puts every later check halfway between two ticks.
    rig.RunFor(waitStart * 1000 + 500);
    int at = 0;
    for (const auto& [from, length] : c.spells) {
        rig.RunFor((from - at) * 1000);
        h.awaiting = true;
        rig.RunFor(length * 1000);
        h.awaiting = false;
        // `at` is the number of seconds into the wait already run, so the next spell's start is
        // measured from the wait's start.
        at = from + length;
    }
    // The held-back info is given back, so runs that survive the spells can finish.
    if (c.state == 4)
        h.info = known;
    if (c.state == 5)
        h.info.BiosDate = known.BiosDate;
    ASSERT_TRUE(rig.RunToEnd()) << rig.ReportText();
    EXPECT_EQ(rig.Has(" >>>>>  ERROR  >>>>>  OFF LINE"), c.ends) << rig.ReportText();
    EXPECT_EQ(rig.linkStopped, c.ends) << "the watchdog stops the link: no restore follows";
}

// The off-line ticks add up within one step: 10 passes and 11 ends the run, 5 + 5 passes, and 6 +
// 6 = 12 ends it. The check behaves the same in all three waits.
INSTANTIATE_TEST_SUITE_P(
    Spells, OfflineWatchdog,
    ::testing::Values(
        OfflineCase{"boot wait, 10 s off line", {}, 4, {{1, 10}}, false},
        OfflineCase{"boot wait, 11 s off line", {}, 4, {{1, 11}}, true},
        OfflineCase{"BIOS wait, 6 s and 6 s", {}, 5, {{1, 6}, {9, 6}}, true},
        OfflineCase{"BIOS wait, 5 s and 5 s", {}, 5, {{1, 5}, {9, 5}}, false},
        OfflineCase{"download, 11 s", {"VELTO_DWL_PARAMS"}, 18, {{2, 11}}, true},
        OfflineCase{"download, 6 s and 6 s", {"VELTO_DWL_PARAMS"}, 18, {{1, 6}, {10, 6}}, true},
        OfflineCase{"download, 9 s", {"VELTO_DWL_PARAMS"}, 18, {{1, 9}}, false}),
    NamedByWhat());

TEST(BatchMachine, OfflineCount_StartsAgainWithEveryStepThatRearms)
{
    // 6 s off line in the boot wait, the boot information (a re-arm), then
    // 6 s in the BIOS wait: neither step passes 10.
    BatchMachineRig rig;
    FakeBatchHost& h = rig.host;
    const InfoFields known = h.info;
    h.info = {};
    rig.Start();
    rig.RunFor(2500);
    h.awaiting = true;
    rig.RunFor(6000);
    h.awaiting = false;
    h.info.BootDate = known.BootDate;
    rig.RunFor(1000);
    h.awaiting = true;
    rig.RunFor(6000);
    h.awaiting = false;
    h.info = known;
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_FALSE(rig.Has(" >>>>>  ERROR  >>>>>  OFF LINE")) << rig.ReportText();
}

// --- Download starts ---

TEST(BatchMachine, RefusedDownloadStart_IsTriedAgainAtTheNextTick)
{
    BatchMachineRig rig({"VELTO_DWL_PARAMS"});
    // While the engine is not idle, each tick refuses the download start.
    rig.host.engineIdle = false;
    rig.Start();
    // The download is first tried at 8 s; the engine is busy.
    rig.RunFor(12'500);
    // At 12.5 s nothing has started, although tries have been made since 8 s.
    EXPECT_EQ(rig.host.paramsStarts, 0);
    rig.host.engineIdle = true;
    rig.RunFor(1000);
    EXPECT_EQ(rig.host.paramsStarts, 1);
    // The engine becomes idle at 12.5 s, and the next tick, at 13 s, starts the download.
    EXPECT_EQ(rig.SecondOf(" -- START DOWNLOAD PARAMS ------------------------"), 13);
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_TRUE(rig.Has(" -- END DOWNLOAD PARAMS --------------------------"));
}

TEST(BatchMachine, DownloadStartRefusedForThirtyMinutes_EndsTheRun)
{
    BatchMachineRig rig({"VELTO_DWL_PARAMS"});
    rig.host.engineIdle = false;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.host.paramsStarts, 0);
    EXPECT_EQ(Tail(rig.Lines(), 2 + kIdentity.size()), (Lines{kDownloadTimeout, kEnd}));
    // Tried from 8 s on.
    EXPECT_EQ(rig.SecondOf(kDownloadTimeout), 8 + 1800);
}

TEST(BatchMachine, DownloadFileThatCannotBeCreated_IsReportedAndTheRunGoesOn)
{
    BatchMachineRig rig({"VELTO_DWL_PARAMS", "VELTO_DWL_P_MEM"});
    // With the file not created, each download reports the same line naming the params file and
    // the run moves to the next step. The two starts are still called.
    rig.host.paramsFileCreated = false;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    const std::string line = " >>>>>  ERROR  >>>>>  UNABLE TO CREATE FILE /batch/738000123 DEFAULT_PARAMS.dev";
    EXPECT_EQ(Tail(rig.Lines(), 2 + kIdentity.size()), (Lines{line, line, kEnd}));
    EXPECT_EQ(rig.host.calls, (Lines{"start params", "start P memory"}));
}

TEST(BatchMachine, ExceptionInAStep_EndsTheRunWithTheInternalError)
{
    BatchMachineRig rig;
    // Reading the BIOS list fails in the rig; the machine turns this into the internal error line
    // and ends the run.
    rig.host.failingList = BatchList::Bios;
    rig.Start();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(Tail(rig.Lines(), 2 + kIdentity.size()), (Lines{" >>>>>  ERROR  >>>>>  INTERNAL ERROR", kEnd}));
    const std::string report = rig.ReportText();
    // Ten more seconds change nothing, so the failing step leaves no step armed.
    rig.RunFor(10000);
    EXPECT_EQ(rig.ReportText(), report) << "no step after the end";
}

} // namespace
} // namespace k32::test
