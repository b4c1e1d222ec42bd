#include "IniFile.h"

#include "platform/PlainFile.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k32 {

namespace {

// One line of the file as it was read: its text and its own line end ("\r\n",
// "\n" or "" for a last line without one), so that lines the program does not
// touch are written back byte for byte.
struct Line {
    std::string text;
    std::string end;
};

struct Document {
    std::vector<Line> lines;
    std::string lineEnd = "\n";  // for lines the program adds
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The text of a line without a UTF-8 byte order mark (an editor may put one
// before the first line).
std::string Content(const Document& doc, size_t i)
{
    const std::string& t = doc.lines[i].text;
    if (i == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return t.substr(3);
    return t;
}

// "[name]" gives the trimmed name.
bool SectionHeader(const std::string& text, std::string& name)
{
    const std::string t = Trim(text);
    if (t.empty() || t[0] != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// "key = value" gives the trimmed key and the offset where the value's text
// starts. Comments (";") and lines without "=" are no pairs.
bool KeyLine(const std::string& text, std::string& key, size_t& valueStart)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string t = Trim(text);
    if (t.empty() || t[0] == ';' || t[0] == '[')
        return false;
    key = Trim(text.substr(0, eq));
    valueStart = eq + 1;
    while (valueStart < text.size() && IsBlank(text[valueStart]))
        ++valueStart;
    return true;
}

// Where a section's lines are: header at `header`, its lines up to `end`.
struct SectionRange {
    size_t header = 0;
    size_t end = 0;
};

std::optional<SectionRange> FindSection(const Document& doc, const std::string& section, size_t from = 0)
{
    const std::string wanted = Trim(section);
    for (size_t i = from; i < doc.lines.size(); ++i) {
        std::string name;
        if (!SectionHeader(Content(doc, i), name) || !SameName(name, wanted))
            continue;
        size_t end = i + 1;
        std::string other;
        while (end < doc.lines.size() && !SectionHeader(Content(doc, end), other))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

// The line index of key inside the first matching section.
std::optional<size_t> FindKey(const Document& doc, const SectionRange& range, const std::string& key,
                              size_t* valueStart = nullptr)
{
    const std::string wanted = Trim(key);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        std::string name;
        size_t start = 0;
        if (KeyLine(doc.lines[i].text, name, start) && SameName(name, wanted)) {
            if (valueStart)
                *valueStart = start;
            return i;
        }
    }
    return std::nullopt;
}

enum class LoadResult { Loaded, Missing, Failed };

LoadResult Load(const std::filesystem::path& path, Document& doc)
{
    doc = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    std::string data;
    char buffer[8192];
    size_t n = 0;
    bool read = true;
    // A read that fills the buffer may not have reached the file's end.
    do {
        read = ReadFully(fd, buffer, sizeof buffer, n);
        data.append(buffer, n);
    } while (read && n == sizeof buffer);
    ::close(fd);
    if (!read)
        return LoadResult::Failed;
    size_t pos = 0;
    bool styleKnown = false;
    while (pos < data.size()) {
        const size_t nl = data.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            pos = data.size();
        } else {
            const bool crlf = nl > pos && data[nl - 1] == '\r';
            line.text = data.substr(pos, nl - pos - (crlf ? 1 : 0));
            line.end = crlf ? "\r\n" : "\n";
            pos = nl + 1;
            if (!styleKnown) {
                // The first line end decides the style of lines we add.
                doc.lineEnd = line.end;
                styleKnown = true;
            }
        }
        doc.lines.push_back(std::move(line));
    }
    return LoadResult::Loaded;
}

std::string Serialize(const Document& doc)
{
    std::string out;
    for (const Line& l : doc.lines)
        out += l.text + l.end;
    return out;
}

// A key name cannot hold "=" (it ends the key); a section name can, between
// its brackets.
bool ValidName(const std::string& name, bool section)
{
    const std::string t = Trim(name);
    const std::string forbidden = section ? std::string("[]\r\n\0", 5) : std::string("=[]\r\n\0", 6);
    return !t.empty() && t.find_first_of(forbidden) == std::string::npos;
}

bool ValidValue(const std::string& value)
{
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool MayAccess(const std::filesystem::path& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Why a write to path would fail, or empty. A write replaces the file (or
// makes it) in its folder, or in its link's target's folder; a link whose
// target is gone is left alone, and so is a file that nobody may write.
std::string FindWriteProblem(const std::filesystem::path& path)
{
    std::string name = path.string();
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        const std::string shown = ec ? std::string("a file") : to.string();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return name + " is a link to " + shown + ", which does not exist";
        name += " (a link to " + shown + ")";
    }
    const std::filesystem::path target = WriteTarget(path);
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return name + ": " + std::strerror(errno);
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return name + " is not a plain file";
        // No write permission for anyone: read-only, for root too.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return name + " is read-only";
        if (!MayAccess(target, W_OK))
            return "you may not write " + name;
        if (!MayAccess(target, R_OK))
            return "you may not read " + name;  // a write would lose what it holds
    }
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
        return "the folder of " + name + " does not exist";
    if (!MayAccess(folder, W_OK | X_OK))
        return "the folder " + folder.string() + " does not allow " + (exists ? "replacing " : "creating ") + name;
    return {};
}

// Applies change to the file's lines and writes the result when it differs.
// On failure *reason (when given) says why.
template <typename Change>
bool Modify(const std::filesystem::path& path, Change change, std::string* reason = nullptr)
{
    const auto fail = [reason](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    if (std::string problem = FindWriteProblem(path); !problem.empty())
        return fail(std::move(problem));  // left as it is
    const std::filesystem::path target = WriteTarget(path);
    Document doc;
    const LoadResult loaded = Load(target, doc);
    if (loaded == LoadResult::Failed)
        return fail("it cannot be read");  // never overwrite a file we could not read
    const std::string before = Serialize(doc);
    if (!change(doc))
        return fail("a name or value it cannot hold");
    const std::string after = Serialize(doc);
    if (loaded == LoadResult::Loaded && after == before)
        return true;
    if (loaded == LoadResult::Missing && doc.lines.empty())
        return true;  // nothing to create
    return ReplaceFileContents(target, after, reason);
}

// Sets key of section to value in the document: in place, else at the end
// of the section, else in a new section at the end.
bool SetValue(Document& doc, const std::string& section, const std::string& key, const std::string& value)
{
    if (!ValidName(section, true) || !ValidName(key, false) || !ValidValue(value) || Trim(key)[0] == ';')
        return false;
    const auto range = FindSection(doc, section);
    if (range) {
        size_t start = 0;
        if (const auto line = FindKey(doc, *range, key, &start)) {
            // In place: the key as it is spelled in the file, its blanks
            // around "=", the new value.
            Line& l = doc.lines[*line];
            l.text = l.text.substr(0, start) + value;
            return true;
        }
        // At the end of the section, before the blank lines that part it
        // from the next one.
        size_t at = range->end;
        while (at > range->header + 1 && Trim(doc.lines[at - 1].text).empty())
            --at;
        if (doc.lines[at - 1].end.empty())
            doc.lines[at - 1].end = doc.lineEnd;
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{Trim(key) + "=" + value, doc.lineEnd});
        return true;
    }
    if (!doc.lines.empty()) {
        if (doc.lines.back().end.empty())
            doc.lines.back().end = doc.lineEnd;
        if (!Trim(doc.lines.back().text).empty())
            doc.lines.push_back(Line{"", doc.lineEnd});
    }
    doc.lines.push_back(Line{"[" + Trim(section) + "]", doc.lineEnd});
    doc.lines.push_back(Line{Trim(key) + "=" + value, doc.lineEnd});
    return true;
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    Document doc;
    if (Load(path_, doc) != LoadResult::Loaded)
        return def;
    const auto range = FindSection(doc, section);
    if (!range)
        return def;
    size_t start = 0;
    const auto line = FindKey(doc, *range, key, &start);
    if (!line)
        return def;
    std::string value = Trim(doc.lines[*line].text.substr(start));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

long IniFile::ReadInteger(const std::string& section, const std::string& key, long def) const
{
    const std::string text = ReadString(section, key, std::string());
    if (text.empty())
        return def;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (end - p > 1 && p[0] == '$') {
        base = 16;
        p += 1;
    }
    if (p == end || *p == '-' || *p == '+')
        return def;
    unsigned long magnitude = 0;
    const auto [stop, error] = std::from_chars(p, end, magnitude, base);
    if (error != std::errc() || stop != end)
        return def;
    if (!negative && magnitude > static_cast<unsigned long>(LONG_MAX))
        return def;
    if (negative && magnitude > static_cast<unsigned long>(LONG_MAX) + 1ul)
        return def;
    return negative ? static_cast<long>(0ul - magnitude) : static_cast<long>(magnitude);
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    return Modify(path_, [&](Document& doc) { return SetValue(doc, section, key, value); });
}

bool IniFile::WriteStrings(const std::vector<IniValue>& values, std::string* reason)
{
    return Modify(
        path_,
        [&](Document& doc) {
            return std::all_of(values.begin(), values.end(),
                               [&](const IniValue& v) { return SetValue(doc, v.section, v.key, v.value); });
        },
        reason);
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, long value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::SectionExists(const std::string& section) const
{
    Document doc;
    return Load(path_, doc) == LoadResult::Loaded && FindSection(doc, section).has_value();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    Document doc;
    if (Load(path_, doc) != LoadResult::Loaded)
        return false;
    const auto range = FindSection(doc, section);
    return range && FindKey(doc, *range, key).has_value();
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const
{
    std::vector<std::string> keys;
    Document doc;
    if (Load(path_, doc) != LoadResult::Loaded)
        return keys;
    const auto range = FindSection(doc, section);
    if (!range)
        return keys;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        std::string name;
        size_t start = 0;
        if (!KeyLine(doc.lines[i].text, name, start))
            continue;
        // A repeated key is hidden by the first one, as on reading.
        if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameName(k, name); }))
            keys.push_back(name);
    }
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::vector<std::string> sections;
    Document doc;
    if (Load(path_, doc) != LoadResult::Loaded)
        return sections;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        std::string name;
        // A repeated section is hidden by the first one, as on reading.
        if (SectionHeader(Content(doc, i), name) &&
            std::none_of(sections.begin(), sections.end(), [&](const std::string& s) { return SameName(s, name); }))
            sections.push_back(name);
    }
    return sections;
}

bool IniFile::EraseSection(const std::string& section)
{
    return Modify(path_, [&](Document& doc) {
        // Every section of that name goes, so that none shows up afterwards.
        size_t from = 0;
        while (const auto range = FindSection(doc, section, from)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
            from = range->header;
        }
        return true;
    });
}

std::string IniFile::WriteProblem() const
{
    return FindWriteProblem(path_);
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    return Modify(path_, [&](Document& doc) {
        if (auto range = FindSection(doc, section)) {
            // Every line of that key in the section, so that no later
            // duplicate comes to light.
            while (const auto line = FindKey(doc, *range, key)) {
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*line));
                --range->end;
            }
        }
        return true;
    });
}

} // namespace k32
