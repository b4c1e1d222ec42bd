/*
 * Keeps a log of every dialog or message the program raises and answers it without showing
 * anything. Each call appends one Entry to `entries`, and answers come from the front of
 * `answers`, `choices` or `files`, each consumed once. QuestionWithCancel and SaveFileName call
 * Question and OpenFileName, then relabel the entry just added. That way they share those queues
 * and still leave one record per call. Count and CountNumbered scan `entries` after the run.
 */
#include "common/RecordingMessageService.h"

namespace k32 {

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
    // Question pushed exactly one entry, so back() is that entry; only its kind changes.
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
    // The title goes to caption, the joined filters to text and the suffix to detail.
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
    // Only the whatHappened part of NumberedMessage for this number and context is kept; detail is
    // stored as given.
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
