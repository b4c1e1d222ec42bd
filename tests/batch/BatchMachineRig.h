#pragma once
// The batch machine in simulated time against a fake main window: the fake
// keeps the upload page's state (lists, selections, boxes, tab) as the
// window does, records what the machine works, and plays a controller that
// finishes each transfer some time after it was started, comes back on line
// after a reconnection, and so on. The report is the real Report.txt.
#include "batch/BatchMachine.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace k32::test {

// What the Upload button found on the page when it was pressed.
struct Click {
    std::string tab;
    std::vector<std::string> selected;  // "list:name" of every selected entry of the tab's lists
    std::set<BatchCheck> ticked;
    bool bootUnlocked = false;
    bool compressionTicked = false;
};

class FakeBatchHost final : public BatchHost {
public:
    explicit FakeBatchHost(BatchRun& run) : run_(run)
    {
        info = {"02", "10", "Mar 15 2011 ", "02", "40", "Feb 02 2012 "};
        controller.ControllerType = 1;
        controller.Record.RamSize = 0x80000;
        controller.Record.OnBoardFlashSize = 0x100000;
        controller.Record.Flash2Size = 0x100000;
    }

    // --- The controller and the program around the window ---
    bool awaiting = false;
    InfoFields info;
    ControllerInfo controller;
    OperationMode mode = OperationMode::Ended;
    // Milliseconds a transfer takes; nothing: it never ends.
    std::optional<uint32_t> transferMs = 3000;
    // The reset 5 s after a finished transfer (the batch run's RestartSeen).
    uint32_t resetMs = 5000;
    // How long the controller is off line after a reconnection.
    uint32_t reconnectMs = 2000;
    bool engineIdle = true;
    bool paramsFileCreated = true;
    std::string paramsPath = "/batch/738000123 DEFAULT_PARAMS.dev";
    bool logDownloadStarts = true;
    // A list that throws when it is counted.
    std::optional<BatchList> failingList;

    // --- The upload page: what the lists show once read from the folder ---
    std::map<BatchList, std::vector<std::string>> files;

    // --- What the machine did ---
    std::vector<Click> clicks;
    std::vector<std::string> calls;
    std::map<BatchList, std::string> masks;
    std::string folder;
    int whichFlash = 0;
    bool pMemorySelected = false;
    bool sortedCsv = false;
    int logFlash = 0;
    int paramsStarts = 0;

    // Moves the fake world on to `now` (ms since the run started).
    void Advance(uint32_t now)
    {
        now_ = now;
        for (auto it = due_.begin(); it != due_.end() && it->first <= now;) {
            it->second();
            it = due_.erase(it);
        }
    }

    bool AwaitingFirstReply() const override { return awaiting; }
    InfoFields Info() const override { return info; }
    const ControllerInfo& Controller() const override { return controller; }
    OperationMode UploadMode() const override { return mode; }
    void SetUploadRunning() override { mode = OperationMode::Running; }

    void ShowTabOf(BatchList list) override { tab_ = TabName(list); }
    void SetMask(BatchList list, const std::string& mask) override { masks[list] = mask; }
    void SetFolder(const std::string& f) override { folder = f; }
    void QualeDirectoryChange() override {}
    int ItemCount(BatchList list) const override
    {
        if (failingList == list)
            throw std::runtime_error("unreadable folder");
        return static_cast<int>(Files(list).size());
    }
    std::string ItemName(BatchList list, int index) const override { return Files(list).at(index); }
    void SelectItem(BatchList list, int index) override { selected_[list].insert(index); }
    std::string SelectedFile(BatchList list) const override
    {
        const auto it = selected_.find(list);
        return it == selected_.end() || it->second.empty() ? std::string() : Files(list).at(*it->second.begin());
    }
    void SetChecked(BatchCheck box, bool on) override
    {
        if (on) {
            ticked_.insert(box);
            return;
        }
        // Unticked, a list forgets its selection.
        ticked_.erase(box);
        selected_[box == BatchCheck::Iup ? BatchList::Iup : box == BatchCheck::Blb ? BatchList::Blb : BatchList::Dev]
            .clear();
    }
    bool Checked(BatchCheck box) const override { return ticked_.count(box) != 0; }
    void TickCompression() override { compression_ = true; }
    void UnlockBootList() override { bootUnlocked_ = true; }
    void UploadButtonClick() override
    {
        Click c{tab_, {}, ticked_, bootUnlocked_, compression_};
        for (const auto& [list, indices] : selected_)
            if (TabName(list) == tab_)
                for (int i : indices)
                    c.selected.push_back(ListName(list) + ":" + Files(list).at(i));
        clicks.push_back(c);
        calls.push_back("upload " + tab_);
        if (tab_ == "APPL") {
            Finish([this] { mode = OperationMode::Ended; });
        } else {
            const bool bios = tab_ == "BIOS";
            Finish([this, bios] {
                run_.SetUploadDone();
                if (bios)
                    Later(resetMs, [this] { run_.SetRestartSeen(); });
            });
        }
    }
    void SetWhichFlashChoice(int flash) override { whichFlash = flash; }
    int WhichFlashChoice() const override { return whichFlash; }
    void QueuePublicVariablesUpload() override { QueueLogsFile("queue PVT"); }
    void QueueLogProjectUpload() override { QueueLogsFile("queue LCT"); }
    void ReconnectLink() override
    {
        calls.push_back("reconnect");
        awaiting = true;
        Later(reconnectMs, [this] { awaiting = false; });
    }

