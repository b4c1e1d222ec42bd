/*
 * Wraps dlopen, dlsym and dlclose around one handle. Load unloads any earlier library, builds an
 * absolute folder/lib<name>.so path and opens it. Symbol resolves names in that library. Both
 * record the loader's message in error_ when they fail.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace k32 {

bool SharedLibrary::Load(const std::filesystem::path& folder, const std::string& name)
{
    // Unloading comes first, so a failed Load leaves nothing loaded.
    Unload();
    error_.clear();
    // dlopen searches the system's folders for a name without "/"; a full
    // path is the only way to be sure which file is loaded.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        error_ = "no library folder or a bad library name: '" + name + "'";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(folder, ec) / ("lib" + name + ".so");
    ::dlerror();
    // The dlerror call just above empties any earlier message, so the one read after a failure is
    // this dlopen's own.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : "cannot load " + file.string();
        return false;
    }
    return true;
}

void* SharedLibrary::Symbol(const char* name) const
{
    if (handle_ == nullptr || name == nullptr) {
        error_ = "no library loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : std::string("symbol ") + name + " is null";
    }
    return address;
}

void SharedLibrary::Unload()
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

} // namespace k32
