// Fuzz target: the remote link in each of its transfers, fed whatever
// arrives on the call's line. The first byte picks the job (a log stream
// 'K', 'L' or 'M', a log area written, the application plain or compressed,
// the parameters, a memory read); the link is put on line and the job
// started with a good poll reply; then chunks follow as in the reply
// target: a byte whose low three bits are ticks to wait, a length byte and
// that many bytes, which arrive on the line before the next tick. Whatever
// comes, a log job ends at most once, and once ended leaves no stream
// running; the link stays in a state it knows; a stream reads at most six
// packets a tick.
#include "RemoteFuzzLine.h"
#include "link/Crc16.h"
#include "link/Jobs.h"
#include "transfer/HeadlessOperationWindow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using namespace k32;
using namespace k32::fuzz;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Program final : DeviceUi, BatchHooks, LogJobClient {
    bool ticked = false;
    int ends = 0;
    int lines = 0;
    void DisableDeviceUi() override {}
    void EnableDeviceUi() override {}
    bool CompressionTicked() const override { return ticked; }
    void SetCompressionTicked(bool t) override { ticked = t; }
    bool BatchMode() const override { return false; }
    void StartBatchRun() override {}
    void AppendReportLine(const std::string&) override {}
    void StopBatchTimer() override {}
    void EndBatchRun() override {}
    bool NextLogRequest() const override { return false; }
    void AddLogDownloadLine(const std::string&) override { ++lines; }
    void LogJobEnded(LogJob, LogJobEnd, uint32_t) override { ++ends; }
};

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/k32fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made)
            std::abort();
        return std::filesystem::path(made);
    }();
    return folder;
}

bool KnownState(int32_t s)
{
    return (s >= kRemoteTakeLine && s <= kRemoteSystemInfo) || (s >= kRemoteStreamK && s <= kRemoteFirstM) ||
           s == kRemoteMemoryRead || s == kRemoteAreaWrite || s == kRemoteApplication || s == kRemoteParameters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SimulatedTickClock clock;
    Host host;
    Program program;
    ControllerInfo info;
    DownloadChoices choices;
    Line line;
    RemoteLink link(clock, host, host, info, choices, host,
                    [&line](intptr_t) { return std::make_unique<ScriptedPort>(line); });
    TransferImage image;
    LinkWake wake;
    UploadQueue queue;
    FlashWrites scheduled(link, wake, info, image, program, queue, program);
    HeadlessOperationWindow upload(OperationKind::Upload);
    link.AttachTransfers(image, scheduled, program, queue, program);
    link.Upload = &upload;
    link.LogClient = &program;

    // On line with a controller that takes compressed blocks of 0x8000.
    link.StartRemoteSession(1, "1234");
    link.CallConnected();
    auto tick = [&] {
        clock.Advance(RemoteLink::kTickMs);
        if (host.timer)
            link.Tmr_RemotoTimer();
    };
    tick();  // the line taken
    link.RemoteLinkState = kRemoteOnLine;
    link.RemoteCrcCheck = 1;
    link.RemotePhase = kRemoteSendPhase;
    link.Values.RemoteCompressionUsable = true;
    link.Values.RemoteMaxCompressedBlock = 0x8000;
    link.Values.RemoteCompressionBlockSize = 0x8000;
    info.WriteBlockSize = info.ReadBlockSize = 500;
    info.Layout.ApplicationFirstBank = 5;
    info.Layout.LastOnBoardBank = 6;
    info.Layout.ApplicationAddress = 0x50000;

    const unsigned pick = data[0] % 8;
    const std::filesystem::path target = Folder() / "target";
    std::filesystem::remove(target);
    {
        FILE* f = std::fopen(target.c_str(), "w");
        if (f)
            std::fclose(f);
    }
    bool logJob = false;
    if (pick < 3) {
        LogJobRequest r;
        r.Job = pick == 0 ? LogJob::PublicVariables : pick == 1 ? LogJob::LogProject : LogJob::LogData;
        r.Target = target;
        r.LogFlash = 2;
        r.LogId = 1;
        Check(link.RequestLogJob(r));
        logJob = true;
    } else {
        image.ImageBuffer.assign(0x9000, 0);
        for (size_t i = 0; i < image.ImageBuffer.size(); ++i)
            image.ImageBuffer[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
        image.ImageLength = image.AreaLength = static_cast<uint32_t>(image.ImageBuffer.size());
        program.ticked = pick == 5;
        const int jobs[] = {job::PublicVariablesFlash2, job::Application, job::Application, job::Parameters,
                            job::MemoryRead};
        const int job = jobs[pick - 3];
        if (job == job::MemoryRead && !link.Reads)
            return 0;  // the memory read needs the download's steps
        Check(link.RequestJob(job, target.string()) == RemoteLink::JobAnswer::Taken);
    }
    // The poll's reply starts the job.
    tick();
    uint8_t poll[5] = {1, 'U', 0, 0, 0};
    const uint16_t crc = LinkCrc16(poll, 3);
    poll[3] = static_cast<uint8_t>(crc & 0xFF);
    poll[4] = static_cast<uint8_t>(crc >> 8);
    line.input.insert(line.input.end(), poll, poll + 5);
    tick();
    tick();

    auto checkedTick = [&] {
        const size_t linesBefore = static_cast<size_t>(program.lines);
        tick();
        Check(KnownState(link.RemoteLinkState));
        Check(program.ends <= 1);
        if (logJob && program.ends == 1)
            Check(!link.StreamActive && !link.LogJobPending());
        // Six packet lines and a problem or repeat line at most in a tick.
        Check(static_cast<size_t>(program.lines) - linesBefore <= 8);
    };
    FeedChunks(data, size, 1, line, checkedTick);
    for (int i = 0; i < 40; ++i)
        checkedTick();
    link.CallDisconnected();
    Check(program.ends <= 1);
    Check(!link.StreamActive && !link.JobRunning());
    if (logJob)
        Check(program.ends == 1);
    return 0;
}
