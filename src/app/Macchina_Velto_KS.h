#pragma once
// The batch window: a borderless strip across the bottom quarter of the
// screen whose memo follows the batch report. Releasing the right mouse
// button over the memo, or closing the window, interrupts the run. It also
// drives the batch run's timers: one QTimer, armed for the next timer that
// is due. It is created at start-up and never shown with NO_MONITOR.
#include "batch/BatchMonitor.h"
#include "batch/BatchRun.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

namespace k32 {

class TForm_Macchina_Velto_KS : public QWidget, public BatchMonitor {
    Q_OBJECT
public:
    explicit TForm_Macchina_Velto_KS(BatchRun& run);
    ~TForm_Macchina_Velto_KS() override;

    // BatchMonitor
    void AddMemoLine(const std::string& line) override;
    void AppendToLastMemoLine(const std::string& text) override;
    void ShowMonitor() override;

    QPlainTextEdit* Memo;
    // Steps the run's timers.
    QTimer* TimerDriver;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ArmTimerDriver();

    BatchRun& run_;
};

} // namespace k32
