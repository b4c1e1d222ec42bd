#pragma once
// The log download window ("Downloading Log Data..."): the flash and the
// connection, the CSV layout, the two archive buttons, the memo of steps and
// the button whose caption is the window's command ("cancel", "next log",
// "done"). The machine (LogDownloadMachine) does the work; the window shows
// what it says and steps it with its 5 ms timer Dwl_Sto_Tmr. While it is up
// the main window is disabled; closing it during a pass cancels the pass.
#include "app/MainWindowLock.h"
#include "app/RadioGroup.h"
#include "logs/LogDownloadMachine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace k32 {

class TMacchina_Dwl_Storici_Form final : public QWidget, public LogDownloadView {
    Q_OBJECT
public:
    TMacchina_Dwl_Storici_Form(LogTransferPort& port, MessageService& messages, TickClock& ticks,
                               LocalClock& local, MainWindowLock& lock);

    // The machine: the main window sets LogFlash, the batch run Batch and
    // SortedCsvFormat; the link reports the jobs' ends to it.
    LogDownloadMachine& Machine() { return machine_; }

    QLabel* Label1;
    QLabel* LabelID_mtx_Edit;
    QLabel* LabelNum_Tel_Edit;
    QLineEdit* Quale_Flash_Edit;
    QLineEdit* Tipo_Connessione_Edit;
    QLineEdit* Num_Tel_Edit;
    QLineEdit* ID_mtx_Edit;
    RadioGroup* RadioGroup1;
    QPushButton* Dwl_sto_new_BTN;
    QPushButton* Dwl_sto_update_BTN;
    QPlainTextEdit* Operazioni_Memo;
    // Shown while the link cannot take the job asked for yet.
    QLabel* Lbl_Waiting;
    QPushButton* Done_Btn;
    QTimer* Dwl_Sto_Tmr;

    // LogDownloadView
    void ClearMemo() override;
    int AddMemoLine(const std::string& line) override;
    void ReplaceMemoLine(int index, const std::string& line) override;
    void SetDoneCaption(const std::string& caption) override;
    void SetArchiveButtonsEnabled(bool enabled) override;
    void ShowWaiting(bool waiting) override;
    void SetTimer(bool running) override;
    void ShowConnection(const std::string& flashText, const LogLinkInfo& link) override;
    bool SortedFormatChosen() const override;
    void HideWindow() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Dwl_Sto_TmrTimer();

    MessageService& messages_;
    MainWindowLock& lock_;
    LogDownloadMachine machine_;
};

} // namespace k32
