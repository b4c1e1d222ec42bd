#pragma once
// The files of a folder whose names match a regular expression.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace k32::test {

// The files of `folder` whose whole names match `pattern`.
inline std::vector<std::filesystem::path> FilesMatching(const std::filesystem::path& folder,
                                                        const std::string& pattern)
{
    const std::regex re(pattern);
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (std::regex_match(e.path().filename().string(), re))
            out.push_back(e.path());
    return out;
}

} // namespace k32::test
