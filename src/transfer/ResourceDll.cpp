/*
 * Binds the resource library's entry points, runs its extraction sequence into a folder that is
 * emptied first, checks that exactly one .grp came out, and removes that folder again.
 * BindResourceDll must succeed before either extraction call, and Estrai_grp also needs GrpFolder
 * set.
 */
#include "ResourceDll.h"

#include <algorithm>
#include <cctype>

namespace k32 {

void ResourceDll::BindResourceDll(const std::filesystem::path& exeFolder)
{
    // Clearing before the load means a failed load never leaves the pointers of an earlier
    // binding.
    bound_ = false;
#define K32_RESPAK_CLEAR(Name) Name = nullptr;
    RESPAK_ENTRY_POINTS(K32_RESPAK_CLEAR)
    library_.Unload();
    if (!library_.Load(exeFolder, "Respak"))
        return;
    bool all = true;
// Every name is resolved even after one is missing; all records whether any came back null.
#define K32_RESPAK_RESOLVE(Name)                                                   \
    Name = reinterpret_cast<Name##_Fn>(library_.Symbol(#Name));                    \
    all = all && Name != nullptr;
    RESPAK_ENTRY_POINTS(K32_RESPAK_RESOLVE)
#undef K32_RESPAK_RESOLVE
    if (!all) {
        // A single missing name clears them all again, so they are bound as all or none.
        RESPAK_ENTRY_POINTS(K32_RESPAK_CLEAR)
        library_.Unload();
        return;
    }
#undef K32_RESPAK_CLEAR
    bound_ = true;
}

ResourceDll::ExtractStep ResourceDll::ExtractGrp(const std::string& grtPath, const std::filesystem::path& folder)
{
    Respak_SetGRTFileName(grtPath.c_str());
    LastRespakError = static_cast<uint8_t>(Respak_Error());
    if (LastRespakError != 0)
        return ExtractStep::SetGRTFileName;
    // A false validity test returns without reading the error again, so LastRespakError keeps the
    // zero read after the first step.
    if (!Respak_isValid())
        return ExtractStep::NotValid;
    LastRespakError = static_cast<uint8_t>(Respak_Error());
    if (LastRespakError != 0)
        return ExtractStep::IsValid;
    Respak_ExtractGRP(folder.c_str());
    LastRespakError = static_cast<uint8_t>(Respak_Error());
    return LastRespakError == 0 ? ExtractStep::Extracted : ExtractStep::ExtractGRP;
}

ResourceDll::ExtractStep ResourceDll::ExtractIntoFreshFolder(const std::string& grtPath,
                                                          const std::filesystem::path& folder)
{
    // A folder of our own working folder: nothing of the user's is in it.
    std::error_code ec;
    // Errors from the removal and the creation stay in ec and do not stop the extraction.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directory(folder, ec);
    return ExtractGrp(grtPath, folder);
}

std::vector<std::string> ResourceDll::GrpFiles(const std::filesystem::path& folder)
{
    auto isGrp = [](const std::string& name) {
        static const std::string ending = ".grp";
        // Only the name's characters are lowered, because the ending is already lower case, so
        // "LOGO.GRP" matches.
        return name.size() >= ending.size() &&
               std::equal(ending.begin(), ending.end(), name.end() - static_cast<long>(ending.size()),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && isGrp(e.path().filename().string()))
            files.push_back(e.path().string());
    // Sorting makes the result independent of the order in which the directory is listed.
    std::sort(files.begin(), files.end());
    return files;
}

bool ResourceDll::Estrai_grp(const std::string& grtPath)
{
    // Cleared first, so every failed call leaves ExtractedGrp empty.
    ExtractedGrp.clear();
    // Without a folder of its own it would extract relative to wherever the
    // program runs.
    if (GrpFolder.empty() || !bound_)
        return false;
    if (ExtractIntoFreshFolder(grtPath, GrpFolder) != ExtractStep::Extracted)
        return false;
    // The library wrote exactly one file, <base>.grp.
    const std::vector<std::string> files = GrpFiles(GrpFolder);
    // Finding no file, or more than one, counts as a failure.
    if (files.size() != 1)
        return false;
    ExtractedGrp = files.front();
    return true;
}

void ResourceDll::Cancella_grp()
{
    ExtractedGrp.clear();
    if (!GrpFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(GrpFolder, ec);
    }
    // Respak_Error is null while unbound, so it is read only when bound.
    if (bound_)
        LastRespakError = static_cast<uint8_t>(Respak_Error());
}

} // namespace k32
