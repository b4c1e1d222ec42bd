#pragma once
// The modem lines and their settings, kept in the program's settings file:
//
//   [MODEM LINES]
//   Office modem=COM3                 ; through the port map of the program folder
//   USB modem=/dev/serial/by-id/...   ; or a device path
//
//   [MODEM]
//   LineName=Office modem             ; the line chosen last (the program's)
//   Speed=115200                      ; between computer and modem
//   RtsCts=1                          ; hardware flow control
//   InitString=AT&FE0V1Q0&C1&D2       ; sent before each call, answered with OK
//   DialCommand=ATDT                  ; followed by the number
//   AnswerTimeout=60                  ; seconds from the dial to CONNECT
//
// The file is read only on the program's thread, inside its calls; the
// dialling thread gets what it needs as values.
#include "platform/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k32::tapi {

inline constexpr const char* kModemLinesSection = "MODEM LINES";
inline constexpr const char* kModemSection = "MODEM";
inline constexpr const char* kLineNameKey = "LineName";

struct ModemLine {
    std::string name;   // the key: what the connect dialog lists
    std::string value;  // COMn or a device path
};

// The lines in file order; a key without a value is no line.
std::vector<ModemLine> ReadModemLines(const IniFile& ini);

// The device a line's value names: "COMn" (1 to 99, any case) through the
// port map of programFolder, or an absolute path. Nothing for anything else.
std::optional<std::filesystem::path> LineDevice(const std::string& value, const std::filesystem::path& programFolder);

struct ModemSettings {
    uint32_t speed = 115200;
    bool rtsCts = true;
    // Factory settings, no echo, results as words, DCD follows the carrier,
    // a drop of DTR hangs up.
    std::string initString = "AT&FE0V1Q0&C1&D2";
    std::string dialCommand = "ATDT";
    uint32_t answerTimeoutS = 60;
};

// The MODEM section's settings, each missing key at its default. A value
// that cannot be used fills problem with one line saying which and why (the
// call is then not made); the others are still read.
ModemSettings ReadModemSettings(const IniFile& ini, std::string& problem);

} // namespace k32::tapi
