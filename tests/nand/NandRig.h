#pragma once
// The NAND tab's handlers, session and link without a window, against the
// simulated controller on a pseudo-terminal served by a thread of the test
// (real time on the line). The link's retransmit thread and the tab's waits
// run on a simulated clock that the test moves.
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "nand/NandPort.h"
#include "nand/NandTab.h"
#include "platform/MessageService.h"
#include "platform/TickClock.h"
#include "sim/PtyController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k32::test {

using namespace std::chrono_literals;

// Opens the terminal as the NAND link opens its port.
inline std::unique_ptr<SerialPort> OpenNandTestPort(const std::string& path, PortOpenFailure& failure)
{
    return OpenNandLinkDevice(path, failure);
}

// The window as the tab's handlers see it, recorded.
struct RecordingNandHost final : NandHost {
    explicit RecordingNandHost(SimulatedTickClock& c) : clock(c) {}
    ~RecordingNandHost() override { JoinAside(); }

    void SetEnabled(NandControl control, bool on) override { enabled[control] = on; }
    void ClearSelection(NandControl list) override
    {
        if (list == NandControl::ListNand)
            selectedRow = -1;
        else
            selectedPcFile.clear();
    }
    void ClearNandRows() override { rows.clear(); }
    void AddNandRow(const std::string& name) override { rows.push_back(name); }
    int SelectedNandRow() const override { return selectedRow; }
    std::string SelectedPcFile() const override { return selectedPcFile; }
    std::filesystem::path PcFolder() const override { return pcFolder; }
    void ShowHomeFolder() override { ++homeShown; }
    void SetFreeLabel(const std::string& text) override { freeLabel = text; }
    void PcFileWritten(const std::filesystem::path& file) override { written.push_back(file); }
    void ShowLinkState(const std::string& text) override { linkStates.push_back(text); }
    void StepCommBar() override { ++commBarSteps; }
    void SetMainWindowEnabled(bool on) override { mainWindowEnabled = on; }
    void ShowUploadButton(bool shown) override { uploadButtonShown = shown; }
    void StopMainLink() override { events.push_back("main link stopped"); }
    void StartMainLink() override { events.push_back("main link started"); }
    void ShowApplicationTab() override
    {
        events.push_back("application tab");
        nandCurrent = false;
        if (onApplicationTab)
            onApplicationTab();
    }
    bool NandTabCurrent() const override { return nandCurrent; }
    void ProgressChanged(const NandProgress& p) override
    {
        progress = p;
        statuses.push_back(p.status);
    }
    void SetPollTimer(bool running) override { pollTimer = running; }
    void After(uint32_t ms, std::function<void()> f) override { waits.push_back({clock.Now() + ms, std::move(f)}); }
    // The work on a thread of its own, its done at the next RunDue; or, with
    // holdAside, both kept for the test to run.
    void RunAside(std::function<void()> work, std::function<void()> done) override
    {
        if (holdAside) {
            held.push_back({std::move(work), std::move(done)});
            return;
        }
        asideThreads.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
            work();
            std::lock_guard lock(asideMutex);
            asideDone.push_back(std::move(done));
        });
    }
    void JoinAside()
    {
        for (std::thread& t : asideThreads)
            t.join();
        asideThreads.clear();
    }
    std::unique_ptr<SerialPort> OpenNandPort(int com, PortOpenFailure& failure) override
    {
        events.push_back("open COM" + std::to_string(com));
        return opener ? opener(failure) : nullptr;
    }
    std::optional<std::string> ExtractGrp(const std::string& grt) override
    {
        extracted.push_back(grt);
        return extract ? extract(grt) : std::nullopt;
    }
    void DeleteExtractedGrp() override { ++grpDeleted; }

    // Runs what work aside has left for the window's thread, and the waits
    // that are due on the simulated clock, in their order.
    void RunDue()
    {
        std::vector<std::function<void()>> done;
        {
            std::lock_guard lock(asideMutex);
            done.swap(asideDone);
        }
        for (auto& f : done)
            f();
        for (;;) {
            const uint32_t now = clock.Now();
            auto it = std::find_if(waits.begin(), waits.end(),
                                   [&](const Wait& w) { return static_cast<int32_t>(now - w.due) >= 0; });
            if (it == waits.end())
                return;
            std::function<void()> f = std::move(it->f);
            waits.erase(it);
            f();
        }
    }
    bool Enabled(NandControl c) const
    {
        const auto it = enabled.find(c);
        return it != enabled.end() && it->second;
    }

    struct Wait {
        uint32_t due;
        std::function<void()> f;
    };
    struct Aside {
        std::function<void()> work;
        std::function<void()> done;
    };
    SimulatedTickClock& clock;
    std::map<NandControl, bool> enabled;
    std::vector<std::string> rows;
    int selectedRow = -1;
    std::string selectedPcFile;
    std::filesystem::path pcFolder;
    int homeShown = 0;
    std::string freeLabel;
    std::vector<std::filesystem::path> written;  // files written into the PC folder, in order
    std::vector<std::string> linkStates;
    int commBarSteps = 0;
    bool mainWindowEnabled = true;
    bool uploadButtonShown = true;
    std::vector<std::string> events;
    bool nandCurrent = true;
    std::function<void()> onApplicationTab;
    NandProgress progress;
    std::vector<std::string> statuses;
    bool pollTimer = false;
    std::vector<Wait> waits;
    std::function<std::unique_ptr<SerialPort>(PortOpenFailure&)> opener;
    std::function<std::optional<std::string>(const std::string&)> extract;
    std::vector<std::string> extracted;
    int grpDeleted = 0;
    bool holdAside = false;
    std::vector<Aside> held;
    std::vector<std::thread> asideThreads;
    std::mutex asideMutex;
    std::vector<std::function<void()>> asideDone;
};

