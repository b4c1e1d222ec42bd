#pragma once
// The public-variables window: the application name and releases of the
// public-variables file that is loaded, its languages, and one row per
// public variable (description, code, address). The table itself lives in
// PublicVariables, which the log windows and a batch run use without this
// window; the window follows every read.
#include "logs/PublicVariables.h"
#include "platform/MessageService.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <optional>

namespace k32 {

// The rows of the public variables as a table of three columns.
class VarpListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit VarpListModel(const PublicVariables& varp, QObject* parent) : QAbstractTableModel(parent), varp_(varp) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Refill();

private:
    const PublicVariables& varp_;
};

class TForm_VARP : public QWidget {
    Q_OBJECT
public:
    TForm_VARP(PublicVariables& varp, MessageService& messages);
    ~TForm_VARP() override;

    // Chooses a public-variables file with the open dialog and reads it;
    // true when the dialog was confirmed. A failure of the dialog itself
    // shows message 101 and counts as cancelled.
    bool Apri_VARP();
    void Leggi_VARP() { varp_.Leggi_VARP(); }
    void Chiudi_VARP() { varp_.Chiudi_VARP(); }
    // The languages of the file into ComboLingueVARP; the first is in use.
    void Leggi_Lingue_VARP();
    // The rows of List_VARP from the table.
    void FillVarpList();

    // The open dialog's run; tests replace it. Nothing when cancelled.
    std::function<std::optional<QString>()> RunOpenDialog;

    QLineEdit* nome_applicativo;
    QLineEdit* release_applicativo;
    QLineEdit* release_VARP;
    QTableView* List_VARP;
    QPushButton* Button_carica_VARP;
    QPushButton* Button1;
    QComboBox* ComboLingueVARP;
    QFileDialog* OpenDlg_VARP;

private:
    void ShowTable();

    PublicVariables& varp_;
    MessageService& messages_;
    VarpListModel* model_;
};

// A text of a controller file for display: UTF-8 when it is valid UTF-8,
// otherwise one character per byte (Latin-1).
QString FileText(std::string_view bytes);

} // namespace k32
