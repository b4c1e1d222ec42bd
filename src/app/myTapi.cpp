/*
 * Loads the VeskoTapi shared library at run time and binds each entry point listed by
 * VESKOTAPI_ENTRY_POINTS to a global pointer Tapi_<Name>. If any entry point is missing, the load
 * is undone and every pointer is cleared. Once bound, OnStatusEvent is registered as the library's
 * event callback and forwards each event to the handler set by SetStatusEventHandler.
 * StatusEventLine turns an event into a status line. Unloading first unregisters the callback.
 */
#include "app/myTapi.h"

#include "platform/SharedLibrary.h"

#include <mutex>
#include <utility>

namespace myTapi {

// The X-macro expands to one pointer per entry point, each starting as null.
#define K32_DEFINE_TAPI_POINTER(Name) TapiFn_##Name Tapi_##Name = nullptr;
VESKOTAPI_ENTRY_POINTS(K32_DEFINE_TAPI_POINTER)
#undef K32_DEFINE_TAPI_POINTER

std::function<void(const std::string& line)> TelephonyStatusMemo;

namespace {

// A function-local static, so the one library object is made on first use and shared by every
// function here.
k32::SharedLibrary& Library()
{
    static k32::SharedLibrary library;
    return library;
}

// The handler is set on the UI thread and read on the library's thread.
std::mutex handlerMutex;
// OnStatusEvent copies this under the lock and calls the copy after releasing it, so a handler may
// call SetStatusEventHandler without deadlock.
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

// Returns 1 when the library is loaded or already was; a repeat call neither reloads nor registers
// again. Returns 0 on failure. A partial bind is cleared before unloading, so no pointer into
// unloaded code remains.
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
    TelephonyStatusMemo = nullptr;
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

// Expands to "true && Tapi_A != nullptr && ...", which is true only when every pointer is set.
bool EntryPointsBound()
{
#define K32_TAPI_POINTER_SET(Name) &&Tapi_##Name != nullptr
    return true VESKOTAPI_ENTRY_POINTS(K32_TAPI_POINTER_SET);
#undef K32_TAPI_POINTER_SET
}

void SetStatusEventHandler(StatusEventHandler handler)
{
    std::lock_guard lock(handlerMutex);
    statusEventHandler = std::move(handler);
}

// Empty text becomes one space. For progress events the text only selects a fixed phrase by its
// prefix: "Dialing 5551234" gives three spaces and then "Dialing".
std::string StatusEventLine(int16_t event, const std::string& text)
{
    const std::string lineText = text.empty() ? std::string(" ") : text;
    switch (event) {
    case VESKOTAPI_EVENT_CONNECTED:
    case VESKOTAPI_EVENT_DISCONNECTED:
        return " " + std::string("  ") + lineText;
    case VESKOTAPI_EVENT_RECEIVED:
        return "Data received event  " + lineText;
    case VESKOTAPI_EVENT_TRANSMITTED:
        return "Data transitted event  " + lineText;
    case VESKOTAPI_EVENT_ERROR:
        return "***** Error  " + lineText;
    case VESKOTAPI_EVENT_WARNING:
        return "*** Warning  " + lineText;
    case VESKOTAPI_EVENT_PROGRESS: {
        const char* progress = " Please wait ...";
        if (lineText.rfind("LINE_REPLY", 0) == 0)
            progress = " Modem is connected.";
        else if (lineText.rfind("Dial Tone", 0) == 0)
            progress = " Line is ready.";
        else if (lineText.rfind("Dialing", 0) == 0)
            progress = " Dialing";
        return " " + std::string("  ") + progress;
    }
    default:
        return "ERROR: An unknown event for this version of 'OnStatusEvent()' was detected. (File: myTapi Line: 415"
               "  " +
               lineText;
    }
}

// Runs on the library's thread. The text is copied first, with null treated as empty, so the
// handler owns its string. The result is always 0.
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
