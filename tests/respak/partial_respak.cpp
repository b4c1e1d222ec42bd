// A stand-in graphic-resource library for the binding's tests. It is built
// once for each entry point, with that name defined away on the command line
// (-D<name>=Absent_<name>), so each copy exports the other four only.
#include <cstdint>

#define K32_EXPORT extern "C" __attribute__((visibility("default")))

K32_EXPORT void Respak_SetGRTFileName(const char*) {}
K32_EXPORT uint8_t Respak_isValid(void) { return 1; }
K32_EXPORT void Respak_ExtractGRP(const char*) {}
K32_EXPORT void Respak_DeleteGRP(void) {}
K32_EXPORT int32_t Respak_Error(void) { return 0; }
