// Memory downloads (job 3) through the engine against the simulated
// controller, in simulated time: every area each board offers, the header of
// parameter images, the window's lines, and the ways a download ends early.
#include "common/FileSizeLimit.h"
#include "common/WithCrc.h"
#include "engine/DownloadRig.h"
#include "transfer/DownloadArea.h"
#include "transfer/UploadRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <sys/resource.h>

namespace k32::test {
namespace {

// The item texts of the download list, matched exactly by Choose and by the comparisons below, so
// the trailing space of the T-memory text is part of the text.
const std::string kTMemory = "Permanent Memory ( T memory ) ";
const std::string kPMemory = "Extended Permanent Memory ( P memory )";

// A parameter file header: nine zero bytes, then the tag, then 0xFF up to length; Header("DEV",
// 16) gives bytes 0..8 zero, 'D','E','V' at 9..11 and 0xFF at 12..15. The tag must fit after the
// nine zeros.
Bytes Header(const std::string& tag, size_t length)
{
    Bytes h(length, 0xFF);
    std::fill(h.begin(), h.begin() + 9, 0x00);
    std::copy(tag.begin(), tag.end(), h.begin() + 9);
    return h;
}

// Returns a with b appended; a is taken by value, so the caller's vector stays as it was.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where an item reads on the boards whose layouts differ most, worked out
// from the bank layouts (not from the program), and the header its file
// starts with.
struct Where {
    // The controller address the item's bytes are read from.
    uint32_t start;
    uint32_t length;
    // Bytes the file begins with before the area's own bytes; empty for items whose file is the
    // raw area.
    Bytes header;
};
// Keyed by board name and item text; built once on first call. Only items listed here have their
// layout checked independently; any other item falls back to the program's own choice in the test
// below.
const std::map<std::pair<std::string, std::string>, Where>& KnownAreas()
{
    static const std::map<std::pair<std::string, std::string>, Where> m = {
        {{"classic", kTMemory}, {0x4000, 4096, Header("DEV", 16)}},
        {{"classic", "BOOT"}, {0, 0x4000, {}}},
        {{"classic", "BIOS"}, {0x10000, 0x40000, {}}},
        {{"classic", "BLK"}, {0x50000, 0x40000, {}}},
        {{"classic", "VELTO FACE"}, {0x90000, 0x70000, {}}},
        {{"classic-old", kTMemory}, {0x4000, 2048, Header("DEV", 16)}},
        {{"classic-old", "BIOS"}, {0x10000, 0x30000, {}}},
        {{"classic-old", "BLK"}, {0x40000, 0x20000, {}}},
        {{"classic-old", "VELTO FACE"}, {0x60000, 0x40000, {}}},
        {{"ft-gen2", "BIOS"}, {0x10000, 0x40000, {}}},
        {{"ft-gen2", "APPLICATION"}, {0x50000, 0xB0000, {}}},
        // Dual-bank flash: the parameters lie in the bank after the main copy's.
        {{"dual-2mb", kTMemory}, {0x4000, 4096, Header("DEV", 16)}},
    };
    return m;
}

// Boards '2' and '3' read their parameters through the T-memory window:
// the main copy from offset 2588, 13696 bytes, behind an 18-byte "DE4".
constexpr uint32_t kTMemoryDataOffset = 2588;
// 2588 + 13696 = 16284, so the read ends before the checksum that the round-trip test finds at
// offset 16300 of each copy; with the 18-byte header such a file is 13714 bytes.
constexpr uint32_t kTMemoryDownloadLength = 13696;

// Downloads every item of every simulated board in turn and compares each file with the
// simulator's memory, so a wrong start, length, header or read command shows for any board.
TEST(AreaDownloads, EveryAreaOfEveryBoardIsTheControllersMemory)
{
    for (const mtxsim::BoardProfile& board : mtxsim::Boards()) {
        SCOPED_TRACE(std::string(board.name));
        DownloadRig rig(board.name);
        ASSERT_TRUE(rig.Ready());
        rig.FillFlashes();
        // Only these board codes take the T-memory window branch below; other boards read their T
        // memory from the flash addresses.
        const bool window = board.boot.boardCode == '2' || board.boot.boardCode == '3';
        // The largest read the program may ask for on this board, compared with the read lengths
        // below.
        const uint32_t block = rig.core.Info.ReadBlockSize;
        int downloaded = 0;
        for (const std::string& item : rig.core.Choices.Texts()) {
            SCOPED_TRACE(item);
            // Items whose Download button stays off are not downloadable, and log items go through
            // another path, so both are skipped.
            if (!rig.Choose(item) || rig.core.Download.Choice().DownloadLog)
                continue;
            // A new file name for each item (area1, area2, ...), so no download can pass by
            // finding an earlier item's file.
            const std::string name = "area" + std::to_string(++downloaded);
            ASSERT_TRUE(rig.Start(name));
            ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
            EXPECT_EQ(rig.download.memo.back(), " >>> END <<< ") << rig.DownloadMemo();

            // The expected file is chosen in this order: P memory (no header), T memory through
            // the window (18-byte DE4 header), an entry of KnownAreas, and last the program's own
            // start and length.
            Bytes expected;
            if (item == kPMemory) {
                expected = rig.sim.Memory().PMemory().Read(0, 0x8000);
            } else if (item == kTMemory && window) {
                expected = Concat(Header("DE4", 18),
                                  rig.sim.Memory().TMemory().Read(kTMemoryDataOffset, kTMemoryDownloadLength));
            } else if (const auto known = KnownAreas().find({std::string(board.name), item});
                       known != KnownAreas().end()) {
                expected = Concat(known->second.header,
                                  rig.sim.Memory().Read(known->second.start, known->second.length));
            } else {
                // This fallback only checks that the file matches the memory where the program
                // says the item lies, not that the place is right.
                const DownloadAreaChoice& c = rig.core.Download.Choice();
                expected = Concat(item == kTMemory ? Header("DEV", 16) : Bytes{},
                                  rig.sim.Memory().Read(c.Start, c.Length));
            }
            EXPECT_EQ(rig.FileBytes(name), expected);
            // Each read asks for at most a read block: 500 bytes on generation 3.
            const std::vector<uint32_t> lengths = rig.ReadLengths();
            ASSERT_FALSE(lengths.empty());
            // The largest read is one block, or the whole area when the area is shorter: a
            // 4096-byte area with a 1024-byte block reads 1024s, so max 1024 = min(1024, 1024); a
            // 500-byte area reads once, so max 500 = min(1024, 500).
            EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), std::min<uint32_t>(block, lengths[0]));
            // Every read request of the download uses 'B' for P memory and 'A' for any other area.
            for (const Bytes& f : rig.Requests()) {
                if (f[1] == 'A' || f[1] == 'B') {
                    EXPECT_EQ(f[1], item == kPMemory ? 'B' : 'A');
                }
            }
        }
        // Every board but the Zentrel one offers an area.
        EXPECT_EQ(downloaded > 0, board.name != "zentrel");
        // A download from the Download tab never counts as a batch run's download.
        EXPECT_EQ(rig.batch.downloadDone, 0) << "no batch run";
    }
}

