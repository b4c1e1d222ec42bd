#include "MessageService.h"

#include <cstdio>

namespace k32 {

void ConsoleMessageService::Box(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

Answer ConsoleMessageService::Question(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), text.c_str(), answer_ == Answer::Yes ? "yes" : "no");
    return answer_;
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

void RecordingMessageService::Numbered(int number, const std::string& context, const std::string& detail)
{
    entries.push_back({"numbered", {}, NumberedMessage(number, context).whatHappened, number, detail});
}

void RecordingMessageService::Exception(const std::string& text)
{
    entries.push_back({"exception", {}, text, 0, {}});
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
