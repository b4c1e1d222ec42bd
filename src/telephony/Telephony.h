#pragma once
// The state behind the library's entry points: the event callback, the
// settings file, the modem lines, the current line and the number to dial.
//
// One mutex guards it all, because calls arrive from the program's thread
// while events will come from a dialling thread of the library's own. The
// callback is always called with the mutex released, so a program that calls
// back into the library from its event handler cannot deadlock it.
#include "telephony/VeskoTapi.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace k32::tapi {

// Where the library keeps its settings in the program's settings file.
inline constexpr const char* kModemSection = "MODEM";
inline constexpr const char* kLineNameKey = "LineName";

// Texts of the error events.
inline constexpr const char* kNoLineText = "No modem line is configured.";
inline constexpr const char* kBadNumberText =
    "The telephone number holds a character that cannot be dialled "
    "(use digits, blanks and * # + , W P T ! @ only).";

class Telephony {
public:
    int32_t SetEventFunction(TapiEventCallback callback);

    int32_t SetIniFileName(const char* path);
    int32_t SaveIniFileName();
    int32_t ReadModemString(const char* key, const char* def, char* buffer, int32_t size) const;

    int32_t NumDevs() const;
    int32_t LineId(int32_t index, char* name, uint32_t* value) const;
    int32_t VerifyUsableLine(int32_t index) const;
    int32_t SetCurrentDevice(int32_t kind, int32_t index);
    int32_t GetCurrentDevice(int32_t* kind, int32_t* index) const;

    int32_t SetDialNumber(const char* number);
    int32_t BringUpLine(int32_t mode);
    int32_t Hangup();
    intptr_t CommHandle() const;

private:
    bool ValidLineLocked(int32_t index) const;
    // Calls the callback, if any, with the mutex released.
    void Report(int16_t event, const std::string& text);

    mutable std::mutex mutex_;
    TapiEventCallback callback_ = nullptr;
    std::filesystem::path iniPath_;
    // Names of the modem lines. None are configured yet: dialling a modem
    // comes with the modem work, and until then the library offers no line.
    std::vector<std::string> lines_;
    int32_t currentLine_ = -1;
    std::string dialNumber_;
};

// The library's one instance.
Telephony& Instance();

} // namespace k32::tapi
