#pragma once
// The program-wide table of texts: the 19 download-area names, compared with
// the download list's items, followed by the command-line words that switch
// features on. A word's flag is set when some argument equals it exactly.
#include <array>
#include <string>
#include <vector>

namespace k32 {

enum AreaName : int {
    kAreaTMemory = 0,
    kAreaPMemory = 1,
    kAreaBoot = 2,
    kAreaBios = 3,
    kAreaBlk = 4,
    kAreaVeltoFace = 5,
    kAreaApplication = 6,
    kAreaNone = 7,
    kAreaAllFlash0 = 8,
    kAreaAllFlash2 = 9,
    kAreaNoFlash2 = 10,
    kAreaAllFlash3 = 11,
    kAreaNoFlash3 = 12,
    kAreaLogData = 13,
    kAreaNoLogData = 14,
    kAreaLogDataExpansion = 15,
    kAreaNoLogDataExpansion = 16,
    kAreaLogDataOnBoard = 17,
    kAreaNoLogDataOnBoard = 18,
};

// Words of the command line that switch features on.
enum SwitchWord : int {
    kSwDownload,
    kSwNoChk,
    kSwVeltoBoot,
    kSwVeltoDwlParams,
    kSwVeltoDwlPMem,
    kSwVeltoDwlLogsExt,
    kSwVeltoDwlLogsInt,
    kSwVeltoUplLogsExt,
    kSwVeltoUplLogsInt,
    kSwCompression,
    kSwLogFormat,
    kSwTestFile,
    kSwKeyMapExchange,
    kSwitchWordCount
};

extern const std::array<const char*, 19> kAreaNameTexts;
extern const std::array<const char*, kSwitchWordCount> kSwitchWordTexts;

const std::string& AreaNameText(int index);

struct SwitchFlagSet {
    std::array<bool, kSwitchWordCount> flags{};
    // An argument names an existing folder.
    bool FolderGiven = false;
    bool operator[](SwitchWord w) const { return flags[w]; }
};

// Sets a word's flag when some argument equals it exactly (case and all);
// isFolder tells whether an argument names an existing folder.
template <typename IsFolder>
SwitchFlagSet ParseExtraSwitches(const std::vector<std::string>& args, IsFolder isFolder)
{
    SwitchFlagSet s;
    for (const std::string& a : args) {
        for (int w = 0; w < kSwitchWordCount; ++w)
            if (a == kSwitchWordTexts[w])
                s.flags[w] = true;
        if (isFolder(a))
            s.FolderGiven = true;
    }
    return s;
}

} // namespace k32
