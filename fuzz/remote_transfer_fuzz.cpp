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
//
// The memory read starts as the Download tab starts it (the item chosen, the
// file named in the save dialog, job 3 handed to the link of the call); bit
// 3 of the first byte picks the parameters of a T-memory board (read with
// 'A', the file with its header) or P memory (read with 'B'). Whatever
// comes, once the call has ended the download has ended, and its file holds
// the whole area or is as it was before, with nothing left beside it.
#include "RemoteFuzzLine.h"
#include "ScratchFolder.h"
#include "common/RecordingMessageService.h"
#include "link/AreaNames.h"
#include "link/ControllerLink.h"
#include "link/Crc16.h"
#include "link/Jobs.h"
#include "link/LinkTransport.h"
#include "platform/MessageService.h"
#include "transfer/AreaDownload.h"
#include "transfer/DownloadArea.h"
#include "transfer/DownloadJobs.h"
#include "transfer/HeadlessOperationWindow.h"
#include "transfer/LogTransfers.h"
#include "transfer/TransferEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace k32 {

// This target starts from a call already on line, without the log-in.
struct RemoteLinkSeam {
    static void OnLine(RemoteLink& link, const RemoteControllerValues& values)
    {
        link.RemoteLinkState = kRemoteOnLine;
        link.RemoteCrcCheck = 1;
        link.RemotePhase = kRemoteSendPhase;
        link.Values = values;
    }
};

} // namespace k32

namespace {

using namespace k32;
using namespace k32::fuzz;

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
    void LogJobEnded(LogJob, LogJobEnd, uint32_t, uint32_t) override { ++ends; }
};

const std::filesystem::path& Folder()
{
    static const k32::fuzz::ScratchFolder folder("k32fuzz");
    return folder.Path();
}

// The serial side of the program that the memory download stands on, wired
// as the main window wires it. Its port never opens: while a call is up the
// download runs over the remote link.
struct NoPorts final : SerialPortProvider {
    std::unique_ptr<SerialPort> Open(int, uint32_t, PortOpenFailure& failure) override
    {
        failure.reason = "no serial port here";
        return nullptr;
    }
};

struct SerialView final : LinkView {
    void ShowLinkState(const std::string&) override {}
    void ClearStatusPanels() override {}
    void StepCommBar() override {}
    bool PasswordDialogVisible() const override { return false; }
    void ShowPasswordDialog() override {}
    void HidePasswordDialog() override {}
    void DisableDeviceUi() override {}
    void SetUpDownsEnabled(bool) override {}
    int AddrEditValue() const override { return 1; }
    int CommEditValue() const override { return 1; }
    void SetLinkTimer(bool) override {}
    void SetDontRestoreTimer(bool) override {}
    void ResetUploadControls() override {}
    bool UploadWindowVisible() const override { return false; }
    void AddUploadLine(const std::string&) override {}
    void SetUploadDone() override {}
    void TerminateApplication() override { std::abort(); }
};

struct Download {
    Download(TickClock& clock, ControllerInfo& info, DeviceUi& ui, BatchHooks& batch, RemoteLink& remote)
        : transport(clock, ports, messages, batch),
          serial(clock, transport, view, batch, messages),
          engine(serial, transport, info, ui, queue, batch, messages),
          area(serial, info, engine, batch, messages),
          logs(serial, info, engine, ui),
          jobs(area, logs)
    {
        engine.Reads = &jobs;
        remote.SetReadJobs(&jobs);
        area.Remote = &remote;
        area.Window = &window;
        window.OnDownloadCancelled = [this] { area.Cancelled(); };
    }

