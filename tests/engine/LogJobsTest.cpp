// The log transfers (jobs 19, 20, 21) through the engine against the
// simulated controller's log areas, in simulated time: what each job writes
// and asks for, how rejected packets are asked for again, and how a job
// ends; then the log download machine over them.
#include "common/FileSizeLimit.h"
#include "engine/DownloadRig.h"
#include "logs/DemoLogPass.h"
#include "logs/FakeLogEngine.h"
#include "logs/ListedRecords.h"
#include "logs/LogDownloadMachine.h"
#include "logs/RecordingLogClient.h"
#include "logs/LogTestData.h"
#include "sim/LogFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace k32::test {
namespace {

using mtxsim::LogFault;

// A board with flash 2 and 3 whose flash 2 holds the demo logs.
struct LogRig : DownloadRig {
    explicit LogRig(const char* board = "ft-gen2") : DownloadRig(board)
    {
        EXPECT_EQ(sim.StoreLogArea(2, mtxsim::DemoLogArea()), "");
        core.Logs.Client = &client;
    }
    // A job into a new, empty file of the folder.
    bool Ask(LogJob job, const std::string& name, uint16_t id = 0, int32_t from = 0)
    {
        const LogJobRequest r = NewFileLogJob(dir.Path(), job, name, id, from);
        sim.transcript().Clear();
        return core.Logs.RequestLogJob(r);
    }
    bool JobEnds(uint32_t maxMs = 600000)
    {
        return RunUntil([&] { return !client.ends.empty(); }, maxMs);
    }
    // The log requests sent: (command, code, value).
    struct LogRequestSeen {
        char command;
        uint32_t code;
        uint32_t value;
        bool operator==(const LogRequestSeen&) const = default;
    };
    std::vector<LogRequestSeen> LogRequests()
    {
        std::vector<LogRequestSeen> seen;
        for (const Bytes& f : Requests())
            if (f.size() == 11 && (f[1] == 'K' || f[1] == 'L' || f[1] == 'M'))
                seen.push_back({static_cast<char>(f[1]), (uint32_t{f[3]} << 8) | f[4],
                                (uint32_t{f[5]} << 24) | (uint32_t{f[6]} << 16) | (uint32_t{f[7]} << 8) | f[8]});
        return seen;
    }
    const mtxsim::LogArea& Area() { return *sim.Logs(2); }
    Bytes WholeLog(uint8_t id) { return WholeLogTransfer(Area(), id); }

    RecordingClient client;
};

TEST(LogJobs, PublicVariablesAndLogProjectComeInNumberedPackets)
{
    for (const LogJob job : {LogJob::PublicVariables, LogJob::LogProject}) {
        LogRig rig;
        rig.sim.LogLimits().bytes = 100;
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(job, "file"));
        ASSERT_TRUE(rig.JobEnds());
        ASSERT_EQ(rig.client.ends.size(), 1u);
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
        const Bytes& stored = job == LogJob::PublicVariables ? *rig.Area().publicVariables : *rig.Area().logProject;
        EXPECT_EQ(rig.FileBytes("file"), stored);
        const char command = job == LogJob::PublicVariables ? 'K' : 'L';
        std::vector<LogRig::LogRequestSeen> expected;
        std::vector<std::string> lines;
        for (uint32_t p = 0; p * 100 < stored.size(); ++p) {
            expected.push_back({command, 0, p});
            lines.push_back(" received & saved Pack : " + std::to_string(p));
        }
        EXPECT_EQ(rig.LogRequests(), expected);
        EXPECT_EQ(rig.client.lines, lines);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.TransferState == kIdlePoll; }, 100));
        EXPECT_EQ(rig.core.Link.LinkState, kReady);
    }
}

