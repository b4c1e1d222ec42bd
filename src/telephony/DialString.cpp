#include "telephony/DialString.h"

namespace k32::tapi {

bool IsDialableNumber(std::string_view number)
{
    // No ';': it returns the modem to command state after dialling, so the
    // data call never connects and what follows would run as commands.
    constexpr std::string_view kModifiers = " *#+,WwPpTt!@";
    if (number.empty())
        return false;
    for (const char c : number) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && kModifiers.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace k32::tapi
