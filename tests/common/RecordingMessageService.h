#pragma once
// The message service of the tests and benchmarks: it shows nothing, records
// what the program told or asked, and answers as the test arranged.
#include "platform/MessageService.h"

#include <optional>
#include <string>
#include <vector>

namespace k32 {

// Records everything and answers from queues: questions from `answers`
// (Yes when empty), choices from `choices` (the first button when empty),
// file dialogs from `files` (cancelled when empty).
class RecordingMessageService final : public MessageService {
public:
    struct Entry {
        std::string kind;      // "box", "question", "choice", "open", "save", "numbered", "exception"
        std::string caption;   // of a dialog: its title
        std::string text;      // of a dialog: its filters, joined by ";;"
        int number = 0;
        std::string detail;    // of a choice: its buttons, joined by "|"; of a save dialog: the suffix
        // Of a file dialog: the folder it opens in and the name it proposes.
        std::string folder{};
        std::string fileName{};
    };
    void Box(const std::string& caption, const std::string& text) override;
    Answer Question(const std::string& caption, const std::string& text) override;
    Answer QuestionWithCancel(const std::string& caption, const std::string& text) override;
    int Choose(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons) override;
    std::optional<std::string> OpenFileName(const FileDialogOptions& dialog) override;
    std::optional<std::string> SaveFileName(const FileDialogOptions& dialog) override;
    void Numbered(int number, const std::string& context, const std::string& detail) override;
    void Exception(const std::string& text) override;

    std::vector<Entry> entries;
    std::vector<Answer> answers;
    std::vector<int> choices;
    std::vector<std::optional<std::string>> files;
    int CountNumbered(int number) const;
    int Count(const std::string& kind) const;
};

// The filters of a dialog as one text, joined by ";;".
std::string JoinFilters(const std::vector<std::string>& filters);

} // namespace k32
