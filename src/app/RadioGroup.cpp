/*
 * A titled group box of radio buttons addressed by position. Each button's id in the QButtonGroup
 * equals its row.
 */
#include "RadioGroup.h"

namespace k32 {

RadioGroup::RadioGroup(const QString& objectName, const QString& title, QWidget* parent) : QGroupBox(title, parent)
{
    setObjectName(objectName);
    layout_ = new QVBoxLayout(this);
    // The stretch goes in first and buttons are inserted above it, so they stay packed at the top.
    layout_->addStretch();
    group_ = new QButtonGroup(this);
    // Clicked reports the checked row, read from the buttons, not from the id Qt passes.
    connect(group_, &QButtonGroup::idClicked, this, [this](int) { emit Clicked(ItemIndex()); });
}

void RadioGroup::Clear()
{
    for (QRadioButton* b : buttons_) {
        group_->removeButton(b);
        // Only the buttons are deleted; the stretch stays for later AddItem calls.
        delete b;
    }
    buttons_.clear();
}

void RadioGroup::AddItem(const QString& text)
{
    auto* b = new QRadioButton(text, this);
    layout_->insertWidget(static_cast<int>(buttons_.size()), b);
    // The id is taken before push_back, so it equals the new button's row.
    group_->addButton(b, static_cast<int>(buttons_.size()));
    buttons_.push_back(b);
}

void RadioGroup::SetItem(int index, const QString& text)
{
    if (index >= 0 && index < Count())
        buttons_[static_cast<size_t>(index)]->setText(text);
}

void RadioGroup::RemoveItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    const QStringList items = Items();
    const int chosen = ItemIndex();
    // The group is rebuilt so ids stay equal to rows after a removal. For example, with A, B, C
    // and C chosen, removing row 1 leaves A, C with row 1 chosen. Removing the chosen row leaves
    // no choice.
    Clear();
    for (int i = 0; i < items.size(); ++i)
        if (i != index)
            AddItem(items[i]);
    if (chosen >= 0 && chosen != index)
        SetItemIndex(chosen > index ? chosen - 1 : chosen);
}

QStringList RadioGroup::Items() const
{
    QStringList items;
    for (QRadioButton* b : buttons_)
        items << b->text();
    return items;
}

QString RadioGroup::Item(int index) const
{
    return index >= 0 && index < Count() ? buttons_[static_cast<size_t>(index)]->text() : QString();
}

int RadioGroup::ItemIndex() const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void RadioGroup::SetItemIndex(int index)
{
    // An exclusive group cannot uncheck its last button: lift the rule for a
    // moment to show no choice.
    group_->setExclusive(false);
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(static_cast<int>(i) == index);
    group_->setExclusive(true);
}

} // namespace k32
