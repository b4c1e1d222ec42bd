/*
 * Loads a log area from a folder on disk. Each directory entry is matched case-insensitively
 * against the two fixed file names or against a decimal ID with a .bin extension, and its bytes
 * are read whole under a size cap. Entries are gathered into a local LogArea and moved into the
 * caller's area only once the whole listing succeeds. Every failure comes back as a message
 * string, and an empty string means success.
 */
#include "sim/LogAreaFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace mtxsim {

namespace fs = std::filesystem;

namespace {

// Compares after tolower on each char cast to unsigned char, since tolower of a negative char is
// undefined; texts of unequal length fail at once.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "33.bin" -> 33.
std::optional<uint8_t> LogIdOf(std::string_view name)
{
    constexpr std::string_view kExtension = ".bin";
    // The name must be longer than the extension, so a bare ".bin" has no digits and is rejected.
    if (name.size() <= kExtension.size() || !SameText(name.substr(name.size() - kExtension.size()), kExtension))
        return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - kExtension.size());
    unsigned id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars must consume every digit, and the three-digit cap rejects forms such as "0033".
    // "033" still maps to 33, so it meets the duplicate check below when "33.bin" is also present.
    if (ec != std::errc() || end != digits.data() + digits.size() || id > 255 || digits.size() > 3)
        return std::nullopt;
    return static_cast<uint8_t>(id);
}

} // namespace

std::string ReadBinaryFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    // With an error_code this does not throw, and a missing path and a directory both end up here.
    if (!fs::is_regular_file(path, ec))
        return path + " is not a file";
    const auto size = fs::file_size(path, ec);
    if (ec)
        return "cannot read " + path + ": " + ec.message();
    if (size > limit)
        return path + " holds " + std::to_string(size) + " bytes, more than " + std::to_string(limit);
    std::ifstream in(path, std::ios::binary);
    // The bytes go into a local buffer, so `bytes` is left as it was when the read falls short.
    std::vector<uint8_t> read(size);
    if (!in || !in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(size)))
        return "cannot read " + path;
    bytes = std::move(read);
    return {};
}

std::string ReadLogAreaFolder(const std::string& folder, LogArea& area)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return folder + " is not a folder";
    LogArea read;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        std::optional<std::vector<uint8_t>>* file = nullptr;
        if (SameText(name, "PUBVAR.pvt"))
            file = &read.publicVariables;
        else if (SameText(name, "LOGPRJ.lct"))
            file = &read.logProject;
        if (file) {
            // A slot that is already filled means an earlier entry, differing only in case,
            // matched the same name.
            if (*file)
                return folder + " holds two files named " + name + " but for case";
            std::vector<uint8_t> bytes;
            // Both fixed files are capped at kLogFileAreaSize, and a log's data file at
            // kMaxLogDataFile.
            if (std::string problem = ReadBinaryFile(path, kLogFileAreaSize, bytes); !problem.empty())
                return problem;
            *file = std::move(bytes);
            continue;
        }
        const auto id = LogIdOf(name);
        if (!id)
            continue;
        if (read.logs.count(*id))
            return folder + " holds two data files of log " + std::to_string(*id);
        std::vector<uint8_t> bytes;
        if (std::string problem = ReadBinaryFile(path, kMaxLogDataFile, bytes); !problem.empty())
            return problem;
        read.logs[*id] = ParseLogData(bytes);
    }
    // An ec set by the constructor or by increment ends the loop, and it is reported here rather
    // than taken as the end of the listing.
    if (ec)
        return "cannot list " + folder + ": " + ec.message();
    area = std::move(read);
    return {};
}

} // namespace mtxsim
