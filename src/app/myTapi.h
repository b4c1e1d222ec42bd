#pragma once
// The program's side of the telephony library: loads libVeskoTapi.so from the
// program's own folder, binds its 21 entry points (all of them or none) and
// receives its call events.
#include "telephony/VeskoTapi.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace myTapi {

// The library's entry points while it is bound; null otherwise.
extern TapiFn_HangupCall Tapi_HangupCall;
extern TapiFn_GetModemStat Tapi_GetModemStat;
extern TapiFn_GetNumDevs Tapi_GetNumDevs;
extern TapiFn_GetTAPILineID Tapi_GetTAPILineID;
extern TapiFn_SetDialNumber Tapi_SetDialNumber;
extern TapiFn_SetMinRings Tapi_SetMinRings;
extern TapiFn_GetMinRings Tapi_GetMinRings;
extern TapiFn_BringUpLine Tapi_BringUpLine;
extern TapiFn_VerifyAndWarnUsableLine Tapi_VerifyAndWarnUsableLine;
extern TapiFn_SetEventFunction Tapi_SetEventFunction;
extern TapiFn_StartDialingConfigDialog Tapi_StartDialingConfigDialog;
extern TapiFn_StartModemConfigDialog Tapi_StartModemConfigDialog;
extern TapiFn_SetINIFileName Tapi_SetINIFileName;
extern TapiFn_SaveINIFileName Tapi_SaveINIFileName;
extern TapiFn_GetPrivateProfileString_MODEM Tapi_GetPrivateProfileString_MODEM;
extern TapiFn_DisplayPhoneNumber Tapi_DisplayPhoneNumber;
extern TapiFn_GetPhoneNumbers Tapi_GetPhoneNumbers;
extern TapiFn_VerifyUsableLine Tapi_VerifyUsableLine;
extern TapiFn_SetCurrentDevice Tapi_SetCurrentDevice;
extern TapiFn_GetCurrentDevice Tapi_GetCurrentDevice;
extern TapiFn_GetCommHandle Tapi_GetCommHandle;

// Where the status lines of the call go: the connect dialog's memo while
// the dialog is active, otherwise nowhere (empty). Cleared when the library
// is bound; used on the program's thread only.
extern std::function<void(const std::string& line)> TelephonyStatusMemo;

// The status line of an event as the memo shows it: the event's text, two
// blanks, the line text (the library's text, or for event 7 what its text
// begins with). text: the library's text, empty when it gave none.
std::string StatusEventLine(int16_t event, const std::string& text);

// Loads libVeskoTapi.so from exeFolder (and from nowhere else) and resolves
// the entry points in the library's order. 1 when bound (at once when it
// already is); 0, with the library unloaded and nothing shown, when it is
// missing or lacks any entry point.
int LoadTelephonyLibrary(const std::filesystem::path& exeFolder);
// Unregisters the event callback and unloads the library.
void UnloadTelephonyLibrary();
bool TelephonyLibraryLoaded();
// Every entry point has an address (the library bound, or a test's stand-ins).
bool EntryPointsBound();

// Receives the library's events with a copy of their text. It may be called
// on a thread of the library's, so it must hand the event to the UI thread
// itself, touching nothing before. An empty handler drops events.
using StatusEventHandler = std::function<void(int16_t event, std::string text)>;
void SetStatusEventHandler(StatusEventHandler handler);

// The callback registered with the library: copies the text (valid only
// during the call) and passes the event to the handler. Returns 0. An
// exception from the handler ends the program rather than unwind through the
// library's C frames.
int32_t OnStatusEvent(int16_t event, const char* text, int32_t value) noexcept;

} // namespace myTapi
