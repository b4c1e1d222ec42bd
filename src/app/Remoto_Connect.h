#pragma once
// The connect dialog: the telephony library's usable lines, the number to
// call, the controller's remote password and its ident. Connect arms the
// remote link and asks the library to dial; the library's status lines
// appear in the memo while the dialog is up. The last values live in the
// settings file's section REMOTE, the password in protected form.
#include "app/MainWindowLock.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace k32 {

// An item of the line list: its place in the list and the library's device.
struct ModemLineEntry {
    int32_t comboIndex = 0;
    int32_t device = 0;
};

// The section REMOTE of the settings file.
inline constexpr const char* kRemoteSection = "REMOTE";

class TForm_Remoto_Connect : public QDialog {
    Q_OBJECT
public:
    // keyFolder: where the password's key is (DefaultKeyFolder()).
    TForm_Remoto_Connect(MainWindowLock& lock, IniFile settings, MessageService& messages,
                         std::filesystem::path keyFolder);

    // Shown modally: the main window is held until the dialog closes.
    void ShowModal();

    // Handlers.
    void FormShow();
    void FormActivate();
    void Combo_ModemChange(int index);
    void Btn_ConnectClick();
    void Btn_CloseClick();
    void FormClose();
    // Closes the dialog with modal result -1 (Esc, Close, the call's events).
    void CloseDialog();

    // A status line of the call (the library's events come here while the
    // dialog is up).
    void AddStatusLine(const std::string& line);
    // The call has connected: number, password (protected) and ident are
    // written to the section REMOTE. A password that cannot be protected is
    // not written; problem then says why (never the password).
    void WriteRemoteSettings(std::string& problem);

    // --- Wiring ---
    // Arms the remote link for the call (its address and the password the
    // log-in frame carries, Latin-1).
    std::function<void(uint8_t ident, const std::string& latin1Password)> StartRemoteSession;
    // Ends whatever call is up or being dialled (the remote link stopped first).
    std::function<void()> HangUp;
    // The serial link starts again.
    std::function<void()> StartLink;
    // The pauses before the dial's steps (500 ms each).
    int PauseMs = 500;

    std::vector<ModemLineEntry> ModemLineTable;

    QLabel* Lbl_Modem;
    QComboBox* Combo_Modem;
    QLabel* Lbl_Num;
    QLineEdit* Edit_Num;
    QLabel* Lbl_Psw;
    QLineEdit* Edit_Psw;
    QLabel* Lbl_IDENT;
    QLineEdit* Edit_IDENT;
    QPushButton* Btn_Connect;
    QLabel* Lbl_Avanzamento_Connect;
    QPlainTextEdit* Memo_Connect;
    QPushButton* Btn_Close;

    // The dial's steps wait on this timer (nothing is dialled once the
    // dialog has closed).
    QTimer* DialPause;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void DialStep();

    MainWindowLock& lock_;
    IniFile settings_;
    MessageService& messages_;
    std::filesystem::path keyFolder_;
    bool filling_ = false;
    // The dial's next step after the pause: 1 the number, 2 BringUpLine.
    int dialStep_ = 0;
    int32_t dialKind_ = 0;
};

} // namespace k32
