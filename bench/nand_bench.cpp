// NAND benchmark: the real main window (offscreen) on the NAND Flash tab,
// against mtxsim with a NAND board and wire time on an 8N1 line. It measures
//
//   - the processor time the program uses while the tab is open and idle
//     (its 100 ms poll), over --idle seconds, three times, beside a bare Qt
//     program whose only work is a 1 ms timer, as a yardstick of the
//     machine's load;
//   - a file of --size bytes uploaded to the flash and downloaded back (the
//     two compared), each against the protocol's own time: every frame's
//     wire time at 10 bits a byte plus the simulator's latency, from the
//     simulator's transcript;
//   - how late a 5 ms timer on the window's thread fires during the two
//     transfers, and at the end of each download, where the file is put in
//     place: from the window's 100 % (the last block handled) to 100 ms
//     after it says "Download Completed"; --downloads N downloads the file
//     N times.
//
//   nand_bench [--size 1M] [--baud 28800|115200] [--idle S] [--latency MS] [--downloads N]
//
// At 115200 every port counts as the known converter: the tab asks the
// controller for 115200 when it is entered, as the program does behind the
// maker's converter.
#include "common/BuildPaths.h"
#include "BenchCommon.h"
#include "WindowBench.h"
#include "app/Principale.h"
#include "batch/BatchRun.h"
#include "common/ChildProcess.h"
#include "platform/LocalClock.h"
#include "platform/MessageService.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace k32;

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// One frame of the transcript.
struct Frame {
    double at;     // s
    bool rx;
    size_t bytes;
    uint8_t command;
};

std::vector<Frame> ReadFrames(const fs::path& transcript)
{
    std::vector<Frame> frames;
    std::ifstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, dir;
        words >> time >> dir;
        if (dir != "RX" && dir != "TX")
            continue;
        Frame f{std::stod(time), dir == "RX", 0, 0};
        std::string hex;
        while (words >> hex) {
            if (f.bytes == 1)
                f.command = static_cast<uint8_t>(std::stoul(hex, nullptr, 16));
            ++f.bytes;
        }
        frames.push_back(f);
    }
    return frames;
}

// The protocol's own time and the wall time of the exchanges whose request
// has this command, from the first such request to the last reply; a pause
// of more than 250 ms between two exchanges (between two downloads) is
// not counted.
struct Timing {
    double protocol = 0;
    double wall = 0;
    size_t exchanges = 0;
};

Timing Measure(const std::vector<Frame>& frames, uint8_t command, uint32_t baud, double latency)
{
    auto wire = [baud](size_t bytes) { return bytes * 10.0 / baud; };
    Timing t;
    double start = -1, end = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (!f.rx || f.command != command)
            continue;
        // Its reply: the next frame sent.
        size_t j = i + 1;
        while (j < frames.size() && frames[j].rx)
            ++j;
        if (j == frames.size())
            break;
        if (start < 0)
            start = f.at - wire(f.bytes);
        else if (f.at - wire(f.bytes) - end > 0.25)
            start += f.at - wire(f.bytes) - end;
        end = frames[j].at + wire(frames[j].bytes);
        t.protocol += wire(f.bytes) + latency + wire(frames[j].bytes);
        ++t.exchanges;
    }
    t.wall = start < 0 ? 0 : end - start;
    return t;
}

struct Probe {
    double worst = 0;
    double worstAt = 0;
    std::vector<double> late;
    // When each firing came (s) and how late (ms).
    std::vector<std::pair<double, double>> samples;
    // Each download's end: when the window first showed 100 %, and when it
    // first said "Download Completed".
    std::vector<double> lastBlocks;
    std::vector<double> downloadEnds;
};

