#pragma once
// The log project editor's working file STPJ.TMP: the project being edited,
// one INI section per log (STEV_n event logs, STFV_n frequency logs) and the
// sector table (SECTORS_p, one per row of the editor's list).
//
// It lives in memory, with the reading rules of a settings file (section and
// key names compare without regard to case; a missing key reads as its
// default), and its text is written to the run's private working folder
// after every command of the editor, so that the project can be looked at
// while the editor is open. The file is removed when the editor closes.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace k32 {

class LogWorkFile {
public:
    explicit LogWorkFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // A decimal integer; def when the key is missing or holds no number.
    long ReadInteger(const std::string& section, const std::string& key, long def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long value);
    bool SectionExists(const std::string& section) const;
    // The keys and values of a section, in the order they were first written.
    const std::vector<std::pair<std::string, std::string>>& SectionValues(const std::string& section) const;
    void EraseSection(const std::string& section);
    void Clear();

    // The text of the file: "[SECTION]" lines and "KEY=value" lines.
    std::string Text() const;
    // Writes the text to Path(); false when it cannot be written (the
    // project in memory is not affected).
    bool Save() const;
    // Removes the file.
    void Remove() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        std::unordered_map<std::string, size_t> index;  // by lower-case key
    };
    const Section* Find(const std::string& section) const;

    std::filesystem::path path_;
    std::vector<Section> sections_;
};

} // namespace k32
