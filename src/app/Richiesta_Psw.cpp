/*
 * Asks for the controller password in a non-modal dialog that holds the main window while it is
 * shown. showEvent puts the current password into the field. OK converts the text through
 * PasswordFromText and writes the result through the reference given to the constructor. It then
 * hides the dialog and calls OnPasswordTaken. A text that is not a number leaves the dialog up.
 */
#include "Richiesta_Psw.h"

#include "app/CommandLine.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace k32 {

std::optional<uint16_t> PasswordFromText(const std::string& text, std::string& error)
{
    try {
        const int64_t v = StrToInt(text);
        // Examples: "42" gives 42, "0" and "12345" give 0, and a text that is not a number gives
        // nothing and sets error.
        return (v >= 1 && v <= 9999) ? static_cast<uint16_t>(v) : uint16_t{0};
    } catch (const std::invalid_argument& e) {
        error = e.what();
        return std::nullopt;
    }
}

TForm_Richiesta_Psw::TForm_Richiesta_Psw(MainWindowLock& lock, uint16_t& controllerPassword)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), lock_(lock),
      password_(controllerPassword)
{
    setObjectName("Form_Richiesta_Psw");
    setWindowTitle("Kastrel32");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel("Password Required", this);
    Edit_Psw = new QLineEdit(this);
    Edit_Psw->setObjectName("Edit_Psw");
    Edit_Psw->setAccessibleName("Controller password");
    LimitTyping();
    connect(Edit_Psw, &QLineEdit::textEdited, this, &TForm_Richiesta_Psw::LimitTyping);
    Label->setBuddy(Edit_Psw);
    Btn_Psw_Ok = new QPushButton("OK", this);
    Btn_Psw_Ok->setObjectName("Btn_Psw_Ok");
    Btn_Psw_Ok->setDefault(true);
    layout->addWidget(Label);
    layout->addWidget(Edit_Psw);
    layout->addWidget(Btn_Psw_Ok, 0, Qt::AlignHCenter);
    connect(Btn_Psw_Ok, &QPushButton::clicked, this, &TForm_Richiesta_Psw::Btn_Psw_OkClick);
}

void TForm_Richiesta_Psw::ShowDialog()
{
    lock_.Hold(this, true);
    show();
    raise();
}

void TForm_Richiesta_Psw::HideDialog()
{
    hide();
    lock_.Hold(this, false);
}

void TForm_Richiesta_Psw::LimitTyping()
{
    // Typing makes the text at most four characters long; a longer password
    // shown by the program keeps all its digits and can only be shortened.
    Edit_Psw->setMaxLength(std::max<int>(kTypedLength, static_cast<int>(Edit_Psw->text().size())));
}

void TForm_Richiesta_Psw::showEvent(QShowEvent* e)
{
    // The limit is lifted first because setText truncates to the max length. A shown 12345 then
    // leaves a limit of 5, and deleting one digit brings it down to 4.
    Edit_Psw->setMaxLength(32767);
    Edit_Psw->setText(QString::number(password_));
    LimitTyping();
    // Selected so that typing replaces the whole value.
    Edit_Psw->selectAll();
    QDialog::showEvent(e);
}

void TForm_Richiesta_Psw::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
    if (OnClosed)
        OnClosed();
}

void TForm_Richiesta_Psw::Btn_Psw_OkClick()
{
    std::string error;
    const std::optional<uint16_t> value = PasswordFromText(Edit_Psw->text().toStdString(), error);
    if (!value) {
        if (ShowConversionError)
            ShowConversionError(error);
        return;
    }
    // Written before hiding, so the request that OnPasswordTaken triggers carries the new value.
    password_ = *value;
    HideDialog();
    if (OnPasswordTaken)
        OnPasswordTaken();
}

} // namespace k32
