#pragma once
// Which BLB/BIN file a batch run uploads with the application. BIOS and boot
// images share the BLB list's masks (*.BIN), so the run takes the first of
// the list's first three entries whose name holds neither "bios" nor "boot"
// (in any case). When all three hold one, the folder is taken to hold too
// many of them and the application is not uploaded; later entries are never
// looked at.
#include <string>
#include <vector>

namespace k32 {

struct BlbChoice {
    enum Kind {
        None,     // nothing to upload: an empty list, or one or two entries that are all BIOS or boot files
        Chosen,   // upload entry `index`
        TooMany,  // the first three entries are all BIOS or boot files
    };
    Kind kind = None;
    int index = -1;
};

// "bios" or "boot" in the name, in any case.
bool NamesBiosOrBoot(const std::string& name);

BlbChoice ChooseBlbFile(const std::vector<std::string>& names);

} // namespace k32
