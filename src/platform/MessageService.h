#pragma once
// One service for everything the program tells or asks the user outside its
// windows' own lines: message boxes, yes/no questions, the numbered messages,
// and the display of an unexpected exception.
//
// The windowed program installs a service that shows real boxes and file
// dialogs; without a display (a batch run with NO_MONITOR, a headless test)
// the console service writes caption and text to standard error and never
// waits. Tests install their own service to answer questions, choose files
// and record what was shown (tests/common/RecordingMessageService.h).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

// Cancel comes only from QuestionWithCancel.
enum class Answer { Yes, No, Cancel };

// A file dialog: its title and its filters in the form "Name (*.ext)", the
// first one chosen at first.
struct FileDialogOptions {
    std::string title;
    std::vector<std::string> filters;
    // Save dialogs: added to a name typed without an extension ("ST2").
    std::string defaultSuffix;
    // The folder the dialog opens in and the name it proposes (empty: the
    // dialog's own choice, no name).
    std::string folder{};
    std::string fileName{};
};

class MessageService {
public:
    virtual ~MessageService() = default;
    // A box with an OK button.
    virtual void Box(const std::string& caption, const std::string& text) = 0;
    // A Yes/No question.
    virtual Answer Question(const std::string& caption, const std::string& text) = 0;
    // A Yes/No/Cancel question; closing the box is Cancel.
    virtual Answer QuestionWithCancel(const std::string& caption, const std::string& text);
    // A question answered by one of the buttons given: its index, or -1 when
    // the box was closed or cancelled.
    virtual int Choose(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons);
    // The path chosen in an open or a save dialog; nothing when cancelled. A
    // save dialog asks before it names an existing file.
    virtual std::optional<std::string> OpenFileName(const FileDialogOptions& dialog);
    virtual std::optional<std::string> SaveFileName(const FileDialogOptions& dialog);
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
    // The first button for a yes, -1 for a no.
    int Choose(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons) override;
    // No dialog without a display: cancelled.
    std::optional<std::string> OpenFileName(const FileDialogOptions& dialog) override;
    std::optional<std::string> SaveFileName(const FileDialogOptions& dialog) override;
    void Numbered(int number, const std::string& context, const std::string& detail) override;
    void Exception(const std::string& text) override;

private:
    Answer answer_;
};

// The texts of a numbered message: what happened, and how to remedy it.
struct NumberedMessageText {
    std::string whatHappened;
    std::string remedy;
};
NumberedMessageText NumberedMessage(int number, const std::string& context);

} // namespace k32
