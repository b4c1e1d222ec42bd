/*
 * Lowercases each name to look for "bios" or "boot", then takes the first entry among at most the
 * first three that holds neither.
 */
#include "BlbChoice.h"

#include <algorithm>
#include <cctype>

namespace k32 {

bool NamesBiosOrBoot(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("bios") != std::string::npos || lower.find("boot") != std::string::npos;
}

BlbChoice ChooseBlbFile(const std::vector<std::string>& names)
{
    constexpr size_t kLookedAt = 3;
    for (size_t i = 0; i < names.size() && i < kLookedAt; ++i)
        if (!NamesBiosOrBoot(names[i]))
            return {BlbChoice::Chosen, static_cast<int>(i)};
    // Reached only when no entry was chosen: with three or more names, all three looked-at entries
    // matched, so TooMany; with fewer names the result is None.
    if (names.size() >= kLookedAt)
        return {BlbChoice::TooMany, -1};
    return {};
}

} // namespace k32
