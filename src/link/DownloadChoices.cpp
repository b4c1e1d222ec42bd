#include "DownloadChoices.h"

#include "link/AreaNames.h"

#include <algorithm>

namespace k32 {

void DownloadChoices::Add(int area)
{
    items_.push_back({area, AreaNameText(area)});
}

void DownloadChoices::Rename(int area, int textArea)
{
    for (Item& i : items_)
        if (i.area == area)
            i.text = AreaNameText(textArea);
}

void DownloadChoices::Remove(int area)
{
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const Item& i) { return i.area == area; }),
                 items_.end());
}

std::vector<std::string> DownloadChoices::Texts() const
{
    std::vector<std::string> t;
    for (const Item& i : items_)
        t.push_back(i.text);
    return t;
}

} // namespace k32