// Follows one download step by step: the save dialog, the window's tag, size, bar and lines, the
// file and the link afterwards.
TEST(AreaDownloads, LinesBarAndFileOfADownload)
{
    // An area of 2500 bytes with a read block of 1024: 1024, 1024 and 452
    // bytes, the bar's range 0..4.
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    rig.FillFlashes();
    // A folder set beforehand, so that the save dialog is seen to open there; after the download
    // it becomes the chosen file's folder.
    rig.core.Download.DownloadFolder = "/nowhere/chosen/before";
    // Shortens the parameter area to 2500 bytes so that the last read is a partial block.
    rig.core.Info.Map.ParamLength = 2500;
    ASSERT_TRUE(rig.Choose(kTMemory));
    // The window shows the tag DE4 and the length before the start, while the file written on this
    // board begins with the 16-byte DEV header checked below.
    EXPECT_EQ(rig.download.DownloadAreaTag, "DE4");
    EXPECT_EQ(rig.download.DownloadAreaSize, "2500");
    ASSERT_TRUE(rig.Start("params.dwl"));
    // The save dialog opened in the download folder, proposing a name.
    ASSERT_FALSE(rig.messages.entries.empty());
    EXPECT_EQ(rig.messages.entries.back().kind, "save");
    EXPECT_EQ(rig.messages.entries.back().folder, "/nowhere/chosen/before");
    EXPECT_EQ(rig.messages.entries.back().fileName, "filename_DE4");
    EXPECT_TRUE(rig.download.Visible());
    EXPECT_EQ(rig.download.rangeMax, 4);
    ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();

    // 1024 + 1024 + 452 = 2500: two full blocks and the rest.
    EXPECT_EQ(rig.ReadLengths(), (std::vector<uint32_t>{1024, 1024, 452}));
    EXPECT_EQ(rig.download.memo, (std::vector<std::string>{"", " >>> proceeding ...", " >>> END <<< "}));
    ASSERT_EQ(rig.download.rows.size(), 1u);
    EXPECT_EQ(rig.download.rows[0].path, (rig.dir / "params.dwl").string());
    EXPECT_EQ(rig.download.rows[0].type, "DE4");
    EXPECT_EQ(rig.download.rows[0].size, "2500");
    // The bar goes back to 0 once the download has ended.
    EXPECT_EQ(rig.download.bar, 0);
    EXPECT_EQ(rig.download.mode, OperationMode::Ended);
    EXPECT_EQ(rig.FileBytes("params.dwl"), Concat(Header("DEV", 16), rig.sim.Memory().Read(0x4000, 2500)));
    // The download folder now follows the file the save dialog was answered with.
    EXPECT_EQ(rig.core.Download.DownloadFolder, rig.dir.Path().string());
    EXPECT_GE(rig.view.resetTimerStarts, 1);
    // The link polls again.
    rig.Run(100);
    EXPECT_EQ(rig.Commands().back(), 'U');
}

