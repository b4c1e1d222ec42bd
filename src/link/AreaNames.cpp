/*
 * Holds the texts behind AreaName and SwitchWord, each at the position of its enumerator, and
 * hands out area names as std::string references.
 */
#include "link/AreaNames.h"

namespace k32 {

const std::array<const char*, 19> kAreaNameTexts = {
    "Permanent Memory ( T memory ) ",
    "Extended Permanent Memory ( P memory )",
    "BOOT",
    "BIOS",
    "BLK",
    "VELTO FACE",
    "APPLICATION",
    "---",
    "ALL FLASH 0",
    "ALL FLASH 2",
    "- NO FLASH 2 -",
    "ALL FLASH 3",
    "- NO FLASH 3 -",
    "LOG DATA",
    "- NO LOG DATA -",
    "LOG DATA ON EXPANSION MEMORY",
    "- NO LOG DATA ON EXPANSION MEMORY -",
    "LOG DATA ON BOARD MEMORY",
    "- NO LOG DATA ON BOARD MEMORY -",
};

const std::array<const char*, kSwitchWordCount> kSwitchWordTexts = {
    "download",           "NO_CHK",           "VELTO_BOOT",         "VELTO_DWL_PARAMS", "VELTO_DWL_P_MEM",
    "VELTO_DWL_LOGS_EXT", "VELTO_DWL_LOGS_INT", "VELTO_UPL_LOGS_EXT", "VELTO_UPL_LOGS_INT", "COMPRESSION",
    "LOG_FORMAT",         "TEST_FILE",        "KEY_MAP_EXCHANGE",
};

const std::string& AreaNameText(int index)
{
    // Built once, on the first call, from the C strings, so the returned references stay valid for
    // the rest of the program.
    static const std::array<std::string, 19> texts = [] {
        std::array<std::string, 19> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = kAreaNameTexts[i];
        return t;
    }();
    // at() throws std::out_of_range for an index outside 0 to 18; a negative index becomes a huge
    // size_t and throws too.
    return texts.at(static_cast<size_t>(index));
}

} // namespace k32
