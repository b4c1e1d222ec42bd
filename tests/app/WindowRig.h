#pragma once
// The real main window (offscreen) against the in-process simulated
// controller in simulated time: the link is ticked by the test, the upload
// window and the flash choice are real windows, and the program's end is
// counted instead of leaving an event loop.
#include "common/BuildPaths.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Principale.h"
#include "app/Quale_Flash.h"
#include "batch/BatchRun.h"
#include "common/LinkWakes.h"
#include "common/RecordingMessageService.h"
#include "sim/Boards.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"
#include "transfer/SchedulerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k32::test {

struct WindowRig {
    // settings, when given, lays out the program folder before the window is
    // made; else Kastrel32.cfg points the upload tabs at `files`. The shared
    // libraries are looked for in exeFolder.
    explicit WindowRig(std::string_view board, bool withWorkFolder = true,
                       const std::function<void(const std::filesystem::path& home)>& settings = {},
                       const std::filesystem::path& exeFolder = k32::test::BuildBinDir())
        : sim(clock, EngineRig::Config(board, {})), ports(sim, clock)
    {
        const std::string f = files.Path().string();
        if (settings)
            settings(home.Path());
        else
            WriteWholeFile(home / "Kastrel32.cfg",
                           "[DIRECTORY]\nAPPL=" + f + "\nBIOS=" + f + "\nBOOT=" + f + "\n"
                           "[COMMUNICATION]\nPARAM_CHECKSUM_MASK=5A5A\n");
        services.clock = &clock;
        services.ports = &ports;
        services.messages = &messages;
        services.batch = &batch;
        services.programFolder = home.Path();
        services.executableFolder = exeFolder;
        services.workFolder = withWorkFolder ? work.Path() : work / "gone";
        services.endProgram = [this] { ++endRequests; };
        window = std::make_unique<TForm_Principale>(services);
        window->TmrComunica->stop();
        upload = std::make_unique<TMask_Upload_Form>(window->Lock(), window.get());
        download = std::make_unique<TMask_Download_Form>(window->Lock(), window.get());
        window->SetSharedWindows(&flash, upload.get(), download.get());
        window->show();
    }

    TForm_Principale& W() { return *window; }
    // One millisecond; the link runs when it is due or bytes arrive, as the
    // window's timer and the port's notifier run it.
    void Tick() { Wakes().Tick(); }
    bool RunUntil(const std::function<bool()>& done, uint32_t maxMs) { return Wakes().RunUntil(done, maxMs); }
    LinkWakes& Wakes()
    {
        if (!wakes) {
            wakes = std::make_unique<LinkWakes>(clock, window->Core().Link);
            wakes->timer = [this] { window->TmrComunicaTimer(); };
            wakes->nextArrival = [this]() -> std::optional<uint32_t> {
                mtxsim::InProcessPort* port = ports.CurrentPort();
                return port ? port->MsUntilNextEvent() : std::nullopt;
            };
        }
        return *wakes;
    }
    bool Ready()
    {
        MainCore& c = window->Core();
        return RunUntil(
            [&] {
                return c.Link.LinkState == kReady && c.Engine.TransferState == kIdlePoll && c.Query.InfoStep == 7 &&
                       c.Link.AwaitingFirstReply == 0;
            },
            30000);
    }
    bool UploadEnds() { return RunUntil([&] { return upload->Mode() == OperationMode::Ended; }, 3000000); }

    std::string File(const std::string& name, const Bytes& content)
    {
        const std::string p = WriteBytes(files / name, content).string();
        // The lists show what is in the folder now.
        window->QualeDirectoryChange();
        return p;
    }
    std::vector<std::string> Memo() const
    {
        std::vector<std::string> lines;
        const QString text = upload->Operazioni_Memo->toPlainText();
        if (!text.isEmpty())
            for (const QString& l : text.split('\n'))
                lines.push_back(l.toStdString());
        return lines;
    }
    std::string MemoText() const
    {
        std::string all;
        for (const std::string& l : Memo())
            all += "[" + l + "]\n";
        return all;
    }
    bool HasLine(const std::string& line) const
    {
        const auto m = Memo();
        return std::find(m.begin(), m.end(), line) != m.end();
    }
    Bytes Flash(uint32_t address, uint32_t length) { return sim.Memory().Read(address, length); }

    SimulatedTickClock clock;
    mtxsim::Controller sim;
    mtxsim::InProcessPortProvider ports;
    RecordingMessageService messages;
    // The batch run keeps the simulated time too.
    SimulatedLocalClock localClock{clock, MakeLocalTime(2024, 6, 3, 9, 0, 0)};
    BatchRun batch{clock, localClock};
    TempFolder home;
    TempFolder files;
    TempFolder work;
    AppServices services;
    TForm_Quale_Flash flash;
    std::unique_ptr<TForm_Principale> window;
    std::unique_ptr<TMask_Upload_Form> upload;
    std::unique_ptr<TMask_Download_Form> download;
    std::unique_ptr<LinkWakes> wakes;
    // How often the window asked the program to end.
    int endRequests = 0;
};

} // namespace k32::test