TEST(LogJobs, RejectedFilePacketsAreAskedForAgain)
{
    struct Case {
        const char* what;
        LogFault fault;
    };
    for (const Case& c : {Case{"wrong packet number", LogFault::WrongNumber},
                          Case{"no data with the last flag", LogFault::EmptyLast},
                          Case{"the other flash", LogFault::WrongFlash}, Case{"N not the bytes carried", LogFault::BadLength}}) {
        SCOPED_TRACE(c.what);
        LogRig rig;
        rig.sim.LogLimits().bytes = 100;
        rig.sim.faults().logPackets.push_back({c.fault, 'K', 1, 2});
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
        ASSERT_TRUE(rig.JobEnds());
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
        EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), *rig.Area().publicVariables) << "nothing of the rejected packet";
        // Packet 1 three times: twice rejected, then taken.
        EXPECT_EQ(rig.LogRequests(), (std::vector<LogRig::LogRequestSeen>{
                                         {'K', 0, 0}, {'K', 0, 1}, {'K', 0, 1}, {'K', 0, 1}, {'K', 0, 2}}));
    }
}

// One log's records: what the controller sends wrong, and how the transfer
// asks again and ends.
TEST(LogJobs, LogDataTransfers)
{
    using Seen = LogRig::LogRequestSeen;
    const uint32_t id = mtxsim::kDemoEventLog;
    const std::vector<Seen> repeats(21, Seen{'M', 512, 1});
    std::vector<Seen> tooMany{{'M', id, 0}, {'M', 256, 0}};
    tooMany.insert(tooMany.end(), repeats.begin(), repeats.end());
    struct Case {
        const char* what;
        uint32_t recordsPerPacket;
        std::optional<mtxsim::LogPacketFault> fault;
        LogJobEnd end;
        uint32_t index;
        bool wholeLog;  // else an empty file
        std::vector<Seen> requests;
    };
    const Case cases[] = {
        {"all in one packet", 123, std::nullopt, LogJobEnd::Completed, 4, true, {{'M', id, 0}}},
        {"a gap: asked again from the last good record", 1, mtxsim::LogPacketFault{LogFault::Gap, 'M', 1, 1},
         LogJobEnd::Completed, 4, true, {{'M', id, 0}, {'M', 256, 0}, {'M', 512, 1}, {'M', 256, 0}, {'M', 256, 0}}},
        {"the wrong length before any record: the first request again", 123,
         mtxsim::LogPacketFault{LogFault::BadLength, 'M', 0, 1}, LogJobEnd::Completed, 4, true,
         {{'M', id, 0}, {'M', id, 0}}},
        {"no data with the last flag: an empty log", 123, mtxsim::LogPacketFault{LogFault::EmptyLast, 'M', 0, 1},
         LogJobEnd::Completed, 0, false, {{'M', id, 0}}},
        // The 21st repeat goes out before the log ends.
        {"the 21st problem in a row", 1, mtxsim::LogPacketFault{LogFault::WrongFlash, 'M', 1, 100},
         LogJobEnd::TooManyProblems, 4, false, tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRig rig;
        rig.sim.LogLimits().records = c.recordsPerPacket;
        if (c.fault)
            rig.sim.faults().logPackets.push_back(*c.fault);
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", id, 0));
        ASSERT_TRUE(rig.JobEnds());
        ASSERT_EQ(rig.client.ends.size(), 1u);
        EXPECT_EQ(rig.client.ends[0].end, c.end);
        EXPECT_EQ(rig.client.ends[0].index, c.index);
        if (c.wholeLog) {
            EXPECT_EQ(rig.FileBytes("TEMP.bin"), rig.WholeLog(mtxsim::kDemoEventLog));
            EXPECT_EQ(rig.client.lines.back(), " received & saved records : FROM " +
                                                   std::string(c.recordsPerPacket == 1 ? "4" : "1") + " TO 4");
        } else if (c.end == LogJobEnd::Completed) {
            EXPECT_TRUE(rig.FileBytes("TEMP.bin").empty());
            EXPECT_TRUE(rig.client.lines.empty());
        }
        rig.Run(200);
        EXPECT_EQ(rig.LogRequests(), c.requests);
        EXPECT_EQ(rig.Commands().back(), 'U') << "the link polls again";
    }
}

TEST(LogJobs, NextLogEndsTheTransferAtTheNextReply)
{
    LogRig rig;
    rig.sim.LogLimits().records = 1;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.client.lines.size() == 2; }, 100000));
    rig.client.nextLog = true;
    ASSERT_TRUE(rig.JobEnds());
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::NextLog);
    EXPECT_EQ(rig.client.ends[0].index, 4u);
    EXPECT_EQ(rig.client.lines.size(), 3u) << "the reply that saw the request is saved";
    EXPECT_EQ(rig.client.lastRecords, std::vector<uint32_t>{3});
}

