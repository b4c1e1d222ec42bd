/*
 * Builds the log download window and hands each button to the LogDownloadMachine, while answering
 * the view calls the machine makes back: memo lines, captions, the waiting label, the step timer
 * and the connection fields. Dwl_Sto_Tmr is started and stopped only through SetTimer; each
 * timeout steps the machine once, and an exception from a step stops the timer and is reported. A
 * program-driven show takes the main window's lock before starting the machine's pass, and a
 * program-driven hide releases it.
 */
#include "Macchina_Dwl_Storici.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <exception>

namespace k32 {

namespace {

// SetArchiveButtonsEnabled writes these captions back onto both buttons each time it runs,
// whatever text they held before.
constexpr const char* kNewCaption = " Create NEW Log archive ";
constexpr const char* kUpdateCaption = " Update EXISTING Log archive ";

// The edit is owned by parent through Qt's object tree and is read-only, so the operator sees what
// the machine reports but cannot change it.
QLineEdit* ReadOnlyEdit(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessibleName);
    e->setReadOnly(true);
    return e;
}

QLabel* Caption(const QString& name, const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

} // namespace

// The machine is built in the initializer list with this window as its view, before any widget
// exists; its view calls can reach the widgets only once the body below has run.
TMacchina_Dwl_Storici_Form::TMacchina_Dwl_Storici_Form(LogTransferPort& port, MessageService& messages,
                                                       TickClock& ticks, LocalClock& local, MainWindowLock& lock)
    : QWidget(nullptr, Qt::Window),
      messages_(messages),
      lock_(lock),
      machine_(port, *this, messages, ticks, local)
{
    setObjectName("Macchina_Dwl_Storici_Form");
    setWindowTitle("Downloading Log Data...");
    // Closing it must not end a program whose other windows are hidden.
    setAttribute(Qt::WA_QuitOnClose, false);

    Quale_Flash_Edit = ReadOnlyEdit("Quale_Flash_Edit", "Flash device", this);
    Tipo_Connessione_Edit = ReadOnlyEdit("Tipo_Connessione_Edit", "Connection type", this);
    // Never shown, but it still receives the Remote or Local text that ShowConnection writes.
    Tipo_Connessione_Edit->hide();
    Num_Tel_Edit = ReadOnlyEdit("Num_Tel_Edit", "Telephone number", this);
    ID_mtx_Edit = ReadOnlyEdit("ID_mtx_Edit", "mTX ident", this);
    Label1 = Caption("Label1", "Flash device :", Quale_Flash_Edit, this);
    LabelID_mtx_Edit = Caption("LabelID_mtx_Edit", "mTX IDENT :", ID_mtx_Edit, this);
    LabelNum_Tel_Edit = Caption("LabelNum_Tel_Edit", "Tel. Number :", Num_Tel_Edit, this);

    RadioGroup1 = new RadioGroup("RadioGroup1", "Which data format do you like?", this);
    RadioGroup1->AddItem("standard (not formatted)");
    RadioGroup1->AddItem("sorted by time and by variable names");
    // Index 0 is the standard format; SortedFormatChosen treats only index 1 as the sorted one.
    RadioGroup1->SetItemIndex(0);

    Dwl_sto_new_BTN = new QPushButton(kNewCaption, this);
    Dwl_sto_new_BTN->setObjectName("Dwl_sto_new_BTN");
    Dwl_sto_update_BTN = new QPushButton(kUpdateCaption, this);
    Dwl_sto_update_BTN->setObjectName("Dwl_sto_update_BTN");

    Operazioni_Memo = new QPlainTextEdit(this);
    Operazioni_Memo->setObjectName("Operazioni_Memo");
    Operazioni_Memo->setAccessibleName("Log download steps");
    Operazioni_Memo->setReadOnly(true);
    Operazioni_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Operazioni_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Lbl_Waiting = new QLabel("waiting for the controller link ...", this);
    Lbl_Waiting->setObjectName("Lbl_Waiting");
    Lbl_Waiting->hide();

    // The button starts as the cancel command; the machine renames it later through
    // SetDoneCaption.
    Done_Btn = new QPushButton(kCaptionCancel, this);
    Done_Btn->setObjectName("Done_Btn");

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Quale_Flash_Edit, 0, 1);
    fields->addWidget(LabelID_mtx_Edit, 1, 0);
    fields->addWidget(ID_mtx_Edit, 1, 1);
    fields->addWidget(LabelNum_Tel_Edit, 2, 0);
    fields->addWidget(Num_Tel_Edit, 2, 1);
    fields->addWidget(Tipo_Connessione_Edit, 3, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addWidget(RadioGroup1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Dwl_sto_new_BTN);
    buttons->addWidget(Dwl_sto_update_BTN);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Lbl_Waiting);
    bottom->addStretch();
    bottom->addWidget(Done_Btn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(Operazioni_Memo, 1);
    layout->addLayout(bottom);
    resize(600, 480);

    Dwl_Sto_Tmr = new QTimer(this);
    Dwl_Sto_Tmr->setObjectName("Dwl_Sto_Tmr");
    // The timer is precise so that Qt does not stretch the 5 ms between steps; it is created
    // stopped and runs only when the machine asks through SetTimer.
    Dwl_Sto_Tmr->setInterval(5);
    Dwl_Sto_Tmr->setTimerType(Qt::PreciseTimer);

    connect(Dwl_Sto_Tmr, &QTimer::timeout, this, &TMacchina_Dwl_Storici_Form::Dwl_Sto_TmrTimer);
    // The buttons only forward to the machine; what a click means is decided there.
    connect(Dwl_sto_new_BTN, &QPushButton::clicked, this, [this] { machine_.Dwl_sto_new_BTNClick(); });
    connect(Dwl_sto_update_BTN, &QPushButton::clicked, this, [this] { machine_.Dwl_sto_update_BTNClick(); });
    connect(Done_Btn, &QPushButton::clicked, this, [this] { machine_.Done_BtnClick(); });
}

void TMacchina_Dwl_Storici_Form::Dwl_Sto_TmrTimer()
{
    try {
        machine_.Dwl_Sto_TmrTimer();
    } catch (const std::exception& e) {
        // The machine stops where it is; the operator sees why.
        Dwl_Sto_Tmr->stop();
        messages_.Exception(e.what());
    }
}

// Only the program's own show and hide count: a window the window system
// minimizes and restores keeps its pass and its hold of the main window.
void TMacchina_Dwl_Storici_Form::showEvent(QShowEvent* e)
{
    // The lock is taken before FormShow, so whatever the machine starts runs with the main window
    // already held.
    if (!e->spontaneous()) {
        lock_.Hold(this, true);
        machine_.FormShow();
    }
    QWidget::showEvent(e);
}

void TMacchina_Dwl_Storici_Form::hideEvent(QHideEvent* e)
{
    if (!e->spontaneous())
        lock_.Hold(this, false);
    QWidget::hideEvent(e);
}

void TMacchina_Dwl_Storici_Form::closeEvent(QCloseEvent* e)
{
    // The close is always accepted after the machine has been told, so the window goes whatever
    // the machine decides.
    machine_.FormClose();
    e->accept();
}

void TMacchina_Dwl_Storici_Form::ClearMemo()
{
    Operazioni_Memo->clear();
}

// The index of the line's last text line: a line may hold line breaks (a log
// name from the controller), and the progress line must be found again.
int TMacchina_Dwl_Storici_Form::AddMemoLine(const std::string& line)
{
    Operazioni_Memo->appendPlainText(QString::fromStdString(line));
    // The last block is taken, not the first block of the new text. For example, a memo of 3
    // blocks that gets "a\nb" appended grows to 5 blocks, and 4 is returned.
    return Operazioni_Memo->document()->blockCount() - 1;
}

void TMacchina_Dwl_Storici_Form::ReplaceMemoLine(int index, const std::string& line)
{
    // An index past the end, for example after ClearMemo, gives an invalid block, and the call
    // does nothing.
    const QTextBlock block = Operazioni_Memo->document()->findBlockByNumber(index);
    if (!block.isValid())
        return;
    QTextCursor c(block);
    // The cursor selects the block from its start to its end, and insertText replaces that
    // selection, so only that text line changes. A replacement holding line breaks would add
    // blocks and shift the indexes of the lines after it.
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(QString::fromStdString(line));
}

void TMacchina_Dwl_Storici_Form::SetDoneCaption(const std::string& caption)
{
    Done_Btn->setText(QString::fromStdString(caption));
}

void TMacchina_Dwl_Storici_Form::SetArchiveButtonsEnabled(bool enabled)
{
    Dwl_sto_new_BTN->setText(kNewCaption);
    Dwl_sto_update_BTN->setText(kUpdateCaption);
    Dwl_sto_new_BTN->setEnabled(enabled);
    Dwl_sto_update_BTN->setEnabled(enabled);
}

void TMacchina_Dwl_Storici_Form::ShowWaiting(bool waiting)
{
    Lbl_Waiting->setVisible(waiting);
}

void TMacchina_Dwl_Storici_Form::SetTimer(bool running)
{
    if (running)
        Dwl_Sto_Tmr->start();
    else
        Dwl_Sto_Tmr->stop();
}

void TMacchina_Dwl_Storici_Form::ShowConnection(const std::string& flashText, const LogLinkInfo& link)
{
    // An empty flashText keeps the text already shown.
    if (!flashText.empty())
        Quale_Flash_Edit->setText(QString::fromStdString(flashText));
    Num_Tel_Edit->setVisible(link.Remote);
    LabelNum_Tel_Edit->setVisible(link.Remote);
    ID_mtx_Edit->setVisible(link.Remote);
    LabelID_mtx_Edit->setVisible(link.Remote);
    Tipo_Connessione_Edit->setText(link.Remote ? "Remote" : "Local");
    if (link.Remote) {
        Num_Tel_Edit->setText(QString::fromStdString(link.PhoneNumber));
        ID_mtx_Edit->setText(QString::fromStdString(link.Ident));
    } else {
        // On a local link the ident field, hidden just above, holds the address instead.
        ID_mtx_Edit->setText(QString::fromStdString(link.Address));
    }
}

bool TMacchina_Dwl_Storici_Form::SortedFormatChosen() const
{
    return RadioGroup1->ItemIndex() == 1;
}

void TMacchina_Dwl_Storici_Form::HideWindow()
{
    // The machine closes the window through here; being a program-driven hide, it releases the
    // main window's lock in hideEvent.
    hide();
}

} // namespace k32
