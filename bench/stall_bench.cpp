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
#include "WindowBench.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Quale_Flash.h"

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

namespace fs = std::filesystem;
using namespace k32;

int main(int argc, char** argv)
{
    uint32_t size = 1024 * 1024;
    std::string board = "bench-4mb";
    std::string port;
    int after = 6;
    if (!bench::ParseOptions(argc, argv,
                             {{"--size", [&](const char* v) { size = bench::ParseSize(v); }},
                              {"--board", [&](const char* v) { board = v; }},
                              {"--port", [&](const char* v) { port = v; }},
                              {"--after", [&](const char* v) { after = std::atoi(v); }}},
                             "stall_bench [--size 1M] [--board NAME] [--port PATH] [--after S]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder("k32stall", "");
    if (home.empty())
        return 1;
    const fs::path files = home / "files";
    const fs::path work = home / "work";
    fs::create_directories(files);
    fs::create_directories(work);
    std::ofstream(home / "Kastrel32.cfg") << "[COMMUNICATION]\nCOMM=2\nADDR=0\nCONVERTER=*\n[DIRECTORY]\nBIOS="
                                          << files.string() << "\n";

    test::ChildProcess sim;
    if (!bench::ControllerOnCom2(sim, home, port, {"--board", board, "--wire-baud", "28800", "--latency", "0"}))
        return 1;

    bench::YesMessages messages;
    bench::WindowServices services(home, messages, work, [] { QCoreApplication::exit(0); });
    TForm_Principale w(services.services);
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
    bench::WriteBytes(files / "bios_application.bin", bench::FileTableApplication(size, 64));
    w.CheckCompression->setChecked(true);
    w.PageControl2->setCurrentWidget(w.TabBIOS);
    w.QualeDirectory->SetDirectory(QString::fromStdString(files.string()));
    w.QualeDirectoryChange();
    if (!w.QualeBIOS->SelectName("bios_application.bin")) {
        std::fprintf(stderr, "the image is not in the list\n");
        return 1;
    }

    // The probe, its time counted from the click.
    bench::LatenessProbe probe;

    double successAt = -1;
    bool failed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const double now = probe.Seconds();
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

    probe.Start();
    watch.start();
    // The click comes from the event loop, as the operator's would.
    QTimer::singleShot(0, [&] { w.UploadButton->click(); });
    const int rc = app.exec();
    probe.Stop();
    sim.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    const std::vector<bench::LatenessProbe::Sample>& samples = probe.Samples();
    if (rc != 0 || failed || samples.empty())
        return 1;

    const bench::LatenessProbe::Sample worst = probe.Worst();
    auto pct = [&](double p) { return probe.Percentile(p); };
    std::printf("%.2f MB compressed at 115200 (area %.2f MB): success line %.1f s after the click; probe fired %zu "
                "times\n",
                size / 1048576.0, area / 1048576.0, successAt, samples.size());
    std::printf("lateness of the 5 ms probe: worst %.1f ms at %.2f s, 99.9%% %.1f ms, 99%% %.1f ms, median %.2f ms\n",
                worst.lateness, worst.at, pct(0.999), pct(0.99), pct(0.5));
    // The ten worst, for where they happen.
    using Sample = bench::LatenessProbe::Sample;
    std::vector<Sample> sorted = samples;
    std::sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) { return a.lateness > b.lateness; });
    std::printf("the ten worst (s after the click: ms late):");
    for (size_t i = 0; i < std::min<size_t>(10, sorted.size()); ++i)
        std::printf(" %.2f:%.1f", sorted[i].at, sorted[i].lateness);
    std::printf("\n");
    return 0;
}
