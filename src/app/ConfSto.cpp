/*
 * Builds the log project editor's window and ties it to its LogProjectEditor. Each menu action,
 * button and list event calls the model, and the model calls back through the LogEditorView
 * methods; EditorChanged redraws the list, details, occupancy and buttons from what the model
 * holds. Widgets are placed by hand: resizeEvent sizes the page control, and an event filter on
 * its page runs PagCtrl_STPJResize. Every showing the program asks for resets the captions, puts
 * the window where the main window is and lets the model refresh.
 */
#include "ConfSto.h"

#include "app/VARP.h"
#include "app/ValueLabel.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QShowEvent>
#include <QWindow>

namespace k32 {

namespace {

// Size of the log buttons; the occupancy bar shares the width.
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 25;
// What the occupancy percentage is, for assistive technology.
constexpr char kOccupancyCaption[] = "Occupied memory";

QPushButton* LogButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->resize(kButtonWidth, kButtonHeight);
    return b;
}

} // namespace

// Builds every widget before handing itself to the model as its view, so any call the model makes
// back finds them all made.
TForm_Conf_Sto::TForm_Conf_Sto(PublicVariables& varp, MessageService& messages,
                               const std::filesystem::path& workFolder, QWidget* mainWindow)
    : model_(varp, messages, workFolder), mainWindow_(mainWindow)
{
    setObjectName("Form_Conf_Sto");
    // Closing the editor never counts toward ending the application.
    setAttribute(Qt::WA_QuitOnClose, false);

    Mnu_Conf_Sto_FILE = menuBar()->addMenu("File");
    Mnu_Conf_Sto_FILE->setObjectName("Mnu_Conf_Sto_FILE");
    // Each action's text starts as its object name until Carica_Str_Conf_Sto_EN sets the caption.
    const auto item = [this](const char* name, auto handler) {
        QAction* a = Mnu_Conf_Sto_FILE->addAction(name);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    Mnu_Conf_Sto_NUOVO_2MB = item("Mnu_Conf_Sto_NUOVO_2MB", [this] { model_.NewProject(true); });
    Mnu_Conf_Sto_NUOVO_1MB = item("Mnu_Conf_Sto_NUOVO_1MB", [this] { model_.NewProject(false); });
    Mnu_Conf_Sto_APRI_STPJ = item("Mnu_Conf_Sto_APRI_STPJ", [this] { model_.OpenProject(); });
    Mnu_Conf_Sto_SALVA = item("Mnu_Conf_Sto_SALVA", [this] { model_.Comando_File_STPJ(2); });
    Mnu_Conf_Sto_ESCI = item("Mnu_Conf_Sto_ESCI", [this] { model_.Comando_File_STPJ(4); });

    auto* central = new QWidget(this);
    setCentralWidget(central);
    PagCtrl_STPJ = new QTabWidget(central);
    PagCtrl_STPJ->setObjectName("PagCtrl_STPJ");
    PagCtrl_STPJ->setAccessibleName("Log project pages");
    Tab_STPJ = new QWidget;
    Tab_STPJ->setObjectName("Tab_STPJ");
    PagCtrl_STPJ->addTab(Tab_STPJ, "Edit");
    // The page is resized when resizeEvent sizes the page control, and the filter turns each of
    // those resizes into a new placement of the controls.
    Tab_STPJ->installEventFilter(this);

    List_storici_STPJ = new QTableWidget(0, 2, Tab_STPJ);
    List_storici_STPJ->setObjectName("List_storici_STPJ");
    List_storici_STPJ->setAccessibleName("Logs");
    List_storici_STPJ->setHorizontalHeaderLabels({"Descri storico", "Id storico"});
    List_storici_STPJ->horizontalHeader()->hide();
    List_storici_STPJ->verticalHeader()->hide();
    List_storici_STPJ->setShowGrid(true);
    List_storici_STPJ->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List_storici_STPJ->setSelectionBehavior(QAbstractItemView::SelectRows);
    List_storici_STPJ->setSelectionMode(QAbstractItemView::SingleSelection);
    // A wide first column keeps long names uncut; rows are chosen whole, one at a time, and are
    // never edited in place.
    List_storici_STPJ->setColumnWidth(0, 1000);
    List_storici_STPJ->setColumnHidden(1, true);  // the log's ID_STO
    connect(List_storici_STPJ, &QTableWidget::itemSelectionChanged, this, &TForm_Conf_Sto::ListSelectionChanged);
    // A double click does the same as Modify Log.
    connect(List_storici_STPJ, &QTableWidget::cellDoubleClicked, this, [this] {
        model_.Button_modifica_STOClick();
    });

    Memo_storici = new QPlainTextEdit(Tab_STPJ);
    Memo_storici->setObjectName("Memo_storici");
    Memo_storici->setAccessibleName("Log details");
    Memo_storici->setReadOnly(true);
    Memo_storici->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_storici->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Button_nuovo_STO = LogButton("Button_nuovo_STO", Tab_STPJ);
    Button_modifica_STO = LogButton("Button_modifica_STO", Tab_STPJ);
    Button_elimina_STO = LogButton("Button_elimina_STO", Tab_STPJ);
    Button_copia_STO = LogButton("Button_copia_STO", Tab_STPJ);
    connect(Button_nuovo_STO, &QPushButton::clicked, this, [this] { model_.Button_nuovo_STOClick(); });
    connect(Button_modifica_STO, &QPushButton::clicked, this, [this] { model_.Button_modifica_STOClick(); });
    connect(Button_elimina_STO, &QPushButton::clicked, this, [this] { model_.Button_elimina_STOClick(); });
    connect(Button_copia_STO, &QPushButton::clicked, this, [this] { model_.Button_copia_STOClick(); });

    Lbl_occupazione_flash_STPJ = new QLabel(Tab_STPJ);
    Lbl_occupazione_flash_STPJ->setObjectName("Lbl_occupazione_flash_STPJ");
    Bar_flash_STPJ = new QProgressBar(Tab_STPJ);
    Bar_flash_STPJ->setObjectName("Bar_flash_STPJ");
    Bar_flash_STPJ->setAccessibleName("Occupied memory");
    // The bar runs from 0 to 1000; EditorChanged sets the model's OccupancyBar on it.
    Bar_flash_STPJ->setRange(0, 1000);
    Bar_flash_STPJ->setTextVisible(false);
    Bar_flash_STPJ->resize(kButtonWidth, 18);
    Lbl_occupazione_flash_STPJ->setBuddy(Bar_flash_STPJ);
    Lbl_perc_occup_flash_STPJ = new QLabel(Tab_STPJ);
    Lbl_perc_occup_flash_STPJ->setObjectName("Lbl_perc_occup_flash_STPJ");
    ShowValue(Lbl_perc_occup_flash_STPJ, kOccupancyCaption, "0 %");

    // The captions are set now, so the menu and buttons have text before the first showing;
    // FormShow sets them again.
    Carica_Str_Conf_Sto_EN();
    resize(705, 510);
    model_.SetView(this);
}

void TForm_Conf_Sto::Carica_Str_Conf_Sto_EN()
{
    setWindowTitle("Logs Editor  -  Rel. 2.0");
    Mnu_Conf_Sto_FILE->setTitle("File");
    Mnu_Conf_Sto_NUOVO_1MB->setText("New - 1MB");
    Mnu_Conf_Sto_NUOVO_2MB->setText("New - 2MB");
    Mnu_Conf_Sto_APRI_STPJ->setText("Open...");
    Mnu_Conf_Sto_SALVA->setText("Save");
    Mnu_Conf_Sto_ESCI->setText("Close Editor");
    PagCtrl_STPJ->setTabText(PagCtrl_STPJ->indexOf(Tab_STPJ), "Edit");
    Button_nuovo_STO->setText("New Log");
    Button_modifica_STO->setText("Modify Log");
    Button_elimina_STO->setText("Delete Log");
    Button_copia_STO->setText("Duplicate Log");
    Lbl_occupazione_flash_STPJ->setText("Occupied Memory");
}

void TForm_Conf_Sto::showEvent(QShowEvent* e)
{
    // Spontaneous show events come from the window system, such as a window restored from an icon;
    // only a showing the program asks for runs FormShow.
    QMainWindow::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TForm_Conf_Sto::FormShow()
{
    Carica_Str_Conf_Sto_EN();
    // The editor takes the main window's place: its content where the main
    // window's content is and as large. The window manager frames both
    // alike, so the editor's frame stands where the main window's frame
    // stands. (A frame position given before the first showing is taken as
    // the content's: the frame would land above the main window's.)
    if (mainWindow_)
        TakeMainWindowsPlace();
    model_.FormShow();
}

void TForm_Conf_Sto::TakeMainWindowsPlace()
{
    // geometry() is the content rectangle without the frame, so equal geometries put both frames
    // alike.
    const QRect place = mainWindow_->geometry();
    setGeometry(place);
    // Qt tells the window system nothing when the geometry is unchanged, and
    // a window whose place the program never gave is placed by the window
    // manager as it likes (openbox beside the windows already there). The
    // main window at the screen's top-left corner has the very geometry of a
    // window never moved, so the place is given to the native window as the
    // program's own each time.
    if (QWindow* native = windowHandle())
        native->setGeometry(place);
}

void TForm_Conf_Sto::closeEvent(QCloseEvent* e)
{
    // The window closes only when the editor did (the unsaved-changes
    // question may keep it open).
    if (model_.FormClose())
        e->accept();
    else
        e->ignore();
}

void TForm_Conf_Sto::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    const QWidget* c = centralWidget();
    // Leaves margins of 10 on the left and right and 8 above and below: a central widget 705 wide
    // gives a page control 685 wide. max(0, …) keeps a tiny window from asking for a negative
    // size.
    PagCtrl_STPJ->setGeometry(10, 8, std::max(0, c->width() - 20), std::max(0, c->height() - 16));
}

bool TForm_Conf_Sto::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Tab_STPJ && e->type() == QEvent::Resize)
        PagCtrl_STPJResize();
    // Every event goes on to the base filter, so none is swallowed here.
    return QMainWindow::eventFilter(watched, e);
}

