// Fuzz target: a log archive as a pass of the log download window reads and
// writes it. The input is the archive's text. Whatever it holds: the CRCs
// are read without harm; an archive with a damaged counter or
// Last names it and is left as it is; otherwise every log of it (and a new
// one) records a download with the numbers the file holds: its counter
// raised by one, the download's section and a new Last, in one write, and
// no number is cut or wraps.
#include "ScratchFolder.h"
#include "logs/LogArchive.h"
#include "platform/IniFile.h"


#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A failed check names its line, then aborts.
void CheckAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "log_archive_fuzz.cpp:%d: check failed\n", line);
        std::abort();
    }
}
#define Check(ok) CheckAt((ok), __LINE__)

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of this process in memory where there is one (many writes).
const std::filesystem::path& Folder()
{
    static const k32::fuzz::ScratchFolder folder("k32-archive-fuzz");
    return folder.Path();
}

void ExpectLogDownload(k32::LogArchive& archive, const std::string& name)
{
    const k32::IniFile ini(archive.Path());
    const long counter = ini.ReadInteger(name, "Downloads Counter", 0);
    const long last = ini.ReadInteger(name, "Last", 0);
    const auto read = archive.ReadLogDownload(name);
    Check(read && static_cast<long>(read->Count) == counter && static_cast<long>(read->Last) == last);
    const auto d = archive.RecordLogDownload(name, "43932296 " + name + ".bin", "16/12/2005 12:00:00", k32::kMaxLast);
    if (!d)
        return;  // a name the file cannot hold as a section
    Check(d->Count <= k32::kMaxDownloadsCounter && static_cast<long>(d->Count) == counter);
    Check(static_cast<long>(d->Last) == last);
    Check(ini.ReadInteger(name, "Downloads Counter", -1) == static_cast<long>(d->Count) + 1);
    const std::string section = name + "_" + std::to_string(d->Count);
    Check(ini.ReadString(section, "File Name", "") == "43932296 " + name + ".bin");
    Check(ini.ReadInteger(name, "Last", -1) == static_cast<long>(k32::kMaxLast));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path path = Folder() / "site_ARCHIVE.txt";
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    k32::LogArchive archive(path);
    // A CRC is read as the whole number the file holds: one that no
    // controller sends (negative, or above 65535) only never matches, so the
    // reading itself is what is fuzzed here.
    (void)archive.PublicVariablesCrc();
    (void)archive.LogProjectCrc();

    const std::string damaged = archive.DamagedNumber();
    if (!damaged.empty()) {
        // Named by its section and key; the pass goes no further and the
        // archive stays as it is.
        Check(damaged.front() == '[');
        const std::string section = damaged.substr(1, damaged.rfind(']') - 1);
        Check(archive.DamagedNumberOf(section) == damaged);
        Check(!archive.ReadLogDownload(section));
        Check(!archive.RecordLogDownload(section, "1 x.bin", "stamp", 1));
        Check(ReadAll(path) == text);
        return 0;
    }
    std::vector<std::string> names;
    for (const std::string& section : k32::IniFile(path).ReadSections())
        if (k32::IsSafeLogName(section, names))
            names.push_back(section);
    for (const std::string& name : names)
        ExpectLogDownload(archive, name);
    ExpectLogDownload(archive, "A NEW LOG");
    return 0;
}
