#pragma once
// The log project writer: the project held in the editor's working file made
// into a log project file (magic "STP2", layout version 2), ready to be
// uploaded to a controller.
//
// On the way it numbers the controller RAM that the logs need: a running
// byte offset from 0, two bytes per working word (two per log, one per event
// item, one for a frequency log's stop variable) and four for a frequency
// log's sampling timer; each RAM offset field holds the counter before its
// word is counted. A controller offers kLogRamBudget bytes.
//
// Items are the keys EV_<T>_<index> (events) and VAR_<T>_<index> (stored
// variables) of a log's section whose value (the variable code) is not 0 and
// whose index lies within the loaded public variables; they are written in
// group order (AC, AS, IC, IS, D) and by index, and the counts in the
// descriptor are the numbers of items written.
#include "logs/LogWorkFile.h"
#include "logs/PublicVariables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

constexpr uint32_t kLogRamBudget = 16384;

// The four texts that a controller shows when it offers its log data, in
// the one language ("IT") that the writer writes.
inline constexpr std::array<std::string_view, 4> kLogDisplayTexts = {
    " DISPLAY LOG DATA      Which flash ?", "Data on flash 2                         ",
    " DISPLAY LOG DATA        Which Log ?", "OLD "};

// "STEV_" followed by n for an event log, "STFV_" for a frequency log,
// "STES_" and "STFS_" for the third and fourth kind; "XXXX" for any other kind.
std::string LogSectionName(uint16_t ID_STO);

// One item key of a log's section, taken apart.
struct ItemKey {
    bool Event = false;  // EV_ (else VAR_)
    int Group = 0;       // 0..4: AC, AS, IC, IS, D
    uint16_t Index = 0;
};
// Nothing for a key that is no item key.
std::optional<ItemKey> ParseItemKey(std::string_view key);
// "EV_AC_3", "VAR_D_12"; empty for a code of a type that cannot be logged or
// with index 0.
std::string ItemKeyName(bool event, uint16_t code);

// A log's items as the writer takes them: codes in group order and by index.
struct LogItems {
    std::vector<uint16_t> Events;
    std::vector<uint16_t> Variables;
};
LogItems ReadLogItems(const LogWorkFile& work, const std::string& section, const PublicVariables& varp);

struct LogProjectImage {
    std::vector<uint8_t> Bytes;
    uint32_t RamCounter = 0;
    // The descriptor size of each log (BYTE_OCCUPATI), by section.
    std::vector<std::pair<std::string, uint32_t>> DescriptorSizes;
};

// The file for event logs STEV_1..eventLogs and frequency logs
// STFV_1..frequencyLogs of the working file, with the header texts of the
// loaded public variables.
LogProjectImage BuildLogProject(const LogWorkFile& work, const PublicVariables& varp, uint16_t eventLogs,
                                uint16_t frequencyLogs);

} // namespace k32