void TForm_Conf_Sto::PagCtrl_STPJResize()
{
    const int w = Tab_STPJ->width();
    const int h = Tab_STPJ->height();
    const int left = 10, top = 10;
    // With the page 660 by 420, the list is 495 wide and 120 high (420 / 3 - 20), the memo starts
    // at 145 and is 175 high, and the buttons stand at x 520. The 40-pixel minimums hold for small
    // pages.
    const int listWidth = w * 3 / 4;
    List_storici_STPJ->setGeometry(left, top, listWidth, std::max(40, h / 3 - 20));
    const int memoTop = List_storici_STPJ->geometry().bottom() + 1 + 15;
    Memo_storici->setGeometry(left, memoTop, listWidth, std::max(40, h - 100 - memoTop));
    const int x = List_storici_STPJ->geometry().right() + 1 + 15;
    Button_nuovo_STO->move(x, top);
    Button_modifica_STO->move(x, top + 30);
    Button_elimina_STO->move(x, top + 60);
    Button_copia_STO->move(x, top + 100);
    Lbl_occupazione_flash_STPJ->adjustSize();
    // The occupancy label sits 270 below the top, the bar 15 under it, and the percentage 5 to the
    // right of the bar and 5 lower.
    Lbl_occupazione_flash_STPJ->move(x, top + 100 + 170);
    Bar_flash_STPJ->move(x, Lbl_occupazione_flash_STPJ->y() + 15);
    Lbl_perc_occup_flash_STPJ->move(Bar_flash_STPJ->geometry().right() + 1 + 5, Bar_flash_STPJ->y() + 5);
}

