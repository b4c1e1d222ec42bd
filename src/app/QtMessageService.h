#pragma once
// Message boxes, questions and file dialogs as real windows; numbered
// messages in the message window. Without a display (offscreen), boxes and
// questions go to standard error instead and never wait, and file dialogs
// count as cancelled.
#include "platform/MessageService.h"

#include <QPointer>

namespace k32 {

class TForm_Messaggi;

class QtMessageService final : public MessageService {
public:
    // headless: no display; batch: questions count as answered yes.
    QtMessageService(bool headless, bool batch) : headless_(headless), console_(Answer::Yes), batch_(batch) {}
    void SetMessageWindow(TForm_Messaggi* w) { window_ = w; }

    void Box(const std::string& caption, const std::string& text) override;
    Answer Question(const std::string& caption, const std::string& text) override;
    Answer QuestionWithCancel(const std::string& caption, const std::string& text) override;
    int Choose(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons) override;
    std::optional<std::string> OpenFileName(const FileDialogOptions& dialog) override;
    std::optional<std::string> SaveFileName(const FileDialogOptions& dialog) override;
    void Numbered(int number, const std::string& context, const std::string& detail) override;
    void Exception(const std::string& text) override;

private:
    bool headless_;
    ConsoleMessageService console_;
    bool batch_;
    QPointer<TForm_Messaggi> window_;
};

} // namespace k32
