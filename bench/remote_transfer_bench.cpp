// Remote transfer benchmark: a compressed application upload and a log pass
// over a modem call. The real main window (offscreen) with its connect
// dialog, remote link window and log download window runs in this process;
// mtxsim is the controller on COM2, and a second mtxsim a simulated modem
// with a controller behind it whose flash 2 holds the demo logs, one of
// them filled with more records.
//
// For each transfer it prints the remote link's ticks per request, the
// bytes moved a second, and, during the upload, how late a 5 ms timer on
// the window's thread fired (the worst, where, and percentiles).
//
//   remote_transfer_bench [--size 256K] [--records 2000] [--port PATH]
//
// Each mtxsim keeps its own transcript: the serial controller's in the
// program folder, the modem's in the folder "modem" beside its port. --port
// PATH links the program's COM2 to PATH (an mtxsim started by hand on a
// pseudo-terminal, its --link path) instead of starting mtxsim for the
// serial link; the modem is always mtxsim started here.
#include "BenchCommon.h"
#include "WindowBench.h"
#include "app/LogDownloadWiring.h"
#include "app/Macchina_Dwl_Storici.h"
#include "common/RecordingMessageService.h"
#include "common/SimulatorProcess.h"
#include "common/WholeFile.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace k32;

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    return bench::WaitFor(pred, ms, 5);
}

// A BLB: S = 8, "Blb" at 13.
std::vector<uint8_t> BlbFile(uint32_t size)
{
    std::vector<uint8_t> b(size, 0x11);
    const uint8_t form[16] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'B', 'l', 'b'};
    std::copy(form, form + 16, b.begin());
    return b;
}