// A P-memory download writes the 0x8000 bytes of P memory with no header in front.
TEST(AreaDownloads, DownloadTabsPMemoryHasNoHeader)
{
    DownloadRig rig("ft-gen2");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Download(kPMemory, "p.dwl"));
    EXPECT_EQ(rig.FileBytes("p.dwl"), rig.sim.Memory().PMemory().Read(0, 0x8000));
    // The P-memory choice does not carry over to the next download.
    EXPECT_FALSE(rig.core.Download.PMemorySelected) << "cleared at the end";
}

TEST(AreaDownloads, ItemsWithoutAnAreaLeaveTheButtonOff)
{
    DownloadRig rig("classic");
    for (const char* item : {"---", "LOG DATA", "- NO FLASH 2 -", "- NO FLASH 3 -", "- NO LOG DATA -",
                             "- NO LOG DATA ON EXPANSION MEMORY -", "- NO LOG DATA ON BOARD MEMORY -"}) {
        EXPECT_FALSE(rig.Choose(item)) << item;
        EXPECT_EQ(rig.core.Download.Choice().Tag, "???") << item;
    }
    // The two log items select a log flash (2 for expansion memory, 3 for board memory) but no
    // area.
    EXPECT_TRUE(rig.Choose("LOG DATA ON EXPANSION MEMORY"));
    EXPECT_EQ(rig.core.Download.Choice().LogFlash, 2);
    EXPECT_TRUE(rig.Choose("LOG DATA ON BOARD MEMORY"));
    EXPECT_EQ(rig.core.Download.Choice().LogFlash, 3);
    // A log item never starts an area download.
    rig.messages.files = {(rig.dir / "x").string()};
    EXPECT_FALSE(rig.core.Download.StartAreaDownload());
    EXPECT_EQ(rig.messages.Count("save"), 0);
}

// Start first closes the ended window, then starts with the kept choice; the second file must be
// the same whole area, not a remainder of the first.
TEST(AreaDownloads, SecondDownloadReadsTheWholeAreaAgain)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    rig.FillFlashes();
    ASSERT_TRUE(rig.Download(kTMemory, "first.dwl"));
    // The same choice, downloaded again without choosing it anew.
    ASSERT_TRUE(rig.Start("second.dwl"));
    ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
    EXPECT_EQ(rig.FileBytes("second.dwl"), rig.FileBytes("first.dwl"));
    // 16 + 4096 = 4112: the DEV header and the whole classic T memory.
    EXPECT_EQ(rig.FileBytes("second.dwl").size(), 16u + 4096u);
}

// --- A download that cannot start ---

TEST(AreaDownloads, RefusedWhileTheEngineIsBusyOpensNothing)
{
    // A download asked for while another job is pending is refused before anything is opened or
    // written.
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose(kTMemory));
    // A file already stands under the name, so the refusal is seen to leave it as it was.
    WriteWholeFile(rig.dir / "kept.dwl", "what was there");
    // A log job asked for first.
    ASSERT_TRUE(rig.core.Engine.RequestJob(job::LogPublicVariables));
    EXPECT_FALSE(rig.Start("kept.dwl"));
    EXPECT_EQ(ReadWholeFile(rig.dir / "kept.dwl"), "what was there");
    EXPECT_EQ(rig.download.memo,
              (std::vector<std::string>{"", " ### DOWNLOAD NOT STARTED : THE LINK IS BUSY OR OFF LINE ###"}));
    EXPECT_EQ(rig.download.mode, OperationMode::Ended);
    EXPECT_FALSE(rig.core.Download.Busy());
    // The job asked for is still the log job asked for above, not the download's job.
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 19);
}

// The remote link as the download sees it during a call.
class RemoteDouble final : public RemoteJobLink {
public:
    // Holds the channel by reference; the channel must outlive the double.
    explicit RemoteDouble(RequestChannel& channel) : channel_(channel) {}
    bool CallUp() const override { return true; }
    // canTake decides both whether the link offers to take a job and whether TakeJob succeeds.
    bool CanTakeJob() const override { return canTake; }
    bool TakeJob(int job) override
    {
        // Every job handed over is recorded, accepted or not.
        taken.push_back(job);
        return canTake;
    }
    RequestChannel& Channel() override { return channel_; }
    // Counts how often a remote job was ended, so the cancel below is seen to end it once.
    void EndOfJob() override { ++ended; }
    // No log job is asked for here.
    bool RequestLogJob(const LogJobRequest&) override { return false; }
    void EndRemoteDownload() override {}

