#pragma once
// The log project editor's window: the File menu, the list of logs with the
// details of the selected one, the log buttons and the flash occupancy. The
// project and its rules live in LogProjectEditor; the window forwards its
// events there and shows what the model holds after every change.
//
// Opening it from the main window stops the controller link and hides the
// main window; closing it (File, Close Editor, or the close box once the
// unsaved-changes question allows) gives the main window back and restarts
// the link.
#include "logs/LogProjectEditor.h"
#include "platform/MessageService.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>
#include <functional>

namespace k32 {

class TForm_Conf_Sto : public QMainWindow, public LogEditorView {
    Q_OBJECT
public:
    // mainWindow: whose place the editor takes when shown (may be null).
    TForm_Conf_Sto(PublicVariables& varp, MessageService& messages, const std::filesystem::path& workFolder,
                   QWidget* mainWindow);

    LogProjectEditor& Model() { return model_; }

    // Called when the editor has closed (the main window comes back and the
    // link restarts).
    std::function<void()> OnClosed;
    // Shows the log wizard: mode 1 a new log, mode 2 the log of a row.
    std::function<void(int mode, int row)> OnWizard;

    // The English captions, set at every showing.
    void Carica_Str_Conf_Sto_EN();
    // Places the page's controls for its size.
    void PagCtrl_STPJResize();

    // LogEditorView
    void EditorChanged() override;
    void ShowWizard(int mode, int row) override;
    void EditorClosed() override;

    QMenu* Mnu_Conf_Sto_FILE;
    QAction* Mnu_Conf_Sto_NUOVO_2MB;
    QAction* Mnu_Conf_Sto_NUOVO_1MB;
    QAction* Mnu_Conf_Sto_APRI_STPJ;
    QAction* Mnu_Conf_Sto_SALVA;
    QAction* Mnu_Conf_Sto_ESCI;
    QTabWidget* PagCtrl_STPJ;
    QWidget* Tab_STPJ;
    QTableWidget* List_storici_STPJ;
    QPlainTextEdit* Memo_storici;
    QPushButton* Button_nuovo_STO;
    QPushButton* Button_modifica_STO;
    QPushButton* Button_elimina_STO;
    QPushButton* Button_copia_STO;
    QLabel* Lbl_occupazione_flash_STPJ;
    QProgressBar* Bar_flash_STPJ;
    QLabel* Lbl_perc_occup_flash_STPJ;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormShow();
    // The main window's place: content where its content is, as large.
    void TakeMainWindowsPlace();
    void ListSelectionChanged();

    LogProjectEditor model_;
    QWidget* mainWindow_;
    bool refreshing_ = false;
};

} // namespace k32