TEST(LogJobs, OffLineEndsTheJobAndOnlyTheRecordsTransferKeepsTheLink)
{
    for (const LogJob job : {LogJob::PublicVariables, LogJob::LogData}) {
        SCOPED_TRACE(static_cast<int>(job));
        LogRig rig;
        rig.sim.LogLimits() = {20, 1};
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(job, "file", mtxsim::kDemoEventLog, 0));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.client.lines.size() == 2; }, 100000));
        rig.sim.faults().SetSilent(true);
        ASSERT_TRUE(rig.JobEnds(200000));
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::OffLine);
        EXPECT_EQ(rig.client.ends[0].index, job == LogJob::LogData ? 4u : 0u);
        EXPECT_EQ(rig.client.lastRecords, std::vector<uint32_t>{job == LogJob::LogData ? 2u : 0u});
        EXPECT_FALSE(rig.core.Logs.Busy());
        if (job == LogJob::LogData) {
            EXPECT_EQ(rig.core.Link.LinkState, kReady);
            EXPECT_TRUE(rig.core.Transport.PortOpen());
        } else {
            EXPECT_EQ(rig.core.Link.LinkState, kConnect) << "reopened";
        }
        // A log's records that came are in its file, and no more; the public
        // variables, cut off, are not there at all.
        const Bytes got = rig.FileBytes("file");
        if (job == LogJob::LogData) {
            const Bytes whole = rig.WholeLog(mtxsim::kDemoEventLog);
            EXPECT_GT(got.size(), 0u);
            EXPECT_LT(got.size(), whole.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
        } else {
            EXPECT_TRUE(got.empty());
        }
        rig.sim.faults().SetSilent(false);
        EXPECT_TRUE(rig.Ready());
    }
}

// A log's job that the link drops before it started (the link lost while
// the job waits for its first poll reply) tells no record, not those of the
// log before it.
TEST(LogJobs, ALogJobDroppedBeforeItStartedTellsNoRecord)
{
    LogRig rig;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.JobEnds());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Engine.CanTakeJob(static_cast<int>(LogJob::LogData)); }, 100000));
    rig.sim.faults().SetSilent(true);
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "FREQ.bin", mtxsim::kDemoFrequencyLog, 0));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.Link.LinkState != kReady; }, 200000));
    rig.sim.faults().SetSilent(false);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.client.ends.size() == 2; }, 200000));
    EXPECT_EQ(rig.client.ends[0], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::Completed, 4}));
    EXPECT_EQ(rig.client.ends[1], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::OffLine, 0}));
    EXPECT_EQ(rig.client.lastRecords, (std::vector<uint32_t>{4, 0}));
}

TEST(LogJobs, FileThatCannotBeWrittenEndsTheJob)
{
    // A folder in the target's place, or the disk full after the first packet.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "a folder in its place" : "full");
        LogRig rig;
        rig.sim.LogLimits().bytes = 100;
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
        if (missing) {
            std::filesystem::remove(rig.dir / "PUBVAR.pvt");
            std::filesystem::create_directory(rig.dir / "PUBVAR.pvt");
        }
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved;
        l.rlim_cur = 150;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0) << "the file size limit could not be set";
        const bool ended = rig.JobEnds();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(ended);
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::WriteFailed);
        EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
        rig.Run(300);
        // No packet asked for after the one that could not be written.
        EXPECT_EQ(rig.LogRequests().size(), missing ? 0u : 2u);
    }
}

