#pragma once
// Files of the log subsystem for tests: a public-variables file, a log
// project and log data, written out byte by byte, and builders for records
// and public-variables files made to measure.
#include "common/RecordingMessageService.h"
#include "common/WholeFile.h"
#include "logs/BinaryFile.h"
#include "platform/MessageService.h"
#include "logs/PublicVariables.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace k32::logtest {

using Bytes = std::vector<uint8_t>;

// Bytes from a hex dump: lines of hex byte pairs, optionally with an offset
// column ("0010  ...") before and a text column after two blanks.
inline Bytes FromDump(std::string_view dump)
{
    Bytes out;
    std::istringstream lines{std::string(dump)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string w;
        bool first = true;
        while (words >> w) {
            const bool hexPair = w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])) &&
                                 std::isxdigit(static_cast<unsigned char>(w[1]));
            if (first && w.size() == 4 && !hexPair) {  // the offset column
                first = false;
                continue;
            }
            first = false;
            if (!hexPair)
                break;  // the text column
            out.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
        }
    }
    return out;
}

inline BinaryFile FileOf(const Bytes& b)
{
    return BinaryFile(b);
}

// Public variables: AC 1-3 "Temp in", "Temp out", "Pressure"; IC 1-2
// "Count A", "Count B"; D 1 "Pump on"; addresses 0x100, 0x102, 0x104,
// 0x200, 0x202, 0x300; one language, EN; application "DEMO APP" (filled up
// with zero bytes), release 0301; the file's release 0102.
inline const char* const kSixRowPvt = R"(
0000  56 41 52 50 30 31 30 32 00 01 44 45 4D 4F 20 41  VARP0102..DEMO A
0010  50 50 00 00 00 00 00 00 00 00 00 00 00 00 00 00  PP..............
0020  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................
0030  00 00 30 33 30 31 00 00 00 82 00 03 00 00 00 6A  ..0301.........j
0040  00 00 00 00 00 00 00 02 00 00 00 76 00 00 00 00  ...........v....
0050  00 00 00 01 00 00 00 7E 00 00 00 00 00 00 00 00  .......~........
0060  00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00  ................
0070  01 02 00 00 01 04 00 00 02 00 00 00 02 02 00 00  ................
0080  03 00 00 01 45 4E 00 00 00 8A 00 07 00 00 00 AE  ....EN..........
0090  00 08 00 00 00 B5 00 08 00 00 00 BD 00 07 00 00  ................
00A0  00 C5 00 07 00 00 00 CC 00 07 00 00 00 D3 54 65  ..............Te
00B0  6D 70 20 69 6E 54 65 6D 70 20 6F 75 74 50 72 65  mp inTemp outPre
00C0  73 73 75 72 65 43 6F 75 6E 74 20 41 43 6F 75 6E  ssureCount ACoun
00D0  74 20 42 50 75 6D 70 20 6F 6E                    t BPump on
)";

