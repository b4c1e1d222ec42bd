/*
 * Test doubles that stand in for the program's window and batch run: each override either saves
 * its argument in a public field, bumps a counter or appends to a call log. Tests set a few fields
 * beforehand (`batch`, `address`, `comPort`, `passwordVisible`, `uploadVisible`) to steer what the
 * link is told, and read the rest afterwards to check what the link asked for and in what order.
 * RecordingView can also pass upload lines on to a real OperationWindow and timer changes on to a
 * test's own callbacks.
 */
#pragma once
// A link view and batch hooks that record what the link asks of the program,
// for tests that run the link without a window.
#include "link/ControllerInfo.h"
#include "link/InfoDisplay.h"
#include "link/LinkHost.h"
#include "transfer/OperationWindow.h"
#include "transfer/TransferEngine.h"

#include <functional>
#include <string>
#include <vector>

namespace k32::test {

class RecordingView final : public LinkView, public DeviceUi {
public:
    // panel0 always holds the latest text. `states` only gains an entry when the text differs from
    // the last one, so repeated identical texts are recorded once.
    void ShowLinkState(const std::string& text) override
    {
        panel0 = text;
        if (states.empty() || states.back() != text)
            states.push_back(text);
    }
    void ClearStatusPanels() override { ++panelClears; }
    void StepCommBar() override { ++commBarSteps; }
    bool PasswordDialogVisible() const override { return passwordVisible; }
    // Counts every show, so a test can tell a second show from a dialog that was simply left
    // visible.
    void ShowPasswordDialog() override
    {
        passwordVisible = true;
        ++passwordShows;
    }
    void HidePasswordDialog() override { passwordVisible = false; }
    void DisableDeviceUi() override { ++disables; }
    void EnableDeviceUi() override { ++enables; }
    bool CompressionTicked() const override { return compressionTicked; }
    void SetCompressionTicked(bool ticked) override { compressionTicked = ticked; }
    void SetCompressionEnabled(bool enabled) override { compressionEnabled = enabled; }
    void StartResetTimer() override { ++resetTimerStarts; }
    void SetUpDownsEnabled(bool enabled) override { upDownsEnabled = enabled; }
    int AddrEditValue() const override { return address; }
    int CommEditValue() const override { return comPort; }
    // Records the state and, when the test has set onLinkTimer, also passes it on there.
    void SetLinkTimer(bool running) override
    {
        linkTimer = running;
        if (onLinkTimer)
            onLinkTimer(running);
    }
    void LinkDueChanged() override
    {
        if (onLinkDue)
            onLinkDue();
    }
    void SetDontRestoreTimer(bool running) override { dontRestoreTimer = running; }
    void ResetUploadControls() override { ++uploadResets; }
    // Answered by the test's upload window when one is attached, and otherwise by the
    // uploadVisible field.
    bool UploadWindowVisible() const override { return upload ? upload->Visible() : uploadVisible; }
    // Every line is kept here even when an upload window also receives it.
    void AddUploadLine(const std::string& line) override
    {
        uploadLines.push_back(line);
        if (upload)
            upload->AddWindowLine(line);
    }
    void SetUploadDone() override
    {
        uploadDone = true;
        if (upload)
            upload->SetDone();
    }
    void TerminateApplication() override { terminated = true; }

    std::string panel0;
    std::vector<std::string> states;
    int panelClears = 0;
    int commBarSteps = 0;
    bool passwordVisible = false;
    int passwordShows = 0;
    int disables = 0;
    int enables = 0;
    bool compressionTicked = false;
    bool compressionEnabled = false;
    int resetTimerStarts = 0;
    bool upDownsEnabled = false;
    int address = 0;
    int comPort = 2;
    bool linkTimer = false;
    // Starts as true, so a test can see the link turn this timer off.
    bool dontRestoreTimer = true;
    int uploadResets = 0;
    bool uploadVisible = false;
    std::vector<std::string> uploadLines;
    bool uploadDone = false;
    bool terminated = false;
    // The upload window the link's lines go to, when a test has one.
    OperationWindow* upload = nullptr;
    // A link timer of the test's: switched on and off, and told that the
    // link's due moment may have moved.
    std::function<void(bool)> onLinkTimer;
    std::function<void()> onLinkDue;
};

// BatchMode answers from the `batch` field; each of the other hooks only counts or keeps what it
// was given.
class RecordingBatch final : public BatchHooks {
public:
    bool BatchMode() const override { return batch; }
    void StartBatchRun() override { ++starts; }
    void AppendReportLine(const std::string& line) override { report.push_back(line); }
    void StopBatchTimer() override { ++timerStops; }
    void EndBatchRun() override { ++ends; }
    void SetUploadDone() override { ++uploadDone; }
    void SetDownloadDone() override { ++downloadDone; }
    void SetRestartSeen() override { ++restartsSeen; }

    bool batch = false;
    int starts = 0;
    std::vector<std::string> report;
    int timerStops = 0;
    int ends = 0;
    int uploadDone = 0;
    int downloadDone = 0;
    int restartsSeen = 0;
};

class RecordingDisplay final : public InfoDisplay {
public:
    void HideNandTab() override
    {
        nandShown = false;
        calls.push_back("HideNandTab");
    }
    void ClearInfoPages() override { calls.push_back("ClearInfoPages"); }
    void ShowBootInfo(const ControllerInfo&) override { calls.push_back("ShowBootInfo"); }
    void ShowBiosInfo(const ControllerInfo&) override { calls.push_back("ShowBiosInfo"); }
    void ShowBlbVersion(const std::string& text) override { blbVersion = text; }
    void ShowIupVersion(const std::string& text) override { iupVersion = text; }
    // nandShown becomes true only for board code '3' with NandType 3, a nonzero NandCount and
    // ControllerGeneration 2; any other combination clears it.
    void ApplyBoardTabs(const ControllerInfo& info) override
    {
        calls.push_back("ApplyBoardTabs");
        nandShown = info.BoardCode == '3' && info.Record.NandType == 3 && info.Record.NandCount != 0 &&
                    info.Record.ControllerGeneration == 2;
    }
    void ShowHardwareInfo(const ControllerInfo&) override { calls.push_back("ShowHardwareInfo"); }
    // Records that compression was offered and whether it was offered already ticked.
    void OfferCompression(bool tick) override
    {
        compressionOffered = true;
        compressionTicked = tick;
    }
    void DownloadChoicesChanged() override { ++choiceUpdates; }

    std::vector<std::string> calls;
    std::string blbVersion, iupVersion;
    bool nandShown = false;
    bool compressionOffered = false;
    bool compressionTicked = false;
    int choiceUpdates = 0;
};

} // namespace k32::test