// The public variables and the log project are files of their own formats:
// one cut off (the link lost, the disk full, the pass cancelled) never
// stands under its name; the earlier file of that name stays as it was.
TEST(LogJobs, APublicVariablesOrLogProjectFileCutOffLeavesTheEarlierFile)
{
    enum class Cut { OffLine, FullDisk, Cancel };
    const std::pair<const char*, Cut> cuts[] = {
        {"off line", Cut::OffLine}, {"full disk", Cut::FullDisk}, {"cancel", Cut::Cancel}};
    for (const LogJob job : {LogJob::PublicVariables, LogJob::LogProject}) {
        for (const auto& [name, cut] : cuts) {
            SCOPED_TRACE(std::string(job == LogJob::PublicVariables ? "PUBVAR.pvt, " : "LOGPRJ.lct, ") + name);
            LogRig rig;
            rig.sim.LogLimits().bytes = 100;
            ASSERT_TRUE(rig.Ready());
            ASSERT_TRUE(rig.Ask(job, "file"));
            WriteWholeFile(rig.dir / "file", "the earlier file");
            ASSERT_TRUE(rig.RunUntil([&] { return rig.client.lines.size() == 2; }, 100000));
            std::optional<FileSizeLimit> limit;
            switch (cut) {
            case Cut::OffLine:
                rig.sim.faults().SetSilent(true);
                ASSERT_TRUE(rig.JobEnds(200000));
                break;
            case Cut::FullDisk:
                limit.emplace(150);
                ASSERT_TRUE(limit->Ok()) << "the file size limit could not be set";
                ASSERT_TRUE(rig.JobEnds());
                limit.reset();
                break;
            case Cut::Cancel:
                rig.core.Logs.AbandonLogJob();
                break;
            }
            rig.sim.faults().SetSilent(false);
            ASSERT_TRUE(rig.Ready());
            EXPECT_EQ(ReadWholeFile(rig.dir / "file"), "the earlier file");
            for (const auto& e : std::filesystem::directory_iterator(rig.dir.Path()))
                EXPECT_EQ(e.path().filename(), "file") << "nothing else is left in the folder";
        }
    }
}

// A log's packet that the disk cannot take ends the log at once (the line
// is not to blame: nothing is asked again), and whatever part of the packet
// was written is cut off again: the .bin holds the packets before it, whole.
// The disk fills at the start, in the middle and at the end of a packet.
TEST(LogJobs, ALogPacketThatCannotBeWrittenEndsTheLogWithTheBinCutBack)
{
    struct Case {
        const char* where;
        size_t into;  // bytes of the packet that fit
    };
    LogRig probe;
    // The packets of the demo event log, three records each.
    const mtxsim::LogPacketLimits limits{1024, 3};
    mtxsim::LogTransfer transfer(2, mtxsim::kDemoEventLog, probe.Area().logs.at(mtxsim::kDemoEventLog), 0, limits);
    ASSERT_TRUE(transfer.Packet(0) && transfer.Packet(1)) << "two packets at least";
    const size_t first = transfer.Packet(0)->data.size(), second = transfer.Packet(1)->data.size();
    const Case cases[] = {{"start", 0}, {"middle", second / 2}, {"end", second - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        LogRig rig;
        rig.sim.LogLimits() = limits;
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
        bool ended = false;
        {
            FileSizeLimit limit(first + c.into);
            ASSERT_TRUE(limit.Ok()) << "the file size limit could not be set";
            ended = rig.JobEnds();
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::WriteFailed);
        EXPECT_EQ(rig.client.lines.size(), 1u) << "the first packet is saved, no other";
        const Bytes whole = rig.WholeLog(mtxsim::kDemoEventLog);
        EXPECT_EQ(rig.FileBytes("TEMP.bin"), Bytes(whole.begin(), whole.begin() + static_cast<long>(first)));
        rig.Run(500);
        EXPECT_EQ(rig.LogRequests().size(), 2u) << "the first request, the next packet's, and none again";
        EXPECT_EQ(rig.core.Engine.TransferState, kIdlePoll);
    }
}

TEST(LogJobs, AbandonedJobEndsWithoutAWordAndTheInformationIsReadAgain)
{
    LogRig rig;
    rig.sim.LogLimits().records = 1;
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.client.lines.size() == 1; }, 100000));
    rig.core.Logs.AbandonLogJob();
    EXPECT_EQ(rig.core.Link.LinkState, kInfo);
    // (The request already on the line arrives.)
    rig.Run(100);
    const size_t requests = rig.LogRequests().size();
    ASSERT_TRUE(rig.Ready());
    EXPECT_TRUE(rig.client.ends.empty());
    EXPECT_EQ(rig.LogRequests().size(), requests) << "no 'M' after the abandon";
    // A job asked for and abandoned before it started is dropped too.
    ASSERT_TRUE(rig.Ask(LogJob::LogProject, "LOGPRJ.lct"));
    rig.core.Logs.AbandonLogJob();
    ASSERT_TRUE(rig.Ready());
    EXPECT_TRUE(rig.client.ends.empty());
    EXPECT_TRUE(rig.LogRequests().empty());
    EXPECT_TRUE(rig.Ask(LogJob::LogProject, "LOGPRJ.lct")) << "the next job is taken";
}

