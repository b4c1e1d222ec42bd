/*
 * Keeps the download list's items, each tagged with the area it stands for, and the operator's
 * choice as a row plus the text it showed. A choice counts only while that row still shows that
 * text, so rebuilding the list with Clear, Add or Rename can void it without touching the choice.
 */
#include "DownloadChoices.h"

#include "link/AreaNames.h"


namespace k32 {

void DownloadChoices::Fill()
{
    items_.clear();
    Add(kAreaTMemory);
    Add(kAreaPMemory);
    if (DownloadWord)
        for (int a : {kAreaBoot, kAreaBios, kAreaBlk, kAreaVeltoFace})
            Add(a);
}

void DownloadChoices::Choose(int row)
{
    const bool valid = row >= 0 && row < static_cast<int>(items_.size());
    chosenRow_ = valid ? row : -1;
    // The text is kept so that ChosenRow can notice a change: if row 1 was chosen and a Rename
    // gives it another text, ChosenRow returns -1 although chosenRow_ is still 1.
    chosenText_ = valid ? items_[static_cast<size_t>(row)].text : std::string();
}

int DownloadChoices::ChosenRow() const
{
    const bool shown = chosenRow_ >= 0 && chosenRow_ < static_cast<int>(items_.size()) &&
                       items_[static_cast<size_t>(chosenRow_)].text == chosenText_;
    return shown ? chosenRow_ : -1;
}

void DownloadChoices::KeepChoiceIfShown()
{
    // Clearing the stored text too keeps a later list that shows the old text again in that row
    // from reviving the choice.
    if (ChosenRow() < 0)
        Choose(-1);
}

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

std::vector<std::string> DownloadChoices::Texts() const
{
    std::vector<std::string> t;
    for (const Item& i : items_)
        t.push_back(i.text);
    return t;
}

} // namespace k32
