/*
 * Keeps the INI archive of a log archive folder and the folder's naming rules. Free functions find
 * archives, derive a new archive's path, pick a pass number no file uses yet, and turn a stored
 * log name into a file and section name. LogArchive reads and writes sections through one IniFile,
 * checking each counter and Last against its range before a write, so a damaged number stops the
 * record instead of wrapping.
 */
#include "logs/LogArchive.h"

#include "platform/ReportFile.h"

#include <algorithm>
#include <chrono>

namespace k32 {

namespace {

constexpr const char* kPublicVariablesSection = "PUBLIC VARIABLES";
constexpr const char* kLogProjectSection = "LOG PROJECT";
constexpr const char* kDownloadedKey = "downloaded";
constexpr const char* kCrcKey = "CRC";
constexpr const char* kCounterKey = "Downloads Counter";
constexpr const char* kLastKey = "Last";
constexpr const char* kFileNameKey = "File Name";
constexpr const char* kDownloadStampKey = "Downloaded";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b)
{
    // The four-iterator std::equal is false when the lengths differ, so a prefix never matches.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool EndsWithText(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && SameText(s.substr(s.size() - end.size()), end);
}

bool WriteStamped(IniFile& ini, const char* section, const std::string& stamp, std::optional<uint16_t> crc)
{
    if (!ini.WriteString(section, kDownloadedKey, stamp))
        return false;
    return !crc || ini.WriteInteger(section, kCrcKey, *crc);
}

// A number key of the archive: absent (its default 0), or a number up to
// max; nothing when it is there but not such a number.
std::optional<uint32_t> ReadNumber(const IniFile& ini, const std::string& section, const char* key, uint32_t max)
{
    // An absent key counts as 0, so sections that never carry these keys (the CRC sections, each
    // download's own section) pass the check.
    if (!ini.ValueExists(section, key))
        return 0;
    // The default -1 falls under value < 0 and is refused like any negative number.
    const long value = ini.ReadInteger(section, key, -1);
    if (value < 0 || static_cast<unsigned long>(value) > max)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<long> ReadCrc(const IniFile& ini, const char* section)
{
    if (!ini.ValueExists(section, kCrcKey))
        return std::nullopt;
    return ini.ReadInteger(section, kCrcKey, -1);
}

} // namespace

bool IsArchiveName(std::string_view fileName)
{
    return EndsWithText(fileName, kArchiveSuffix);
}

std::vector<std::filesystem::path> ArchivesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // The first error from opening or stepping the folder ends the scan with what was found so
    // far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read gives false from is_directory and is kept.
        if (IsArchiveName(it->path().filename().string()) && !it->is_directory(typeError))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::filesystem::path NewArchivePath(const std::filesystem::path& chosen)
{
    const std::string name = chosen.filename().string();
    const std::string suffix = chosen.filename().extension().string();
    // The extension is cut from the name's end: "site.txt" loses ".txt", "site" loses nothing, and
    // "a.b.txt" gives "a.b_ARCHIVE.txt".
    return chosen.parent_path() / (name.substr(0, name.size() - suffix.size()) + std::string(kArchiveSuffix));
}

uint32_t DayNumber(const LocalTime& t)
{
    using namespace std::chrono;
    const sys_days day = year_month_day{year{t.Year}, month{t.Month}, std::chrono::day{t.Day}};
    const sys_days first = year_month_day{year{1}, January, std::chrono::day{1}};
    // The chrono difference counts days from 1 January of year 1, so that date gives 0 + 1 = 1 and
    // 16 December 2005 gives 732295 + 1 = 732296.
    return static_cast<uint32_t>((day - first).count() + 1);
}

uint32_t DateNumber(const LocalTime& t)
{
    // 12:00:00.000 gives (12 * 60 + 0) * 60 * 1000 = 43200000.
    const uint32_t ms = ((t.Hour * 60u + t.Minute) * 60u + t.Second) * 1000u + t.Milliseconds;
    return DayNumber(t) + ms;
}

std::string ArchiveStampText(const LocalTime& t)
{
    return ReportDateText(t) + " " + ReportTimeText(t);
}

uint32_t FreePassNumber(const std::filesystem::path& folder, uint32_t n)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    const auto taken = [&names](uint32_t number) {
        // Pass files begin with the number and a blank, compared with case; the archive name is
        // compared without case.
        const std::string files = std::to_string(number) + " ";
        const std::string archive = std::to_string(number) + std::string(kArchiveSuffix);
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.compare(0, files.size(), files) == 0 || SameText(name, archive);
        });
    };
    // Each candidate rescans the names read once above: with passes 3 and 4 taken, n = 3 returns
    // 5.
    while (taken(n))
        ++n;
    return n;
}

