#pragma once
// The controller password dialog: asked for when the controller refuses the
// password it was sent. It stays up while the link retries, keeping what the
// operator types, until OK or until the controller accepts.
#include "app/MainWindowLock.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <optional>

namespace k32 {

// The password typed in the dialog: 1 to 9999 is taken, any other number
// gives 0 (no password); a text that is no number gives nothing (the
// conversion error is shown and the dialog stays).
std::optional<uint16_t> PasswordFromText(const std::string& text, std::string& error);

class TForm_Richiesta_Psw : public QDialog {
    Q_OBJECT
public:
    TForm_Richiesta_Psw(MainWindowLock& lock, uint16_t& controllerPassword);

    void ShowDialog();
    void HideDialog();
    void Btn_Psw_OkClick();

    // Shows the conversion error of a text that is no number.
    std::function<void(const std::string&)> ShowConversionError;
    // Called when the dialog closes (the link timer runs again).
    std::function<void()> OnClosed;
    // Called when OK has taken a password: the next request carries it.
    std::function<void()> OnPasswordTaken;

    QLabel* Label;
    QLineEdit* Edit_Psw;
    QPushButton* Btn_Psw_Ok;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}

private:
    static constexpr int kTypedLength = 4;
    void LimitTyping();

    MainWindowLock& lock_;
    uint16_t& password_;
};

} // namespace k32
