#pragma once
// The unattended run started with a folder argument. It reports what it does
// and ends the program by itself.
#include "link/LinkHost.h"

#include <functional>
#include <string>

namespace k32 {

class BatchRun final : public BatchHooks {
public:
    bool BatchMode() const override { return BatchModeFlag; }
    void StartBatchRun() override;
    void AppendReportLine(const std::string& line) override;
    void StopBatchTimer() override {}
    void EndBatchRun() override;

    bool BatchModeFlag = false;
    std::string BatchDirectory;
    // Ends the program (the window sets it).
    std::function<void(int)> Quit;
};

} // namespace k32
