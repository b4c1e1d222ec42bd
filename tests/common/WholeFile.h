#pragma once
// A file read or written whole, as text or as bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace k32::test {

inline std::string ReadWholeFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    const std::string s = ReadWholeFile(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Makes the file's folder when it is missing; returns the file's path.
inline std::filesystem::path WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
}

} // namespace k32::test