void TForm_Conf_Sto::EditorChanged()
{
    // While refreshing_ is set, ListSelectionChanged ignores the selection signals the rebuild
    // raises, so redrawing never tells the model of a choice.
    refreshing_ = true;
    const LogProjectEditor& m = model_;
    List_storici_STPJ->clearSelection();
    // Rows are resized in place, and each new item is owned by the table.
    List_storici_STPJ->setRowCount(static_cast<int>(m.Rows.size()));
    for (int r = 0; r < static_cast<int>(m.Rows.size()); ++r) {
        List_storici_STPJ->setItem(r, 0, new QTableWidgetItem(FileText(m.Rows[r].Name)));
        List_storici_STPJ->setItem(r, 1, new QTableWidgetItem(QString::number(m.Rows[r].ID_STO)));
    }
    // The list shows chosen exactly the model's row: removing rows moves the
    // list's own current row, which must not stand for a selection.
    if (m.SelectedRow >= 0)
        List_storici_STPJ->selectRow(m.SelectedRow);
    else
        List_storici_STPJ->setCurrentIndex(QModelIndex());
    QStringList lines;
    for (const std::string& l : m.Memo)
        lines << FileText(l);
    Memo_storici->setPlainText(lines.join('\n'));
    ShowValue(Lbl_perc_occup_flash_STPJ, kOccupancyCaption, QString::fromStdString(m.OccupancyText));
    Lbl_perc_occup_flash_STPJ->adjustSize();
    Bar_flash_STPJ->setValue(m.OccupancyBar);
    Button_nuovo_STO->setEnabled(m.NewLogEnabled);
    Button_modifica_STO->setEnabled(m.ModifyLogEnabled);
    Button_elimina_STO->setEnabled(m.DeleteLogEnabled);
    Button_copia_STO->setEnabled(m.CopyLogEnabled);
    refreshing_ = false;
}

void TForm_Conf_Sto::ListSelectionChanged()
{
    if (refreshing_)
        return;
    const QModelIndexList rows = List_storici_STPJ->selectionModel()->selectedRows();
    // With single selection at most one row is chosen; no row gives -1, which EditorChanged also
    // reads as no selection.
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    // Choosing the row the model already holds asks nothing of it.
    if (row == model_.SelectedRow)
        return;
    model_.List_storici_STPJSelectItem(row);
    // Redrawn at once, so the list shows the row the model keeps after the choice.
    EditorChanged();
}

void TForm_Conf_Sto::ShowWizard(int mode, int row)
{
    // Without OnWizard set, the request is dropped.
    if (OnWizard)
        OnWizard(mode, row);
}

void TForm_Conf_Sto::EditorClosed()
{
    // Hidden before OnClosed runs, so the editor is gone by the time the main window comes back.
    hide();
    if (OnClosed)
        OnClosed();
}

} // namespace k32
