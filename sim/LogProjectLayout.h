#pragma once
// Log project files laid out field by field from a plain description of
// their logs: the header, the pointer tables, one language "IT" with the
// four display texts and the log names, then the descriptors with their RAM
// offsets numbered from 0 (two bytes a working word, four for a sampling
// timer). Logs of the third and fourth kind get a descriptor of 36 bytes
// without items. A controller's log area is made of such a file, the
// public variables it names, and the logs' data.
#include <cstdint>
#include <string>
#include <vector>

namespace mtxsim {

struct ProjectLog {
    uint16_t kind = 0;  // 0 event, 32 frequency, 64 third kind, 96 fourth kind
    std::string name;
    uint16_t id = 0;    // ID_STO
    uint16_t first = 0, last = 0; // flash sectors
    uint16_t records = 0;         // guaranteed number of records
    std::vector<uint16_t> events;
    std::vector<uint16_t> variables;
    uint32_t frequency = 0, totalTime = 0; // seconds
    uint16_t stop = 0;                     // stop variable's code, 0 for none
};

struct ProjectLayout {
    std::string app = "DEMO APP";
    std::string appRelease = "0301";
    std::string pvtRelease = "0102";
    uint16_t version = 2;
    std::vector<ProjectLog> logs;  // in any order; written kind by kind
};

// The "STP2" file of the description.
std::vector<uint8_t> LogProjectBytes(const ProjectLayout& layout);

} // namespace mtxsim
