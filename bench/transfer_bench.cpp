// Transfer benchmark: writes an image through the program's transfer engine
// to mtxsim over a pseudo-terminal, with the line's wire time emulated by
// mtxsim, and compares the wall time with the time the protocol itself needs.
//
//   transfer_bench [--size 1M] [--baud 28800|115200] [--mode plain|compressed] [--board NAME] [--port PATH]
//   transfer_bench --matrix        1 MB and 2 MB, 28800 and 115200, plain and compressed
//
// The protocol's own time is, per exchange, the bytes of the request and of
// the reply on the wire at 11 bits per byte (8 data bits, 2 stop bits) at the
// line's speed, plus the waits the link prescribes: a reply read by the poll
// receiver is not looked at before 100 ms after the request and is complete
// 50 ms after its last byte; a compressed-write reply is taken as soon as it
// is whole.
//
// Beside the wall time it prints the turnaround of the plain block writes
// (from the moment the program has the last byte of a reply to the next
// request, median), the compressed phase's share of the wire's speed (the
// wire time of its frames over its wall time, from the first compressed
// block to the reply to the closing one) and the whole job's share of the
// protocol's own time.
//
// --port PATH uses PATH (a device, or the ports/COM2 entry of another
// program folder) as the program's COM2 instead of starting mtxsim, so that
// the figures can be taken against another controller or simulator; --board
// is then not used.
#include "common/BuildPaths.h"
#include "BenchCommon.h"
#include "app/LinkWaker.h"
#include "app/MainCore.h"
#include "batch/BatchRun.h"
#include "common/ChildProcess.h"
#include "link/Crc16.h"
#include "platform/MessageService.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"
#include "transfer/HeadlessOperationWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace k32;
using Clock = std::chrono::steady_clock;

// What crossed the line, for the protocol's own time, with the moment the
// request was handed to the port and the moment the program first had the
// last byte of its reply (queued or read).
struct Exchange {
    uint8_t command = 0;
    size_t requestBytes = 0;
    size_t replyBytes = 0;
    uint32_t baud = 28800;
    uint32_t length = 0;  // the L field of a compressed block
    Clock::time_point sent{};
    Clock::time_point lastByte{};
    size_t bytesSeen = 0;
};

class CountingPort final : public SerialPort {
public:
    CountingPort(std::unique_ptr<SerialPort> inner, std::vector<Exchange>& log) : inner_(std::move(inner)), log_(log) {}
    bool QueryStatus(uint32_t& queued) override
    {
        const bool ok = inner_->QueryStatus(queued);
        if (ok && !log_.empty())
            Seen(log_.back().replyBytes + queued);
        return ok;
    }
    long Read(uint8_t* buffer, size_t max) override
    {
        const long n = inner_->Read(buffer, max);
        if (n > 0 && !log_.empty()) {
            log_.back().replyBytes += static_cast<size_t>(n);
            Seen(log_.back().replyBytes);
        }
        return n;
    }
    int Write(const uint8_t* data, size_t length, size_t& written) override
    {
        Exchange e{length > 1 ? data[1] : uint8_t(0), length, 0, inner_->BaudRate()};
        if (length >= 8 && data[1] == '7')
            e.length = uint32_t{data[6]} << 8 | data[7];
        e.sent = Clock::now();
        log_.push_back(e);
        return inner_->Write(data, length, written);
    }
    bool DrainOutput() override { return inner_->DrainOutput(); }
    bool PurgeInput() override { return inner_->PurgeInput(); }
    bool SetBaudRate(uint32_t baud) override { return inner_->SetBaudRate(baud); }
    uint32_t BaudRate() const override { return inner_->BaudRate(); }
    bool Rs485Enabled() const override { return inner_->Rs485Enabled(); }
    std::string UsbId() const override { return inner_->UsbId(); }
    std::string Name() const override { return inner_->Name(); }
    int Descriptor() const override { return inner_->Descriptor(); }
    void Close() override { inner_->Close(); }

private:
    // The reply has grown to `total` bytes.
    void Seen(size_t total)
    {
        Exchange& e = log_.back();
        if (total > e.bytesSeen) {
            e.bytesSeen = total;
            e.lastByte = Clock::now();
        }
    }
    std::unique_ptr<SerialPort> inner_;
    std::vector<Exchange>& log_;
};

class CountingProvider final : public SerialPortProvider {
public:
    CountingProvider(std::filesystem::path folder, std::vector<Exchange>& log) : posix_(std::move(folder)), log_(log) {}
    std::unique_ptr<SerialPort> Open(int com, uint32_t baud, PortOpenFailure& failure) override
    {
        auto port = posix_.Open(com, baud, failure);
        return port ? std::make_unique<CountingPort>(std::move(port), log_) : nullptr;
    }

private:
    PosixPortProvider posix_;
    std::vector<Exchange>& log_;
};

