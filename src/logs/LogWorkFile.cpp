/*
 * Keeps the working file in memory as an ordered list of sections. Each section holds its
 * key/value pairs in first-written order plus an index by lower-case key, so lookups ignore case
 * while Text shows each name as first written. Sections are found by a linear case-blind
 * comparison, and writes create the section and the key on first use. Text renders everything as
 * INI lines, Save writes that text to the path through ReplaceFileContents, and Remove deletes the
 * file.
 */
#include "logs/LogWorkFile.h"

#include "platform/ReplaceFile.h"

#include <algorithm>
#include <charconv>

namespace k32 {

namespace {

std::string Lower(std::string s)
{
    // Folds only ASCII letters; all other bytes are left unchanged.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Shared empty list, so SectionValues can return a reference for a missing section.
const std::vector<std::pair<std::string, std::string>> kNoValues;

} // namespace

const LogWorkFile::Section* LogWorkFile::Find(const std::string& section) const
{
    const std::string wanted = Lower(section);
    // The first section that matches without regard to case wins.
    for (const Section& s : sections_)
        if (Lower(s.name) == wanted)
            return &s;
    return nullptr;
}

std::string LogWorkFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const Section* s = Find(section);
    if (!s)
        return def;
    const auto it = s->index.find(Lower(key));
    return it == s->index.end() ? def : s->values[it->second].second;
}

long LogWorkFile::ReadInteger(const std::string& section, const std::string& key, long def) const
{
    const std::string text = ReadString(section, key, {});
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x", an empty text and a number out of long's range all give def; "-3" gives -3.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : def;
}

void LogWorkFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string wanted = Lower(section);
    auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& x) { return Lower(x.name) == wanted; });
    Section* s = it == sections_.end() ? nullptr : &*it;
    if (!s) {
        // The name is kept as given, and later lookups in any case find it.
        sections_.push_back({section, {}, {}});
        s = &sections_.back();
    }
    const std::string k = Lower(key);
    if (const auto it = s->index.find(k); it != s->index.end()) {
        // An existing key keeps its first spelling and its position; only the value changes.
        s->values[it->second].second = value;
        return;
    }
    // The index records the position before the push, which is the new pair's position.
    s->index.emplace(k, s->values.size());
    s->values.emplace_back(key, value);
}

void LogWorkFile::WriteInteger(const std::string& section, const std::string& key, long value)
{
    WriteString(section, key, std::to_string(value));
}

bool LogWorkFile::SectionExists(const std::string& section) const
{
    return Find(section) != nullptr;
}

const std::vector<std::pair<std::string, std::string>>& LogWorkFile::SectionValues(const std::string& section) const
{
    const Section* s = Find(section);
    return s ? s->values : kNoValues;
}

void LogWorkFile::EraseSection(const std::string& section)
{
    const std::string wanted = Lower(section);
    // Erases every section whose name matches without regard to case.
    std::erase_if(sections_, [&](const Section& s) { return Lower(s.name) == wanted; });
}

void LogWorkFile::Clear()
{
    sections_.clear();
}

std::string LogWorkFile::Text() const
{
    std::string text;
    for (const Section& s : sections_) {
        text += "[" + s.name + "]\n";
        for (const auto& [key, value] : s.values) {
            // A name read from a project file may hold a line break; in the
            // text it must not start a line of its own.
            std::string shown = value;
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            std::replace(shown.begin(), shown.end(), '\r', ' ');
            text += key + "=" + shown + "\n";
        }
    }
    return text;
}

bool LogWorkFile::Save() const
{
    // An empty path writes nothing and reports failure.
    return !path_.empty() && ReplaceFileContents(path_, Text());
}

void LogWorkFile::Remove() const
{
    // The error_code overload keeps a missing or locked file from throwing; the error is not
    // reported.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove(path_, ec);
}

} // namespace k32
