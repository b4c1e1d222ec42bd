#pragma once
// The program's side of the graphic-resource library: loads libRespak.so
// from the executable's own folder (and from nowhere else) once at start-up,
// binds its five entry points by name, all of them or none, and keeps it
// loaded until the program ends.
#include "platform/SharedLibrary.h"
#include "respak/Respak.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k32 {

class ResourceDll {
public:
    // Clears the bound state and the entry points, loads the library from
    // exeFolder and resolves the five names; any one missing unloads the
    // library again and leaves every entry point null.
    void BindResourceDll(const std::filesystem::path& exeFolder);
    // The library is loaded and all five entry points are resolved.
    bool ResourceDllBound() const { return bound_; }

    // Entry points while bound; null otherwise.
#define K32_RESPAK_POINTER(Name) Name##_Fn Name = nullptr;
    RESPAK_ENTRY_POINTS(K32_RESPAK_POINTER)
#undef K32_RESPAK_POINTER

    // The last Respak_Error value read, as a byte.
    uint8_t LastRespakError = 0;

    // Where the extraction sequence stopped.
    enum class ExtractStep {
        Extracted,       // the .grp is in the folder
        SetGRTFileName,  // the path was refused (no ".GRT", no folder)
        NotValid,        // the library does not take the archive
        IsValid,         // an error stood after the validity test
        ExtractGRP,      // the extraction failed
    };
    // The library's call sequence for one archive: name it, check the error,
    // test it, check the error again, extract <base>.grp into `folder`, check
    // the error. Respak_Error is read into LastRespakError after each step.
    // Must be bound.
    ExtractStep ExtractGrp(const std::string& grtPath, const std::filesystem::path& folder);
    // The same into `folder` made afresh (emptied first): the library never
    // writes beside the archive, where a user's own <base>.grp may lie.
    ExtractStep ExtractIntoFreshFolder(const std::string& grtPath, const std::filesystem::path& folder);
    // The graphic-resource files (*.grp, any case) in folder, by name.
    static std::vector<std::string> GrpFiles(const std::filesystem::path& folder);

    // For the NAND tab: the archive's graphic-resource file extracted into
    // GrpFolder (a folder of the run's private working folder); true when it
    // is there, as ExtractedGrp. Must be bound.
    bool Estrai_grp(const std::string& grtPath);
    // Removes the file Estrai_grp extracted, and its folder. The library's
    // delete is not called: it would delete <base>.grp beside the archive,
    // which is the user's file, not the one extracted.
    void Cancella_grp();
    // Where Estrai_grp extracts (set once by the program).
    std::filesystem::path GrpFolder;
    // The file Estrai_grp extracted; empty when none.
    std::string ExtractedGrp;

private:
    SharedLibrary library_;
    bool bound_ = false;
};

} // namespace k32