// A log project for those variables: event log "TEMP" (ID 1, sectors 1-2,
// 1000 records, events AC1 and D1, variables AC2, AC3, IC1) and frequency
// log "FREQ LOG" (ID 33, sectors 3-4, 1440 records, every 60 s over 86400 s,
// stop variable D1, variables IC2 and D1).
inline const char* const kTwoLogProject = R"(
0000  53 54 50 32 30 30 30 31 00 02 44 45 4D 4F 20 41  STP20001..DEMO A
0010  50 50 00 00 00 00 00 00 00 00 00 00 00 00 00 00  PP..............
0020  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................
0030  00 00 30 33 30 31 56 41 52 50 30 31 30 32 00 00  ..0301VARP0102..
0040  00 64 00 01 00 00 00 5C 00 00 00 00 00 00 00 01  .d.....\........
0050  00 00 00 60 00 00 00 00 00 00 00 00 00 00 01 10  ...`............
0060  00 00 01 50 00 01 49 54 00 00 00 6C 00 24 00 00  ...P..IT...l.$..
0070  00 90 00 28 00 00 00 B4 00 24 00 00 00 DC 00 04  ...(.....$......
0080  00 00 01 00 00 04 00 00 01 04 00 08 00 00 01 08  ................
0090  20 44 49 53 50 4C 41 59 20 4C 4F 47 20 44 41 54   DISPLAY LOG DAT
00A0  41 20 20 20 20 20 20 57 68 69 63 68 20 66 6C 61  A      Which fla
00B0  73 68 20 3F 44 61 74 61 20 6F 6E 20 66 6C 61 73  sh ?Data on flas
00C0  68 20 32 20 20 20 20 20 20 20 20 20 20 20 20 20  h 2
00D0  20 20 20 20 20 20 20 20 20 20 20 20 20 44 49 53               DIS
00E0  50 4C 41 59 20 4C 4F 47 20 44 41 54 41 20 20 20  PLAY LOG DATA
00F0  20 20 20 20 20 57 68 69 63 68 20 4C 6F 67 20 3F       Which Log ?
0100  4F 4C 44 20 54 45 4D 50 46 52 45 51 20 4C 4F 47  OLD TEMPFREQ LOG
0110  00 00 00 00 00 00 03 E8 00 00 00 00 00 00 00 02  ................
0120  00 01 00 01 00 02 00 02 00 00 01 34 00 03 00 00  ...........4....
0130  01 44 00 00 00 01 00 00 00 04 00 01 20 01 00 00  .D.......... ...
0140  00 06 00 01 00 00 00 02 00 00 00 03 00 00 40 01  ..............@.
0150  00 00 00 00 00 00 05 A0 00 00 00 08 00 00 00 0A  ................
0160  00 21 00 03 00 04 00 00 00 3C 00 00 00 0C 00 02  .!.......<......
0170  00 00 01 80 00 00 00 01 51 80 20 01 00 00 00 10  ........Q. .....
0180  00 00 40 02 00 00 20 01                          ..@... .
)";

// Event log data (times from 2005-01-02 03:04:05): 8 zero bytes; an event
// record (event AC1 215/200, variables D1 = 1 and IS1 = 7, which the public
// variables lack); a stray byte 0x13; an event status record (logging
// disabled, 2 minutes later); a record with two event entries (AC3
// 0xFFF9/5, then D1 1/0) and variables D1 = 0, IC1 = 0xFFFB; an end mark;
// and a copy of the first record, after the end, that is never converted.
inline const char* const kEventLogData = R"(
0000  00 00 00 00 00 00 00 00 00 1A 41 D7 64 A5 00 01
0010  00 D7 00 01 00 C8 20 01 00 01 C0 01 00 07 04 E0
0020  00 1A 13 00 16 41 D7 65 1D 00 00 00 02 00 00 00
0030  02 20 01 00 01 01 EC 00 16 00 22 41 D7 65 59 00
0040  03 FF F9 00 03 00 05 20 01 00 01 20 01 00 00 20
0050  01 00 00 40 01 FF FB 06 BC 00 22 FF FF FF FF FF
0060  FF FF FF 00 1A 41 D7 64 A5 00 01 00 D7 00 01 00
0070  C8 20 01 00 01 C0 01 00 07 04 E0 00 1A
)";

// Frequency log data: IC2 = 5, D1 = 1; a status record (D1 twice: 2, 0) a
// minute later; IC2 = 123, D1 = 0 a minute after that.
inline const char* const kFrequencyLogData = R"(
00 12 41 D7 64 A5 40 02 00 05 20 01 00 01 02 AE 00 12
00 12 41 D7 64 E1 20 01 00 02 20 01 00 00 02 C5 00 12
00 12 41 D7 65 1D 40 02 00 7B 20 01 00 00 02 9C 00 12
)";

inline const char* const kEventCsvStandard =
    ",Log Name : ,TEMP\r\n\r\n\r\n\r\n2005/01/02,03:04:05,Temp in,21.5 (20.0)\r\n,,Pump on,1\r\n,,VARIABLE NOT IN "
    "PVT-file,07\r\n,,,2005/01/02 03:06:05,LOG DISABLED by STOP VARIABLE\r\n\r\n2005/01/02,03:07:05,Pump on,1 "
    "(0)\r\n,,Pump on,0\r\n,,Count A,-05\r\n\r\n2005/01/02,03:07:05,Pressure,-00.7 (00.5)\r\n,,Pump on,0\r\n,,Count "
    "A,-05";
inline const char* const kEventCsvSorted =
    ",Log Name : ,TEMP\r\n\r\n\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Pump on,VARIABLE NOT IN "
    "PVT-file,\r\nTemp in,21.5,20.0,2005/01/02 03:04:05,1,07\r\n,,,2005/01/02 03:06:05,LOG DISABLED by STOP "
    "VARIABLE\r\nPump on,1,0,2005/01/02 03:07:05,0,-05\r\nPressure,-00.7,00.5,2005/01/02 03:07:05,0,-05";
inline const char* const kFrequencyCsvStandard =
    ",Log Name : ,FREQ LOG\r\n\r\n\r\n\r\n2005/01/02,03:04:05,\r\n,,Count B,05\r\n,,Pump "
    "on,1\r\n\r\n2005/01/02,03:05:05,\r\n,,Pump on,2\r\n,,Pump on,0\r\n\r\n2005/01/02,03:06:05,\r\n,,Count "
    "B,123\r\n,,Pump on,0";
inline const char* const kFrequencyCsvSorted =
    ",Log Name : ,FREQ LOG\r\n\r\n\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Count B,Pump "
    "on,\r\n,,,2005/01/02 03:04:05,05,1\r\n\r\nPump on,2,0,2005/01/02 03:05:05\r\n,,,2005/01/02 03:06:05,123,0";

// The six-variable public variables and their two-log project as the files
// six.pvt and DEMO_1MB.LCT of a folder.
inline void WriteLogFixtureFiles(const std::filesystem::path& folder)
{
    for (const auto& [name, dump] : {std::pair{"six.pvt", kSixRowPvt}, std::pair{"DEMO_1MB.LCT", kTwoLogProject}})
        test::WriteBytes(folder / name, FromDump(dump));
}

// 2005-01-02 03:04:05.
constexpr uint32_t kT0 = 1104635045;

struct EventEntry {
    uint16_t code, final, initial;
};
struct VariableEntry {
    uint16_t code, value;
};

inline void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v >> 16));
    Put16(b, static_cast<uint16_t>(v));
}
inline void Set16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void Set32(Bytes& b, size_t at, uint32_t v)
{
    Set16(b, at, static_cast<uint16_t>(v >> 16));
    Set16(b, at + 2, static_cast<uint16_t>(v));
}

// The first n bytes of a file.
inline Bytes Prefix(const Bytes& whole, size_t n)
{
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
}

// A file with one field changed: a 16-bit word or a 32-bit double word.
struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    bool word;
};
inline Bytes Damaged(Bytes b, const Damage& d)
{
    if (d.word)
        Set16(b, d.at, static_cast<uint16_t>(d.value));
    else
        Set32(b, d.at, d.value);
    return b;
}

// A sound record: length, time, entries, check word, length again.
inline Bytes Record(uint32_t time, const std::vector<EventEntry>& events, const std::vector<VariableEntry>& vars)
{
    Bytes r;
    const uint16_t length = static_cast<uint16_t>(10 + 8 * events.size() + 4 * vars.size());
    Put16(r, length);
    Put32(r, time);
    for (const EventEntry& e : events) {
        Put16(r, e.code);
        Put16(r, e.final);
        Put16(r, e.code);
        Put16(r, e.initial);
    }
    for (const VariableEntry& v : vars) {
        Put16(r, v.code);
        Put16(r, v.value);
    }
    uint16_t sum = static_cast<uint16_t>((length >> 8) + (length & 0xFF));
    for (uint8_t x : r)
        sum = static_cast<uint16_t>(sum + x);
    Put16(r, sum);
    Put16(r, length);
    return r;
}

inline void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// A public-variables file of version `version` with the given descriptions
// per group (8 groups, in file order) and languages; addresses are 0x1000 +
// the row number. The first language's descriptions are the texts given;
// those of a further language are the texts after its code and a blank.
inline Bytes PvtFile(const std::vector<std::vector<std::string>>& groups, const std::vector<std::string>& languages,
                     uint16_t version = 1, const std::string& name = "DEMO APP", const std::string& appRelease = "0301",
                     const std::string& release = "0102")
{
    Bytes f(106, 0);
    std::memcpy(f.data(), "VARP", 4);
    std::memcpy(f.data() + 4, release.data(), std::min<size_t>(4, release.size()));
    Set16(f, 8, version);
    std::memcpy(f.data() + 10, name.data(), std::min<size_t>(40, name.size()));
    std::memcpy(f.data() + 50, appRelease.data(), std::min<size_t>(4, appRelease.size()));
    uint32_t row = 0;
    for (size_t g = 0; g < 8; ++g) {
        const auto count = g < groups.size() ? groups[g].size() : 0;
        Set16(f, 58 + 6 * g, static_cast<uint16_t>(count));
        if (!count)
            continue;
        Set32(f, 60 + 6 * g, static_cast<uint32_t>(f.size()));
        for (size_t k = 0; k < count; ++k)
            Put32(f, 0x1000 + row++);
    }
    const uint32_t table = static_cast<uint32_t>(f.size());
    Set32(f, 54, table);
    Put16(f, static_cast<uint16_t>(languages.size()));
    std::vector<size_t> blockFields;
    for (const std::string& code : languages) {
        f.push_back(static_cast<uint8_t>(code[0]));
        f.push_back(static_cast<uint8_t>(code[1]));
        blockFields.push_back(f.size());
        Put32(f, 0);
    }
    for (size_t language = 0; language < blockFields.size(); ++language) {
        const std::string prefix = language ? languages[language] + " " : "";
        Set32(f, blockFields[language], static_cast<uint32_t>(f.size()));
        std::vector<size_t> entries;
        for (const auto& g : groups)
            for (const std::string& d : g) {
                entries.push_back(f.size());
                Put16(f, static_cast<uint16_t>(prefix.size() + d.size()));
                Put32(f, 0);
            }
        size_t e = 0;
        for (const auto& g : groups)
            for (const std::string& d : g) {
                Set32(f, entries[e++] + 2, static_cast<uint32_t>(f.size()));
                f.insert(f.end(), prefix.begin(), prefix.end());
                f.insert(f.end(), d.begin(), d.end());
            }
    }
    return f;
}

// Public variables loaded from bytes, for the CSV writer and lookups.
struct LoadedVariables {
    RecordingMessageService messages;
    PublicVariables varp{messages};
};

} // namespace k32::logtest