    bool canTake = true;
    std::vector<int> taken;
    int ended = 0;

private:
    RequestChannel& channel_;
};

// With a remote link set, the download goes to the remote link instead of the serial engine.
TEST(AreaDownloads, DuringACallTheRemoteLinkTakesTheJobOrNothingIsCreated)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose(kTMemory));
    RemoteDouble remote(rig.core.Link);
    rig.core.Download.Remote = &remote;

    remote.canTake = false;
    // With the remote link refusing, no file is created and no job is handed over, so the refusal
    // is decided before TakeJob.
    EXPECT_FALSE(rig.Start("busy.dwl"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "busy.dwl"));
    EXPECT_EQ(rig.download.memo,
              (std::vector<std::string>{"", " ### DOWNLOAD NOT STARTED : THE LINK IS BUSY OR OFF LINE ###"}));
    EXPECT_TRUE(remote.taken.empty());

    remote.canTake = true;
    ASSERT_TRUE(rig.Start("taken.dwl"));
    // The memory download is handed over as job 3.
    EXPECT_EQ(remote.taken, std::vector<int>{3});
    // The serial engine is not asked: the serial link is stopped during a call.
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 0);
    // Cancel stops the remote read and drops the file.
    rig.download.Done_BtnClick();
    EXPECT_EQ(remote.ended, 1);
    EXPECT_FALSE(rig.core.Download.Busy());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "taken.dwl"));
    // The batch run's parameter download does not start during a call.
    EXPECT_FALSE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
}

// Ready is not called, so the link has not connected and no download can start.
TEST(AreaDownloads, RefusedWhileNotConnected)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Choose(kTMemory));
    EXPECT_FALSE(rig.Start("none.dwl"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "none.dwl"));
    // The batch run's download says so by its result, and writes nothing.
    EXPECT_FALSE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
    // Neither way of starting left any file in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.Path()));
}

// A nullopt answer stands for a save dialog closed without a file; StartAreaDownload is called
// directly because Start would replace that answer with a file name.
TEST(AreaDownloads, CancelledSaveDialogDoesNothing)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose(kTMemory));
    rig.messages.files = {std::nullopt};
    // Nothing starts: the window stays hidden and no job is asked for.
    EXPECT_FALSE(rig.core.Download.StartAreaDownload());
    EXPECT_FALSE(rig.download.Visible());
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 0);
}

// The folder in the name does not exist, so the file cannot be created; the memo line names the
// full path.
TEST(AreaDownloads, FileThatCannotBeCreatedIsSaid)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose(kTMemory));
    EXPECT_FALSE(rig.Start("missing-folder/params.dwl"));
    EXPECT_EQ(rig.download.memo.back(), " ### UNABLE TO CREATE FILE : " + (rig.dir / "missing-folder/params.dwl").string());
    EXPECT_EQ(rig.core.Engine.JobAskedFor(), 0);
    EXPECT_FALSE(rig.core.Download.Busy());
}

// --- A download that ends early ---

TEST(AreaDownloads, FileThatCannotBeWrittenEndsWithTheErrorLine)
{
    // Run once from the Download tab and once as a batch run, since a batch run also reports the
    // failure to the batch.
    for (const bool batchRun : {false, true}) {
        SCOPED_TRACE(batchRun ? "batch run" : "Download tab");
        DownloadRig rig("classic");
        ASSERT_TRUE(rig.Ready());
        rig.batch.batch = batchRun;
        ASSERT_TRUE(rig.Choose("BOOT"));
        std::optional<FileSizeLimit> limit;
        // 3000 bytes is far less than the 0x4000-byte BOOT area, so a write fails part way through
        // the download.
        limit.emplace(3000);
        ASSERT_TRUE(limit->Ok()) << "the file size limit could not be set";
        if (batchRun)
            ASSERT_TRUE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
        else
            ASSERT_TRUE(rig.Start("boot.dwl"));
        ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
        // The limit is lifted once the download has ended, before the checks read any file.
        limit.reset();

        EXPECT_EQ(std::vector<std::string>(rig.download.memo.end() - 2, rig.download.memo.end()),
                  (std::vector<std::string>{"", " ### ERROR - download aborted ###"}));
        EXPECT_EQ(rig.download.mode, OperationMode::Ended);
        EXPECT_FALSE(HasLine(rig.download.memo, " >>> END <<< "));
        // Nothing under the file's name: the area did not come whole.
        EXPECT_FALSE(std::filesystem::exists(rig.core.Download.FilePath()));
        EXPECT_EQ(rig.batch.downloadDone, 0);
        // Only a batch run is told that its run ended, once, with the error line as its report.
        EXPECT_EQ(rig.batch.ends, batchRun ? 1 : 0);
        EXPECT_EQ(rig.batch.report,
                  batchRun ? std::vector<std::string>{" ### ERROR - download aborted ###"} : std::vector<std::string>{});
        // A write failure ends the download but leaves the link ready.
        EXPECT_EQ(rig.core.Link.LinkState, kReady);
    }
}

