// The log transfers over a modem call in simulated time, against the
// simulated controller's streams: the files and records each job writes,
// the packets that do not fit and the silences that are asked for again
// from where they broke off, and how a job ends; then the log download
// window's machine over the call.
#include "RemoteRig.h"
#include "common/CaseName.h"
#include "common/MemoLines.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/DemoLogPass.h"
#include "logs/FakeLogEngine.h"
#include "logs/ListedRecords.h"
#include "logs/LogDownloadMachine.h"
#include "logs/RecordingLogClient.h"
#include "transfer/RemoteLogPort.h"
#include "transfer/SwitchedLogPort.h"
#include "sim/LogFixture.h"

#include <algorithm>

namespace k32::test {
namespace {

using mtxsim::LogFault;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

// A call on line to a board whose flash 2 holds the demo logs; the public
// variables and the log project are replaced by patterns of 1300 and 1022
// bytes when `patterns`.
struct StreamRig : RemoteRig {
    explicit StreamRig(bool patterns = true)
    {
        mtxsim::LogArea area = mtxsim::DemoLogArea();
        if (patterns) {
            area.publicVariables = Pattern(1300, 1);
            area.logProject = Pattern(1022, 2);
        }
        EXPECT_EQ(controller.StoreLogArea(2, area), "");
        link.SetLogClient(&client);
    }
    bool Ask(LogJob job, const std::string& name, uint16_t id = 0, int32_t from = 0)
    {
        return link.RequestLogJob(NewFileLogJob(dir.Path(), job, name, id, from));
    }
    bool JobEnds(uint32_t limitMs = 600000)
    {
        return RunUntil([&] { return !client.ends.empty(); }, limitMs);
    }
    Bytes FileBytes(const std::string& name) const { return ReadBytes(dir / name); }
    const mtxsim::LogArea& Area() { return *controller.Logs(2); }
    Bytes WholeLog(uint8_t id) { return WholeLogTransfer(Area(), id); }
    // The log requests the controller received: command, length, value.
    std::vector<std::string> LogRequests()
    {
        std::vector<std::string> out;
        for (const auto& r : controller.transcript().Records())
            if (r.direction == mtxsim::Direction::Rx && r.bytes.size() == 11 &&
                std::string("KLMN").find(static_cast<char>(r.bytes[1])) != std::string::npos)
                out.push_back(std::string(1, static_cast<char>(r.bytes[1])) + " " +
                              std::to_string((r.bytes[3] << 8) | r.bytes[4]) + " " +
                              std::to_string((uint32_t{r.bytes[5]} << 24) | (r.bytes[6] << 16) | (r.bytes[7] << 8) |
                                             r.bytes[8]));
        return out;
    }
    bool Said(const std::string& line) const { return HasLine(client.lines, line); }
    std::string Lines() const { return MemoText(client.lines); }

    TempFolder dir;
    RecordingClient client;
};

// --- Whole streams ------------------------------------------------------------

TEST(RemoteLogStream, ThePublicVariablesAndTheLogProjectComeWhole)
{
    struct Case {
        LogJob job;
        const char* name;
        uint32_t limit;  // the controller's packet size
    };
    for (const Case& c : {Case{LogJob::PublicVariables, "PUBVAR.pvt", 1024}, Case{LogJob::LogProject, "LOGPRJ.lct", 100}}) {
        SCOPED_TRACE(c.name);
        StreamRig rig;
        rig.controller.LogLimits().bytes = c.limit;
        rig.CallUntilOnLine();
        ASSERT_TRUE(rig.Ask(c.job, c.name));
        ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
        EXPECT_EQ(rig.client.ends[0], (RecordingClient::Ended{c.job, LogJobEnd::Completed, 0}));
        const auto& expected = c.job == LogJob::PublicVariables ? *rig.Area().publicVariables : *rig.Area().logProject;
        EXPECT_EQ(rig.FileBytes(c.name), expected);
        EXPECT_TRUE(rig.Said(" received & saved packet number :0")) << rig.Lines();
        // One request for the whole file, then polling again.
        const auto requests = rig.LogRequests();
        ASSERT_EQ(requests.size(), 1u) << ::testing::PrintToString(requests);
        EXPECT_EQ(requests[0], std::string(c.job == LogJob::PublicVariables ? "K" : "L") + " 0 0");
        EXPECT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    }
}

TEST(RemoteLogStream, ALogsRecordsFromAnIndexAndTheNewestIndex)
{
    StreamRig rig;
    rig.controller.LogLimits().records = 1;
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::Completed, 4}));
    EXPECT_EQ(rig.FileBytes("TEMP.bin"), rig.WholeLog(mtxsim::kDemoEventLog));
    EXPECT_TRUE(rig.Said(" received & saved records : FROM 1 TO 1")) << rig.Lines();
    EXPECT_TRUE(rig.Said(" received & saved records : FROM 4 TO 4")) << rig.Lines();

    // From index 2: only the records after it.
    rig.client.ends.clear();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP2.bin", mtxsim::kDemoEventLog, 2));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
    EXPECT_LT(rig.FileBytes("TEMP2.bin").size(), rig.FileBytes("TEMP.bin").size());
    EXPECT_NE(rig.LogRequests().back(), "M 1 0");
}

