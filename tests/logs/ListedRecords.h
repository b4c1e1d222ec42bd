#pragma once
// What an archive folder holds of one log: the .bin files its archive lists
// for the log (sections <log>_0, <log>_1, ... up to its Downloads Counter),
// the records in them, and the .bin files of the log that stand in the
// folder. Each record the controller wrote must stand in exactly one listed
// .bin: the records of the listed files, in the order of the downloads, are
// then the log's records.
#include "common/TempFolder.h"
#include "logs/LogArchive.h"
#include "platform/IniFile.h"
#include "sim/LogArea.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace k32::test {

struct LogInArchive {
    std::vector<std::string> listed;        // File Name of each download, in order
    std::vector<std::string> binsInFolder;  // "<n> <log>.bin" files, sorted
    std::vector<std::vector<uint8_t>> records;
    std::string problem;  // a listed file that is missing, or no archive
};

inline LogInArchive ReadLogInArchive(const std::filesystem::path& folder, const std::string& logName)
{
    LogInArchive out;
    const std::vector<std::filesystem::path> archives = ArchivesIn(folder);
    if (archives.size() != 1) {
        out.problem = std::to_string(archives.size()) + " archives in the folder";
        return out;
    }
    const IniFile archive(archives.front());
    const long count = archive.ReadInteger(logName, "Downloads Counter", 0);
    for (long k = 0; k < count; ++k) {
        const std::string name = archive.ReadString(logName + "_" + std::to_string(k), "File Name", "");
        out.listed.push_back(name);
        std::error_code ec;
        if (name.empty() || !std::filesystem::is_regular_file(folder / name, ec)) {
            out.problem += "listed but missing: [" + name + "] ";
            continue;
        }
        // The first packet's head (flash and ID_STO, index reached), then
        // the log memory's bytes.
        const std::string bin = ReadWholeFile(folder / name);
        if (bin.size() < 6)
            continue;
        const mtxsim::LogData data =
            mtxsim::ParseLogData(std::span(reinterpret_cast<const uint8_t*>(bin.data()) + 6, bin.size() - 6));
        for (const mtxsim::LogItem& item : data.items)
            out.records.push_back(item.record);
    }
    const std::string suffix = " " + logName + ".bin";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            name.find_first_not_of("0123456789") == name.size() - suffix.size())
            out.binsInFolder.push_back(name);
    }
    std::sort(out.binsInFolder.begin(), out.binsInFolder.end());
    return out;
}

inline std::vector<std::vector<uint8_t>> RecordsOf(const mtxsim::LogData& log)
{
    std::vector<std::vector<uint8_t>> records;
    for (const mtxsim::LogItem& item : log.items)
        records.push_back(item.record);
    return records;
}

// Each record of the log in exactly one listed .bin, and no .bin of the log
// in the folder that the archive does not list.
inline void ExpectEachRecordInOneListedBin(const std::filesystem::path& folder, const std::string& logName,
                                           const mtxsim::LogData& log)
{
    SCOPED_TRACE(logName);
    const LogInArchive in = ReadLogInArchive(folder, logName);
    EXPECT_EQ(in.problem, "");
    EXPECT_TRUE(in.records == RecordsOf(log)) << in.records.size() << " records listed, the log has "
                                              << log.items.size();
    std::vector<std::string> listed = in.listed;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(in.binsInFolder, listed) << "a .bin of the log that the archive does not list";
}

// The temporary files left in a folder.
inline std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

} // namespace k32::test
