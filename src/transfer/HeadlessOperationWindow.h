#pragma once
// An operation window without a display: it keeps its lines, rows, bar and
// mode in memory. Batch runs without a monitor use it, and tests.
#include "transfer/OperationWindow.h"

#include <string>
#include <vector>

namespace k32 {

class HeadlessOperationWindow final : public OperationWindow {
public:
    using OperationWindow::OperationWindow;

    struct Row {
        std::string path, type, size;
    };

    bool Visible() const override { return visible; }
    void SetRange(int minimum, int maximum) override;
    void SetBar(int position) override;
    int Bar() const override { return bar; }
    void SetMode(OperationMode m) override { mode = m; }
    OperationMode Mode() const override { return mode; }
    using OperationWindow::AddFileRow;
    void AddFileRow(const std::string& path, const std::string& type, const std::string& size) override;
    uint64_t SumSizeOfType(const std::string& type) const override;

    bool visible = false;
    std::vector<std::string> memo;
    std::vector<Row> rows;
    int rangeMin = 0;
    int rangeMax = 100;
    int bar = 0;
    OperationMode mode = OperationMode::Running;

protected:
    void AppendMemoLine(const std::string& text) override { memo.push_back(text); }
    void ClearOperation() override;
    void ShowWindow() override { visible = true; }
    void HideWindow() override { visible = false; }
};

// The decimal number of a "Size" cell; 0 when it is none.
uint64_t SizeCellValue(const std::string& text);

} // namespace k32
