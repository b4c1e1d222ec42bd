// Fuzz target: log data scanned and written as CSV text. The first byte
// chooses the log's ID_STO (so every decoding kind is reached) and how many
// positions each scanner call may look at; the rest is the log data. The
// text must be the same however the scan is cut into calls, in both layouts.
#include "logs/LogConversion.h"
#include "logs/LogCsv.h"
#include "logs/LogRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// A few public variables of every type, so names and values are looked up.
const k32::PublicVariables& Variables()
{
    static k32::ConsoleMessageService messages;
    static k32::PublicVariables varp(messages);
    static bool loaded = false;
    if (!loaded) {
        std::vector<uint8_t> f(106, 0);
        auto put16 = [&](size_t at, uint16_t v) {
            f[at] = static_cast<uint8_t>(v >> 8);
            f[at + 1] = static_cast<uint8_t>(v);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            put16(at, static_cast<uint16_t>(v >> 16));
            put16(at + 2, static_cast<uint16_t>(v));
        };
        const char magic[] = "VARP";
        std::copy(magic, magic + 4, f.begin());
        put16(8, 1);
        // Two variables in each of the eight groups, all at one address table.
        for (int g = 0; g < 8; ++g) {
            put16(58 + 6 * g, 2);
            put32(60 + 6 * g, 106);
        }
        f.resize(114, 0);
        put32(54, 114);
        f.resize(122, 0);
        put16(114, 1);
        f[116] = 'E';
        f[117] = 'N';
        put32(118, 122);
        f.resize(122 + 16 * 6 + 1, 'v');  // every description is the one byte after the block
        for (int i = 0; i < 16; ++i) {
            put16(122 + 6 * i, 1);
            put32(122 + 6 * i + 2, 122 + 16 * 6);
        }
        loaded = varp.ReadFrom(k32::BinaryFile(f)) == k32::PublicVariablesStatus::Ok;
        if (!loaded)
            std::abort();
    }
    return varp;
}

std::string Scan(std::span<const uint8_t> data, uint16_t id, bool sorted, uint32_t positions)
{
    k32::LogCsvWriter w(Variables(), sorted);
    w.WriteLogStart("LOG");
    k32::ScanState s;
    s.Reset(data, k32::LogKindOf(static_cast<uint8_t>(id)));
    while (!s.Ended())
        if (k32::NextLogRecord(s, w, positions) == 1)
            w.WriteRecord(s);
    return std::string(w.Out.View());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> log(data + 1, size - 1);
    // Event, frequency, third and fourth kind, and a kind without decoding.
    static const uint16_t ids[] = {1, 33, 65, 97, 128, 200, 0, 63};
    const uint16_t id = ids[control & 7];
    const uint32_t positions = 1 + ((control >> 3) % 10);
    for (bool sorted : {false, true}) {
        const std::string whole = k32::ConvertLogData(log, "LOG", id, sorted, Variables());
        if (Scan(log, id, sorted, positions) != whole)
            std::abort();
    }
    return 0;
}
