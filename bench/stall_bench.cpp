// Stall benchmark: does the window go on handling its events while a
// compressed upload runs? The real main window (offscreen) is connected to
// mtxsim at 115200 baud (the known converter), a 1 MB application image is
// chosen and Upload is clicked; a 5 ms timer on the window's thread measures
// how late it fires, from the click to 6 s after the success line. It prints
// the worst lateness, where it happened and a few percentiles.
//
//   stall_bench [--size 1M] [--board NAME] [--port PATH] [--after S]
//
// --port PATH links the program's COM2 to PATH (a device, or the ports/COM2
// entry of another program folder) instead of starting mtxsim; the
// controller there must take compressed writes of a file-table application.
#include "BenchCommon.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Principale.h"
#include "app/Quale_Flash.h"
#include "batch/BatchRun.h"
#include "platform/LocalClock.h"
#include "common/ChildProcess.h"
#include "link/Crc16.h"
#include "platform/MessageService.h"
#include "platform/PosixSerialPort.h"
#include "platform/TickClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace k32;

// Questions are answered Yes (the dual-bank board asks before its logs are
// erased); boxes and messages go to standard error.
class YesMessages final : public MessageService {
public:
    void Box(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "box %s: %s\n", caption.c_str(), text.c_str());
    }
    Answer Question(const std::string&, const std::string&) override { return Answer::Yes; }
    void Numbered(int number, const std::string&, const std::string& detail) override
    {
        std::fprintf(stderr, "message %d %s\n", number, detail.c_str());
    }
    void Exception(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
};

// An application image picked by its content: the file-table header, then
// code-like data that compresses to about half.
std::vector<uint8_t> ApplicationFile(uint32_t size)
{
    std::vector<uint8_t> b(size, 0);
    b[0] = 0x17;
    b[1] = 1;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(2, 8);
    b[8] = '$';
    b[9] = 0xAA;
    put32(10, 16);
    b[16] = 'I';
    b[17] = 'u';
    b[18] = 'p';
    bench::FillCodeLike(b, 64, size);
    return b;
}

struct Sample {
    double at;        // seconds since the click
    double lateness;  // ms
};

} // namespace

