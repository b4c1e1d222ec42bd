#pragma once
// Settings files with profile semantics: every read and every write goes to
// the file at once (nothing is cached), section and key names compare without
// regard to case, and sections and keys the program does not know (such as the
// telephony library's) are kept as they are. A write replaces the file
// atomically (a temporary file renamed over it), so a crash never leaves half
// a settings file. Files are read with CRLF or LF line ends; a write keeps
// the file's line ends (LF in a new file) and leaves every line it does not
// change byte for byte. Text is UTF-8.
//
// A link is written through to its target. A file that cannot be written is
// left as it is and every write fails: a read-only file (one that nobody may
// write counts as read-only even for root), a file in a folder where it
// cannot be replaced, a link whose target does not exist.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

struct IniValue {
    std::string section;
    std::string key;
    std::string value;
};

class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

    // The value of key in section; def when the file, section or key is
    // missing. Blanks around the value are trimmed and one pair of matching
    // quotes is removed. A present but empty value reads as "".
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value as an integer (decimal, or hexadecimal written "0x1A" or
    // "$1A"); def when missing or not a number.
    long ReadInteger(const std::string& section, const std::string& key, long def) const;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, long value);
    // Several keys in one write of the file: all of them, or (on failure)
    // none, with *reason (when given) saying why.
    bool WriteStrings(const std::vector<IniValue>& values, std::string* reason = nullptr);
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Keys of a section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The sections in file order (a repeated one once, as first spelled).
    std::vector<std::string> ReadSections() const;
    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);
    // Why a write would fail, as one line for the user; empty when the file
    // can be written.
    std::string WriteProblem() const;

private:
    std::filesystem::path path_;
};

} // namespace k32