// The program's windows, without a display.
class HeadlessView final : public LinkView, public DeviceUi, public InfoDisplay {
public:
    void ShowLinkState(const std::string&) override {}
    void ClearStatusPanels() override {}
    void StepCommBar() override {}
    bool PasswordDialogVisible() const override { return false; }
    void ShowPasswordDialog() override {}
    void HidePasswordDialog() override {}
    void DisableDeviceUi() override {}
    void EnableDeviceUi() override {}
    void SetUpDownsEnabled(bool) override {}
    int AddrEditValue() const override { return 0; }
    int CommEditValue() const override { return 2; }
    void SetLinkTimer(bool running) override
    {
        if (waker)
            waker->SetRunning(running);
    }
    void LinkDueChanged() override
    {
        if (waker)
            waker->Rearm();
    }
    void SetDontRestoreTimer(bool) override {}
    void ResetUploadControls() override {}
    bool UploadWindowVisible() const override { return false; }
    void AddUploadLine(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
    void SetUploadDone() override {}
    void TerminateApplication() override {}
    bool CompressionTicked() const override { return compression; }
    void SetCompressionTicked(bool t) override { compression = t; }
    void HideNandTab() override {}
    void ClearInfoPages() override {}
    void ShowBootInfo(const ControllerInfo&) override {}
    void ShowBiosInfo(const ControllerInfo&) override {}
    void ShowBlbVersion(const std::string&) override {}
    void ShowIupVersion(const std::string&) override {}
    void ApplyBoardTabs(const ControllerInfo&) override {}
    void ShowHardwareInfo(const ControllerInfo&) override {}
    void OfferCompression(bool) override {}
    void DownloadChoicesChanged() override {}
    bool compression = false;
    LinkWaker* waker = nullptr;
};

class NoBatch final : public BatchHooks {
public:
    bool BatchMode() const override { return false; }
    void StartBatchRun() override {}
    void AppendReportLine(const std::string&) override {}
    void StopBatchTimer() override {}
    void EndBatchRun() override {}
};

// An application image: code-like data in its used part, erased filler, and
// the trailer with its CRC.
std::vector<uint8_t> ApplicationImage(uint32_t length, uint32_t used)
{
    std::vector<uint8_t> image(length, 0xFF);
    bench::FillCodeLike(image, 0, used);
    const uint16_t crc = LinkCrc16(image.data(), length - 2);
    image[length - 2] = static_cast<uint8_t>(crc >> 8);
    image[length - 1] = static_cast<uint8_t>(crc & 0xFF);
    return image;
}

double WireSeconds(size_t bytes, uint32_t baud)
{
    return bytes * 11.0 / baud;
}

double ProtocolSeconds(const std::vector<Exchange>& log)
{
    double total = 0;
    for (const Exchange& e : log) {
        const double wire = WireSeconds(e.requestBytes, e.baud) + WireSeconds(e.replyBytes, e.baud);
        if (e.command == '7' || e.command == '8')
            total += wire;
        else
            total += std::max(0.100, wire) + 0.050;
    }
    return total;
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// From the last byte of a plain block write's reply to the next block, ms.
double TurnaroundMs(const std::vector<Exchange>& log)
{
    std::vector<double> t;
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].command == 'G' && log[i + 1].command == 'G' && log[i].bytesSeen > 0)
            t.push_back(Seconds(log[i].lastByte, log[i + 1].sent) * 1000);
    return bench::Median(t);
}

// The compressed phase: its frames' wire time over its wall time, percent.
double CompressedShare(const std::vector<Exchange>& log)
{
    size_t first = log.size(), last = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].command == '7' && first == log.size())
            first = i;
        if (log[i].command == '7' && log[i].length == 0)
            last = i;
    }
    if (first == log.size() || last == log.size() || log[last].bytesSeen == 0)
        return 0;
    double wire = 0;
    for (size_t i = first; i <= last; ++i)
        wire += WireSeconds(log[i].requestBytes, log[i].baud) + WireSeconds(log[i].replyBytes, log[i].baud);
    return wire / Seconds(log[first].sent, log[last].lastByte) * 100;
}

struct Result {
    bool ok = false;
    double wall = 0;
    double protocol = 0;
    size_t frames = 0;
    size_t bytesOut = 0;
    size_t bytesIn = 0;
    double turnaroundMs = 0;
    double compressedShare = 0;
};