// The newest index comes from a log's head, the first six bytes of its first
// packet. A first packet too short to hold the head gives no index (the job
// ends with 0): the bytes after its data are not the head's. The file is
// whole either way.
TEST(RemoteLogStream, TheNewestIndexComesOnlyFromAFirstPacketThatHoldsTheHead)
{
    struct Case {
        const char* what;
        std::optional<LogFault> fault;
        uint32_t index;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the head in the first packet", std::nullopt, 4, {" received & saved records : FROM 1 TO 4"}},
        {"the first packet cut short of the head", LogFault::SplitHead, 0,
         {" received & saved records : FROM 1 TO 1", " received & saved records : FROM 2 TO 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRig rig;
        if (c.fault)
            rig.controller.faults().logPackets.push_back({*c.fault, 'M', 0, 1});
        rig.CallUntilOnLine();
        ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
        ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
        EXPECT_EQ(rig.client.ends[0], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::Completed, c.index}));
        EXPECT_EQ(rig.FileBytes("TEMP.bin"), rig.WholeLog(mtxsim::kDemoEventLog));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(rig.Said(line)) << line << "\n" << rig.Lines();
    }
}

// --- Packets that do not fit, silence ---------------------------------------------

struct FaultCase {
    const char* what;
    LogFault fault;
    char command;
    uint32_t packet;
    std::vector<std::string> lines;    // among the job's lines
    std::string repeat;                // the request that resumes the stream
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.what; }

class RemoteStreamFault : public ::testing::TestWithParam<FaultCase> {};

