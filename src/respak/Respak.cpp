// The five exports over the library's one archive. No exception may leave
// through the C interface: one that reaches an export counts as that
// export's failure.
#include "respak/Respak.h"

#include "GrtArchive.h"

namespace {

// Made when the library is loaded, gone when it is unloaded.
k32::respak::GrtArchive archive;

k32::respak::GrtArchive& Archive()
{
    return archive;
}

} // namespace

extern "C" {

void Respak_SetGRTFileName(const char* path)
{
    try {
        Archive().SetFileName(path);
    } catch (...) {
        // Only running out of memory gets here; the path was not taken.
        Archive().SetFileName(nullptr);
    }
}

uint8_t Respak_isValid(void)
{
    return 1;
}

void Respak_ExtractGRP(const char* folder)
{
    try {
        Archive().Extract(folder);
    } catch (...) {
        Archive().MarkExtractFailed();
    }
}

void Respak_DeleteGRP(void)
{
    try {
        Archive().Delete();
    } catch (...) {
    }
}

int32_t Respak_Error(void)
{
    return Archive().Error();
}

} // extern "C"
