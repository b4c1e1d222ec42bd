#pragma once
// The message window: a numbered message with what happened and how to remedy
// it. It is not modal (the program's timers keep running) but keeps itself in
// front while it is up (and comes back when minimised), and the main window
// stays disabled until OK.
#include "app/MainWindowLock.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace k32 {

class TForm_Messaggi : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Messaggi(MainWindowLock& lock);

    // Shows message N; detail is an extra line below its texts (the system's
    // reason), empty when none. Returns at once.
    void Mostra_Messaggio(int n, const QString& detail = {});
    void Button_Chiudi_MsgClick();
    void Tmr_FrontTimer();

    QString MessageContext;
    QPlainTextEdit* CosaAccade;
    QPlainTextEdit* ComeRimediare;
    QPushButton* Button_Chiudi_Msg;
    QCheckBox* Remember_ChkBox;
    QTimer* Tmr_Front;

protected:
    // A tool window without border icons: OK is the only way to close it,
    // so that the main window is given back.
    void closeEvent(QCloseEvent* e) override;

private:
    MainWindowLock& lock_;
};

} // namespace k32