// The stream is asked for again from where it broke off and the file still
// comes whole; the next job runs as ever.
TEST_P(RemoteStreamFault, IsAskedForAgainFromWhereItBrokeOff)
{
    const FaultCase& c = GetParam();
    StreamRig rig;
    rig.controller.LogLimits().bytes = 100;
    rig.controller.LogLimits().records = 1;
    rig.controller.faults().logPackets.push_back({c.fault, static_cast<uint8_t>(c.command), c.packet, 1});
    rig.CallUntilOnLine();
    const bool records = c.command == 'M';
    const char* name = records ? "TEMP.bin" : "PUBVAR.pvt";
    ASSERT_TRUE(records ? rig.Ask(LogJob::LogData, name, mtxsim::kDemoEventLog, 0)
                        : rig.Ask(LogJob::PublicVariables, name));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed) << rig.Lines();
    EXPECT_EQ(rig.FileBytes(name), records ? rig.WholeLog(mtxsim::kDemoEventLog) : *rig.Area().publicVariables);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(rig.Said(line)) << line << "\n" << rig.Lines();
    const auto requests = rig.LogRequests();
    EXPECT_NE(std::find(requests.begin() + 1, requests.end(), c.repeat), requests.end())
        << ::testing::PrintToString(requests);

    rig.client.ends.clear();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    ASSERT_TRUE(rig.Ask(LogJob::LogProject, "LOGPRJ.lct"));
    ASSERT_TRUE(rig.JobEnds());
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
    EXPECT_EQ(rig.FileBytes("LOGPRJ.lct"), *rig.Area().logProject);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RemoteStreamFault,
    ::testing::Values(
        FaultCase{"first packet numbered 1", LogFault::WrongNumber, 'K', 0,
                  {" DOWNLOAD PUBLIC VARIABLES : problem"}, "K 0 0"},
        FaultCase{"bad CRC", LogFault::BadCrc, 'K', 2,
                  {" DOWNLOAD PUBLIC VARIABLES : problem", " DOWNLOAD PUBLIC VARIABLES - REPEAT packet number :2"},
                  "K 512 2"},
        FaultCase{"last flag 2", LogFault::BadLastFlag, 'K', 1,
                  {" DOWNLOAD PUBLIC VARIABLES : problem", " DOWNLOAD PUBLIC VARIABLES - REPEAT packet number :1"},
                  "K 512 1"},
        FaultCase{"N 512", LogFault::TooLong, 'K', 3, {" DOWNLOAD PUBLIC VARIABLES : problem"}, "K 512 3"},
        FaultCase{"silence", LogFault::Silent, 'K', 2,
                  {" DOWNLOAD PUBLIC VARIABLES : silence timeout",
                   " DOWNLOAD PUBLIC VARIABLES - REPEAT packet number :2"},
                  "K 512 2"},
        FaultCase{"silence before the first packet", LogFault::Silent, 'K', 0,
                  {" DOWNLOAD PUBLIC VARIABLES : silence timeout"}, "K 0 0"},
        FaultCase{"records: TO below FROM", LogFault::ToBelowFrom, 'M', 1,
                  {" DOWNLOAD LOG DATA  : problem", " DOWNLOAD LOG DATA - REPEAT record :1"}, "M 512 1"},
        FaultCase{"records: another log flash", LogFault::WrongFlash, 'M', 2,
                  {" DOWNLOAD LOG DATA  : problem", " DOWNLOAD LOG DATA - REPEAT record :2"}, "M 512 2"},
        FaultCase{"records: silence", LogFault::Silent, 'M', 2,
                  {" DOWNLOAD LOG DATA : silence timeout", " DOWNLOAD LOG DATA - REPEAT record :2"}, "M 512 2"},
        FaultCase{"records: the first one broken", LogFault::BadCrc, 'M', 0,
                  {" DOWNLOAD LOG DATA  : problem"}, "M 1 0"}),
    NamedByWhat());

// A stream that keeps failing, or keeps silent, ends after more than 20
// problems in a row (silence counts in each of the three streams); its file
// is closed and the next job runs.
TEST(RemoteLogStream, MoreThanTwentyProblemsEndTheJob)
{
    struct Case {
        const char* what;
        LogFault fault;
        char command;
        LogJob job;
        const char* name;
        const char* repeat;
    };
    const Case cases[] = {
        {"bad CRC", LogFault::BadCrc, 'K', LogJob::PublicVariables, "PUBVAR.pvt", "K 512 1"},
        {"public variables silent", LogFault::Silent, 'K', LogJob::PublicVariables, "PUBVAR.pvt", "K 512 1"},
        {"log project silent", LogFault::Silent, 'L', LogJob::LogProject, "LOGPRJ.lct", "L 512 1"},
        {"records silent", LogFault::Silent, 'M', LogJob::LogData, "TEMP.bin", "M 512 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRig rig;
        rig.controller.LogLimits().bytes = 100;
        rig.controller.LogLimits().records = 1;
        rig.controller.faults().logPackets.push_back({c.fault, static_cast<uint8_t>(c.command), 1, 1000});
        rig.CallUntilOnLine();
        ASSERT_TRUE(rig.Ask(c.job, c.name, mtxsim::kDemoEventLog, 0));
        ASSERT_TRUE(rig.JobEnds(3600000)) << rig.Lines();
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::TooManyProblems);
        if (c.job != LogJob::LogData) {
            EXPECT_EQ(rig.FileBytes(c.name), Bytes{}) << "an incomplete file is not put in place";
        }
        // The repeats: one per problem, none after the one past the limit.
        const auto requests = rig.LogRequests();
        EXPECT_EQ(std::count(requests.begin(), requests.end(), c.repeat), 20) << ::testing::PrintToString(requests);

        rig.controller.faults().logPackets.clear();
        rig.client.ends.clear();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
        ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
        ASSERT_TRUE(rig.JobEnds());
        EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
        EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), *rig.Area().publicVariables);
    }
}

