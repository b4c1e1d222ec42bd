#pragma once
// A shared library loaded at run time by full path from the executable's own
// folder (never from a data folder the user can write to), with symbols
// resolved by name.
#include <filesystem>
#include <string>

namespace k32 {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Unload(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads "lib<name>.so" from folder (RTLD_NOW | RTLD_LOCAL).
    bool Load(const std::filesystem::path& folder, const std::string& name);
    bool Loaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    void Unload();
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    mutable std::string error_;  // Symbol() reports here too
};

} // namespace k32
