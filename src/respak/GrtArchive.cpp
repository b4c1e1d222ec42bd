/*
 * Splits the remembered archive path into folder, base name and extension, extracts the member
 * <base>.grp through the unzip adapter, and deletes that file again. Only SetFileName resets the
 * error, and Delete acts only once some path has been split.
 */
#include "GrtArchive.h"

#include "respak/Respak.h"

#include <filesystem>
#include <unistd.h>

namespace k32::respak {

namespace fs = std::filesystem;

void GrtArchive::SetFileName(const char* path)
{
    error_ = RESPAK_NO_ERROR;
    path_ = path ? path : "";
    if (!path) {
        error_ = RESPAK_BAD_PATH;
        return;
    }
    // Upper-cased byte by byte (ASCII), so that ".grt", ".Grt" and ".GRT" are
    // all found while the parts keep the path's own case.
    std::string upper = path_;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const size_t dot = upper.rfind(".GRT");
    if (dot == std::string::npos) {
        error_ = RESPAK_BAD_PATH;
        return;
    }
    extension_ = path_.substr(dot + 1, 3);
    // dot == 0 guards dot - 1 from wrapping. Example: "/a/b.Grt" gives dot 4 and slash 2, so base
    // "b", folder "/a" and extension "Grt".
    const size_t slash = dot == 0 ? std::string::npos : upper.rfind('/', dot - 1);
    if (slash == std::string::npos) {
        error_ = RESPAK_BAD_PATH;
        return;
    }
    baseName_ = path_.substr(slash + 1, dot - slash - 1);
    folder_ = path_.substr(0, slash);
    split_ = true;
}

void GrtArchive::Extract(const char* folder)
{
    const std::string member = baseName_ + ".grp";
    const fs::path target = (folder ? fs::path(folder) : fs::path(path_).parent_path()) / member;
    // A true return counts as failure.
    if (adapter_.UnzipMemberToFile(path_, member, target))
        error_ = RESPAK_EXTRACT_FAILED;
}

void GrtArchive::Delete()
{
    if (split_)
        ::unlink((folder_ + "/" + baseName_ + ".grp").c_str());
}

} // namespace k32::respak
