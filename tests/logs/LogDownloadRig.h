#pragma once
// The log download machine on a simulated link (FakeLogEngine) in simulated
// time: the machine's timer every 5 ms, the link's reply before it.
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/FakeLogEngine.h"
#include "platform/MessageService.h"
#include "platform/TickClock.h"
#include "sim/LogFixture.h"

#include <functional>
#include <string>

namespace k32::test {

// A clock whose time moves by 1 ms each time it is read when `stepOnRead`
// is set, so that a conversion slice in simulated time ends after its few
// milliseconds instead of running to the end.
class RigClock final : public TickClock {
public:
    uint32_t Now() override { return stepOnRead ? now_++ : now_; }
    void BusyWait(uint32_t ms) override { now_ += ms; }
    void Advance(uint32_t ms) { now_ += ms; }
    uint32_t Peek() const { return now_; }
    bool stepOnRead = false;

private:
    uint32_t now_ = 0xFFFF0000u;
};

// The machine, the fake link with the simulator's demo log area as flash 2,
// and a folder.
struct LogDownloadRig {
    LogDownloadRig()
    {
        engine.Client = &machine;
        engine.Areas[kLogFlashExpansion] = &area;
        engine.Crcs = {0x1234, 0x5678, 0x4321, 0x8765};
        machine.LogFlash = kLogFlashExpansion;
    }

    // One 5 ms step: the link's reply, then the window's timer.
    void Tick()
    {
        clock.Advance(5);
        engine.Step();
        if (view.timer)
            machine.Dwl_Sto_TmrTimer();
        ++ticks;
    }
    // Ticks until the condition holds; false after maxTicks.
    bool RunUntil(const std::function<bool()>& done, int maxTicks = 20000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done())
                return true;
            Tick();
        }
        return done();
    }
    bool RunPass() { return RunUntil([this] { return !machine.PassRunning(); }); }
    // The window shown and a new archive chosen as `name` in the folder.
    void NewArchive(const std::string& name = "site.txt")
    {
        machine.FormShow();
        messages.files = {(dir / name).string()};
        machine.Dwl_sto_new_BTNClick();
    }
    void Update(const std::filesystem::path& archive)
    {
        machine.FormShow();
        messages.files = {archive.string()};
        machine.Dwl_sto_update_BTNClick();
    }
    bool HasLine(const std::string& line) const
    {
        return std::find(view.memo.begin(), view.memo.end(), line) != view.memo.end();
    }
    std::string Memo() const
    {
        std::string all;
        for (const std::string& l : view.memo)
            all += "[" + l + "]\n";
        return all;
    }
    std::string File(const std::string& name) const { return ReadWholeFile(dir / name); }

    TempFolder dir;
    RigClock clock;
    SimulatedLocalClock local{clock, MakeLocalTime(2005, 12, 16, 12, 0, 0)};
    mtxsim::LogArea area = mtxsim::DemoLogArea();
    RecordingMessageService messages;
    RecordingLogView view;
    FakeLogEngine engine;
    LogDownloadMachine machine{engine, view, messages, clock, local};
    int ticks = 0;
};

} // namespace k32::test