// However a download is cut off, its file never stands under its name with
// part of the area: nothing is there, or the earlier file of that name as it
// was. (A part of a parameter area, uploaded back, would put zeros where the
// parameters were.)
TEST(AreaDownloads, ADownloadCutOffLeavesNothingUnderItsNameAndAnEarlierFileAsItWas)
{
    // The three ways a download is cut off: the controller falls silent, the user cancels, or the
    // file cannot grow.
    enum class Cut { OffLine, Cancel, FullDisk };
    struct Case {
        const char* name;
        Cut cut;
        bool batchRun;
        bool earlierFile;
    };
    const Case cases[] = {
        {"off line, Download tab", Cut::OffLine, false, true},
        {"off line, batch run", Cut::OffLine, true, true},
        {"cancel", Cut::Cancel, false, true},
        {"cancel, no earlier file", Cut::Cancel, false, false},
        {"full disk, Download tab", Cut::FullDisk, false, true},
        {"full disk, batch run", Cut::FullDisk, true, true},
        {"full disk, batch run, no earlier file", Cut::FullDisk, true, false},
    };
    const std::string earlier = "an earlier download of this name";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRig rig("classic");
        ASSERT_TRUE(rig.Ready());
        rig.FillFlashes();
        rig.batch.batch = c.batchRun;
        ASSERT_TRUE(rig.Choose(kTMemory));
        // A batch run names its file itself; with the fixed clock that name is known beforehand,
        // so an earlier file can be put under it.
        const std::string name = c.batchRun ? "43932296 DEFAULT_PARAMS.dev" : "params.dwl";
        if (c.earlierFile)
            WriteWholeFile(rig.dir / name, earlier);
        std::optional<FileSizeLimit> limit;
        if (c.cut == Cut::FullDisk) {
            // Room for the header and the first block only.
            limit.emplace(1500);
            ASSERT_TRUE(limit->Ok()) << "the file size limit could not be set";
        }
        // Cleared so that ReadLengths counts only this download's reads.
        rig.sim.transcript().Clear();
        if (c.batchRun)
            ASSERT_TRUE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
        else
            ASSERT_TRUE(rig.Start(name));
        if (c.cut == Cut::OffLine) {
            // The cut waits for two reads, so that part of the area has already arrived when it
            // comes.
            ASSERT_TRUE(rig.RunUntil([&] { return rig.ReadLengths().size() >= 2; }, 100000));
            rig.sim.faults().SetSilent(true);
        } else if (c.cut == Cut::Cancel) {
            ASSERT_TRUE(rig.RunUntil([&] { return rig.ReadLengths().size() >= 2; }, 100000));
            rig.download.Done_BtnClick();
        }
        // Waits for the download to let go of its file, however it ended.
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.core.Download.Busy(); }, 200000)) << rig.DownloadMemo();
        limit.reset();
        // Runs on a while, so a late write or rename under the name would still show.
        rig.Run(2000);

        EXPECT_FALSE(HasLine(rig.download.memo, " >>> END <<< "));
        if (c.earlierFile)
            EXPECT_TRUE(ReadWholeFile(rig.dir / name) == earlier) << "the earlier file was changed";
        else
            EXPECT_FALSE(std::filesystem::exists(rig.dir / name));
        // No temporary or partial file is left beside the name.
        for (const auto& e : std::filesystem::directory_iterator(rig.dir.Path()))
            EXPECT_EQ(e.path().filename().string(), name) << "nothing else is left in the folder";
        EXPECT_EQ(rig.batch.downloadDone, 0);
    }
}

// The controller falls silent after five reads of the BIOS area; the download ends off line, and
// once the controller answers again a new download of the same choice succeeds.
TEST(AreaDownloads, OffLineDuringTheReadsEndsTheDownload)
{
    for (const bool batchRun : {false, true}) {
        SCOPED_TRACE(batchRun ? "batch run" : "Download tab");
        DownloadRig rig("classic");
        ASSERT_TRUE(rig.Ready());
        rig.batch.batch = batchRun;
        ASSERT_TRUE(rig.Choose("BIOS"));
        ASSERT_TRUE(rig.Start("bios.dwl"));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.ReadLengths().size() >= 5; }, 100000));
        rig.sim.faults().SetSilent(true);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.download.Mode() == OperationMode::Ended; }, 100000));
        EXPECT_EQ(std::vector<std::string>(rig.download.memo.end() - 2, rig.download.memo.end()),
                  (std::vector<std::string>{"", " ### OFF LINE : DOWNLOAD ABORTED ###"}));
        EXPECT_FALSE(rig.core.Download.Busy()) << "the file is closed";
        EXPECT_EQ(rig.batch.downloadDone, 0);
        EXPECT_EQ(rig.batch.ends, batchRun ? 1 : 0);
        // Only a batch run gets the off-line line as its report.
        EXPECT_EQ(rig.batch.report, batchRun ? std::vector<std::string>{" ### OFF LINE : DOWNLOAD ABORTED ###"}
                                             : std::vector<std::string>{});
        // The controller back: the link connects again and downloads again.
        rig.sim.faults().SetSilent(false);
        ASSERT_TRUE(rig.Ready());
        // The second download goes through the window, so the batch run's counters checked above
        // are not touched.
        rig.batch.batch = false;
        ASSERT_TRUE(rig.Start("bios2.dwl"));
        ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
        // Classic BIOS: 0x40000 bytes from 0x10000, the same as in KnownAreas.
        EXPECT_EQ(rig.FileBytes("bios2.dwl"), rig.sim.Memory().Read(0x10000, 0x40000));
    }
}

