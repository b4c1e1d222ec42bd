/*
 * Shows messages, questions and file dialogs as Qt windows, or hands them to the console service
 * built with Answer::Yes. A headless run sends every call to the console. A batch run sends only
 * questions, choices and file dialogs there, so plain boxes and exceptions still open windows.
 * Numbered messages also reach the message window whenever one is set.
 */
#include "QtMessageService.h"

#include "app/Messaggio.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace k32 {

void QtMessageService::Box(const std::string& caption, const std::string& text)
{
    if (headless_) {
        console_.Box(caption, text);
        return;
    }
    QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

Answer QtMessageService::Question(const std::string& caption, const std::string& text)
{
    if (headless_ || batch_)
        return console_.Question(caption, text);
    // Only Yes maps to Answer::Yes; No or closing the box gives Answer::No.
    const auto b = QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                         QMessageBox::Yes | QMessageBox::No);
    return b == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Answer QtMessageService::QuestionWithCancel(const std::string& caption, const std::string& text)
{
    if (headless_ || batch_)
        return console_.QuestionWithCancel(caption, text);
    // Cancel, and also Escape or the close box (Qt reports these as Cancel here), map to
    // Answer::Cancel.
    const auto b = QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
}

int QtMessageService::Choose(const std::string& caption, const std::string& text,
                             const std::vector<std::string>& buttons)
{
    if (headless_ || batch_)
        return console_.Choose(caption, text, buttons);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text));
    std::vector<QAbstractButton*> made;
    // The buttons are added in the caller's order, so a button's position in made equals its index
    // in buttons. With {"A", "B"}, a click on B returns 1.
    for (const std::string& b : buttons)
        made.push_back(box.addButton(QString::fromStdString(b), QMessageBox::AcceptRole));
    // Cancel, Escape and the close box all leave clickedButton at the Cancel button, which is not
    // in made, so the loop finds nothing and -1 is returned.
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    for (size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i])
            return static_cast<int>(i);
    return -1;
}

namespace {

std::optional<std::string> RunFileDialog(const FileDialogOptions& options, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(nullptr, QString::fromStdString(options.title));
    dialog.setAcceptMode(mode);
    // An open dialog accepts only a file that exists; a save dialog accepts any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& f : options.filters)
        filters << QString::fromStdString(f);
    dialog.setNameFilters(filters);
    // Empty options are skipped, so Qt's defaults stay for the suffix, starting folder and file.
    if (!options.defaultSuffix.empty())
        dialog.setDefaultSuffix(QString::fromStdString(options.defaultSuffix));
    if (!options.folder.empty())
        dialog.setDirectory(QString::fromStdString(options.folder));
    if (!options.fileName.empty())
        dialog.selectFile(QString::fromStdString(options.fileName));
    // A cancelled dialog or an empty selection gives nullopt; otherwise only the first selected
    // file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

} // namespace

std::optional<std::string> QtMessageService::OpenFileName(const FileDialogOptions& dialog)
{
    if (headless_ || batch_)
        return console_.OpenFileName(dialog);
    return RunFileDialog(dialog, QFileDialog::AcceptOpen);
}

std::optional<std::string> QtMessageService::SaveFileName(const FileDialogOptions& dialog)
{
    if (headless_ || batch_)
        return console_.SaveFileName(dialog);
    return RunFileDialog(dialog, QFileDialog::AcceptSave);
}

void QtMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    // Unlike the other calls, a headless run does not return here: the message is also shown in
    // the message window if one is set.
    if (headless_)
        console_.Numbered(number, context, detail);
    // window_ is a QPointer, so it reads null once the message window is destroyed, and the
    // message is then skipped.
    if (window_) {
        // The context is stored on the window before the message is shown.
        window_->MessageContext = QString::fromStdString(context);
        window_->Mostra_Messaggio(number, QString::fromStdString(detail));
    }
}

void QtMessageService::Exception(const std::string& text)
{
    if (headless_) {
        console_.Exception(text);
        return;
    }
    QMessageBox::critical(nullptr, "Kastrel32", QString::fromStdString(text));
}

} // namespace k32
