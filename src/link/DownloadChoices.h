#pragma once
// The download list: the areas that can be downloaded from the connected
// controller. Every information query builds it anew from the items the
// window fills in, then renames, empties and adds for the board it finds.
// Each item remembers which area it stands for, so that the query renames
// only the items it means, whatever their text reads at the moment. The
// operator's choice stays only where the rebuilt list shows the same text in
// the same row.
#include <string>
#include <vector>

namespace k32 {

class DownloadChoices {
public:
    // The area an item stands for: the index of its first text in the area
    // names (T memory, P memory, BOOT, BIOS, BLK, VELTO FACE, LOG DATA ON ...).
    struct Item {
        int area;
        std::string text;
    };

    // The command-line word "download": the list also offers BOOT, BIOS, BLK
    // and VELTO FACE.
    bool DownloadWord = false;
    // The items every list starts from: T memory, P memory and, with the
    // word "download", BOOT, BIOS, BLK and VELTO FACE.
    void Fill();
    // The operator chose a row (-1: none).
    void Choose(int row);
    // The row shown as chosen: the chosen row while it shows the text it had
    // when it was chosen; -1 otherwise.
    int ChosenRow() const;
    // The list is complete again (an information query has ended): a choice
    // whose row no longer shows its text is forgotten, so that a later list
    // does not bring it back.
    void KeepChoiceIfShown();

    void Clear() { items_.clear(); }
    void Add(int area);
    // Gives every item that stands for area the text of textArea.
    void Rename(int area, int textArea);
    const std::vector<Item>& Items() const { return items_; }
    std::vector<std::string> Texts() const;
    bool Empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
    int chosenRow_ = -1;
    std::string chosenText_;
};

} // namespace k32
