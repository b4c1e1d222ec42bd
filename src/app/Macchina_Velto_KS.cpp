/*
 * Builds the batch window and ties it to the BatchRun. Report lines go to the memo, and mouse
 * releases on the memo and the window's close go to the run. One single-shot precise timer is
 * armed again after every step and whenever the run reports that its timers changed.
 */
#include "Macchina_Velto_KS.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

namespace k32 {

TForm_Macchina_Velto_KS::TForm_Macchina_Velto_KS(BatchRun& run)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), run_(run)
{
    setObjectName("Form_Macchina_Velto_KS");
    setWindowTitle("Velto_KS");
    // Closing it interrupts the run, which ends the program five seconds
    // later; it must not end the program at once.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setAccessibleName("Batch report");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The right button belongs to the interruption, not to a context menu.
    Memo->setContextMenuPolicy(Qt::NoContextMenu);
    Memo->viewport()->installEventFilter(this);
    layout->addWidget(Memo);

    TimerDriver = new QTimer(this);
    TimerDriver->setObjectName("TimerDriver");
    TimerDriver->setSingleShot(true);
    TimerDriver->setTimerType(Qt::PreciseTimer);
    // After each step the timer is armed for whatever is due next; when nothing is due it stays
    // off.
    connect(TimerDriver, &QTimer::timeout, this, [this] {
        run_.TimerStep();
        ArmTimerDriver();
    });
    // The destructor clears this callback, so the run does not call into a destroyed window.
    run_.TimersChanged = [this] { ArmTimerDriver(); };
}

TForm_Macchina_Velto_KS::~TForm_Macchina_Velto_KS()
{
    run_.TimersChanged = nullptr;
}

void TForm_Macchina_Velto_KS::ArmTimerDriver()
{
    if (const std::optional<uint32_t> ms = run_.MsUntilNextTimer())
        TimerDriver->start(static_cast<int>(std::min<uint32_t>(*ms, 0x7FFFFFFF)));
    else
        TimerDriver->stop();
}

void TForm_Macchina_Velto_KS::AddMemoLine(const std::string& line)
{
    Memo->appendPlainText(QString::fromStdString(line));
}

void TForm_Macchina_Velto_KS::AppendToLastMemoLine(const std::string& text)
{
    // The text goes in at the document's end without a new block, so it lengthens the last line.
    QTextCursor end(Memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(text));
}

void TForm_Macchina_Velto_KS::ShowMonitor()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1024 by 768 area is assumed; its 768 height gives a strip 192
    // pixels high starting at y 576.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int quarter = area.height() / 4;
    setGeometry(area.x(), area.y() + 3 * quarter, area.width(), quarter);
    show();
}

bool TForm_Macchina_Velto_KS::eventFilter(QObject* watched, QEvent* event)
{
    // Every button release is reported, with true only for the right button, and the event is
    // still passed on to the base class.
    if (watched == Memo->viewport() && event->type() == QEvent::MouseButtonRelease)
        run_.MemoMouseUp(static_cast<QMouseEvent*>(event)->button() == Qt::RightButton);
    return QWidget::eventFilter(watched, event);
}

void TForm_Macchina_Velto_KS::closeEvent(QCloseEvent* e)
{
    run_.FormClose();
    // The window hides; the program ends when the run says so.
    e->accept();
}

} // namespace k32
