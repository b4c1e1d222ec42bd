// Fuzz target: what a modem answers, read a byte at a time as the telephony
// library's call thread reads it. The lines handed out must be exactly the
// LF-separated pieces of the input without their CRs and outer blanks,
// empty ones skipped, too long ones dropped whole; each is classified, and
// only a line that is a result word is taken for one.
#include "telephony/ModemReplies.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The lines as they must come out, worked out on the whole input at once.
std::vector<std::string> Expected(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    std::string piece;
    bool tooLong = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r')
            continue;
        if (c != '\n') {
            if (piece.size() >= k32::tapi::ModemLineReader::kMaxLine)
                tooLong = true;
            else if (!tooLong)
                piece.push_back(c);
            continue;
        }
        size_t b = 0, e = piece.size();
        while (b < e && (piece[b] == ' ' || piece[b] == '\t'))
            ++b;
        while (e > b && (piece[e - 1] == ' ' || piece[e - 1] == '\t'))
            --e;
        if (!tooLong && e > b)
            lines.push_back(piece.substr(b, e - b));
        piece.clear();
        tooLong = false;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using k32::tapi::ModemResult;
    k32::tapi::ModemLineReader reader;
    std::vector<std::string> lines;
    for (size_t i = 0; i < size; ++i)
        if (std::optional<std::string> line = reader.Push(data[i]))
            lines.push_back(*line);
    Check(lines == Expected(data, size));
    for (const std::string& line : lines) {
        const ModemResult r = k32::tapi::ClassifyModemLine(line);
        const std::string u = Upper(line);
        switch (r) {
        case ModemResult::Connect:
            Check(u.rfind("CONNECT", 0) == 0);
            break;
        case ModemResult::Ok:
            Check(u == "OK");
            break;
        case ModemResult::Other:
            Check(u != "OK" && u != "BUSY" && u != "ERROR" && u != "NO CARRIER" && u != "CONNECT");
            break;
        default:
            Check(u.find(' ') == std::string::npos || u.rfind("NO ", 0) == 0);
            break;
        }
        Check(!k32::tapi::ExplainFailedCall(r).empty());
    }
    return 0;
}
