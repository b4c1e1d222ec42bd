#pragma once
// The main window as the NAND tab's handlers and session see it (NandHost):
// the tab's controls, the progress window, the serial link and the waits.
#include "nand/NandHost.h"

#include <thread>

namespace k32 {

class TForm_Principale;

class NandTabHost final : public NandHost {
public:
    explicit NandTabHost(TForm_Principale& w) : w_(w) {}
    ~NandTabHost() override { WaitAside(); }
    NandTabHost(const NandTabHost&) = delete;
    NandTabHost& operator=(const NandTabHost&) = delete;

    void SetEnabled(NandControl control, bool enabled) override;
    void ClearSelection(NandControl list) override;
    void ClearNandRows() override;
    void AddNandRow(const std::string& name) override;
    int SelectedNandRow() const override;
    std::string SelectedPcFile() const override;
    std::filesystem::path PcFolder() const override;
    void ShowHomeFolder() override;
    void SetFreeLabel(const std::string& text) override;
    void PcFileWritten(const std::filesystem::path& file) override;
    void ShowLinkState(const std::string& text) override;
    void StepCommBar() override;
    void SetMainWindowEnabled(bool enabled) override;
    void ShowUploadButton(bool shown) override;
    void StopMainLink() override;
    void StartMainLink() override;
    void ShowApplicationTab() override;
    bool NandTabCurrent() const override;
    void ProgressChanged(const NandProgress& progress) override;
    void SetPollTimer(bool running) override;
    void After(uint32_t ms, std::function<void()> f) override;
    void RunAside(std::function<void()> work, std::function<void()> done) override;
    // Waits until the work handed aside has ended (its done may still be
    // waiting for the window's thread).
    void WaitAside();
    std::unique_ptr<SerialPort> OpenNandPort(int comNumber, PortOpenFailure& failure) override;
    std::optional<std::string> ExtractGrp(const std::string& grtPath) override;
    void DeleteExtractedGrp() override;

private:
    TForm_Principale& w_;
    std::thread aside_;
};

} // namespace k32
