/*
 * Sorts a modem's reply lines into results by comparing them whole, case aside, against a fixed
 * word table, explains a failed call's result in one sentence, and builds reply lines from single
 * bytes. ModemLineReader keeps the partial line and a cut flag from one Push to the next, and
 * Clear resets both. Only spaces and tabs count as blanks, both when a finished line is trimmed
 * and when a line is classified.
 */
#include "telephony/ModemReplies.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace k32::tapi {

namespace {

std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only s is folded to upper case, so upper must already be upper case: "ok" matches "OK", but
// nothing ever matches "ok".
bool EqualsUpper(std::string_view s, std::string_view upper)
{
    return s.size() == upper.size() && std::equal(s.begin(), s.end(), upper.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

ModemResult ClassifyModemLine(std::string_view line)
{
    // Each word must match the whole trimmed line, so "OKAY" or "BUSY NOW" is Other; the two
    // spellings of no dial tone give one result.
    static constexpr std::array<std::pair<std::string_view, ModemResult>, 9> kWords = {{
        {"OK", ModemResult::Ok},
        {"RING", ModemResult::Ring},
        {"NO CARRIER", ModemResult::NoCarrier},
        {"ERROR", ModemResult::Error},
        {"NO DIALTONE", ModemResult::NoDialtone},
        {"NO DIAL TONE", ModemResult::NoDialtone},
        {"BUSY", ModemResult::Busy},
        {"NO ANSWER", ModemResult::NoAnswer},
        {"CONNECT", ModemResult::Connect},
    }};
    const std::string_view s = Trim(line);
    for (const auto& [word, result] : kWords)
        if (EqualsUpper(s, word))
            return result;
    // "CONNECT 33600", "CONNECT/ARQ": the word, then the call's details.
    constexpr std::string_view kConnect = "CONNECT";
    // The strict > leaves a bare "CONNECT" to the table; "CONNECTED" fails here because the next
    // character is 'E'.
    if (s.size() > kConnect.size() && EqualsUpper(s.substr(0, kConnect.size()), kConnect)) {
        const char next = s[kConnect.size()];
        if (next == ' ' || next == '/' || next == '\t')
            return ModemResult::Connect;
    }
    return ModemResult::Other;
}

std::string ExplainFailedCall(ModemResult result)
{
    switch (result) {
    case ModemResult::Busy:
        return "the number called is busy";
    case ModemResult::NoCarrier:
        return "no modem answered the call (no carrier)";
    case ModemResult::NoDialtone:
        return "the modem hears no dial tone: is the telephone line plugged in?";
    case ModemResult::NoAnswer:
        return "nobody answered the call";
    case ModemResult::Error:
        return "the modem refused the dial command";
    default:
        return "the call did not connect";
    }
}

std::optional<std::string> ModemLineReader::Push(uint8_t byte)
{
    if (byte == '\r')
        return std::nullopt;
    // A line cut for length is dropped when its LF comes, and the flag is reset so the next line
    // is read normally; the empty line before "OK" in "\r\nOK\r\n" yields nothing.
    if (byte == '\n') {
        const bool wasCut = std::exchange(cut_, false);
        std::string line(Trim(partial_));
        partial_.clear();
        if (line.empty() || wasCut)
            return std::nullopt;
        return line;
    }
    if (cut_)
        return std::nullopt;
    // With kMaxLine at 120, the 121st byte sets cut_ and empties the line; every later byte up to
    // the LF is ignored above.
    if (partial_.size() >= kMaxLine) {
        // Longer than any result: it is no result, whatever follows.
        cut_ = true;
        partial_.clear();
        return std::nullopt;
    }
    partial_.push_back(static_cast<char>(byte));
    return std::nullopt;
}

void ModemLineReader::Clear()
{
    partial_.clear();
    cut_ = false;
}

} // namespace k32::tapi
