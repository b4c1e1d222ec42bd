#include "MessageService.h"

#include <cstdio>

namespace k32 {

// Services without dialogs of their own cancel them.
Answer MessageService::QuestionWithCancel(const std::string& caption, const std::string& text)
{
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
    std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), text.c_str(), answer_ == Answer::Yes ? "yes" : "no");
    return answer_;
}

Answer ConsoleMessageService::QuestionWithCancel(const std::string& caption, const std::string& text)
{
    return Question(caption, text);
}

int ConsoleMessageService::Choose(const std::string& caption, const std::string& text,
                                  const std::vector<std::string>& buttons)
{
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
    return OpenFileName(dialog);
}

void ConsoleMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    const NumberedMessageText t = NumberedMessage(number, context);
    std::fprintf(stderr, "  ATTENTION !!: %s / %s\n", t.whatHappened.c_str(), t.remedy.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", detail.c_str());
}

void ConsoleMessageService::Exception(const std::string& text)
{
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
}

void RecordingMessageService::Box(const std::string& caption, const std::string& text)
{
    entries.push_back({"box", caption, text, 0, {}});
}

Answer RecordingMessageService::Question(const std::string& caption, const std::string& text)
{
    entries.push_back({"question", caption, text, 0, {}});
    if (answers.empty())
        return Answer::Yes;
    const Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
}

Answer RecordingMessageService::QuestionWithCancel(const std::string& caption, const std::string& text)
{
    const Answer a = Question(caption, text);
    entries.back().kind = "question-cancel";
    return a;
}

int RecordingMessageService::Choose(const std::string& caption, const std::string& text,
                                    const std::vector<std::string>& buttons)
{
    std::string names;
    for (const std::string& b : buttons)
        names += (names.empty() ? "" : "|") + b;
    entries.push_back({"choice", caption, text, 0, names});
    if (choices.empty())
        return buttons.empty() ? -1 : 0;
    const int c = choices.front();
    choices.erase(choices.begin());
    return c;
}

std::optional<std::string> RecordingMessageService::OpenFileName(const FileDialogOptions& dialog)
{
    entries.push_back({"open", dialog.title, JoinFilters(dialog.filters), 0, dialog.defaultSuffix, dialog.folder,
                       dialog.fileName});
    if (files.empty())
        return std::nullopt;
    std::optional<std::string> f = files.front();
    files.erase(files.begin());
    return f;
}

std::optional<std::string> RecordingMessageService::SaveFileName(const FileDialogOptions& dialog)
{
    std::optional<std::string> f = OpenFileName(dialog);
    entries.back().kind = "save";
    return f;
}

void RecordingMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    entries.push_back({"numbered", {}, NumberedMessage(number, context).whatHappened, number, detail});
}

void RecordingMessageService::Exception(const std::string& text)
{
    entries.push_back({"exception", {}, text, 0, {}});
}

int RecordingMessageService::Count(const std::string& kind) const
{
    int n = 0;
    for (const Entry& e : entries)
        if (e.kind == kind)
            ++n;
    return n;
}

std::string JoinFilters(const std::vector<std::string>& filters)
{
    std::string all;
    for (const std::string& f : filters)
        all += (all.empty() ? "" : ";;") + f;
    return all;
}

int RecordingMessageService::CountNumbered(int number) const
{
    int n = 0;
    for (const Entry& e : entries)
        if (e.kind == "numbered" && e.number == number)
            ++n;
    return n;
}

} // namespace k32
