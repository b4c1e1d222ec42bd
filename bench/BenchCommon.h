#pragma once
// What the benchmarks share: sizes from the command line, code-like data
// and application images, the median of a few figures.
#include "common/WholeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace k32::bench {

// "1M", "512K" or a byte count.
inline uint32_t ParseSize(const std::string& s)
{
    const double v = std::stod(s);
    if (!s.empty() && (s.back() == 'M' || s.back() == 'm'))
        return static_cast<uint32_t>(v * 1024 * 1024);
    if (!s.empty() && (s.back() == 'K' || s.back() == 'k'))
        return static_cast<uint32_t>(v * 1024);
    return static_cast<uint32_t>(v);
}

// Code-like bytes from `from` to `to`: instructions repeat with variations,
// so they compress to about half.
inline void FillCodeLike(std::vector<uint8_t>& b, uint32_t from, uint32_t to)
{
    uint32_t x = 12345;
    for (uint32_t i = from; i < to; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>((i % 4 == 0) ? (x >> 16) : ((i * 13) & 0x3F));
    }
}

// User plus system CPU time of a process (all its threads), in seconds.
inline double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields after the command name start at field 3 (state); utime and
    // stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A fresh program folder under the system's temporary folder: its port map
// and Kastrel32.cfg with the settings given. Empty, said on standard error,
// when it cannot be made.
inline std::filesystem::path MakeProgramFolder(const std::string& prefix, const std::string& settings)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return {};
    }
    const std::filesystem::path home = pattern;
    std::filesystem::create_directories(home / "ports");
    std::ofstream(home / "Kastrel32.cfg") << settings;
    return home;
}

// A file-table application image: its form (the table at 8, "Iup" at 16),
// then code-like data from `codeFrom` on.
inline std::vector<uint8_t> FileTableApplication(uint32_t size, uint32_t codeFrom)
{
    std::vector<uint8_t> b(size, 0);
    const uint8_t form[19] = {0x17, 1, 0, 0, 0, 8, 0, 0, '$', 0xAA, 0, 0, 0, 16, 0, 0, 'I', 'u', 'p'};
    std::copy(form, form + 19, b.begin());
    FillCodeLike(b, codeFrom, size);
    return b;
}

using test::WriteBytes;

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace k32::bench
