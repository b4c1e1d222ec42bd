#pragma once
// The one archive that the graphic-resource library remembers, with the
// parts of its path, the last error and the extraction object. The library
// holds exactly one, made when it is loaded and gone when it is unloaded.
#include "unzip/UnzipAdapter.h"

#include <cstdint>
#include <string>

namespace k32::respak {

class GrtArchive {
public:
    // Remembers the path and splits it at the last ".GRT" (any case) and the
    // last "/" before it. Error 1 when either is missing or there is no path;
    // folder and base name then keep what an earlier path gave them.
    void SetFileName(const char* path);
    // Extracts <base>.grp into the folder (no folder: the archive's own) as
    // exactly <base>.grp. Error 2 on failure; success leaves the error.
    void Extract(const char* folder);
    // Deletes <folder>/<base>.grp; nothing is reported.
    void Delete();
    // An extraction that could not even be tried.
    void MarkExtractFailed() { error_ = 2; }

    int32_t Error() const { return error_; }
    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }
    const std::string& BaseName() const { return baseName_; }
    const std::string& Extension() const { return extension_; }

private:
    std::string path_;
    std::string folder_;
    std::string baseName_;
    std::string extension_;
    int32_t error_ = 0;
    UnzipAdapter adapter_;
    // Folder and base name come from a path: until then there is nothing to delete.
    bool split_ = false;
};

} // namespace k32::respak