TEST(LogJobs, RefusedWhileTheEngineIsBusy)
{
    LogRig rig;
    EXPECT_FALSE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt")) << "not connected";
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    EXPECT_FALSE(rig.Ask(LogJob::LogProject, "LOGPRJ.lct")) << "one job at a time";
}

TEST(LogJobs, ResetTimerWaitsForTheEndOfThePass)
{
    LogRig rig;
    ASSERT_TRUE(rig.Ready());
    const int before = rig.view.resetTimerStarts;
    rig.core.Logs.BeginLogPass();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.JobEnds());
    rig.Run(100);
    EXPECT_EQ(rig.view.resetTimerStarts, before);
    rig.core.Logs.EndLogPass(true);
    EXPECT_EQ(rig.view.resetTimerStarts, before + 1);
    rig.client.ends.clear();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.JobEnds());
    rig.Run(100);
    EXPECT_EQ(rig.view.resetTimerStarts, before + 2) << "outside a pass, every job's end";
}

// --- The log download window's machine on the real link ---

struct MachineRig : LogRig {
    MachineRig()
    {
        core.Logs.Client = &machine;
        machine.LogFlash = kLogFlashExpansion;
    }
    // The link every millisecond, the window's timer every 5, until done
    // holds (at most maxMs).
    bool RunWindowUntil(const std::function<bool()>& done, uint32_t maxMs)
    {
        for (uint32_t i = 0; i < maxMs && !done(); ++i) {
            Tick();
            if (i % 5 == 4 && view.timer)
                machine.Dwl_Sto_TmrTimer();
        }
        return done();
    }
    bool RunPass(uint32_t maxMs = 3000000)
    {
        return RunWindowUntil([this] { return !machine.PassRunning(); }, maxMs);
    }
    std::string Memo() const { return MemoText(view.memo); }

    RecordingLogView view;
    SimulatedLocalClock localTime{clock, MakeLocalTime(2005, 12, 16, 12, 0, 0)};
    LogDownloadMachine machine{core.Logs, view, messages, clock, localTime};
};

TEST(LogDownloadOnTheLink, NewArchiveThenAnUpdateOfTheNewRecords)
{
    MachineRig rig;
    ASSERT_TRUE(rig.Ready());
    rig.machine.FormShow();
    EXPECT_EQ(rig.view.link.Address, "0");
    rig.messages.files = {(rig.dir / "site.txt").string()};
    rig.machine.Dwl_sto_new_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    const std::string first = rig.machine.ArchiveNumber();
    ExpectNewDemoArchive(rig.view.memo, rig.dir.Path(), rig.Area(), first);
    EXPECT_TRUE(std::filesystem::exists(rig.dir / (first + " TEMP.csv")));

    // Two more records in TEMP: the update reads only those.
    mtxsim::AddRecordCopies(rig.sim.Logs(2)->logs[mtxsim::kDemoEventLog], 2, 60);
    rig.Run(60000);
    rig.machine.Done_BtnClick();
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site_ARCHIVE.txt").string()};
    rig.machine.Dwl_sto_update_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    ExpectUpdateOfTwoNewRecords(rig.view.memo, rig.dir.Path());
    EXPECT_NE(rig.machine.ArchiveNumber(), first);
}