uint64_t FolderBytes(const fs::path& folder)
{
    uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && (e.path().extension() == ".bin" || e.path().extension() == ".pvt" ||
                                    e.path().extension() == ".lct"))
            n += e.file_size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t size = 256 * 1024;
    int records = 2000;
    std::string port;
    if (!bench::ParseOptions(argc, argv,
                             {{"--size", [&](const char* v) { size = bench::ParseSize(v); }},
                              {"--records", [&](const char* v) { records = std::atoi(v); }},
                              {"--port", [&](const char* v) { port = v; }}},
                             "remote_transfer_bench [--size 256K] [--records 2000] [--port PATH]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const fs::path home = bench::MakeProgramFolder("k32remotexfer", "");
    if (home.empty())
        return 1;
    const fs::path files = home / "files", work = home / "work", archive = home / "archive";
    for (const fs::path& f : {files, work, archive})
        fs::create_directories(f);
    bench::WriteBytes(files / "plant.iup", bench::FileTableApplication(size, 19));
    bench::WriteBytes(files / "plant.blb", BlbFile(0x80));
    test::ChildProcess serial;
    test::SimulatorProcess modem;
    if (!bench::ControllerOnCom2(serial, home, port, {"--transcript", (home / "mtxsim-transcript.txt").string()}))
        return 1;
    if (!modem.Start(home / "modem", 3,
                     {"--modem", "--board", "ft-gen2", "--address", "1", "--remote-password", "1234", "--log-demo", "2",
                      "--control-line", "log-fill 2 1 " + std::to_string(records)})) {
        std::fprintf(stderr, "mtxsim did not start: %s\n", modem.error.c_str());
        return 1;
    }
    test::WriteWholeFile(home / "Kastrel32.cfg",
                         "[COMMUNICATION]\nCOMM=2\nADDR=0\n\n[MODEM LINES]\nSimulated modem=" + modem.Link().string() +
                             "\n\n[REMOTE]\nnumber=0471 123456\npsw=1234\nident=1\n\n[DIRECTORY]\nAPPL=" +
                             files.string() + "\n");

    RecordingMessageService messages;
    bench::WindowServices services(home, messages, work);
    bench::RemoteWindows windows(services, messages);
    TForm_Principale& w = windows.w;
    TForm_Remoto_KS& remote = windows.remote;
    HeadlessOperationWindow& upload = windows.upload;
    const int& ticks = windows.ticks;
    LogDownloadPorts logPorts(w, remote, windows.dialog);
    TMacchina_Dwl_Storici_Form logWindow(logPorts.Port(), messages, services.clock, services.localClock, w.Lock());
    ConnectLogDownloadWindow(w, logWindow, services.batch, false);
    logPorts.Connect(logWindow);
    w.show();

    if (!windows.SerialOnLine() || !windows.CallOnLine())
        return 1;

    // --- The upload, with the probe timer.
    w.CheckDEV->setChecked(false);
    w.QualeIUP->SetDirectory(QString::fromStdString(files.string()));
    w.QualeBLB->SetDirectory(QString::fromStdString(files.string()));
    if (!w.CheckCompression->isChecked() || !w.QualeIUP->SelectName("plant.iup") ||
        !w.QualeBLB->SelectName("plant.blb")) {
        std::fprintf(stderr, "the upload cannot be chosen\n");
        return 1;
    }
    bench::LatenessProbe probe;
    const size_t requestsBefore = modem.Count("RX 01 ");
    const int ticksBefore = ticks;
    probe.Start();
    w.UploadButton->click();
    if (!WaitFor([&] { return upload.Mode() == OperationMode::Running; }, 10000)) {
        std::fprintf(stderr, "the upload did not start (button %s)\n", w.UploadButton->isEnabled() ? "enabled" : "disabled");
        for (const std::string& l : upload.memo)
            std::fprintf(stderr, "  memo: %s\n", l.c_str());
        for (const auto& e : messages.entries)
            std::fprintf(stderr, "  %s: %s\n", e.kind.c_str(), e.text.c_str());
        return 1;
    }
    const bool uploaded = WaitFor([&] { return upload.Mode() == OperationMode::Ended; }, 600000);
    probe.Stop();
    const double uploadSeconds = probe.Seconds();
    const size_t uploadRequests = modem.Count("RX 01 ") - requestsBefore;
    const int uploadTicks = ticks - ticksBefore;
    const bool uploadOk = uploaded && std::find(upload.memo.begin(), upload.memo.end(),
                                                " >>> Application Uploading - DONE <<< ") != upload.memo.end();

    // --- The log pass.
    WaitFor([&] { return remote.Link().CanTakeJob(); }, 10000);
    LogDownloadMachine& logs = logWindow.Machine();
    logs.LogFlash = kLogFlashExpansion;
    logs.FormShow();
    messages.files = {(archive / "site.txt").string()};
    const size_t logRequestsBefore = modem.Count("RX 01 ");
    const int logTicksBefore = ticks;
    QElapsedTimer logTime;
    logTime.start();
    logs.Dwl_sto_new_BTNClick();
    const bool passEnded = WaitFor([&] { return !logs.PassRunning(); }, 600000);
    const double logSeconds = logTime.nsecsElapsed() / 1e9;
    const size_t logRequests = modem.Count("RX 01 ") - logRequestsBefore;
    const int logTicks = ticks - logTicksBefore;
    const bool passOk = passEnded && logWindow.Operazioni_Memo->toPlainText().endsWith(
                                         " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ");
    const uint64_t logBytes = FolderBytes(archive);
    const size_t streamPackets = modem.Count("TX 01 4D ") + modem.Count("TX 01 4B ") + modem.Count("TX 01 4C ");

    w.Mnu_Connect->trigger();
    WaitFor([] { return false; }, 500);
    w.EndProgram();

    const bench::LatenessProbe::Sample worst = probe.Worst();
    std::printf("upload (%s): %u-byte application, compressed, %.1f s, %.0f file bytes/s; %d ticks for %zu requests "
                "(%.2f ticks a request)\n",
                uploadOk ? "done" : "FAILED", size, uploadSeconds, size / uploadSeconds, uploadTicks, uploadRequests,
                uploadRequests ? static_cast<double>(uploadTicks) / static_cast<double>(uploadRequests) : 0.0);
    std::printf("  window's 5 ms timer during it: worst %.1f ms late at %.2f s; p50 %.2f ms, p99 %.2f ms, "
                "p99.9 %.2f ms (%zu firings)\n",
                worst.lateness, worst.at, probe.Percentile(0.5), probe.Percentile(0.99), probe.Percentile(0.999),
                probe.Samples().size());
    std::printf("log pass (%s): %llu bytes into the archive in %.1f s, %.0f bytes/s; %d ticks for %zu requests "
                "(%.2f ticks a request), %zu packets streamed\n",
                passOk ? "done" : "FAILED", static_cast<unsigned long long>(logBytes), logSeconds,
                static_cast<double>(logBytes) / logSeconds, logTicks, logRequests,
                logRequests ? static_cast<double>(logTicks) / static_cast<double>(logRequests) : 0.0, streamPackets);
    serial.Stop();
    modem.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    return uploadOk && passOk && worst.lateness <= 20.0 ? 0 : 1;
}