TEST(AreaDownloads, RefusedWhileThePortCannotBeOpenedAgain)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose("BIOS"));
    ASSERT_TRUE(rig.Start("bios.dwl"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.ReadLengths().size() >= 3; }, 100000));
    // The controller's line goes away: the link goes off line and cannot
    // open the port again.
    rig.sim.faults().SetSilent(true);
    // Reopening the port fails as if its device were gone, so the link stays off line.
    rig.ports.SetOpenFailure(ENOENT, "gone");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.download.Mode() == OperationMode::Ended; }, 100000));
    // The link is no longer active, so the download below is refused as off line.
    ASSERT_FALSE(rig.core.Link.LinkActive);
    EXPECT_FALSE(rig.Start("again.dwl"));
    EXPECT_EQ(rig.download.memo.back(), " ### DOWNLOAD NOT STARTED : THE LINK IS BUSY OR OFF LINE ###");
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "again.dwl"));
    // The line back, the link started again: the download runs.
    rig.sim.faults().SetSilent(false);
    rig.ports.ClearOpenFailure();
    // An inactive link does not come back by itself; it is started again before Ready.
    rig.core.Link.StartLink();
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Start("again.dwl"));
    ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
    EXPECT_EQ(rig.FileBytes("again.dwl"), rig.sim.Memory().Read(0x10000, 0x40000));
}

TEST(AreaDownloads, JobDroppedBeforeItStartedEndsAsOffLine)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose("BOOT"));
    // The controller goes silent before the job's first read: the link goes
    // off line with the job still waiting for its poll reply, and drops it
    // when it is ready again.
    rig.sim.faults().SetSilent(true);
    ASSERT_TRUE(rig.Start("boot.dwl"));
    // kConnect means the link has gone off line and is trying to connect again.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Link.LinkState == kConnect; }, 100000));
    // The window still shows the download as running while the link reconnects.
    EXPECT_EQ(rig.download.mode, OperationMode::Running);
    rig.sim.faults().SetSilent(false);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.download.Mode() == OperationMode::Ended; }, 100000));
    EXPECT_EQ(rig.download.memo.back(), " ### OFF LINE : DOWNLOAD ABORTED ###");
    EXPECT_FALSE(rig.core.Download.Busy());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "boot.dwl"));
    EXPECT_TRUE(rig.Ready());
}

// Two bad replies to the first read are retried, and the download still ends with the whole BOOT
// area.
TEST(AreaDownloads, ReplyOfTheWrongLengthIsAskedForAgain)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    rig.FillFlashes();
    ASSERT_TRUE(rig.Choose("BOOT"));
    // Two replies with a sound CRC but a count other than the 1024 bytes asked for.
    const auto reply = [](uint16_t count, size_t bytes) {
        // A reply frame: 0, 'A', the count high byte first, then bytes of 0xEE, and the CRC
        // appended by WithCrc. reply(1023, 1023) has a consistent count of the wrong size;
        // reply(1024, 1000) claims 1024 but carries 1000.
        Bytes f{0, 'A', static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        f.resize(4 + bytes, 0xEE);
        return WithCrc(f);
    };
    ASSERT_TRUE(rig.Start("boot.dwl"));
    // The first read is on its way: its replies are these, then the real one.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.TransferState == kTransferStep; }, 1000));
    rig.sim.faults().rawReplies = {reply(1023, 1023), reply(1024, 1000)};
    ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
    EXPECT_EQ(rig.FileBytes("boot.dwl"), rig.sim.Memory().Read(0, 0x4000));
    // 16 blocks, the first asked for three times.
    EXPECT_EQ(rig.ReadLengths().size(), 18u);
    EXPECT_EQ(rig.download.memo.back(), " >>> END <<< ");
}

