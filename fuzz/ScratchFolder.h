#pragma once
// A folder of the fuzz target's own for the files its inputs make, removed
// when the fuzzer exits (a run that crashes leaves it for the crash to be
// looked at). In RAM where the system has a RAM folder: writing a file whole
// flushes it to the disk, which on a disk costs milliseconds an input.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace k32::fuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::error_code ignored;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string name = (base / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(name.data()))
            std::abort();
        path_ = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace k32::fuzz
