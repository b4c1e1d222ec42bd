#include "app/myTapi.h"

#include "platform/SharedLibrary.h"

#include <mutex>
#include <utility>

namespace myTapi {

#define K32_DEFINE_TAPI_POINTER(Name) TapiFn_##Name Tapi_##Name = nullptr;
VESKOTAPI_ENTRY_POINTS(K32_DEFINE_TAPI_POINTER)
#undef K32_DEFINE_TAPI_POINTER

std::vector<std::string> TelephonyStatusMemo;

namespace {

k32::SharedLibrary& Library()
{
    static k32::SharedLibrary library;
    return library;
}

// The handler is set on the UI thread and read on the library's thread.
std::mutex handlerMutex;
StatusEventHandler statusEventHandler;

void ClearEntryPoints()
{
#define K32_CLEAR_TAPI_POINTER(Name) Tapi_##Name = nullptr;
    VESKOTAPI_ENTRY_POINTS(K32_CLEAR_TAPI_POINTER)
#undef K32_CLEAR_TAPI_POINTER
}

// Resolves every entry point in order; false at the first one missing.
bool ResolveEntryPoints(const k32::SharedLibrary& library)
{
#define K32_RESOLVE_TAPI_POINTER(Name)                                                   \
    Tapi_##Name = reinterpret_cast<TapiFn_##Name>(library.Symbol(#Name));               \
    if (!Tapi_##Name)                                                                    \
        return false;
    VESKOTAPI_ENTRY_POINTS(K32_RESOLVE_TAPI_POINTER)
#undef K32_RESOLVE_TAPI_POINTER
    return true;
}

} // namespace

int LoadTelephonyLibrary(const std::filesystem::path& exeFolder)
{
    k32::SharedLibrary& library = Library();
    if (library.Loaded())
        return 1;
    if (!library.Load(exeFolder, "VeskoTapi"))
        return 0;
    if (!ResolveEntryPoints(library)) {
        ClearEntryPoints();
        library.Unload();
        return 0;
    }
    TelephonyStatusMemo.clear();
    Tapi_SetEventFunction(&OnStatusEvent);
    return 1;
}

void UnloadTelephonyLibrary()
{
    k32::SharedLibrary& library = Library();
    if (!library.Loaded())
        return;
    // No event may reach us once the library's code is gone.
    if (Tapi_SetEventFunction)
        Tapi_SetEventFunction(nullptr);
    ClearEntryPoints();
    library.Unload();
}

bool TelephonyLibraryLoaded()
{
    return Library().Loaded();
}

void SetStatusEventHandler(StatusEventHandler handler)
{
    std::lock_guard lock(handlerMutex);
    statusEventHandler = std::move(handler);
}

int32_t OnStatusEvent(int16_t event, const char* text, int32_t value) noexcept
{
    std::string copy = text ? text : "";
    StatusEventHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = statusEventHandler;
    }
    if (handler)
        handler(event, std::move(copy));
    return 0;
}

} // namespace myTapi