// Runs the event loop until pred holds (looked at every 10 ms) or ms have
// passed; the loop sleeps between its events, as the program's does.
bool Wait(const std::function<bool()>& pred, int ms)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return pred();
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t size = 1024 * 1024;
    uint32_t baud = 28800;
    int idleSeconds = 30;
    uint32_t latency = 3;
    int downloads = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc)
            size = bench::ParseSize(argv[++i]);
        else if (a == "--baud" && i + 1 < argc)
            baud = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (a == "--idle" && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else if (a == "--latency" && i + 1 < argc)
            latency = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (a == "--downloads" && i + 1 < argc)
            downloads = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: nand_bench [--size 1M] [--baud 28800|115200] [--idle S] [--latency MS] "
                                 "[--downloads N]\n");
            return 2;
        }
    }
    if (baud != 28800 && baud != 115200) {
        std::fprintf(stderr, "--baud takes 28800 or 115200\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "k32nand-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const fs::path home = pattern;
    const fs::path files = home / "files";
    fs::create_directories(home / "ports");
    fs::create_directories(files);
    fs::create_directories(home / "work");
    std::ofstream(home / "Kastrel32.cfg") << "[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER="
                                          << (baud == 115200 ? "*" : "") << "\n";
    const fs::path transcript = home / "transcript.txt";

    test::ChildProcess sim;
    const std::string mtxsim = std::string(k32::test::BuildBinDir()) + "/mtxsim";
    if (!sim.Start(mtxsim, {"--link", (home / "ports/COM2").string(), "--board", "nand", "--wire-baud", "28800",
                            "--latency", std::to_string(latency), "--transcript", transcript.string()}) ||
        sim.ReadLine(std::chrono::seconds(5)).rfind("mtxsim: serving", 0) != 0) {
        std::fprintf(stderr, "mtxsim did not start\n");
        return 1;
    }

    SystemTickClock clock;
    SystemLocalClock localClock;
    PosixPortProvider ports(home);
    bench::YesMessages messages;
    BatchRun batch(clock, localClock);
    const AppServices services{.clock = &clock, .ports = &ports, .messages = &messages, .batch = &batch,
                               .programFolder = home, .executableFolder = k32::test::BuildBinDir(), .workFolder = home / "work",
                               .arguments = {}, .endProgram = [] {}};
    TForm_Principale w(services);
    w.show();
    MainCore& core = w.Core();
    if (!Wait([&] { return core.Link.LinkState == kReady && core.Query.InfoStep == 7 &&
                           w.PageControl2->isTabVisible(w.PageControl2->indexOf(w.TNand_flash)); },
              30000)) {
        std::fprintf(stderr, "the program did not find the NAND flash\n");
        return 1;
    }
    w.PageControl2->setCurrentWidget(w.TNand_flash);
    // On line: the session woken by a first reply, and a later tick that
    // took the last poll's reply shows it.
    const auto onLine = [&] {
        const NandTab& tab = w.Nand();
        return w.TimerPolNand->isActive() && tab.Session.NandSessionState == kNandIdle && tab.Link.LastSend() >= 3 &&
               w.StatusPanels[0]->text() == "ON LINE";
    };
    if (!Wait(onLine, 5000)) {
        std::fprintf(stderr, "the NAND link did not come on line\n");
        return 1;
    }
    w.QualeDirectory->SetDirectory(QString::fromStdString(files.string()));
    w.QualeDirectoryChange();
    w.BitBtn1->click();
    if (!Wait([&] { return w.BitBtn1->isEnabledTo(&w) && w.TimerPolNand->isActive(); }, 20000)) {
        std::fprintf(stderr, "the list did not come\n");
        return 1;
    }

    // Idle: the tab open, polling; beside it the yardstick.
    if (idleSeconds > 0) {
        test::ChildProcess reference;
        if (!reference.Start(std::string(k32::test::BuildBinDir()) + "/qt_timer_reference", {}, {"QT_QPA_PLATFORM=offscreen"})) {
            std::fprintf(stderr, "cannot start qt_timer_reference\n");
            return 1;
        }
        Wait([] { return false; }, 2000);
        std::vector<double> own, yardstick;
        for (int run = 0; run < 3; ++run) {
            const std::string load = LoadAverage();
            QElapsedTimer t;
            t.start();
            const double p0 = bench::CpuSeconds(getpid());
            const double q0 = bench::CpuSeconds(reference.Pid());
            QEventLoop idle;
            QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
            idle.exec();
            const double wall = t.elapsed() / 1000.0;
            own.push_back(100.0 * (bench::CpuSeconds(getpid()) - p0) / wall);
            yardstick.push_back(100.0 * (bench::CpuSeconds(reference.Pid()) - q0) / wall);
            std::printf("idle, tab open, run %d: %.2f %% of one core; 1 ms Qt timer beside it %.2f %% (load average %s)\n",
                        run + 1, own.back(), yardstick.back(), load.c_str());
        }
        std::printf("idle, tab open, median: %.2f %% of one core; 1 ms Qt timer %.2f %%\n", bench::Median(own),
                    bench::Median(yardstick));
        reference.Stop();
    }
    if (size == 0)
        return 0;

    const std::vector<uint8_t> content = [size] {
        std::vector<uint8_t> b(size);
        bench::FillCodeLike(b, 0, size);
        return b;
    }();
    std::ofstream(files / "nand.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    w.QualeDirectoryChange();

    // The probe: a 5 ms timer; each firing notes how late it came.
    Probe probe;
    QElapsedTimer since;
    qint64 last = 0;
    QTimer probeTimer;
    probeTimer.setTimerType(Qt::PreciseTimer);
    probeTimer.setInterval(5);
    bool completedShown = false;
    bool hundredShown = false;
    QObject::connect(&probeTimer, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed();
        const double late = std::max(0.0, (now - last) / 1e6 - 5.0);
        probe.late.push_back(late);
        probe.samples.emplace_back(now / 1e9, late);
        if (late > probe.worst) {
            probe.worst = late;
            probe.worstAt = now / 1e9;
        }
        last = now;
        const bool completed = w.Upl_Nand->UplNandLabel->text() == "Download Completed";
        if (completed && !completedShown)
            probe.downloadEnds.push_back(now / 1e9);
        completedShown = completed;
        const bool hundred = w.Upl_Nand->PercentLabel->text() == " Percent Completed :100 % ";
        if (hundred && !hundredShown && probe.lastBlocks.size() == probe.downloadEnds.size() - (completed ? 1 : 0))
            probe.lastBlocks.push_back(now / 1e9);
        hundredShown = hundred;
    });
    const std::string load = LoadAverage();
    since.start();
    probeTimer.start();

    w.FileListPc->SelectName("nand.bin");
    w.FileListPcClick();
    w.Button_Upload_Nand->click();
    const auto status = [&] { return w.Upl_Nand->UplNandLabel->text(); };
    if (!Wait([&] { return status() == "Upload Completed" || status() == "WRITING ERROR!!"; }, 3600 * 1000) ||
        status() != "Upload Completed") {
        std::fprintf(stderr, "the upload failed: %s\n", status().toStdString().c_str());
        return 1;
    }
    const double uploadEnd = since.nsecsElapsed() / 1e9;
    Wait([&] { return w.BitBtn1->isEnabledTo(&w) && w.TimerPolNand->isActive(); }, 20000);
    w.Upl_Nand->NandOkBtn->click();
    for (int d = 0; d < downloads; ++d) {
        const fs::path back = files / ("back" + std::to_string(d) + ".bin");
        messages.saveAs = back.string();
        w.ListNand->setCurrentRow(0);
        w.ListNandClick();
        w.Button_Download_Nand->click();
        // The probe notes each time the window comes to "Download Completed".
        const size_t ended = probe.downloadEnds.size();
        if (!Wait([&] { return probe.downloadEnds.size() > ended || status() == "Reading Error" ||
                               status() == "Error: unable to write file"; },
                  3600 * 1000) ||
            status() != "Download Completed") {
            std::fprintf(stderr, "the download failed: %s\n", status().toStdString().c_str());
            return 1;
        }
        // What comes after the end, while the probe still runs.
        Wait([] { return false; }, 150);
        std::ifstream in(back, std::ios::binary);
        const std::vector<uint8_t> downloaded{std::istreambuf_iterator<char>(in), {}};
        if (downloaded != content) {
            std::fprintf(stderr, "download %d: the downloaded file (%zu bytes) differs from the uploaded one\n", d,
                         downloaded.size());
            return 1;
        }
        w.Upl_Nand->NandOkBtn->click();
        if (!Wait([&] { return w.TimerPolNand->isActive() || w.BitBtn1->isEnabledTo(&w); }, 5000)) {
            std::fprintf(stderr, "the tab did not come back after the download\n");
            return 1;
        }
    }
    probeTimer.stop();
    w.PageControl2->setCurrentWidget(w.TabAPPL);
    Wait([&] { return !w.Nand().Link.IsOpen(); }, 3000);
    sim.Stop();

    const std::vector<Frame> frames = ReadFrames(transcript);
    const double latencySeconds = latency / 1000.0;
    const Timing up = Measure(frames, '3', baud, latencySeconds);
    const Timing create = Measure(frames, '2', baud, latencySeconds);
    const Timing down = Measure(frames, '5', baud, latencySeconds);
    const double upProtocol = up.protocol + create.protocol;
    const double upWall = up.wall + create.wall;
    std::sort(probe.late.begin(), probe.late.end());
    auto pct = [&](double p) {
        return probe.late.empty() ? 0.0 : probe.late[std::min(probe.late.size() - 1, static_cast<size_t>(p * probe.late.size()))];
    };
    std::printf("%.2f MB at %u baud, 8N1, latency %u ms (load average %s)\n", size / 1048576.0, baud, latency,
                load.c_str());
    std::printf("upload:   %zu blocks, protocol %.1f s, wall %.1f s, ratio %.4f\n", up.exchanges, upProtocol, upWall,
                upWall / upProtocol);
    std::printf("download: %zu blocks, protocol %.1f s, wall %.1f s, ratio %.4f\n", down.exchanges, down.protocol,
                down.wall, down.wall / down.protocol);
    std::printf("lateness of the 5 ms probe during the transfers: worst %.1f ms at %.1f s (upload ended at %.1f s), "
                "99.9%% %.1f ms, median %.2f ms\n",
                probe.worst, probe.worstAt, uploadEnd, pct(0.999), pct(0.5));
    // At the end of each download: from the firing that saw 100 % (late
    // when the last block's handling held the window) to 100 ms after
    // "Download Completed".
    std::vector<double> endWorst;
    for (size_t d = 0; d < probe.downloadEnds.size() && d < probe.lastBlocks.size(); ++d) {
        double worst = 0;
        for (const auto& [at, late] : probe.samples)
            if (at >= probe.lastBlocks[d] && at <= probe.downloadEnds[d] + 0.1)
                worst = std::max(worst, late);
        endWorst.push_back(worst);
    }
    if (!endWorst.empty()) {
        std::vector<double> sorted = endWorst;
        std::sort(sorted.begin(), sorted.end());
        std::printf("lateness at the end of the %zu downloads: worst %.1f ms, median %.1f ms; each:", endWorst.size(),
                    sorted.back(), sorted[sorted.size() / 2]);
        for (const double e : endWorst)
            std::printf(" %.1f", e);
        std::printf("\n");
    }
    // The ten worst, for where they happen.
    std::vector<std::pair<double, double>> worst = probe.samples;
    std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("the ten worst (s: ms late):");
    for (size_t i = 0; i < std::min<size_t>(10, worst.size()); ++i)
        std::printf(" %.2f:%.1f", worst[i].first, worst[i].second);
    std::printf("\ndownloads at 100 %% and completed (s):");
    for (size_t d = 0; d < probe.downloadEnds.size() && d < probe.lastBlocks.size(); ++d)
        std::printf(" %.2f-%.2f", probe.lastBlocks[d], probe.downloadEnds[d]);
    std::printf("\n");
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
