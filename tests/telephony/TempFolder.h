/*
 * Makes a uniquely named folder under the system temporary directory for one test and removes it,
 * with everything in it, when the object is destroyed. Copying is deleted, so only one object ever
 * removes a given folder.
 */
#pragma once
// A private temporary folder for one test, removed with everything in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace k32::test {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "k32-tapi-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in pattern's own buffer, so on success pattern holds the
        // created path; on failure path_ stays empty, which the destructor checks before removing
        // anything.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        else
            ADD_FAILURE() << "cannot create a temporary folder";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace k32::test
