/*
 * Finds a board profile by exact name, returning the first match, and lists the profiles as a
 * table of names and descriptions.
 */
#include "sim/Boards.h"

#include <algorithm>

namespace mtxsim {

const BoardProfile* FindBoard(std::string_view name)
{
    for (const BoardProfile& b : Boards())
        if (b.name == name)
            return &b;
    return nullptr;
}

std::string BoardList()
{
    size_t width = 0;
    for (const BoardProfile& b : Boards())
        width = std::max(width, b.name.size());
    std::string out;
    for (const BoardProfile& b : Boards()) {
        out += b.name;
        // Each name is padded to the longest name plus two spaces, so the descriptions line up.
        out.append(width - b.name.size() + 2, ' ');
        out += b.description;
        out += '\n';
    }
    return out;
}

} // namespace mtxsim
