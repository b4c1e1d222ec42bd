/*
 * The Qt window used by both operation windows. The constructor builds the file table, the step
 * memo, the progress bar and the button. The OperationWindow overrides map each abstract operation
 * onto one of these widgets. The mode is not stored separately: the button's caption is the state,
 * and Mode compares it with the Ended caption. ShowWindow takes the main-window lock, and
 * HideWindow gives it back and shows the main window again unless that window has closed.
 */
#include "OperationForm.h"

#include "transfer/HeadlessOperationWindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QVBoxLayout>

namespace k32 {

// A top-level window with no parent and only a title bar, so it has no close button of its own.
OperationForm::OperationForm(OperationKind kind, const QString& objectName, const QString& caption, QSize size,
                             MainWindowLock& lock, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      OperationWindow(kind),
      lock_(lock),
      mainWindow_(mainWindow)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    // Closing it must not end a program whose other windows are hidden.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    File_List = new QTableWidget(0, 3, this);
    File_List->setObjectName("File_List");
    File_List->setAccessibleName("Files of the operation");
    File_List->setHorizontalHeaderLabels({"File Path", "Type", "Size"});
    File_List->setShowGrid(true);
    File_List->verticalHeader()->hide();
    File_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    File_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    File_List->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    File_List->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    File_List->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    Operazioni_Memo = new QPlainTextEdit(this);
    Operazioni_Memo->setObjectName("Operazioni_Memo");
    Operazioni_Memo->setAccessibleName("Operation steps");
    Operazioni_Memo->setReadOnly(true);
    Operazioni_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Operazioni_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Operazioni_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Operazione_Bar = new QProgressBar(this);
    Operazione_Bar->setObjectName("Operazione_Bar");
    Operazione_Bar->setAccessibleName("Operation progress");
    Operazione_Bar->setRange(0, 100);
    Operazione_Bar->setValue(0);

    // It starts with the Running caption, so Mode() reports Running until SetMode(Ended) changes
    // the text.
    Done_Btn = new QPushButton(ModeCaption(OperationMode::Running), this);
    Done_Btn->setObjectName("Done_Btn");
    connect(Done_Btn, &QPushButton::clicked, this, [this] { Done_BtnClick(); });

    layout->addWidget(File_List, 2);
    layout->addWidget(Operazioni_Memo, 3);
    layout->addWidget(Operazione_Bar);
    layout->addWidget(Done_Btn, 0, Qt::AlignHCenter);
    // The window's size is fixed: the user cannot resize it.
    setFixedSize(size);
}

// Example: with the bar at 50, SetRange(0, 10) puts it at 0, while SetRange(0, 200) keeps 50.
void OperationForm::SetRange(int minimum, int maximum)
{
    const int position = Operazione_Bar->value();
    Operazione_Bar->setRange(minimum, maximum);
    // The bar resets itself to "no position" when the old one falls outside.
    if (position < minimum || position > maximum)
        Operazione_Bar->setValue(minimum);
}

void OperationForm::SetBar(int position)
{
    Operazione_Bar->setValue(position);
}

void OperationForm::SetMode(OperationMode mode)
{
    Done_Btn->setText(ModeCaption(mode));
}

OperationMode OperationForm::Mode() const
{
    // Any caption other than the Ended one, including a changed or custom text, counts as Running.
    return Done_Btn->text() == ModeCaption(OperationMode::Ended) ? OperationMode::Ended : OperationMode::Running;
}

// The row is added at the end, and the cells fill the columns in header order: path, type, size.
void OperationForm::AddFileRow(const std::string& path, const std::string& type, const std::string& size)
{
    const int row = File_List->rowCount();
    File_List->insertRow(row);
    int column = 0;
    for (const std::string* text : {&path, &type, &size})
        File_List->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(*text)));
}

// Matches the type column exactly, case included. Rows with a missing type or size cell are
// skipped, and each size text is turned into a number by SizeCellValue before being added to the
// unsigned 64-bit total.
uint64_t OperationForm::SumSizeOfType(const std::string& type) const
{
    const QString t = QString::fromStdString(type);
    uint64_t sum = 0;
    for (int row = 0; row < File_List->rowCount(); ++row) {
        const QTableWidgetItem* typeItem = File_List->item(row, 1);
        const QTableWidgetItem* sizeItem = File_List->item(row, 2);
        if (typeItem && sizeItem && typeItem->text() == t)
            sum += SizeCellValue(sizeItem->text().toStdString());
    }
    return sum;
}

void OperationForm::AppendMemoLine(const std::string& text)
{
    Operazioni_Memo->appendPlainText(QString::fromStdString(text));
}

// Empties the table and the memo only; the bar position and the button's mode are left as they
// were.
void OperationForm::ClearOperation()
{
    File_List->setRowCount(0);
    Operazioni_Memo->clear();
}

// The lock is taken before show(), so the main window is already disabled when this window
// appears.
void OperationForm::ShowWindow()
{
    lock_.Hold(this, true);
    show();
    raise();
}

// The lock is released after hiding. mainWindow_ is a QPointer, so a main window that has been
// destroyed is never touched, and one that has closed for good is not shown again.
void OperationForm::HideWindow()
{
    hide();
    lock_.Hold(this, false);
    if (mainWindow_ && !lock_.WindowClosed())
        mainWindow_->show();
}

// Every close request is refused, so the Done button is the only way to hide the window.
void OperationForm::closeEvent(QCloseEvent* e)
{
    e->ignore();
}

} // namespace k32