TEST(AreaDownloads, RepliesOfTheWrongLengthUpToTheRetryLimitGoOffLine)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose("BOOT"));
    // A reply counting 5 bytes and carrying 5, with a valid CRC, but far short of the 1024 asked
    // for.
    const Bytes bad = WithCrc({0, 'A', 0x00, 0x05, 1, 2, 3, 4, 5});
    ASSERT_TRUE(rig.Start("boot.dwl"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.TransferState == kTransferStep; }, 1000));
    // The first send and its six resends.
    rig.sim.faults().rawReplies.assign(7, bad);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.download.Mode() == OperationMode::Ended; }, 100000));
    EXPECT_EQ(rig.download.memo.back(), " ### OFF LINE : DOWNLOAD ABORTED ###");
    // Seven reads in all, and no eighth once the link has gone off line.
    EXPECT_EQ(rig.ReadLengths().size(), 7u);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "boot.dwl"));
}

TEST(AreaDownloads, CancelDropsTheFileAndTheNextDownloadRuns)
{
    DownloadRig rig("classic");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Choose("BIOS"));
    ASSERT_TRUE(rig.Start("bios.dwl"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.ReadLengths().size() >= 3; }, 100000));
    // Cancel after three reads of the BIOS area.
    rig.download.Done_BtnClick();
    EXPECT_EQ(rig.download.memo.back(), " ### DOWNLOAD ABORTED BY USER ###");
    EXPECT_FALSE(rig.core.Download.Busy());
    ASSERT_TRUE(rig.Ready());
    // No part of the area is left under the name after a cancel.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "bios.dwl")) << "nothing written after the cancel";
    ASSERT_TRUE(rig.Start("bios2.dwl"));
    ASSERT_TRUE(rig.Ends()) << rig.DownloadMemo();
    EXPECT_EQ(rig.FileBytes("bios2.dwl"), rig.sim.Memory().Read(0x10000, 0x40000));
}

// --- The batch run's parameter download ---

TEST(ParamsDownload, DatedFileWithTheHeaderTheUploadExpects)
{
    // For each board: whether P memory is selected, the file name the batch run picks, the header
    // it writes and the read command it must use.
    struct Case {
        const char* board;
        bool pMemory;
        const char* file;
        Bytes header;
        char command;
    };
    const Case cases[] = {
        {"classic", false, "43932296 DEFAULT_PARAMS.dev", Header("DEV", 16), 'A'},
        {"zentrel", false, "43932296 DEFAULT_PARAMS.dev", Header("DE4", 18), 'A'},
        {"ft-gen3", false, "43932296 DEFAULT_PARAMS.dev", Header("DE4", 18), 'A'},
        {"ft-gen2", true, "43932296 P_MEMORY.P_dev", Header("PMEM", 16), 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        DownloadRig rig(c.board);
        rig.batch.batch = true;
        ASSERT_TRUE(rig.Ready());
        rig.FillFlashes();
        // The program's clock stands at 12:00:00 on 16 December 2005.
        rig.local.time = MakeLocalTime(2005, 12, 16, 12, 0, 0);
        // The selection decides between the parameter file (.dev) and the P-memory file (.P_dev).
        rig.core.Download.PMemorySelected = c.pMemory;
        rig.sim.transcript().Clear();
        ASSERT_TRUE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
        // The date part of the name comes from the fixed clock set above.
        EXPECT_EQ(rig.core.Download.DateNumber, "43932296");
        EXPECT_EQ(rig.core.Download.FilePath(), rig.dir.Path() / c.file);
        // A batch run reports the end by downloadDone; no window is involved.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.batch.downloadDone == 1; }, 3000000));
        Bytes data;
        // The expected data: all of P memory, the T-memory window for the 18-byte header, or the
        // 4096 bytes at 0x4000 otherwise.
        if (c.pMemory)
            data = rig.sim.Memory().PMemory().Read(0, 0x8000);
        else if (c.header.size() == 18)
            data = rig.sim.Memory().TMemory().Read(kTMemoryDataOffset, kTMemoryDownloadLength);
        else
            data = rig.sim.Memory().Read(0x4000, 4096);
        EXPECT_EQ(rig.FileBytes(c.file), Concat(c.header, data));
        for (const Bytes& f : rig.Requests()) {
            if (f[1] == 'A' || f[1] == 'B') {
                EXPECT_EQ(f[1], c.command);
            }
        }
        EXPECT_FALSE(rig.download.Visible()) << "no window in a batch run";
        // A download that succeeds does not report an end to the batch run; only the failures
        // above do.
        EXPECT_EQ(rig.batch.ends, 0);
    }
}

TEST(ParamsDownload, PMemoryOfABiosBeforeItReadsTheParametersWithB)
{
    // BIOS 3.61: the P-memory condition does not hold; the parameters'
    // address is read with 'B' and the file still says PMEM.
    DownloadRig rig("nand");
    rig.batch.batch = true;
    ASSERT_TRUE(rig.Ready());
    rig.core.Download.PMemorySelected = true;
    rig.sim.transcript().Clear();
    ASSERT_TRUE(rig.core.Download.StartParamsDownload(rig.dir.Path()));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.batch.downloadDone == 1; }, 3000000));
    const Bytes file = rig.FileBytes("43932296 P_MEMORY.P_dev");
    // 16 + 13696 = 13712: the 16-byte PMEM header, then as many bytes as a T-memory parameter
    // download.
    ASSERT_EQ(file.size(), 16u + kTMemoryDownloadLength);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Header("PMEM", 16));
    const std::vector<Bytes> requests = rig.Requests();
    // The first request that is not a 'U' poll is the download's first read.
    const auto read = std::find_if(requests.begin(), requests.end(), [](const Bytes& f) { return f[1] != 'U'; });
    ASSERT_NE(read, requests.end());
    const Bytes first = *read;
    EXPECT_EQ(first[1], 'B');
    // Bytes 3..6 of that read request hold the address of the parameters.
    EXPECT_EQ(Bytes(first.begin() + 3, first.begin() + 7), (Bytes{0x00, 0x24, 0x8A, 0x80}));
}

