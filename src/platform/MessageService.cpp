/*
 * Supplies the base class's default answers and the console service. The defaults answer as if the
 * user had dismissed the box: QuestionWithCancel falls back to Question, Choose gives -1, and both
 * file dialogs give nothing. The console service writes each box, question and message to standard
 * error as "caption: text", adds the fixed answer it returns, and never reads input. Numbered
 * takes its two texts from NumberedMessage.
 */
#include "MessageService.h"

#include <cstdio>

namespace k32 {

// Services without dialogs of their own cancel them.
Answer MessageService::QuestionWithCancel(const std::string& caption, const std::string& text)
{
    // Because this delegates to Question, only Yes or No comes back unless a service overrides it.
    return Question(caption, text);
}

int MessageService::Choose(const std::string&, const std::string&, const std::vector<std::string>&)
{
    return -1;
}

std::optional<std::string> MessageService::OpenFileName(const FileDialogOptions&)
{
    return std::nullopt;
}

std::optional<std::string> MessageService::SaveFileName(const FileDialogOptions&)
{
    return std::nullopt;
}

void ConsoleMessageService::Box(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

Answer ConsoleMessageService::Question(const std::string& caption, const std::string& text)
{
    // The line shows "no" for any preset answer other than Yes, but the preset itself is what gets
    // returned.
    std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), text.c_str(), answer_ == Answer::Yes ? "yes" : "no");
    return answer_;
}

int ConsoleMessageService::Choose(const std::string& caption, const std::string& text,
                                  const std::vector<std::string>& buttons)
{
    // With Yes and buttons {"Save", "Discard"}, this gives 0 and prints "Save". With No or an
    // empty list, it gives -1 and prints "cancel", and buttons[0] is never read.
    const int choice = answer_ == Answer::Yes && !buttons.empty() ? 0 : -1;
    std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), text.c_str(),
                 choice < 0 ? "cancel" : buttons[0].c_str());
    return choice;
}

std::optional<std::string> ConsoleMessageService::OpenFileName(const FileDialogOptions& dialog)
{
    std::fprintf(stderr, "%s: no file chosen without a display\n", dialog.title.c_str());
    return std::nullopt;
}

std::optional<std::string> ConsoleMessageService::SaveFileName(const FileDialogOptions& dialog)
{
    // Both dialogs print the title and return nothing.
    return OpenFileName(dialog);
}

void ConsoleMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    const NumberedMessageText t = NumberedMessage(number, context);
    // Only the two texts are printed, not the number.
    std::fprintf(stderr, "  ATTENTION !!: %s / %s\n", t.whatHappened.c_str(), t.remedy.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", detail.c_str());
}

void ConsoleMessageService::Exception(const std::string& text)
{
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
}

} // namespace k32
