#pragma once
// The log wizard's window: the kind and name of a log (with its guaranteed
// number of records), the events of an event log, the frequency, total time
// and stop event of a frequency log, and the variables every record stores,
// page by page with Previous and Next, and Save when the log is complete and
// fits. The rules and figures live in LogWizard; the window forwards every
// entry there and shows what the model holds, so entries that the model
// corrects are rewritten in place (guarded, so that a rewrite is not taken
// for a new entry).
//
// It is modal over the editor but shown without waiting: the editor has
// nothing to do after it, and tests drive it like any window.
#include "app/RadioGroup.h"
#include "logs/LogWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <array>

namespace k32 {

class TForm_Edit_Storico : public QDialog {
    Q_OBJECT
public:
    TForm_Edit_Storico(LogProjectEditor& editor, QWidget* parent = nullptr);

    LogWizard& Model() { return model_; }
    // Shows the wizard for a new log (mode 1) or the log of an editor's row
    // (mode 2); returns at once.
    void ShowWizard(int mode, int row);

    QTabWidget* PagCtrl_Edit_Storico;
    QWidget* Tab_Tipo_Sto;
    QWidget* Tab_EVENTI;
    QWidget* Tab_FREQUENZA;
    QWidget* Tab_COSA_Variabili;
    RadioGroup* RdGrp_tipo_sto;
    QLabel* Lbl_nome_storico;
    QLineEdit* Edit_nome_storico;
    QLabel* count_nome_storico;
    QLabel* Lbl_Max_Num_Rec;
    QLineEdit* Edit_Max_Num_Rec;
    QLabel* Lbl_Eventi;
    QTableWidget* List_VARP_Eventi;
    QLineEdit* Edit_List_VARP_Eventi_Checked;
    QLabel* Lbl_Frequenza;
    QLabel* Lbl_Tempo_Totale;
    // Years, months, days, hours, minutes, seconds.
    std::array<QLineEdit*, kTimeUnitCount> FrequencyEdits;  // Edit_Freq_Anni ... Edit_Freq_Secondi
    std::array<QLineEdit*, kTimeUnitCount> TotalEdits;      // Edit_Max_Anni_Rec ... Edit_Max_Secondi_Rec
    std::array<QLabel*, kTimeUnitCount> FrequencyLabels;
    std::array<QLabel*, kTimeUnitCount> TotalLabels;
    QCheckBox* ChkBox_se_EV_FERMA_STO;
    QComboBox* CmbBox_ev_ferma_sto;
    QLabel* Lbl_Cosa_Variabili;
    QTableWidget* List_VARP_Variabili;
    QLineEdit* Edit_List_VARP_Variabili_Checked;
    QWidget* Panel_Bottoni;
    QPushButton* Butt_Escape;
    QPushButton* Butt_Prec;
    QPushButton* Butt_Succ;
    QPushButton* Butt_Salva;
    QLineEdit* Edit_Spazio_1_Record;
    QLineEdit* Edit_Spazio_Storico;
    QLineEdit* Edit_Banchi_Storico;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FormShow();
    void FormResize();
    void FillLists();
    // Every control from the model; entries are rewritten only where they differ.
    void Refresh();
    void SetText(QLineEdit* edit, const QString& text);
    void Butt_SalvaClick();

    LogWizard model_;
    bool refreshing_ = false;
};

} // namespace k32
