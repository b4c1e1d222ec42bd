#pragma once
// One service for everything the program tells or asks the user outside its
// windows' own lines: message boxes, yes/no questions, the numbered messages,
// and the display of an unexpected exception.
//
// The windowed program installs a service that shows real boxes; without a
// display (a batch run with NO_MONITOR, a headless test) the console service
// writes caption and text to standard error and never waits. Tests install
// their own service to answer questions and record what was shown.
#include <functional>
#include <string>
#include <vector>

namespace k32 {

enum class Answer { Yes, No };

class MessageService {
public:
    virtual ~MessageService() = default;
    // A box with an OK button.
    virtual void Box(const std::string& caption, const std::string& text) = 0;
    // A Yes/No question.
    virtual Answer Question(const std::string& caption, const std::string& text) = 0;
    // A numbered message of the message window. context is the text that
    // precedes the file-related messages (usually a path); detail is an extra
    // line below the message's texts (the system's reason), empty when none.
    virtual void Numbered(int number, const std::string& context, const std::string& detail) = 0;
    // An exception that reached an event handler.
    virtual void Exception(const std::string& text) = 0;
};

// Writes to standard error and never waits; questions get `answer`.
class ConsoleMessageService final : public MessageService {
public:
    explicit ConsoleMessageService(Answer answer = Answer::Yes) : answer_(answer) {}
    void Box(const std::string& caption, const std::string& text) override;
    Answer Question(const std::string& caption, const std::string& text) override;
    void Numbered(int number, const std::string& context, const std::string& detail) override;
    void Exception(const std::string& text) override;

private:
    Answer answer_;
};

// Records everything and answers questions from a queue (Yes when empty).
class RecordingMessageService final : public MessageService {
public:
    struct Entry {
        std::string kind;      // "box", "question", "numbered", "exception"
        std::string caption;
        std::string text;
        int number = 0;
        std::string detail;
    };
    void Box(const std::string& caption, const std::string& text) override;
    Answer Question(const std::string& caption, const std::string& text) override;
    void Numbered(int number, const std::string& context, const std::string& detail) override;
    void Exception(const std::string& text) override;

    std::vector<Entry> entries;
    std::vector<Answer> answers;
    int CountNumbered(int number) const;
};

// The texts of a numbered message: what happened, and how to remedy it.
struct NumberedMessageText {
    std::string whatHappened;
    std::string remedy;
};
NumberedMessageText NumberedMessage(int number, const std::string& context);

} // namespace k32
