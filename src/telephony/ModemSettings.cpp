/*
 * Reads the modem line list and the MODEM section of the settings file into plain values, checking
 * each value against the forms and ranges the dialling code takes. Number is the strict parser
 * that the COMn, Speed and AnswerTimeout checks share. Note keeps only the first problem, so the
 * reported line names the first bad key in reading order (Speed, RtsCts, InitString, DialCommand,
 * AnswerTimeout), while the keys after it still fill the settings.
 */
#include "telephony/ModemSettings.h"

#include "platform/PortMap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace k32::tapi {

namespace {

// Case does not matter ("at" passes); a value shorter than two characters fails.
bool StartsWithAt(const std::string& s)
{
    return s.size() >= 2 && std::toupper(static_cast<unsigned char>(s[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(s[1])) == 'T';
}

// Printable ASCII only: a command line ends at CR, and nothing else may
// end it early or hide a second command.
bool PrintableAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The whole text must be digits: an empty text, a sign, a blank, trailing characters or a value
// past the range of uint32_t give nothing; leading zeros are accepted ("07" is 7).
std::optional<uint32_t> Number(const std::string& text)
{
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void Note(std::string& problem, const std::string& line)
{
    if (problem.empty())
        problem = line;
}

} // namespace

std::vector<ModemLine> ReadModemLines(const IniFile& ini)
{
    std::vector<ModemLine> lines;
    // A key whose value is empty is skipped; the order is the one ReadSection gives.
    for (const std::string& name : ini.ReadSection(kModemLinesSection)) {
        std::string value = ini.ReadString(kModemLinesSection, name, "");
        if (!value.empty())
            lines.push_back({name, std::move(value)});
    }
    return lines;
}

std::optional<std::filesystem::path> LineDevice(const std::string& value, const std::filesystem::path& programFolder)
{
    // "COM" alone is too short for this branch and, not being absolute, gives nothing below;
    // "com07" gives port 7, and "COM0" and "COM100" give nothing.
    if (value.size() > 3 && (value[0] == 'C' || value[0] == 'c') && (value[1] == 'O' || value[1] == 'o') &&
        (value[2] == 'M' || value[2] == 'm')) {
        const std::optional<uint32_t> n = Number(value.substr(3));
        if (!n || *n < 1 || *n > 99)
            return std::nullopt;
        return ResolveComPort(programFolder, static_cast<int>(*n)).device;
    }
    // Only an absolute path is taken; whether the device exists is not checked here.
    const std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

ModemSettings ReadModemSettings(const IniFile& ini, std::string& problem)
{
    ModemSettings s;
    problem.clear();
    auto text = [&](const char* key) { return ini.ReadString(kModemSection, key, ""); };

    static constexpr std::array<uint32_t, 10> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
    // For Speed, RtsCts and AnswerTimeout an empty value counts as missing and keeps the default;
    // InitString and DialCommand are tested with ValueExists, so an empty value there is a
    // problem.
    if (const std::string v = text("Speed"); !v.empty()) {
        const std::optional<uint32_t> n = Number(v);
        if (n && std::find(kSpeeds.begin(), kSpeeds.end(), *n) != kSpeeds.end())
            s.speed = *n;
        else
            Note(problem, "[MODEM] Speed=" + v + " is no serial speed (1200 to 460800 baud)");
    }
    if (const std::string v = text("RtsCts"); !v.empty()) {
        // Only the exact texts "0" and "1" are accepted; "true" or " 1" is a problem.
        if (v == "0" || v == "1")
            s.rtsCts = v == "1";
        else
            Note(problem, "[MODEM] RtsCts=" + v + " must be 0 or 1");
    }
    if (ini.ValueExists(kModemSection, "InitString")) {
        const std::string v = text("InitString");
        if (StartsWithAt(v) && PrintableAscii(v))
            s.initString = v;
        else
            Note(problem, "[MODEM] InitString must be one AT command line");
    }
    if (ini.ValueExists(kModemSection, "DialCommand")) {
        const std::string v = text("DialCommand");
        std::string upper(v);
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        // The ending is checked on an upper-case copy, so "atdt" passes, and so does a longer line
        // such as "ATX3DT"; a semicolon anywhere in the line is refused.
        const bool endsWithDial = upper.ends_with("D") || upper.ends_with("DT") || upper.ends_with("DP");
        if (StartsWithAt(v) && PrintableAscii(v) && endsWithDial && v.find(';') == std::string::npos)
            s.dialCommand = v;
        else
            Note(problem, "[MODEM] DialCommand must be an AT command ending in D, DT or DP (such as ATDT)");
    }
    if (const std::string v = text("AnswerTimeout"); !v.empty()) {
        const std::optional<uint32_t> n = Number(v);
        // Zero and anything above 255 seconds are refused.
        if (n && *n >= 1 && *n <= 255)
            s.answerTimeoutS = *n;
        else
            Note(problem, "[MODEM] AnswerTimeout=" + v + " must be 1 to 255 seconds");
    }
    return s;
}

} // namespace k32::tapi
