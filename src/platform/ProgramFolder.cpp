#include "ProgramFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k32 {

namespace {

std::filesystem::path Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::filesystem::path(value) : std::filesystem::path();
}

// Creates folder (and missing parents) for this user only; an existing
// folder keeps its mode.
void CreatePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
}

} // namespace

std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path ResolveProgramFolder(const std::filesystem::path& executableFolder)
{
    std::error_code ec;
    if (const std::filesystem::path home = Environment("KASTREL32_HOME"); !home.empty()) {
        const std::filesystem::path folder = std::filesystem::absolute(home, ec);
        std::filesystem::create_directories(folder, ec);
        return folder;
    }
    // A portable copy: the user may write beside the executable.
    if (!executableFolder.empty() && ::access(executableFolder.c_str(), W_OK) == 0)
        return executableFolder;
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    std::filesystem::path config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.is_relative())
        config = HomeFolder() / ".config";
    const std::filesystem::path folder = config / "kastrel32";
    CreatePrivateFolder(folder);
    return folder;
}

WorkFolder::WorkFolder(const std::filesystem::path& parent)
{
    std::string name = (parent / "work-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 under a name nobody could
    // have prepared.
    if (::mkdtemp(name.data()) != nullptr)
        path_ = name;
}

WorkFolder::~WorkFolder()
{
    Remove();
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_))
{
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept
{
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void WorkFolder::Remove()
{
    if (path_.empty())
        return;
    // remove_all removes symbolic links themselves and never descends
    // through them, so a link to a folder outside leaves that folder alone.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

std::filesystem::path HomeFolder()
{
    if (const std::filesystem::path home = Environment("HOME"); !home.empty())
        return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

} // namespace k32
