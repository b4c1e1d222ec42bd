#pragma once
// The download list: the areas that can be downloaded from the connected
// controller. Each item remembers which area it stands for, so that the
// information query renames only the items it means, whatever their text
// reads at the moment.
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

    void Clear() { items_.clear(); }
    void Add(int area);
    void Add(int area, const std::string& text) { items_.push_back({area, text}); }
    // Gives every item that stands for area the text of textArea.
    void Rename(int area, int textArea);
    void Remove(int area);
    const std::vector<Item>& Items() const { return items_; }
    std::vector<std::string> Texts() const;
    bool Empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

} // namespace k32