Result RunOnce(uint32_t size, uint32_t baud, bool compressed, const std::string& board, const std::string& port)
{
    Result r;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("k32bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "ports");
    test::ChildProcess sim;
    if (port.empty()) {
        const std::string mtxsim = std::string(k32::test::BuildBinDir()) + "/mtxsim";
        if (!sim.Start(mtxsim, {"--link", (home / "ports/COM2").string(), "--board", board, "--wire-baud", "28800",
                                "--latency", "0"})) {
            std::fprintf(stderr, "cannot start %s\n", mtxsim.c_str());
            return r;
        }
        if (sim.ReadLine(std::chrono::seconds(5)).rfind("mtxsim: serving", 0) != 0) {
            std::fprintf(stderr, "mtxsim did not start\n");
            return r;
        }
    } else {
        std::filesystem::create_symlink(std::filesystem::absolute(port), home / "ports/COM2");
    }

    std::vector<Exchange> log;
    SystemTickClock clock;
    CountingProvider ports(home, log);
    ConsoleMessageService messages;
    NoBatch batch;
    HeadlessView view;
    view.compression = compressed;
    MainCore core(clock, ports, messages, view, view, view, batch);
    HeadlessOperationWindow upload(OperationKind::Upload);
    core.Engine.Upload = &upload;
    if (baud == 115200)
        core.Transport.ConverterSetting = "*";  // the known converter: the job runs at 115200
    else
        core.Engine.Force28800 = true;

    // The link runs as in the window: woken by its timer when it is due and
    // by the port's descriptor when bytes arrive.
    LinkWaker waker(core.Link);
    view.waker = &waker;
    struct Unhook {
        HeadlessView& view;
        ~Unhook() { view.waker = nullptr; }
    } unhook{view};
    waker.start();
    QTimer watchdog;  // the deadlines below are looked at even on a silent line
    watchdog.start(500);
    auto runUntil = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    };
    if (!runUntil([&] { return core.Link.LinkState == kReady && core.Query.InfoStep == 7 &&
                               core.Engine.TransferState == kIdlePoll; },
                  std::chrono::seconds(60))) {
        std::fprintf(stderr, "the controller was not identified\n");
        return r;
    }

    const ControllerInfo& info = core.Info;
    std::vector<uint8_t> image = ApplicationImage(size, size - size / 8);
    core.Engine.Image.ImageBuffer = image;
    core.Engine.Image.ImageLength = size;
    core.Engine.Image.AreaLength = size;
    core.Engine.Image.ImageUsedLength = size - size / 8;
    core.Engine.ProgressTotal = size;
    if (!info.CompressionUsable && compressed)
        std::fprintf(stderr, "the board takes no compressed writes\n");
    upload.Show();
    log.clear();
    const auto start = Clock::now();
    if (!core.Engine.RequestJob(7)) {
        std::fprintf(stderr, "the engine did not take the job\n");
        return r;
    }
    runUntil([&] { return upload.Mode() == OperationMode::Ended; }, std::chrono::hours(1));
    r.wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::string& l : upload.memo)
        if (l == " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ")
            r.ok = true;
    // The exchanges of the job: up to the request that follows its success.
    if (!log.empty())
        log.pop_back();
    r.protocol = ProtocolSeconds(log);
    r.turnaroundMs = TurnaroundMs(log);
    r.compressedShare = CompressedShare(log);
    r.frames = log.size();
    for (const Exchange& e : log) {
        r.bytesOut += e.requestBytes;
        r.bytesIn += e.replyBytes;
    }
    sim.Stop();
    std::filesystem::remove_all(home);
    return r;
}

void Print(uint32_t size, uint32_t baud, bool compressed, const Result& r)
{
    std::printf("%7.2f MB  %6u baud  %-10s  %s  frames %6zu  out %9zu B  in %8zu B  wall %8.2f s  protocol %8.2f s  "
                "ratio %.3f  job %5.1f %%  ",
                size / 1048576.0, baud, compressed ? "compressed" : "plain", r.ok ? "ok    " : "FAILED", r.frames,
                r.bytesOut, r.bytesIn, r.wall, r.protocol, r.protocol > 0 ? r.wall / r.protocol : 0.0,
                r.wall > 0 ? r.protocol / r.wall * 100 : 0.0);
    if (compressed)
        std::printf("compressed phase %5.1f %% of the wire\n", r.compressedShare);
    else
        std::printf("turnaround %5.1f ms\n", r.turnaroundMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    uint32_t size = 1024 * 1024;
    uint32_t baud = 115200;
    bool compressed = true;
    bool matrix = false;
    std::string board = "bench-4mb";
    std::string port;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--size")
            size = bench::ParseSize(value());
        else if (a == "--baud")
            baud = static_cast<uint32_t>(std::stoul(value()));
        else if (a == "--mode")
            compressed = value() == "compressed";
        else if (a == "--board")
            board = value();
        else if (a == "--matrix")
            matrix = true;
        else if (a == "--port")
            port = value();
        else {
            std::fprintf(stderr,
                         "usage: transfer_bench [--size 1M] [--baud 28800|115200] [--mode plain|compressed] "
                         "[--board NAME] [--port PATH] | --matrix [--port PATH]\n");
            return 2;
        }
    }
    if (baud != 28800 && baud != 115200) {
        std::fprintf(stderr, "--baud: 28800 or 115200\n");
        return 2;
    }
    bool allOk = true;
    if (matrix) {
        for (uint32_t s : {1u << 20, 2u << 20})
            for (uint32_t b : {28800u, 115200u})
                for (bool c : {false, true}) {
                    const Result r = RunOnce(s, b, c, board, port);
                    Print(s, b, c, r);
                    allOk = allOk && r.ok;
                }
    } else {
        const Result r = RunOnce(size, baud, compressed, board, port);
        Print(size, baud, compressed, r);
        allOk = r.ok;
    }
    return allOk ? 0 : 1;
}