// A packet without data and with the last flag ends the stream: the file
// holds what came before it.
TEST(RemoteLogStream, AnEmptyLastPacketEndsTheFile)
{
    StreamRig rig;
    rig.controller.LogLimits().bytes = 100;
    rig.controller.faults().logPackets.push_back({LogFault::EmptyLast, 'K', 2, 1});
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
    const Bytes& whole = *rig.Area().publicVariables;
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), Bytes(whole.begin(), whole.begin() + 200));
}

// Packets that come together are read in the same tick, at most six a
// tick; the rest waits on the line for the next.
TEST(RemoteLogStream, AtMostSixPacketsATick)
{
    StreamRig rig;
    rig.controller.LogLimits().bytes = 10;
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    size_t most = 0;
    for (int t = 0; t < 2000 && rig.client.ends.empty(); ++t) {
        const size_t before = rig.client.lines.size();
        rig.Tick();
        most = std::max(most, rig.client.lines.size() - before);
    }
    ASSERT_EQ(rig.client.ends.size(), 1u);
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), *rig.Area().publicVariables);
    EXPECT_EQ(most, 6u);
}

// Set while a log's records stream: the next good packet is kept and the
// job ends there.
TEST(RemoteLogStream, NextLogEndsAfterTheNextGoodPacket)
{
    StreamRig rig;
    rig.controller.LogLimits().records = 1;
    rig.CallUntilOnLine();
    rig.client.nextLog = true;
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::NextLog);
    EXPECT_EQ(rig.client.lastRecords, std::vector<uint32_t>{1});
    EXPECT_TRUE(rig.Said(" received & saved records : FROM 1 TO 1")) << rig.Lines();
    EXPECT_FALSE(rig.Said(" received & saved records : FROM 2 TO 2")) << rig.Lines();
    const Bytes whole = rig.WholeLog(mtxsim::kDemoEventLog);
    const Bytes got = rig.FileBytes("TEMP.bin");
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    // The rest of the stream is stopped before the next request.
    rig.client.ends.clear();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    rig.client.nextLog = false;
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.JobEnds());
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), *rig.Area().publicVariables);
}

// A problem in the middle of a stream that goes on: the controller is told
// to stop ('N') before the repeat, so the repeat's packets are not mixed
// with the old ones.
TEST(RemoteLogStream, BytesStillComingAreStoppedBeforeTheRepeat)
{
    StreamRig rig;
    rig.controller.LogLimits().bytes = 100;
    rig.controller.faults().logPackets.push_back({LogFault::BadCrc, 'K', 1, 1});
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::Completed);
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), *rig.Area().publicVariables);
    const auto requests = rig.LogRequests();
    const auto repeat = std::find(requests.begin(), requests.end(), "K 512 1");
    ASSERT_NE(repeat, requests.end()) << ::testing::PrintToString(requests);
    EXPECT_GE(std::count(requests.begin(), repeat, "N 0 0"), 1) << ::testing::PrintToString(requests);
}

TEST(RemoteLogStream, TheCallDroppedDuringAStreamEndsItOffLine)
{
    StreamRig rig;
    rig.controller.LogLimits().bytes = 100;
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Said(" received & saved packet number :1"); })) << rig.Lines();
    rig.Disconnected();
    ASSERT_EQ(rig.client.ends.size(), 1u);
    EXPECT_EQ(rig.client.ends[0].end, LogJobEnd::OffLine);
    EXPECT_FALSE(rig.link.Fields().StreamActive);
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), Bytes{});
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.Path()), {}), 1);
}