// The disk full for a moment while a log comes: the pass ends failed with the
// .bin's path, the log keeps its Last and leaves neither its .bin nor a
// download in the archive, and the next pass, with room again, brings every
// record once: its .bin and CSV are the whole log.
TEST(LogDownloadOnTheLink, ADiskFullForAMomentFailsThePassAndTheNextBringsTheRecords)
{
    MachineRig rig;
    rig.sim.LogLimits() = {1024, 1};
    ASSERT_TRUE(rig.Ready());
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site.txt").string()};
    rig.machine.Dwl_sto_new_BTNClick();
    const auto saved = [&](const char* line) { return HasLine(rig.view.memo, line); };
    ASSERT_TRUE(rig.RunWindowUntil([&] { return saved(" received & saved records : FROM 1 TO 1"); }, 600000))
        << rig.Memo();
    const std::filesystem::path bin = rig.dir / (rig.machine.ArchiveNumber() + " TEMP.bin");
    // The records come into a temporary file beside the .bin.
    uint64_t firstPacket = 0;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.Path()))
        if (e.path().filename().string().rfind("." + bin.filename().string() + ".tmp-", 0) == 0)
            firstPacket = e.file_size();
    ASSERT_GT(firstPacket, 0u);
    {
        FileSizeLimit full(firstPacket + 3);
        ASSERT_TRUE(full.Ok()) << "the file size limit could not be set";
        rig.RunWindowUntil([] { return false; }, 600);
    }
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    EXPECT_TRUE(HasLine(rig.view.memo, " ### UNABLE TO WRITE FILE : " + bin.string())) << rig.Memo();
    EXPECT_FALSE(HasLine(rig.view.memo, " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< "));
    EXPECT_FALSE(HasLine(rig.view.memo, " ### too much problems ; please retry "));
    EXPECT_FALSE(std::filesystem::exists(bin)) << "nothing of the log is kept";
    EXPECT_EQ(ReadWholeFile(rig.dir / "site_ARCHIVE.txt").find("Last="), std::string::npos);
    EXPECT_EQ(ReadWholeFile(rig.dir / "site_ARCHIVE.txt").find("[TEMP"), std::string::npos);

    rig.machine.Done_BtnClick();
    rig.Run(1000);
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site_ARCHIVE.txt").string()};
    rig.machine.Dwl_sto_update_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    EXPECT_EQ(rig.view.memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.Memo();
    const std::string n = rig.machine.ArchiveNumber();
    EXPECT_EQ(rig.FileBytes(n + " TEMP.bin"), rig.WholeLog(mtxsim::kDemoEventLog));
    EXPECT_EQ(ReadWholeFile(rig.dir / (n + " TEMP.csv")), logtest::kEventCsvStandard);
    EXPECT_NE(ReadWholeFile(rig.dir / "site_ARCHIVE.txt").find("[TEMP]\nDownloads Counter=1\nLast=4\n"),
              std::string::npos);
}

