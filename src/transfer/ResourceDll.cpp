#include "ResourceDll.h"

namespace k32 {

void ResourceDll::BindResourceDll(const std::filesystem::path& exeFolder)
{
    bound_ = false;
#define K32_RESPAK_CLEAR(Name) Name = nullptr;
    RESPAK_ENTRY_POINTS(K32_RESPAK_CLEAR)
    library_.Unload();
    if (!library_.Load(exeFolder, "Respak"))
        return;
    bool all = true;
#define K32_RESPAK_RESOLVE(Name)                                                   \
    Name = reinterpret_cast<Name##_Fn>(library_.Symbol(#Name));                    \
    all = all && Name != nullptr;
    RESPAK_ENTRY_POINTS(K32_RESPAK_RESOLVE)
#undef K32_RESPAK_RESOLVE
    if (!all) {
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
    if (!Respak_isValid())
        return ExtractStep::NotValid;
    LastRespakError = static_cast<uint8_t>(Respak_Error());
    if (LastRespakError != 0)
        return ExtractStep::IsValid;
    Respak_ExtractGRP(folder.c_str());
    LastRespakError = static_cast<uint8_t>(Respak_Error());
    return LastRespakError == 0 ? ExtractStep::Extracted : ExtractStep::ExtractGRP;
}

} // namespace k32
