/*
 * Builds and runs the message window. Mostra_Messaggio takes the main-window lock, fills the two
 * read-only panes from NumberedMessage, shows the window and starts a 500 ms timer. On each tick
 * the timer restores the window if it is minimised and raises it. Button_Chiudi_MsgClick gives the
 * lock back, stops the timer and hides the window. Because closeEvent ignores every close request,
 * OK is the one path that releases the lock.
 */
#include "Messaggio.h"

#include "platform/MessageService.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace k32 {

// A parentless tool window with a title bar and no border buttons; the title is set again on every
// message.
TForm_Messaggi::TForm_Messaggi(MainWindowLock& lock)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), lock_(lock)
{
    setObjectName("Form_Messaggi");
    setWindowTitle("  ATTENTION !!");
    auto* layout = new QVBoxLayout(this);
    CosaAccade = new QPlainTextEdit(this);
    CosaAccade->setObjectName("CosaAccade");
    CosaAccade->setAccessibleName("What happened");
    CosaAccade->setReadOnly(true);
    CosaAccade->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ComeRimediare = new QPlainTextEdit(this);
    ComeRimediare->setObjectName("ComeRimediare");
    ComeRimediare->setAccessibleName("How to remedy");
    ComeRimediare->setReadOnly(true);
    ComeRimediare->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Remember_ChkBox = new QCheckBox("Don't remember", this);
    Remember_ChkBox->setObjectName("Remember_ChkBox");
    // The box is created but kept hidden; nothing in this file shows it.
    Remember_ChkBox->hide();
    Button_Chiudi_Msg = new QPushButton("OK", this);
    Button_Chiudi_Msg->setObjectName("Button_Chiudi_Msg");
    layout->addWidget(CosaAccade);
    layout->addWidget(ComeRimediare);
    layout->addWidget(Remember_ChkBox);
    layout->addWidget(Button_Chiudi_Msg, 0, Qt::AlignHCenter);
    resize(420, 260);

    Tmr_Front = new QTimer(this);
    Tmr_Front->setObjectName("Tmr_Front");
    Tmr_Front->setInterval(500);
    connect(Tmr_Front, &QTimer::timeout, this, &TForm_Messaggi::Tmr_FrontTimer);
    connect(Button_Chiudi_Msg, &QPushButton::clicked, this, &TForm_Messaggi::Button_Chiudi_MsgClick);
}

// The lock is keyed on this window. A second message while one is up inserts the same holder again
// and changes nothing, and one OK still releases it. The texts are replaced, not added to, so the
// newer message overwrites the older one.
void TForm_Messaggi::Mostra_Messaggio(int n, const QString& detail)
{
    lock_.Hold(this, true);
    setWindowTitle("  ATTENTION !!");
    CosaAccade->clear();
    ComeRimediare->clear();
    // MessageContext is passed to NumberedMessage with the message number, so it can shape the
    // texts.
    const NumberedMessageText t = NumberedMessage(n, MessageContext.toStdString());
    CosaAccade->setPlainText(QString::fromStdString(t.whatHappened));
    ComeRimediare->setPlainText(QString::fromStdString(t.remedy));
    // The detail goes in after setPlainText, so it stays below the message's own text.
    if (!detail.isEmpty())
        CosaAccade->appendPlainText(detail);
    if (!isVisible())
        show();
    // start() on a timer that is already running just restarts its interval.
    Tmr_Front->start();
}

void TForm_Messaggi::Button_Chiudi_MsgClick()
{
    lock_.Hold(this, false);
    Tmr_Front->stop();
    hide();
}

// Runs every 500 ms for as long as the message is up.
void TForm_Messaggi::Tmr_FrontTimer()
{
    // It holds the main window: minimised, it comes back.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
}

// Every close request is refused, the window manager's included. hide() in the OK handler does not
// pass through here.
void TForm_Messaggi::closeEvent(QCloseEvent* e)
{
    e->ignore();
}

} // namespace k32
