#pragma once
// A link view and batch hooks that record what the link asks of the program,
// for tests that run the link without a window.
#include "link/LinkHost.h"
#include "transfer/TransferEngine.h"

#include <string>
#include <vector>

namespace k32::test {

class RecordingView final : public LinkView, public DeviceUi {
public:
    void ShowLinkState(const std::string& text) override
    {
        panel0 = text;
        if (states.empty() || states.back() != text)
            states.push_back(text);
    }
    void ClearStatusPanels() override { ++panelClears; }
    void StepCommBar() override { ++commBarSteps; }
    bool PasswordDialogVisible() const override { return passwordVisible; }
    void ShowPasswordDialog() override
    {
        passwordVisible = true;
        ++passwordShows;
    }
    void HidePasswordDialog() override { passwordVisible = false; }
    void DisableDeviceUi() override { ++disables; }
    void EnableDeviceUi() override { ++enables; }
    void SetUpDownsEnabled(bool enabled) override { upDownsEnabled = enabled; }
    int AddrEditValue() const override { return address; }
    int CommEditValue() const override { return comPort; }
    void SetLinkTimer(bool running) override { linkTimer = running; }
    void SetDontRestoreTimer(bool running) override { dontRestoreTimer = running; }
    void ResetUploadControls() override { ++uploadResets; }
    bool UploadWindowVisible() const override { return uploadVisible; }
    void AddUploadLine(const std::string& line) override { uploadLines.push_back(line); }
    void SetUploadDone() override { uploadDone = true; }
    void TerminateApplication() override { terminated = true; }

    std::string panel0;
    std::vector<std::string> states;
    int panelClears = 0;
    int commBarSteps = 0;
    bool passwordVisible = false;
    int passwordShows = 0;
    int disables = 0;
    int enables = 0;
    bool upDownsEnabled = false;
    int address = 0;
    int comPort = 2;
    bool linkTimer = false;
    bool dontRestoreTimer = true;
    int uploadResets = 0;
    bool uploadVisible = false;
    std::vector<std::string> uploadLines;
    bool uploadDone = false;
    bool terminated = false;
};

class RecordingBatch final : public BatchHooks {
public:
    bool BatchMode() const override { return batch; }
    void StartBatchRun() override { ++starts; }
    void AppendReportLine(const std::string& line) override { report.push_back(line); }
    void StopBatchTimer() override { ++timerStops; }
    void EndBatchRun() override { ++ends; }

    bool batch = false;
    int starts = 0;
    std::vector<std::string> report;
    int timerStops = 0;
    int ends = 0;
};

} // namespace k32::test