int main(int argc, char** argv)
{
    uint32_t size = 1024 * 1024;
    std::string board = "bench-4mb";
    std::string port;
    int after = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc)
            size = bench::ParseSize(argv[++i]);
        else if (a == "--board" && i + 1 < argc)
            board = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (a == "--after" && i + 1 < argc)
            after = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: stall_bench [--size 1M] [--board NAME] [--port PATH] [--after S]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "k32stall-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const fs::path home = pattern;
    const fs::path files = home / "files";
    const fs::path work = home / "work";
    fs::create_directories(home / "ports");
    fs::create_directories(files);
    fs::create_directories(work);
    {
        std::ofstream cfg(home / "Kastrel32.cfg");
        cfg << "[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER=*\n[DIRECTORY]\nBIOS=" << files.string() << "\n";
    }

    test::ChildProcess sim;
    if (port.empty()) {
        const std::string mtxsim = std::string(K32_BIN_DIR) + "/mtxsim";
        if (!sim.Start(mtxsim, {"--link", (home / "ports/COM2").string(), "--board", board, "--wire-baud", "28800",
                                "--latency", "0"})) {
            std::fprintf(stderr, "cannot start %s\n", mtxsim.c_str());
            return 1;
        }
        if (sim.ReadLine(std::chrono::seconds(5)).rfind("mtxsim: serving", 0) != 0) {
            std::fprintf(stderr, "mtxsim did not start\n");
            return 1;
        }
    } else {
        fs::create_symlink(fs::absolute(port), home / "ports/COM2");
    }

    SystemTickClock clock;
    SystemLocalClock localClock;
    PosixPortProvider ports(home);
    YesMessages messages;
    BatchRun batch(clock, localClock);
    const AppServices services{.clock = &clock, .ports = &ports, .messages = &messages, .batch = &batch,
                               .programFolder = home, .executableFolder = K32_BIN_DIR, .workFolder = work,
                               .endProgram = [] { QCoreApplication::exit(0); }};
    TForm_Principale w(services);
    TForm_Quale_Flash flash;
    TMask_Upload_Form upload(w.Lock(), &w);
    TMask_Download_Form download(w.Lock(), &w);
    w.SetSharedWindows(&flash, &upload, &download);
    w.show();

    // Connected, the controller identified, compression offered.
    QElapsedTimer waited;
    waited.start();
    MainCore& core = w.Core();
    while (!(core.Link.LinkState == kReady && core.Query.InfoStep == 7 && core.Engine.TransferState == kIdlePoll &&
             w.CheckCompression->isEnabled())) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "the program did not identify the controller\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The file fills the application area, or what was asked for when less.
    const uint32_t area = core.Info.Layout.ApplicationAreaLength;
    if (area > 2)
        size = std::min(size, area - 2);
    {
        const std::vector<uint8_t> image = ApplicationFile(size);
        std::ofstream out(files / "bios_application.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    w.CheckCompression->setChecked(true);
    w.PageControl2->setCurrentWidget(w.TabBIOS);
    w.QualeDirectory->SetDirectory(QString::fromStdString(files.string()));
    w.QualeDirectoryChange();
    if (!w.QualeBIOS->SelectName("bios_application.bin")) {
        std::fprintf(stderr, "the image is not in the list\n");
        return 1;
    }

    // The probe: a 5 ms timer; each firing notes how late it came.
    std::vector<Sample> samples;
    QElapsedTimer since;
    QElapsedTimer probeClock;
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        samples.push_back({since.nsecsElapsed() / 1e9, std::max(0.0, (now - last) / 1e6 - 5.0)});
        last = now;
    });

    double successAt = -1;
    bool failed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const double now = since.nsecsElapsed() / 1e9;
        if (successAt < 0 && upload.Mode() == OperationMode::Ended) {
            const QString memo = upload.Operazioni_Memo->toPlainText();
            failed = !memo.contains(" >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ");
            successAt = now;
            if (failed) {
                std::fprintf(stderr, "the upload failed:\n%s\n", memo.toStdString().c_str());
                QCoreApplication::exit(1);
            }
        }
        if (successAt >= 0 && now > successAt + after)
            QCoreApplication::exit(0);
    });

    since.start();
    probeClock.start();
    probe.start();
    watch.start();
    // The click comes from the event loop, as the operator's would.
    QTimer::singleShot(0, [&] { w.UploadButton->click(); });
    const int rc = app.exec();
    probe.stop();
    sim.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    if (rc != 0 || failed || samples.empty())
        return 1;

    std::vector<double> late;
    Sample worst{0, -1};
    for (const Sample& s : samples) {
        late.push_back(s.lateness);
        if (s.lateness > worst.lateness)
            worst = s;
    }
    std::sort(late.begin(), late.end());
    auto pct = [&](double p) { return late[std::min(late.size() - 1, static_cast<size_t>(p * late.size()))]; };
    std::printf("%.2f MB compressed at 115200 (area %.2f MB): success line %.1f s after the click; probe fired %zu "
                "times\n",
                size / 1048576.0, area / 1048576.0, successAt, samples.size());
    std::printf("lateness of the 5 ms probe: worst %.1f ms at %.2f s, 99.9%% %.1f ms, 99%% %.1f ms, median %.2f ms\n",
                worst.lateness, worst.at, pct(0.999), pct(0.99), pct(0.5));
    // The ten worst, for where they happen.
    std::vector<Sample> sorted = samples;
    std::sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) { return a.lateness > b.lateness; });
    std::printf("the ten worst (s after the click: ms late):");
    for (size_t i = 0; i < std::min<size_t>(10, sorted.size()); ++i)
        std::printf(" %.2f:%.1f", sorted[i].at, sorted[i].lateness);
    std::printf("\n");
    return 0;
}