// "next log", or the link lost, while a log's records come: the log's
// transfer ends, what came is converted and kept with Last at the record it
// stopped at, and the pass goes on with the other log. The next pass brings
// the records after it: each record in exactly one listed .bin.
TEST(LogDownloadOnTheLink, ALogEndedByNextLogOrTheLinkLostKeepsWhatCameAndTheNextPassTheRest)
{
    for (const bool nextLog : {true, false}) {
        SCOPED_TRACE(nextLog ? "next log" : "off line");
        MachineRig rig;
        rig.sim.LogLimits() = {1024, 1};
        ASSERT_TRUE(rig.Ready());
        rig.machine.FormShow();
        rig.messages.files = {(rig.dir / "site.txt").string()};
        rig.machine.Dwl_sto_new_BTNClick();
        ASSERT_TRUE(rig.RunWindowUntil(
            [&] { return HasLine(rig.view.memo, " received & saved records : FROM 2 TO 2"); }, 600000))
            << rig.Memo();
        if (nextLog) {
            rig.machine.Done_BtnClick();
        } else {
            rig.sim.faults().SetSilent(true);
            ASSERT_TRUE(rig.RunWindowUntil([&] { return rig.machine.LogStep() != 1; }, 600000)) << rig.Memo();
            rig.sim.faults().SetSilent(false);
        }
        ASSERT_TRUE(rig.RunPass()) << rig.Memo();
        const std::string reached = nextLog ? "3" : "2";
        EXPECT_EQ(HasLine(rig.view.memo, " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< "), nextLog) << rig.Memo();
        EXPECT_TRUE(HasLine(rig.view.memo, " Log Data : FREQ LOG")) << rig.Memo();
        const std::string first = rig.machine.ArchiveNumber();
        EXPECT_TRUE(std::filesystem::exists(rig.dir / (first + " TEMP.csv")));
        std::string archive = ReadWholeFile(rig.dir / "site_ARCHIVE.txt");
        EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=1\nLast=" + reached + "\n"), std::string::npos)
            << archive;

        rig.machine.Done_BtnClick();
        ASSERT_TRUE(rig.Ready());
        rig.machine.FormShow();
        rig.messages.files = {(rig.dir / "site_ARCHIVE.txt").string()};
        rig.machine.Dwl_sto_update_BTNClick();
        ASSERT_TRUE(rig.RunPass()) << rig.Memo();
        EXPECT_EQ(rig.view.memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.Memo();
        archive = ReadWholeFile(rig.dir / "site_ARCHIVE.txt");
        EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=2\nLast=4\n"), std::string::npos) << archive;
        ExpectEachRecordInOneListedBin(rig.dir.Path(), "TEMP", rig.Area().logs.at(mtxsim::kDemoEventLog));
        ExpectEachRecordInOneListedBin(rig.dir.Path(), "FREQ LOG", rig.Area().logs.at(mtxsim::kDemoFrequencyLog));
        EXPECT_EQ(TemporaryFilesIn(rig.dir.Path()), std::vector<std::string>{});
    }
}

TEST(LogDownloadOnTheLink, JobEndsReachTheWindowsLines)
{
    struct Case {
        const char* what;
        bool removeTarget;  // a folder takes the public variables' place before the job opens it
        LogFault fault;
        std::string line;
    };
    const Case cases[] = {
        {"too many problems", false, LogFault::WrongFlash, " ### too much problems ; please retry "},
        {"public variables not written", true, LogFault::WrongFlash,
         " ### UNABLE TO WRITE FILE : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineRig rig;
        rig.sim.LogLimits().records = 1;
        if (!c.removeTarget)
            rig.sim.faults().logPackets.push_back({c.fault, 'M', 1, 100});
        ASSERT_TRUE(rig.Ready());
        rig.machine.FormShow();
        rig.messages.files = {(rig.dir / "site.txt").string()};
        rig.machine.Dwl_sto_new_BTNClick();
        if (c.removeTarget)
            std::filesystem::create_directory(rig.dir / "PUBVAR.pvt");
        ASSERT_TRUE(rig.RunPass()) << rig.Memo();
        const bool found = std::any_of(rig.view.memo.begin(), rig.view.memo.end(),
                                       [&](const std::string& l) { return l.rfind(c.line, 0) == 0; });
        EXPECT_TRUE(found) << rig.Memo();
        EXPECT_EQ(rig.view.caption, "done");
        EXPECT_NE(rig.view.memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ");
    }
}

} // namespace
} // namespace k32::test