    bool TransferEngineIdle() const override { return engineIdle; }
    void SetPMemorySelected(bool s) override { pMemorySelected = s; }
    bool StartParamsDownload() override
    {
        ++paramsStarts;
        calls.push_back(pMemorySelected ? "start P memory" : "start params");
        if (!paramsFileCreated)
            return false;
        Finish([this] { run_.SetDownloadDone(); });
        return true;
    }
    std::string ParamsDownloadPath() const override { return paramsPath; }
    void SetLogFlash(int flash) override { logFlash = flash; }
    void SetSortedCsvFormat(bool sorted) override { sortedCsv = sorted; }
    bool Dwl_Storici_Batch(const std::string& f) override
    {
        calls.push_back("logs " + std::to_string(logFlash) + " " + f);
        if (!logDownloadStarts)
            return false;
        Finish([this] { run_.SetDownloadDone(); });
        return true;
    }
    void StopLogDownloadTimer() override { calls.push_back("log timer stopped"); }

    static std::string TabName(BatchList list)
    {
        switch (list) {
        case BatchList::Bios:
            return "BIOS";
        case BatchList::Boot:
            return "BOOT";
        case BatchList::PublicVariables:
            return "VARPUB";
        case BatchList::LogProject:
            return "STORICI";
        default:
            return "APPL";
        }
    }
    static std::string ListName(BatchList list)
    {
        switch (list) {
        case BatchList::Iup:
            return "IUP";
        case BatchList::Blb:
            return "BLB";
        case BatchList::Dev:
            return "DEV";
        default:
            return TabName(list);
        }
    }

private:
    const std::vector<std::string>& Files(BatchList list) const
    {
        static const std::vector<std::string> none;
        const auto it = files.find(list);
        return it == files.end() ? none : it->second;
    }
    void QueueLogsFile(const std::string& what)
    {
        calls.push_back(what + " " + std::to_string(whichFlash));
        Finish([this] { run_.SetUploadDone(); });
    }
    void Later(uint32_t ms, std::function<void()> f) { due_.emplace(now_ + ms, std::move(f)); }
    void Finish(std::function<void()> f)
    {
        if (transferMs)
            Later(*transferMs, std::move(f));
    }

    BatchRun& run_;
    uint32_t now_ = 0;
    std::multimap<uint32_t, std::function<void()>> due_;
    std::string tab_;
    std::map<BatchList, std::set<int>> selected_;
    std::set<BatchCheck> ticked_ = {BatchCheck::Iup, BatchCheck::Blb};
    bool bootUnlocked_ = false;
    bool compression_ = false;
};

// A run in a report folder of its own, started at 09:00:00 in simulated time.
class BatchMachineRig {
public:
    explicit BatchMachineRig(std::vector<std::string> words = {}, uint16_t maxWaitOnline = 1)
        : words_(ParseExtraSwitches(words, [](const std::string&) { return false; })), maxWait_(maxWaitOnline)
    {
        run.BatchModeFlag = true;
        run.BatchDirectory = folder.Path().string();
        run.MainCaption = "Kastrel32  -  Rel. 3.37";
        run.StopLinkTimer = [this] { linkStopped = true; };
        run.Terminate = [this] { terminated = true; };
    }

    // Starts the run; the machine takes its first step a second later.
    void Start()
    {
        machine.emplace(run, host, words_, maxWait_);
        run.StartBatchRun();
    }

    // Moves simulated time on by ms in steps of 100 ms, firing the timers
    // that are due, as the batch window's driver does.
    void RunFor(uint64_t ms)
    {
        for (uint64_t done = 0; done < ms; done += 100) {
            ticks.Advance(100);
            elapsed += 100;
            host.Advance(elapsed);
            run.TimerStep();
        }
    }
    // Runs until the report holds the line (at most maxMs); true when it does.
    bool RunUntilLine(const std::string& line, uint64_t maxMs = 4'000'000)
    {
        for (uint64_t done = 0; done < maxMs; done += 100) {
            if (Has(line))
                return true;
            RunFor(100);
        }
        return Has(line);
    }
    bool RunToEnd(uint64_t maxMs = 4'000'000) { return RunUntilLine(" END KASTREL32", maxMs); }

    // The report's time-stamped lines without their times.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const auto& [t, text] : Stamped())
            out.push_back(text);
        return out;
    }
    // Seconds since 09:00:00 of the first line with this text.
    int SecondOf(const std::string& line) const
    {
        for (const auto& [t, text] : Stamped())
            if (text == line)
                return t;
        ADD_FAILURE() << "no line '" << line << "'";
        return -1;
    }
    bool Has(const std::string& line) const
    {
        for (const auto& [t, text] : Stamped())
            if (text == line)
                return true;
        return false;
    }
    std::string ReportText() const { return ReadWholeFile(folder / "Report.txt"); }
    bool Ended() const { return run.Ending(); }

    TempFolder folder;
    SimulatedTickClock ticks;
    SimulatedLocalClock local{ticks, MakeLocalTime(2024, 6, 3, 9, 0, 0)};
    BatchRun run{ticks, local};
    FakeBatchHost host{run};
    std::optional<BatchMachine> machine;
    bool linkStopped = false;
    bool terminated = false;
    uint64_t elapsed = 0;

private:
    std::vector<std::pair<int, std::string>> Stamped() const
    {
        std::vector<std::pair<int, std::string>> out;
        const std::string text = ReportText();
        size_t at = 0;
        int n = 0;
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            if (n++ < 3)
                continue;  // header, date, empty line
            const int t = std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 +
                          std::stoi(line.substr(6, 2)) - 9 * 3600;
            out.emplace_back(t, line.substr(8));
        }
        return out;
    }

    SwitchFlagSet words_;
    uint16_t maxWait_;
};

} // namespace k32::test
