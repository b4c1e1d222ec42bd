#pragma once
// The window of the operation windows (upload and download): a file list
// with grid lines, the memo of steps, the bar and the button whose caption is
// the mode. The behaviour is OperationWindow's; this class only displays.
// While it is up it holds the main-window lock.
#include "app/MainWindowLock.h"
#include "transfer/OperationWindow.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

namespace k32 {

class OperationForm : public QWidget, public OperationWindow {
    Q_OBJECT
public:
    OperationForm(OperationKind kind, const QString& objectName, const QString& caption, QSize size,
                  MainWindowLock& lock, QWidget* mainWindow);

    bool Visible() const override { return isVisible(); }
    void SetRange(int minimum, int maximum) override;
    void SetBar(int position) override;
    int Bar() const override { return Operazione_Bar->value(); }
    void SetMode(OperationMode mode) override;
    OperationMode Mode() const override;
    using OperationWindow::AddFileRow;
    void AddFileRow(const std::string& path, const std::string& type, const std::string& size) override;
    uint64_t SumSizeOfType(const std::string& type) const override;

    QTableWidget* File_List;
    QPlainTextEdit* Operazioni_Memo;
    QProgressBar* Operazione_Bar;
    QPushButton* Done_Btn;

protected:
    void AppendMemoLine(const std::string& text) override;
    void ClearOperation() override;
    void ShowWindow() override;
    void HideWindow() override;
    // No border icons: the button is the only way to close the window.
    void closeEvent(QCloseEvent* e) override;

private:
    MainWindowLock& lock_;
    QPointer<QWidget> mainWindow_;
};

} // namespace k32