    NoPorts ports;
    RecordingMessageService messages;
    SerialView view;
    UploadQueue queue;
    LinkTransport transport;
    ControllerLink serial;
    TransferEngine engine;
    AreaDownload area;
    LogTransfers logs;
    DownloadJobs jobs;
    HeadlessOperationWindow window{OperationKind::Download};
};

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
    Program program;
    // The memory read's download; the link points to its steps, so it goes after the link.
    std::optional<Download> download;
    Call call;
    RemoteLink& link = call.link;
    ControllerInfo& info = call.info;
    UploadQueue queue;
    HeadlessOperationWindow upload(OperationKind::Upload);
    link.AttachTransfers(program, queue, program);
    link.SetUploadWindow(&upload);
    link.SetLogClient(&program);

    // On line with a controller that takes compressed blocks of 0x8000.
    call.Connect(1);
    auto tick = [&] { call.Tick(); };
    tick();  // the line taken
    RemoteControllerValues values;
    values.RemoteCompressionUsable = true;
    values.RemoteMaxCompressedBlock = 0x8000;
    values.RemoteCompressionBlockSize = 0x8000;
    RemoteLinkSeam::OnLine(link, values);
    info.WriteBlockSize = info.ReadBlockSize = 500;
    info.Layout.ApplicationFirstBank = 5;
    info.Layout.LastOnBoardBank = 6;
    info.Layout.ApplicationAddress = 0x50000;

    const unsigned pick = data[0] % 8;
    const std::filesystem::path target = Folder() / "target";
    // What the file held before: a download that does not end whole leaves it so.
    const std::string before = "an earlier file";
    {
        FILE* f = std::fopen(target.c_str(), "w");
        if (!f || std::fputs(before.c_str(), f) < 0 || std::fclose(f) != 0)
            std::abort();
    }
    bool logJob = false;
    std::string whole;  // what a whole memory download writes, header included
    if (pick < 3) {
        LogJobRequest r;
        r.Job = pick == 0 ? LogJob::PublicVariables : pick == 1 ? LogJob::LogProject : LogJob::LogData;
        r.Target = target;
        r.LogFlash = 2;
        r.LogId = 1;
        Check(link.RequestLogJob(r));
        logJob = true;
    } else {
        // The upload's plan as the scheduler makes it, with the default write settings.
        UploadPlan plan;
        TransferImage& image = plan.Image;
        image.ImageBuffer.assign(0x9000, 0);
        for (size_t i = 0; i < image.ImageBuffer.size(); ++i)
            image.ImageBuffer[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
        image.ImageLength = image.AreaLength = static_cast<uint32_t>(image.ImageBuffer.size());
        program.ticked = pick == 5;
        const int jobs[] = {job::PublicVariablesFlash2, job::Application, job::Application, job::Parameters,
                            job::MemoryRead};
        const int job = jobs[pick - 3];
        if (job == job::MemoryRead) {
            // Three blocks of the call, the last one short.
            const bool tMemory = (data[0] & 8) != 0;
            info.BoardCode = tMemory ? '3' : '1';
            info.Map.TMemoryDownloadLength = info.Map.PMemoryLength = 1300;
            download.emplace(call.clock, info, program, program, link);
            download->messages.files = {target.string()};
            Check(download->area.ChooseItem(AreaNameText(tMemory ? kAreaTMemory : kAreaPMemory)));
            Check(download->area.StartAreaDownload());
            Check(link.Fields().RemoteOperation == job::MemoryRead);
            if (tMemory) {
                const std::vector<uint8_t> header = DwlHeader(DwlHeaderKind::De4);
                whole.assign(header.begin(), header.end());
            }
            whole.resize(whole.size() + 1300);
        } else {
            plan.Job = job;
            Check(link.RequestUpload(std::move(plan)) == RemoteLink::JobAnswer::Taken);
        }
    }
    // The poll's reply starts the job.
    tick();
    uint8_t poll[5] = {1, 'U', 0, 0, 0};
    const uint16_t crc = LinkCrc16(poll, 3);
    poll[3] = static_cast<uint8_t>(crc & 0xFF);
    poll[4] = static_cast<uint8_t>(crc >> 8);
    call.line.input.insert(call.line.input.end(), poll, poll + 5);
    tick();
    tick();

    auto checkedTick = [&] {
        const size_t linesBefore = static_cast<size_t>(program.lines);
        tick();
        Check(KnownState(link.Fields().RemoteLinkState));
        Check(program.ends <= 1);
        if (logJob && program.ends == 1)
            Check(!link.Fields().StreamActive && !link.LogJobPending());
        // Six packet lines and a problem or repeat line at most in a tick.
        Check(static_cast<size_t>(program.lines) - linesBefore <= 8);
    };
    FeedChunks(data, size, 1, call.line, checkedTick);
    for (int i = 0; i < 40; ++i)
        checkedTick();
    link.CallDisconnected();
    Check(program.ends <= 1);
    Check(!link.Fields().StreamActive && !link.JobRunning());
    if (logJob)
        Check(program.ends == 1);
    if (download) {
        // Ended, and the file whole (ended with its line) or as it was.
        Check(!download->area.Busy() && download->window.Mode() == OperationMode::Ended);
        const std::string text = FileText(target);
        const bool ended = !download->window.memo.empty() && download->window.memo.back() == " >>> END <<< ";
        Check(ended ? text.size() == whole.size() && text.compare(0, whole.size() - 1300, whole, 0,
                                                                   whole.size() - 1300) == 0
                    : text == before);
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Folder()))
            ++files;
        Check(files == 1);
    }
    return 0;
}
