/*
 * Shows the loaded public-variables file in a window. VarpListModel keeps no rows of its own: each
 * query reads PublicVariables directly, and Refill resets the model so the table view asks again.
 * TForm_VARP builds read-only fields, a language combo and the table, then hooks
 * PublicVariables::OnChanged to ShowTable, so each change of the data repaints all of it. The
 * destructor removes that hook.
 */
#include "VARP.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QStringDecoder>

#include <exception>

namespace k32 {

namespace {

// Pixel widths of the three columns, in the same order as kColumnTitles.
constexpr int kColumnWidths[] = {320, 50, 100};
const char* const kColumnTitles[] = {"Descri Var", "Codifica", "Indirizzo"};

} // namespace

// The stateless decoder takes the whole buffer in one pass. On any invalid sequence the text is
// rebuilt as Latin-1, one character per byte, so nothing is dropped. For example, the bytes "caf"
// plus 0xE9 are not valid UTF-8 and come back as "café".
QString FileText(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A flat table: only the root, an invalid parent, has rows. The count is read live from the table
// on each call.
int VarpListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(varp_.RowCount());
}

int VarpListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

// The accessible-text role returns the same string as the display role, so assistive technology
// reads the cell as shown. Code and address are shown as decimal numbers, and the description is
// decoded by FileText.
QVariant VarpListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    const size_t row = static_cast<size_t>(index.row());
    switch (index.column()) {
    case 0: return FileText(varp_.RowDescription(row));
    case 1: return QString::number(varp_.Row(row).Code);
    case 2: return QString::number(varp_.Row(row).Address);
    default: return {};
    }
}

// Titles are given only for horizontal sections 0 to 2; anything else falls back to the default.
QVariant VarpListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return QString(kColumnTitles[section]);
    return {};
}

// Nothing lies between begin and end because there is no cached copy to replace. The reset alone
// makes attached views drop their rows and query rowCount and data again.
void VarpListModel::Refill()
{
    beginResetModel();
    endResetModel();
}

// A window without a parent. WA_QuitOnClose is off, so closing it never ends the application, even
// when it is the last window open.
TForm_VARP::TForm_VARP(PublicVariables& varp, MessageService& messages)
    : QWidget(nullptr), varp_(varp), messages_(messages)
{
    setObjectName("Form_VARP");
    setWindowTitle("VARIABILI PUBBLICHE");
    setAttribute(Qt::WA_QuitOnClose, false);

    auto makeEdit = [this](const char* name, const char* accessible) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setAccessibleName(accessible);
        e->setReadOnly(true);
        return e;
    };
    nome_applicativo = makeEdit("nome_applicativo", "Application name");
    release_applicativo = makeEdit("release_applicativo", "Application release");
    release_VARP = makeEdit("release_VARP", "Public variables release");

    ComboLingueVARP = new QComboBox(this);
    ComboLingueVARP->setObjectName("ComboLingueVARP");
    ComboLingueVARP->setAccessibleName("Language");

    model_ = new VarpListModel(varp_, this);
    List_VARP = new QTableView(this);
    List_VARP->setObjectName("List_VARP");
    List_VARP->setAccessibleName("Public variables");
    List_VARP->setModel(model_);
    List_VARP->setShowGrid(true);
    List_VARP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List_VARP->setSelectionBehavior(QAbstractItemView::SelectRows);
    List_VARP->horizontalHeader()->hide();
    List_VARP->verticalHeader()->hide();
    List_VARP->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < 3; ++c)
        List_VARP->setColumnWidth(c, kColumnWidths[c]);

    // Neither button has anything to do.
    Button_carica_VARP = new QPushButton("Carica", this);
    Button_carica_VARP->setObjectName("Button_carica_VARP");
    Button1 = new QPushButton("Button1", this);
    Button1->setObjectName("Button1");
    Button1->hide();

    OpenDlg_VARP = new QFileDialog(this);
    OpenDlg_VARP->setObjectName("OpenDlg_VARP");
    OpenDlg_VARP->setFileMode(QFileDialog::ExistingFile);
    OpenDlg_VARP->setAcceptMode(QFileDialog::AcceptOpen);

    auto* layout = new QGridLayout(this);
    layout->addWidget(nome_applicativo, 0, 0, 1, 2);
    layout->addWidget(release_applicativo, 0, 2);
    layout->addWidget(release_VARP, 0, 3);
    layout->addWidget(List_VARP, 1, 0, 1, 4);
    layout->addWidget(ComboLingueVARP, 2, 0);
    layout->addWidget(Button_carica_VARP, 2, 3);
    resize(520, 420);

    // The default run uses the modal file dialog. It gives nothing when the dialog is not accepted
    // or no file is selected, and otherwise the first selected file.
    RunOpenDialog = [this]() -> std::optional<QString> {
        if (OpenDlg_VARP->exec() != QDialog::Accepted || OpenDlg_VARP->selectedFiles().isEmpty())
            return std::nullopt;
        return OpenDlg_VARP->selectedFiles().first();
    };
    // The window repaints on every change of the table. The destructor clears this hook so the
    // table never calls into a destroyed window.
    varp_.OnChanged = [this] { ShowTable(); };
    ShowTable();
}

TForm_VARP::~TForm_VARP()
{
    varp_.OnChanged = nullptr;
}

// The current file is closed before the dialog opens, whatever the dialog's outcome. An exception
// thrown by RunOpenDialog becomes message 101 with its text.
bool TForm_VARP::Apri_VARP()
{
    OpenDlg_VARP->setWindowTitle("OPEN PUBLIC VARIABLES");
    OpenDlg_VARP->setNameFilters({"Public Variables (*.pvt)", "All files (*)"});
    Chiudi_VARP();
    std::optional<QString> chosen;
    try {
        chosen = RunOpenDialog();
    } catch (const std::exception& e) {
        messages_.Numbered(101, {}, e.what());
        return false;
    }
    if (!chosen)
        return false;
    // VarpPath is set before Leggi_VARP is called.
    varp_.VarpPath = chosen->toStdString();
    varp_.Leggi_VARP();
    return true;
}

// The combo is rebuilt from scratch each time. Index -1 leaves it with no selection when the file
// lists no languages.
void TForm_VARP::Leggi_Lingue_VARP()
{
    ComboLingueVARP->clear();
    for (uint16_t code : varp_.LanguageCodes())
        ComboLingueVARP->addItem(QString::fromUtf8(LanguageName(code).data(), static_cast<qsizetype>(LanguageName(code).size())));
    ComboLingueVARP->setCurrentIndex(ComboLingueVARP->count() ? 0 : -1);
}

void TForm_VARP::FillVarpList()
{
    model_->Refill();
}

// The header fields come first, then the languages, then a reset of the table rows.
void TForm_VARP::ShowTable()
{
    nome_applicativo->setText(FileText(varp_.nome_applicativo()));
    release_applicativo->setText(FileText(varp_.release_applicativo()));
    release_VARP->setText(FileText(varp_.release_VARP()));
    Leggi_Lingue_VARP();
    FillVarpList();
}

} // namespace k32
