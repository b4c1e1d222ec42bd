#pragma once
// The program's core (link, information query, transfer engine) against the
// simulated controller in simulated time, with a headless upload window: a
// test hands the engine a plan as the upload scheduler would and runs
// the link until the upload has ended.
#include "app/MainCore.h"
#include "common/LinkWakes.h"
#include "common/MemoLines.h"
#include "common/RecordingMessageService.h"
#include "link/Crc16.h"
#include "link/LinkCommand.h"
#include "link/Recorders.h"
#include "sim/Boards.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"
#include "transfer/HeadlessOperationWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace k32::test {

using Bytes = std::vector<uint8_t>;

struct EngineRig {
    explicit EngineRig(std::string_view board, mtxsim::ControllerConfig config = {})
        : sim(clock, Config(board, config)),
          ports(sim, clock),
          core(clock, ports, messages, view, view, display, batch),
          upload(OperationKind::Upload),
          wakes(clock, core.Link)
    {
        wakes.nextArrival = [this]() -> std::optional<uint32_t> {
            mtxsim::InProcessPort* port = ports.CurrentPort();
            return port ? port->MsUntilNextEvent() : std::nullopt;
        };
        upload.Batch = &batch;
        upload.ReconnectLink = [this] { core.Link.ReconnectLink(); };
        upload.OnUploadCancelled = [this] { core.Queue.Clear(); };
        core.Engine.Upload = &upload;
        // The job of an image put in by Schedule reaches the engine as the
        // scheduler's does: at its next idle step.
        core.Engine.ScheduleNextUpload = [this] { return std::exchange(scheduled, UploadPlan{}); };
        view.upload = &upload;
    }
    static mtxsim::ControllerConfig Config(std::string_view board, mtxsim::ControllerConfig c)
    {
        const mtxsim::BoardProfile* profile = mtxsim::FindBoard(board);
        EXPECT_NE(profile, nullptr) << board;
        if (profile)
            c.board = *profile;
        return c;
    }

    // One millisecond; the link runs when it is due or bytes arrive.
    void Tick() { wakes.Tick(); }
    void Run(uint32_t ms) { wakes.Run(ms); }
    bool RunUntil(const std::function<bool()>& done, uint32_t maxMs) { return wakes.RunUntil(done, maxMs); }
    // Connected, the controller identified, idle polling.
    bool Ready()
    {
        return RunUntil(
            [&] {
                return core.Link.LinkState == kReady && core.Engine.TransferState == kIdlePoll &&
                       core.Query.InfoStep == 7 && core.Link.AwaitingFirstReply == 0;
            },
            30000);
    }

    // The plan of an image, as the scheduler returns it; the caller may
    // change it before the engine's next idle step takes it.
    UploadPlan& Schedule(int job, const Bytes& image, uint32_t bankIndex = 0, uint32_t stepCount = 1)
    {
        // "done" closes the window of an earlier upload.
        if (upload.Visible() && upload.Mode() == OperationMode::Ended)
            upload.Done_BtnClick();
        upload.Show();
        scheduled = UploadPlan{};
        scheduled.Job = job;
        scheduled.Image.ImageBuffer = image;
        scheduled.Image.ImageLength = static_cast<uint32_t>(image.size());
        scheduled.Image.AreaLength = static_cast<uint32_t>(image.size());
        scheduled.Write.BankIndex = bankIndex;
        scheduled.Write.StepCount = stepCount;
        scheduled.BiosBankCount = job == job::Bios ? static_cast<uint32_t>(image.size() >> 16) : 0;
        sim.transcript().Clear();
        return scheduled;
    }
    // Runs until the upload window says the upload has ended.
    bool Upload(uint32_t maxMs = 2000000)
    {
        return RunUntil([&] { return upload.Mode() == OperationMode::Ended; }, maxMs);
    }
    bool Succeeded() const
    {
        return std::find(upload.memo.begin(), upload.memo.end(), " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ") !=
               upload.memo.end();
    }
    std::string Memo() const { return MemoText(upload.memo); }

    // The requests the controller received, as command bytes.
    std::vector<Bytes> Requests()
    {
        sim.Poll();
        return sim.transcript().Frames(mtxsim::Direction::Rx);
    }
    std::string Commands()
    {
        std::string s;
        for (const Bytes& f : Requests())
            s += static_cast<char>(f[1]);
        return s;
    }

    SimulatedTickClock clock;
    mtxsim::Controller sim;
    mtxsim::InProcessPortProvider ports;
    RecordingMessageService messages;
    RecordingView view;
    RecordingDisplay display;
    RecordingBatch batch;
    MainCore core;
    HeadlessOperationWindow upload;
    LinkWakes wakes;
    UploadPlan scheduled;
};

// A controller at address 3 of a generation that the program tells, every
// minute, not to restore (USE_DON'T_RESTORE was given).
struct DontRestoreRig : EngineRig {
    DontRestoreRig() : EngineRig("nand", AtAddress(3))
    {
        view.address = 3;
        core.Link.UseDontRestore = true;
    }
    static mtxsim::ControllerConfig AtAddress(uint8_t address)
    {
        mtxsim::ControllerConfig config;
        config.address = address;
        return config;
    }
};

// The CRC-16 of an image over all but its last two bytes, put there high
// byte first, as images carry it.
inline void PutImageCrc(Bytes& image)
{
    const size_t n = image.size();
    const uint16_t crc = LinkCrc16(image.data(), n - 2);
    image[n - 2] = static_cast<uint8_t>(crc >> 8);
    image[n - 1] = static_cast<uint8_t>(crc & 0xFF);
}

// An application image as the file-table builder leaves it: data up to the
// used length, erased filler, the 40-byte tail with the trailer.
inline Bytes CompressibleImage(uint32_t length, uint32_t used)
{
    Bytes image(length, 0xFF);
    for (uint32_t i = 0; i < used; ++i)
        image[i] = static_cast<uint8_t>((i / 64) % 7 == 0 ? i : (i % 13) * 3);
    for (uint32_t i = length - 40; i < length - 2; ++i)
        image[i] = static_cast<uint8_t>(i);
    PutImageCrc(image);
    return image;
}

// An area-sized image: pseudo-random data with runs of erased flash (whole
// write blocks of 0xFF), and its CRC trailer high byte first.
inline Bytes MakeImage(uint32_t length, uint32_t seed = 1, uint8_t filler = 0xFF, bool trailer = true)
{
    Bytes image(length, filler);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // Every other 8 KB stretch stays erased.
        if ((i / 8192) % 2 == 1 && i + 2048 < length)
            continue;
        image[i] = static_cast<uint8_t>(x >> 16);
    }
    if (trailer && length >= 2)
        PutImageCrc(image);
    return image;
}

} // namespace k32::test
