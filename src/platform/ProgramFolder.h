#pragma once
// Where the program keeps its files.
//
// The program folder holds Kastrel32.cfg and the port map ports/: it is
// $KASTREL32_HOME when set, else the executable's folder when the user can
// write there (a portable copy), else the per-user configuration folder
// ($XDG_CONFIG_HOME/kastrel32, ~/.config/kastrel32). Installed content (help/,
// the shared libraries) is looked up beside the executable only.
//
// Working files that the program deletes itself live in a private folder per
// run inside the program folder (work-XXXXXX, mode 0700), removed at the end
// of the run, so two runs on one PC never meet.
#include <filesystem>
#include <string>

namespace k32 {

std::filesystem::path ExecutableFolder();
std::filesystem::path ResolveProgramFolder(const std::filesystem::path& executableFolder);

class WorkFolder {
public:
    WorkFolder() = default;
    // Creates a fresh private folder inside parent; empty path on failure.
    explicit WorkFolder(const std::filesystem::path& parent);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    const std::filesystem::path& Path() const { return path_; }
    // Removes the folder and what is in it now (links are removed, never followed).
    void Remove();

private:
    std::filesystem::path path_;
};

// The user's home folder: the default folder of the file lists.
std::filesystem::path HomeFolder();

} // namespace k32
