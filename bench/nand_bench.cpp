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
//              [--port PATH [--transcript FILE]]
//
// At 115200 every port counts as the known converter: the tab asks the
// controller for 115200 when it is entered, as the program does behind the
// maker's converter.
//
// --port PATH links the program's COM2 to PATH instead of starting mtxsim:
// an mtxsim started by hand with --board nand, --wire-baud 28800 and the
// --latency given here; the protocol's own time comes from its transcript
// (--transcript FILE, as given to it), and is not measured without one.
#include "common/BuildPaths.h"
#include "BenchCommon.h"
#include "WindowBench.h"
#include "common/ChildProcess.h"
#include "common/WholeFile.h"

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

std::vector<Frame> ReadFrames(const std::string& transcript)
{
    std::vector<Frame> frames;
    std::istringstream in(transcript);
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

// Each download's end: when the window first showed 100 %, and when it
// first said "Download Completed" (s since the probe started).
struct DownloadEnds {
    std::vector<double> lastBlocks;
    std::vector<double> downloadEnds;
};

} // namespace

int main(int argc, char** argv)
{
    uint32_t size = 1024 * 1024;
    uint32_t baud = 28800;
    int idleSeconds = 30;
    uint32_t latency = 3;
    int downloads = 1;
    std::string port, outsideTranscript;
    if (!bench::ParseOptions(argc, argv,
                             {{"--size", [&](const char* v) { size = bench::ParseSize(v); }},
                              {"--baud", [&](const char* v) { baud = static_cast<uint32_t>(std::atoi(v)); }},
                              {"--idle", [&](const char* v) { idleSeconds = std::atoi(v); }},
                              {"--latency", [&](const char* v) { latency = static_cast<uint32_t>(std::atoi(v)); }},
                              {"--downloads", [&](const char* v) { downloads = std::max(1, std::atoi(v)); }},
                              {"--port", [&](const char* v) { port = v; }},
                              {"--transcript", [&](const char* v) { outsideTranscript = v; }}},
                             "nand_bench [--size 1M] [--baud 28800|115200] [--idle S] [--latency MS] [--downloads N] "
                             "[--port PATH [--transcript FILE]]"))
        return 2;
    if (baud != 28800 && baud != 115200) {
        std::fprintf(stderr, "--baud takes 28800 or 115200\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder(
        "k32nand", std::string("[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER=") + (baud == 115200 ? "*" : "") + "\n");
    if (home.empty())
        return 1;
    const fs::path files = home / "files";
    fs::create_directories(files);
    fs::create_directories(home / "work");
    const fs::path transcript = port.empty() ? home / "transcript.txt" : fs::path(outsideTranscript);

    test::ChildProcess sim;
    if (!bench::ControllerOnCom2(sim, home, port,
                                 {"--board", "nand", "--wire-baud", "28800", "--latency", std::to_string(latency),
                                  "--transcript", transcript.string()}))
        return 1;
    // An outside simulator's transcript holds its earlier runs too: the
    // protocol's time is read from what comes after its present end.
    const size_t transcriptStart = test::ReadWholeFile(transcript).size();

    bench::YesMessages messages;
    bench::WindowServices services(home, messages, home / "work");
    TForm_Principale w(services.services);
    w.show();
    MainCore& core = w.Core();
    if (!bench::WaitSleeping([&] { return core.Link.LinkState == kReady && core.Query.InfoStep == 7 &&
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
    if (!bench::WaitSleeping(onLine, 5000)) {
        std::fprintf(stderr, "the NAND link did not come on line\n");
        return 1;
    }
    w.QualeDirectory->SetDirectory(QString::fromStdString(files.string()));
    w.QualeDirectoryChange();
    w.BitBtn1->click();
    if (!bench::WaitSleeping([&] { return w.BitBtn1->isEnabledTo(&w) && w.TimerPolNand->isActive(); }, 20000)) {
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
        bench::WaitSleeping([] { return false; }, 2000);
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
    bench::WriteBytes(files / "nand.bin", content);
    w.QualeDirectoryChange();

    // The probe: a 5 ms timer; each firing notes how late it came, and
    // where each download ends.
    bench::LatenessProbe probe;
    DownloadEnds ends;
    bool completedShown = false;
    bool hundredShown = false;
    probe.onFiring = [&](const bench::LatenessProbe::Sample& s) {
        const bool completed = w.Upl_Nand->UplNandLabel->text() == "Download Completed";
        if (completed && !completedShown)
            ends.downloadEnds.push_back(s.at);
        completedShown = completed;
        const bool hundred = w.Upl_Nand->PercentLabel->text() == " Percent Completed :100 % ";
        if (hundred && !hundredShown && ends.lastBlocks.size() == ends.downloadEnds.size() - (completed ? 1 : 0))
            ends.lastBlocks.push_back(s.at);
        hundredShown = hundred;
    };
    const std::string load = LoadAverage();
    probe.Start();

    w.FileListPc->SelectName("nand.bin");
    w.FileListPcClick();
    w.Button_Upload_Nand->click();
    const auto status = [&] { return w.Upl_Nand->UplNandLabel->text(); };
    if (!bench::WaitSleeping([&] { return status() == "Upload Completed" || status() == "WRITING ERROR!!"; }, 3600 * 1000) ||
        status() != "Upload Completed") {
        std::fprintf(stderr, "the upload failed: %s\n", status().toStdString().c_str());
        return 1;
    }
    const double uploadEnd = probe.Seconds();
    bench::WaitSleeping([&] { return w.BitBtn1->isEnabledTo(&w) && w.TimerPolNand->isActive(); }, 20000);
    w.Upl_Nand->NandOkBtn->click();
    for (int d = 0; d < downloads; ++d) {
        const fs::path back = files / ("back" + std::to_string(d) + ".bin");
        messages.saveAs = back.string();
        // The file uploaded: the flash of an outside simulator may hold files
        // of earlier runs, the newest listed last.
        const auto listed = w.ListNand->findItems("nand.bin", Qt::MatchExactly);
        w.ListNand->setCurrentItem(listed.empty() ? w.ListNand->item(0) : listed.back());
        w.ListNandClick();
        w.Button_Download_Nand->click();
        // The probe notes each time the window comes to "Download Completed".
        const size_t ended = ends.downloadEnds.size();
        if (!bench::WaitSleeping([&] { return ends.downloadEnds.size() > ended || status() == "Reading Error" ||
                               status() == "Error: unable to write file"; },
                  3600 * 1000) ||
            status() != "Download Completed") {
            std::fprintf(stderr, "the download failed: %s\n", status().toStdString().c_str());
            return 1;
        }
        // What comes after the end, while the probe still runs.
        bench::WaitSleeping([] { return false; }, 150);
        const std::vector<uint8_t> downloaded = test::ReadBytes(back);
        if (downloaded != content) {
            std::fprintf(stderr, "download %d: the downloaded file (%zu bytes) differs from the uploaded one\n", d,
                         downloaded.size());
            return 1;
        }
        w.Upl_Nand->NandOkBtn->click();
        if (!bench::WaitSleeping([&] { return w.TimerPolNand->isActive() || w.BitBtn1->isEnabledTo(&w); }, 5000)) {
            std::fprintf(stderr, "the tab did not come back after the download\n");
            return 1;
        }
    }
    probe.Stop();
    w.PageControl2->setCurrentWidget(w.TabAPPL);
    bench::WaitSleeping([&] { return !w.Nand().Link.IsOpen(); }, 3000);
    sim.Stop();

    const std::vector<Frame> frames = ReadFrames(test::ReadWholeFile(transcript).substr(transcriptStart));
    const double latencySeconds = latency / 1000.0;
    const Timing up = Measure(frames, '3', baud, latencySeconds);
    const Timing create = Measure(frames, '2', baud, latencySeconds);
    const Timing down = Measure(frames, '5', baud, latencySeconds);
    const double upProtocol = up.protocol + create.protocol;
    const double upWall = up.wall + create.wall;
    const bench::LatenessProbe::Sample worstFiring = probe.Worst();
    auto pct = [&](double p) { return probe.Percentile(p); };
    std::printf("%.2f MB at %u baud, 8N1, latency %u ms (load average %s)\n", size / 1048576.0, baud, latency,
                load.c_str());
    if (transcript.empty()) {
        std::printf("upload and download: the protocol's time is not measured without the simulator's transcript "
                    "(--transcript)\n");
    } else {
        std::printf("upload:   %zu blocks, protocol %.1f s, wall %.1f s, ratio %.4f\n", up.exchanges, upProtocol,
                    upWall, upWall / upProtocol);
        std::printf("download: %zu blocks, protocol %.1f s, wall %.1f s, ratio %.4f\n", down.exchanges,
                    down.protocol, down.wall, down.wall / down.protocol);
    }
    std::printf("lateness of the 5 ms probe during the transfers: worst %.1f ms at %.1f s (upload ended at %.1f s), "
                "99.9%% %.1f ms, median %.2f ms\n",
                worstFiring.lateness, worstFiring.at, uploadEnd, pct(0.999), pct(0.5));
    // At the end of each download: from the firing that saw 100 % (late
    // when the last block's handling held the window) to 100 ms after
    // "Download Completed".
    std::vector<double> endWorst;
    for (size_t d = 0; d < ends.downloadEnds.size() && d < ends.lastBlocks.size(); ++d) {
        double worst = 0;
        for (const auto& [at, late] : probe.Samples())
            if (at >= ends.lastBlocks[d] && at <= ends.downloadEnds[d] + 0.1)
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
    using Sample = bench::LatenessProbe::Sample;
    std::vector<Sample> worst = probe.Samples();
    std::sort(worst.begin(), worst.end(), [](const Sample& a, const Sample& b) { return a.lateness > b.lateness; });
    std::printf("the ten worst (s: ms late):");
    for (size_t i = 0; i < std::min<size_t>(10, worst.size()); ++i)
        std::printf(" %.2f:%.1f", worst[i].at, worst[i].lateness);
    std::printf("\ndownloads at 100 %% and completed (s):");
    for (size_t d = 0; d < ends.downloadEnds.size() && d < ends.lastBlocks.size(); ++d)
        std::printf(" %.2f-%.2f", ends.lastBlocks[d], ends.downloadEnds[d]);
    std::printf("\n");
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