// The call ends while a log's records stream: the job ends off line and
// tells how far the records came. A log job that the call's end stops
// before it started tells no record, not those of an earlier log's stream.
TEST(RemoteLogStream, TheCallDroppedDuringALogsRecordsTellsHowFarTheyCame)
{
    StreamRig rig;
    rig.controller.LogLimits().records = 1;
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(rig.JobEnds()) << rig.Lines();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    // A log long enough to be cut off midway.
    mtxsim::AddRecordCopies(rig.controller.Logs(2)->logs[mtxsim::kDemoFrequencyLog], 200, 60);
    rig.client.lines.clear();
    ASSERT_TRUE(rig.Ask(LogJob::LogData, "FREQ.bin", mtxsim::kDemoFrequencyLog, 0));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Said(" received & saved records : FROM 2 TO 2"); })) << rig.Lines();
    rig.Disconnected();
    ASSERT_EQ(rig.client.ends.size(), 2u);
    EXPECT_EQ(rig.client.ends[1], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::OffLine, 203}));
    const std::string& saved = rig.client.lines.back();
    ASSERT_EQ(saved.rfind(" received & saved records : FROM ", 0), 0u) << saved;
    EXPECT_EQ(std::to_string(rig.client.lastRecords[1]), saved.substr(saved.rfind(' ') + 1));
    EXPECT_LT(rig.client.lastRecords[1], 203u);

    StreamRig again;
    again.controller.LogLimits().records = 1;
    again.CallUntilOnLine();
    ASSERT_TRUE(again.Ask(LogJob::LogData, "TEMP.bin", mtxsim::kDemoEventLog, 0));
    ASSERT_TRUE(again.JobEnds()) << again.Lines();
    ASSERT_TRUE(again.RunUntil([&] { return again.link.CanTakeJob(); }));
    ASSERT_TRUE(again.Ask(LogJob::LogData, "FREQ.bin", mtxsim::kDemoFrequencyLog, 0));
    again.Disconnected();
    ASSERT_EQ(again.client.ends.size(), 2u);
    EXPECT_EQ(again.client.ends[1], (RecordingClient::Ended{LogJob::LogData, LogJobEnd::OffLine, 0}));
    EXPECT_EQ(again.client.lastRecords[1], 0u);
}

TEST(RemoteLogStream, AnAbandonedJobEndsWithoutAWord)
{
    StreamRig rig;
    rig.controller.LogLimits().bytes = 100;
    rig.CallUntilOnLine();
    ASSERT_TRUE(rig.Ask(LogJob::PublicVariables, "PUBVAR.pvt"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Said(" received & saved packet number :0"); }));
    RemoteLogPort port(rig.link, rig.info);
    port.AbandonLogJob();
    EXPECT_FALSE(rig.link.JobRunning());
    rig.RunFor(5000);
    EXPECT_TRUE(rig.client.ends.empty());
    EXPECT_EQ(rig.FileBytes("PUBVAR.pvt"), Bytes{});
    EXPECT_TRUE(rig.link.CanTakeJob());
}

// --- The log download window over the call ---------------------------------------

struct WindowRig : StreamRig {
    WindowRig() : StreamRig(false), port(link, info), switched(serial, port)
    {
        link.SetLogClient(&machine);
        machine.LogFlash = kLogFlashExpansion;
    }
    // The window's timer every 5 ms, the link's every 125, until done holds
    // (at most maxMs).
    bool RunWindowUntil(const std::function<bool()>& done, uint32_t maxMs = 3600000)
    {
        for (uint32_t i = 0; i < maxMs / 5 && !done(); ++i) {
            clock.Advance(5);
            if (line)
                line->Sync();
            if (i % 25 == 24 && host.timerOn)
                link.Tmr_RemotoTimer();
            if (view.timer)
                machine.Dwl_Sto_TmrTimer();
        }
        return done();
    }
    bool RunPass(uint32_t maxMs = 3600000)
    {
        return RunWindowUntil([this] { return !machine.PassRunning(); }, maxMs);
    }
    std::string Memo() const { return MemoText(view.memo); }

    FakeLogEngine serial;  // the serial link: never asked during the call
    RemoteLogPort port;
    SwitchedLogPort switched;
    RecordingMessageService messages;
    RecordingLogView view;
    SimulatedLocalClock localTime{clock, MakeLocalTime(2005, 12, 16, 12, 0, 0)};
    LogDownloadMachine machine{switched, view, messages, clock, localTime};
};

