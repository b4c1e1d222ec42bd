/*
 * Gives each test its own folder, made by mkdtemp under the system temp folder and removed with
 * everything in it when the object ends. CurrentFolderScope switches the process's working folder
 * and switches it back on destruction.
 */
#pragma once
// A private scratch folder for one test, removed afterwards.
#include "common/WholeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace k32::test {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "k32test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the string's own buffer. On failure path_ stays
        // empty, so the destructor removes nothing.
        if (char* p = mkdtemp(pattern.data()))
            path_ = p;
        else
            ADD_FAILURE() << "cannot create a temporary folder";
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The process's current folder is `folder` for the life of this object.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::filesystem::path& folder) : before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolderScope()
    {
        std::error_code ec;
        // The error_code form keeps a failing restore from throwing out of the destructor.
        std::filesystem::current_path(before_, ec);
    }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::filesystem::path before_;
};

} // namespace k32::test
