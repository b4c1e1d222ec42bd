// Log download conversion: a log of 100 000 records downloaded through the
// log download window (offscreen, on its own 5 ms timer, against a fake link
// that serves the simulator's log area) and converted into CSV as the window
// does it, a slice of a few milliseconds per tick. Prints, per run and as
// the median of the runs: the conversion's wall time, records and CSV bytes
// per second, the ticks it took, and the worst lateness of a 5 ms probe
// timer on the window's thread meanwhile (how responsive the program stays).
// Beside it, the pace of converting one scanner call per 5 ms tick: the
// number of scanner calls the same data needs, times 5 ms.
//
//   log_download_bench [runs] [records]     (3 runs of 100000 records by default)
#include "app/Macchina_Dwl_Storici.h"
#include "common/RecordingMessageService.h"
#include "logs/FakeLogEngine.h"
#include "logs/LogRecords.h"
#include "sim/LogFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace k32;

struct Run {
    double seconds = 0;
    uint64_t ticks = 0;
    uint64_t csvBytes = 0;
    uint64_t binBytes = 0;
    double worstLatenessMs = 0;
};

// Scanner calls (at most 10 positions each) that the data needs: the
// conversion at one call per tick takes that many ticks.
uint64_t ScannerCalls(const fs::path& bin, const PublicVariables& varp)
{
    const std::optional<BinaryFile> data = BinaryFile::Load(bin);
    if (!data)
        return 0;
    LogCsvWriter writer(varp, false);
    ScanState s;
    s.Reset(data->Bytes(), LogKindOf(mtxsim::kDemoFrequencyLog));
    uint64_t calls = 0;
    while (!s.Ended()) {
        ++calls;
        if (NextLogRecord(s, writer, 10) == 1)
            writer.WriteRecord(s);
        writer.Out.Clear();
    }
    return calls;
}

Run OneRun(uint32_t records, const fs::path& folder, uint64_t* calls)
{
    mtxsim::LogArea area = mtxsim::DemoLogArea();
    area.logs.erase(mtxsim::kDemoEventLog);
    mtxsim::LogData& log = area.logs[mtxsim::kDemoFrequencyLog];
    mtxsim::AddRecordCopies(log, records - log.IndexReached(), 60);

    test::FakeLogEngine engine;
    engine.Areas[kLogFlashExpansion] = &area;
    engine.Crcs = {1, 2, 0, 0};
    engine.Limits.bytes = mtxsim::kMaxLogPacketBytes;
    engine.Limits.records = 1000;
    RecordingMessageService messages;
    MainWindowLock lock;
    SystemTickClock clock;
    SystemLocalClock local;
    TMacchina_Dwl_Storici_Form window(engine, messages, clock, local, lock);
    engine.Client = &window.Machine();
    window.Machine().LogFlash = kLogFlashExpansion;

    // The link: as fast as the event loop goes.
    QTimer link;
    QObject::connect(&link, &QTimer::timeout, [&engine] {
        for (int i = 0; i < 50; ++i)
            engine.Step();
    });
    link.start(0);

    Run r;
    QElapsedTimer conversion;
    bool converting = false;
    QObject::connect(window.Dwl_Sto_Tmr, &QTimer::timeout, [&] {
        if (converting)
            ++r.ticks;
    });
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastProbe = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        if (converting && lastProbe)
            r.worstLatenessMs = std::max(r.worstLatenessMs, (now - lastProbe) / 1e6 - 5.0);
        lastProbe = now;
    });
    probe.start(5);

    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        LogDownloadMachine& m = window.Machine();
        if (!converting && !r.seconds && m.LogStep() == 2 && m.CurrentLogId() == mtxsim::kDemoFrequencyLog) {
            converting = true;
            link.stop();  // nothing more to serve: the event loop is the window's
            conversion.start();
        }
        if (converting && m.LogStep() != 2) {
            r.seconds = conversion.nsecsElapsed() / 1e9;
            converting = false;
        }
        if (!m.PassRunning())
            loop.quit();
    });
    watch.start(1);

    window.show();
    messages.files = {(folder / "bench").string()};
    window.Machine().Dwl_sto_new_BTNClick();
    loop.exec();

    const std::string n = window.Machine().ArchiveNumber();
    std::error_code ec;
    r.binBytes = fs::file_size(folder / (n + " FREQ LOG.bin"), ec);
    r.csvBytes = fs::file_size(folder / (n + " FREQ LOG.csv"), ec);
    if (calls && !*calls) {
        PublicVariables varp(messages);
        varp.VarpPath = (folder / "PUBVAR.pvt").string();
        varp.Leggi_VARP();
        *calls = ScannerCalls(folder / (n + " FREQ LOG.bin"), varp);
    }
    if (window.Operazioni_Memo->toPlainText().endsWith(" >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") == false)
        std::fprintf(stderr, "the pass did not end well:\n%s\n", window.Operazioni_Memo->toPlainText().toStdString().c_str());
    window.close();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const uint32_t records = argc > 2 ? static_cast<uint32_t>(std::max(10, std::atoi(argv[2]))) : 100000;

    std::vector<Run> all;
    uint64_t calls = 0;
    std::printf("%-5s %10s %8s %12s %10s %12s %12s\n", "run", "seconds", "ticks", "records/s", "MB/s csv",
                "csv bytes", "worst late");
    for (int i = 0; i < runs; ++i) {
        char pattern[] = "/tmp/k32-logdwl-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        const Run r = OneRun(records, pattern, &calls);
        fs::remove_all(pattern);
        if (r.seconds <= 0) {
            std::fprintf(stderr, "no conversion was measured\n");
            return 1;
        }
        all.push_back(r);
        std::printf("%-5d %10.3f %8llu %12.0f %10.2f %12llu %9.1f ms\n", i + 1, r.seconds,
                    static_cast<unsigned long long>(r.ticks), records / r.seconds, r.csvBytes / r.seconds / 1e6,
                    static_cast<unsigned long long>(r.csvBytes), r.worstLatenessMs);
    }
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& m = all[all.size() / 2];
    std::printf("\n%u records, log data %.2f MB, CSV %.2f MB\n", records, m.binBytes / 1e6, m.csvBytes / 1e6);
    std::printf("median: %.3f s in %llu ticks (%.0f records/s), worst probe lateness %.1f ms\n", m.seconds,
                static_cast<unsigned long long>(m.ticks), records / m.seconds, m.worstLatenessMs);
    std::printf("one scanner call per 5 ms tick: %llu calls, %.1f s (%.0f records/s)\n",
                static_cast<unsigned long long>(calls), calls * 0.005, records / (calls * 0.005));
    return 0;
}