TEST(RemoteLogDownload, NewArchiveThenAnUpdateOfTheNewRecords)
{
    WindowRig rig;
    rig.CallUntilOnLine();
    rig.machine.FormShow();
    EXPECT_TRUE(rig.view.link.Remote);
    EXPECT_EQ(rig.view.link.Ident, "1");
    rig.messages.files = {(rig.dir / "site.txt").string()};
    rig.machine.Dwl_sto_new_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    const std::string first = rig.machine.ArchiveNumber();
    ExpectNewDemoArchive(rig.view.memo, rig.dir.Path(), rig.Area(), first);
    const std::string csv = ReadWholeFile(rig.dir / (first + " TEMP.csv"));
    EXPECT_FALSE(csv.empty());

    // Two more records in TEMP: the update reads only those.
    mtxsim::AddRecordCopies(rig.controller.Logs(2)->logs[mtxsim::kDemoEventLog], 2, 60);
    rig.machine.Done_BtnClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site_ARCHIVE.txt").string()};
    rig.machine.Dwl_sto_update_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    ExpectUpdateOfTwoNewRecords(rig.view.memo, rig.dir.Path());
    const std::string second = rig.machine.ArchiveNumber();
    ASSERT_NE(second, first);
    // The new CSV holds the two new records only.
    const std::string newCsv = ReadWholeFile(rig.dir / (second + " TEMP.csv"));
    EXPECT_LT(newCsv.size(), csv.size() + 1) << newCsv;
    EXPECT_FALSE(newCsv.empty());
    EXPECT_TRUE(rig.serial.Taken.empty());
    EXPECT_EQ(rig.serial.PassesBegun, 0);
}

// "next log" while a log's records come over the call: the next good packet
// ends the log's stream, what came is converted and kept with Last at the
// record it stopped at, and the pass goes on. The next pass brings the
// records after it: each record in exactly one listed .bin.
TEST(RemoteLogDownload, NextLogKeepsWhatCameAndTheNextPassBringsTheRest)
{
    WindowRig rig;
    rig.controller.LogLimits().records = 1;
    // A log long enough to be cut off midway.
    mtxsim::AddRecordCopies(rig.controller.Logs(2)->logs[mtxsim::kDemoEventLog], 100, 60);
    rig.CallUntilOnLine();
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site.txt").string()};
    rig.machine.Dwl_sto_new_BTNClick();
    ASSERT_TRUE(rig.RunWindowUntil([&] { return HasLine(rig.view.memo, " received & saved records : FROM 1 TO 1"); }))
        << rig.Memo();
    ASSERT_EQ(rig.view.caption, "next log") << rig.Memo();
    rig.machine.Done_BtnClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    EXPECT_EQ(rig.view.memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.Memo();
    const std::string first = rig.machine.ArchiveNumber();
    const size_t cut = ReadWholeFile(rig.dir / (first + " TEMP.bin")).size();
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, rig.WholeLog(mtxsim::kDemoEventLog).size()) << rig.Memo();
    EXPECT_TRUE(std::filesystem::exists(rig.dir / (first + " TEMP.csv")));

    rig.machine.Done_BtnClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.link.CanTakeJob(); }));
    rig.machine.FormShow();
    rig.messages.files = {(rig.dir / "site_ARCHIVE.txt").string()};
    rig.machine.Dwl_sto_update_BTNClick();
    ASSERT_TRUE(rig.RunPass()) << rig.Memo();
    EXPECT_EQ(rig.view.memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.Memo();
    ExpectEachRecordInOneListedBin(rig.dir.Path(), "TEMP", rig.Area().logs.at(mtxsim::kDemoEventLog));
    ExpectEachRecordInOneListedBin(rig.dir.Path(), "FREQ LOG", rig.Area().logs.at(mtxsim::kDemoFrequencyLog));
    const std::string archive = ReadWholeFile(rig.dir / "site_ARCHIVE.txt");
    EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=2\nLast=104\n"), std::string::npos) << archive;
}

} // namespace
} // namespace k32::test