// --- A downloaded parameter file uploaded back ---

TEST(ParamsRoundTrip, DownloadedParametersUploadBackAsTheyWere)
{
    // A parameter file downloaded from the Download tab or by a batch run, uploaded back, must
    // leave the controller's parameters as they were.
    struct Case {
        const char* board;
        bool batchRun;
    };
    for (const Case& c : {Case{"ft-gen2", false}, Case{"nand", false}, Case{"nand", true}, Case{"bench-4mb", true}}) {
        SCOPED_TRACE(std::string(c.board) + (c.batchRun ? ", batch run" : ", Download tab"));
        UploadRig rig(c.board);
        HeadlessOperationWindow download(OperationKind::Download);
        // An upload rig has no download window of its own, so a headless one is attached here.
        rig.core.AttachDownloadWindow(download);
        rig.core.Download.DownloadFolder = rig.user.Path().string();
        ASSERT_TRUE(rig.Ready());
        // Boards '2' and '3' keep their parameters in T memory behind the 18-byte header; the
        // others keep them at 0x4000 behind 16 bytes.
        const bool tMemory = rig.core.Info.BoardCode == '2' || rig.core.Info.BoardCode == '3';
        // Parameters as a parameter upload would have left them.
        // (In flash they end in their CRC, as every uploaded image.)
        const Bytes params = MakeImage(tMemory ? kTMemoryDownloadLength : 4096, 7, 0x00, !tMemory);
        if (tMemory)
            ASSERT_TRUE(rig.sim.Memory().TMemory().Write(kTMemoryDataOffset, params));
        else
            ASSERT_TRUE(rig.sim.Memory().Write(0x4000, params));

        std::filesystem::path file;
        if (c.batchRun) {
            rig.batch.batch = true;
            ASSERT_TRUE(rig.core.Download.StartParamsDownload(rig.user.Path()));
            file = rig.core.Download.FilePath();
            ASSERT_TRUE(rig.RunUntil([&] { return rig.batch.downloadDone == 1; }, 3000000));
            // Cleared so that the upload below runs as an ordinary upload.
            rig.batch.batch = false;
        } else {
            ASSERT_TRUE(rig.core.Download.ChooseItem(kTMemory));
            // The save dialog is answered with this path through messages.files.
            file = rig.user / "params_DE4.dwl";
            rig.messages.files = {file.string()};
            ASSERT_TRUE(rig.core.Download.StartAreaDownload());
            ASSERT_TRUE(rig.RunUntil([&] { return download.Mode() == OperationMode::Ended; }, 3000000));
        }
        ASSERT_TRUE(rig.Ready());
        const std::string content = ReadWholeFile(file);
        // The file is the header and the parameters, no more and no less.
        ASSERT_EQ(content.size(), (tMemory ? 18u : 16u) + params.size());

        // The controller's parameters change; the file puts them back.
        if (tMemory) {
            // The T-memory parameters are overwritten with 0x11, so only the upload can bring the
            // original bytes back.
            ASSERT_TRUE(rig.sim.Memory().TMemory().Write(kTMemoryDataOffset, Bytes(params.size(), 0x11)));
        }
        rig.Queue({file.string()});
        ASSERT_TRUE(rig.Upload()) << rig.Memo();
        ASSERT_TRUE(rig.Succeeded()) << rig.Memo();
        if (tMemory) {
            // Data from offset 2588 and the checksum at 16300 of both copies.
            for (const uint32_t copy : {0u, 0x4000u}) {
                EXPECT_EQ(rig.sim.Memory().TMemory().Read(copy + kTMemoryDataOffset, params.size()), params);
                // The checksum is stored high byte first, as the two-byte comparison below
                // expects.
                const uint16_t sum = ParametersChecksum(params, kTestMask);
                EXPECT_EQ(rig.sim.Memory().TMemory().Read(copy + 16300, 2),
                          (Bytes{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}));
            }
        } else {
            EXPECT_EQ(rig.sim.Memory().Read(0x4000, params.size()), params);
        }
    }
}

} // namespace
} // namespace k32::test
