#pragma once
// The state behind the library's entry points: the event callback, the
// settings file, the modem lines, the current line, the number to dial and
// the call.
//
// The program calls in on its own thread; events come from the call's
// thread. One mutex guards the state, and the callback is always called
// with it released, so a program that calls back into the library from its
// event handler cannot deadlock it. The settings file is read and written
// only inside the program's calls, never by the call's thread. No call
// waits for the call's thread, but the library's end, which joins it.
#include "telephony/ModemCall.h"
#include "telephony/ModemSettings.h"
#include "telephony/VeskoTapi.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace k32::tapi {

// Texts of the error events.
inline constexpr const char* kNoLineText =
    "No modem line is chosen: list the modem lines in Kastrel32.cfg, section [MODEM LINES].";
inline constexpr const char* kBadNumberText =
    "The telephone number holds a character that cannot be dialled "
    "(use digits, blanks and * # + , W P T ! @ only).";
inline constexpr const char* kNoNumberText = "No telephone number to dial.";
inline constexpr const char* kCallUpText = "A call is already up on the modem line: hang up first.";
inline constexpr const char* kHangingUpText = "The last call is still being hung up: try again in a moment.";

class Telephony {
public:
    ~Telephony();

    int32_t SetEventFunction(TapiEventCallback callback);

    int32_t SetIniFileName(const char* path);
    int32_t SaveIniFileName();
    int32_t ReadModemString(const char* key, const char* def, char* buffer, int32_t size) const;

    // Reads the lines from the settings file anew.
    int32_t NumDevs();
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
    // The call, taken out of the state (the caller ends it unlocked).
    std::unique_ptr<ModemCall> TakeCall();

    mutable std::mutex mutex_;
    TapiEventCallback callback_ = nullptr;
    std::filesystem::path iniPath_;
    std::vector<ModemLine> lines_;
    int32_t currentLine_ = -1;
    std::string dialNumber_;
    // Last, so that it ends before anything it reports through.
    std::unique_ptr<ModemCall> call_;
};

// The library's one instance.
Telephony& Instance();

} // namespace k32::tapi
