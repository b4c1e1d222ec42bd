/*
 * Reads the program's switches. ParseCommandLine checks every argument against each rule in turn,
 * so a later argument overrides an earlier one, and StrToInt reads the numbers behind the
 * prefixes. The first unreadable number throws out of the loop: the switches read before it stay,
 * later arguments are skipped, and the message goes to ConversionError.
 */
#include "CommandLine.h"

#include <cctype>
#include <stdexcept>

namespace k32 {

int64_t StrToInt(const std::string& text)
{
    auto fail = [&]() -> int64_t { throw std::invalid_argument("'" + text + "' is not a valid integer value"); };
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, blanks alone, or just a sign or prefix fail here.
    if (i >= text.size())
        return fail();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return fail();
        value = value * base + digit;
        // Checked after every digit, which also keeps the 64-bit value from overflowing:
        // "$FFFFFFFF" passes, "$100000000" fails.
        if (value > 0xFFFFFFFFLL)
            return fail();
    }
    // The sign is applied last, so "-$10" gives -16.
    return negative ? -value : value;
}

namespace {

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

CommandLineSwitches ParseCommandLine(const std::vector<std::string>& args,
                                     const std::function<bool(const std::string&)>& isFolder)
{
    CommandLineSwitches s;
    try {
        for (const std::string& a : args) {
            if (isFolder(a)) {
                s.ShowMainForm = false;
                s.BatchMode = true;
                s.BatchStartPending = true;
                s.BatchDirectory = a;
            }
            if (a == "NO_MONITOR")
                s.NoMonitor = true;
            if (a == "NO_VELTO") {
                s.ShowMainForm = true;
                s.BatchMode = false;
                s.BatchStartPending = false;
            }
            if (a == "USE_DON'T_RESTORE")
                s.UseDontRestore = true;
            if (StartsWith(a, "PSW_"))
                s.ControllerPassword = static_cast<uint16_t>(StrToInt(a.substr(4, 5)));
            if (StartsWith(a, "BAUDRATE_")) {
                s.LinkBaudRate = static_cast<uint32_t>(StrToInt(a.substr(9, 6)));
                // Only a speed read as exactly 28800 sets Force28800; the default 28800 without
                // the switch does not.
                if (s.LinkBaudRate == 28800)
                    s.Force28800 = true;
            }
            if (StartsWith(a, "MAX_WAIT_ONLINE_"))
                s.MaxWaitOnline = static_cast<uint16_t>(StrToInt(a.substr(16, 1)));
        }
    } catch (const std::invalid_argument& e) {
        s.ConversionError = e.what();
    }
    // Runs after a conversion error too.
    if (s.MaxWaitOnline == 0)
        s.MaxWaitOnline = 1;
    return s;
}

} // namespace k32