inline mtxsim::ControllerConfig NandBoardConfig(bool wireTime = false)
{
    mtxsim::ControllerConfig config;
    config.board = *mtxsim::FindBoard("nand");
    config.wireTime = wireTime;
    return config;
}

struct NandRig {
    explicit NandRig(mtxsim::ControllerConfig config = NandBoardConfig()) : sim(config)
    {
        started = sim.Start(error);
        host.pcFolder = folder.Path();
        host.opener = [this](PortOpenFailure& failure) { return OpenNandTestPort(sim.Path(), failure); };
    }
    ~NandRig()
    {
        tab.Shutdown();
        host.JoinAside();
    }

    // Handles what the link queues, and moves nothing; true once pred holds
    // (real time, at most limit).
    bool Until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            tab.RepliesQueued();
            host.RunDue();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            tab.Link.WaitForEvent(20ms);
        }
    }
    // Moves the simulated clock, then runs what became due.
    void Advance(uint32_t ms)
    {
        clock.Advance(ms);
        host.RunDue();
    }
    // Enters the tab and lets the first polls through: the session is then
    // idle (the first good reply of the run only wakes it) and on line.
    bool EnterOnLine(bool knownConverter = false)
    {
        tab.Enter(2, 0, knownConverter);
        Advance(500);
        for (int i = 0; i < 3; ++i) {
            tab.TimerPolNandTimer();
            const uint32_t before = host.commBarSteps;
            if (!Until([&] { return host.commBarSteps > static_cast<int>(before); }))
                return false;
        }
        return tab.Session.NandSessionState == kNandIdle && tab.Session.NandOnline;
    }
    // A refresh of the list, to its free-space reply.
    bool Refresh()
    {
        tab.BitBtn1Click();
        Advance(200);
        return Until([&] { return host.pollTimer; });
    }
    std::string Frames() { return sim.Transcript(); }
    // A line of the simulator's control language; a refused line fails the test.
    void Control(const std::string& line)
    {
        const std::string e = sim.Control(line);
        if (!e.empty())
            ADD_FAILURE() << line << ": " << e;
    }

    SimulatedTickClock clock;
    RecordingMessageService messages;
    RecordingNandHost host{clock};
    mtxsim::PtyController sim;
    NandTab tab{host, messages, clock};
    TempFolder folder;
    bool started = false;
    std::string error;
};

} // namespace k32::test
