#pragma once
// The program's own switches, read in argument order after the windows
// exist. Every rule that matches an argument applies (an argument can match
// several):
//   an existing folder        batch run in that folder (the main window stays hidden)
//   NO_MONITOR                no batch window
//   NO_VELTO                  cancels a batch run asked for by an earlier folder
//   USE_DON'T_RESTORE         the periodic don't-restore broadcast
//   PSW_<n>                   controller password: at most 5 characters, low 16 bits
//   BAUDRATE_<n>              link speed: at most 6 characters; 28800 also forces 28800
//   MAX_WAIT_ONLINE_<d>       minutes a batch run waits for the controller (one character; 0 → 1)
// A number that cannot be read is a conversion error: the program shows it
// and ends before its message loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

struct CommandLineSwitches {
    bool BatchMode = false;
    bool BatchStartPending = false;
    std::string BatchDirectory;
    bool NoMonitor = false;
    bool ShowMainForm = true;
    bool UseDontRestore = false;
    uint16_t ControllerPassword = 0;
    uint32_t LinkBaudRate = 28800;
    bool Force28800 = false;
    uint16_t MaxWaitOnline = 1;
    // Set when a number could not be read: the conversion error's text.
    std::optional<std::string> ConversionError;
};

CommandLineSwitches ParseCommandLine(const std::vector<std::string>& args,
                                     const std::function<bool(const std::string&)>& isFolder);

// A whole number as the platform's conversion reads it: optional blanks and
// sign, then decimal digits, or hexadecimal after "$" or "0x". Throws
// std::invalid_argument with the text "'<text>' is not a valid integer value".
int64_t StrToInt(const std::string& text);

} // namespace k32