std::string LogNameOf(std::string_view stored)
{
    // The dot is dropped before trimming, so " Temp." gives "Temp" but "Temp. " keeps its dot and
    // gives "Temp.".
    if (!stored.empty() && stored.back() == '.')
        stored.remove_suffix(1);
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!stored.empty() && blank(stored.front()))
        stored.remove_prefix(1);
    while (!stored.empty() && blank(stored.back()))
        stored.remove_suffix(1);
    return std::string(stored);
}

bool IsSafeLogName(const std::string& name, const std::vector<std::string>& earlierNames)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '/' || c == '\\' || c == '[' || c == ']')
            return false;
    }
    // A name that differs from an earlier one only in case is refused as a duplicate.
    return std::none_of(earlierNames.begin(), earlierNames.end(),
                        [&name](const std::string& earlier) { return SameText(earlier, name); });
}

std::optional<long> LogArchive::PublicVariablesCrc() const
{
    return ReadCrc(ini_, kPublicVariablesSection);
}

std::optional<long> LogArchive::LogProjectCrc() const
{
    return ReadCrc(ini_, kLogProjectSection);
}

bool LogArchive::WritePublicVariables(const std::string& stamp, std::optional<uint16_t> crc)
{
    return WriteStamped(ini_, kPublicVariablesSection, stamp, crc);
}

bool LogArchive::WriteLogProject(const std::string& stamp, std::optional<uint16_t> crc)
{
    return WriteStamped(ini_, kLogProjectSection, stamp, crc);
}

std::optional<LogArchive::LogDownload> LogArchive::ReadLogDownload(const std::string& logName) const
{
    // Both numbers are read before either is judged, and one damaged number leaves the whole
    // result empty.
    const std::optional<uint32_t> count = ReadNumber(ini_, logName, kCounterKey, kMaxDownloadsCounter);
    const std::optional<uint32_t> last = ReadNumber(ini_, logName, kLastKey, kMaxLast);
    if (!count || !last)
        return std::nullopt;
    return LogDownload{*count, *last};
}

std::optional<LogArchive::LogDownload> LogArchive::RecordLogDownload(const std::string& logName,
                                                                     const std::string& binName,
                                                                     const std::string& stamp,
                                                                     std::optional<uint32_t> last)
{
    const std::optional<LogDownload> d = ReadLogDownload(logName);
    if (!d)
        return std::nullopt;
    // The section takes the count before raising: with Count 3 the download is [name_3] and the
    // counter becomes 4.
    const std::string download = logName + "_" + std::to_string(d->Count);
    // Count is at most kMaxDownloadsCounter, so Count + 1 reaches at most 2147483647 and still
    // fits a signed 32-bit counter.
    std::vector<IniValue> values = {{logName, kCounterKey, std::to_string(static_cast<long>(d->Count) + 1)}};
    if (last)
        values.push_back({logName, kLastKey, std::to_string(*last)});
    values.push_back({download, kFileNameKey, binName});
    values.push_back({download, kDownloadStampKey, stamp});
    // All keys go to the file in one WriteStrings call rather than one by one.
    if (!ini_.WriteStrings(values))
        return std::nullopt;
    // The numbers before this download are returned, not the raised ones.
    return d;
}

std::string LogArchive::DamagedNumberOf(const std::string& logName) const
{
    if (!ReadNumber(ini_, logName, kCounterKey, kMaxDownloadsCounter))
        return "[" + logName + "] " + kCounterKey;
    if (!ReadNumber(ini_, logName, kLastKey, kMaxLast))
        return "[" + logName + "] " + kLastKey;
    return {};
}

std::string LogArchive::DamagedNumber() const
{
    // Sections are checked in the file's order and the first damaged one is reported.
    for (const std::string& section : ini_.ReadSections())
        if (std::string damaged = DamagedNumberOf(section); !damaged.empty())
            return damaged;
    return {};
}

} // namespace k32
