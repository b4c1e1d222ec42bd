#include "QtMessageService.h"

#include "app/Messaggio.h"

#include <QMessageBox>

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
    const auto b = QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                         QMessageBox::Yes | QMessageBox::No);
    return b == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    if (headless_)
        console_.Numbered(number, context, detail);
    if (window_) {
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
