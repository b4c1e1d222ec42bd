#pragma once
// What a Hayes-compatible modem answers to a command line: result words on
// lines of their own ("\r\nOK\r\n", "\r\nCONNECT 33600\r\n"), with the echo
// of the command before them when the modem echoes. The modem must answer
// with words (V1), as the set-up string asks it to.
//
// The reader takes the bytes one at a time, as they are read from the line:
// the LF that ends the CONNECT line is the last byte the library reads, and
// what follows it is the far end's, left on the line for the program. (The
// echo of a command ends with CR alone; it is no result and may run into the
// line after it.)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace k32::tapi {

enum class ModemResult {
    Ok,
    Connect,      // the data call is up; the line may say more ("CONNECT 33600/ARQ")
    Ring,
    NoCarrier,
    Error,
    NoDialtone,
    Busy,
    NoAnswer,
    Other,        // not a result: the echo of a command, a banner
};

// The result a line stands for. Case and blanks around the words do not
// matter; a line that only begins with a result word is no result, except
// CONNECT, which the modem follows with the call's speed and protocol.
ModemResult ClassifyModemLine(std::string_view line);

// A failed call's result explained in one line ("the number is busy").
std::string ExplainFailedCall(ModemResult result);

class ModemLineReader {
public:
    // A line longer than this is no result: it is dropped whole.
    static constexpr size_t kMaxLine = 120;

    // One byte from the line. Returns the line it completes (LF ends a line,
    // CR is dropped), blanks around it removed, when that line is not empty.
    std::optional<std::string> Push(uint8_t byte);
    void Clear();

private:
    std::string partial_;
    bool cut_ = false;
};

} // namespace k32::tapi
