#pragma once
// A label that shows a figure beside its caption (a percentage, a count):
// its accessible name says what it is, and the figure it shows goes into its
// accessible description, so that assistive technology, and a tool that
// looks a control up by its name, reads both.
#include <QLabel>
#include <QString>

namespace k32 {

inline void ShowValue(QLabel* label, const QString& value)
{
    label->setText(value);
    label->setAccessibleDescription(value);
}

} // namespace k32
