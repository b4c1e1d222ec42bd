#pragma once
// A label that shows a value (a percentage, a count, a speed). Its
// accessible name is what it shows, as any label's text is, so that
// assistive technology reads the value; where the value alone does not say
// what it is, the name begins with the caption that does ("Characters left:
// 34"), and while the label is blank the caption alone names it. The name is
// set with the text at every change, and Qt announces the new name.
#include <QLabel>
#include <QString>

namespace k32 {

namespace detail {

// Only what changed is set, so a label that is told the same value again is
// neither painted nor announced again.
inline void SetShown(QLabel* label, const QString& text, const QString& name)
{
    if (label->text() != text)
        label->setText(text);
    if (label->accessibleName() != name)
        label->setAccessibleName(name);
}

} // namespace detail

// The label shows value; its name is the caption, ": " and the value.
inline void ShowValue(QLabel* label, const QString& caption, const QString& value)
{
    const QString shown = value.simplified();
    detail::SetShown(label, value, shown.isEmpty() ? caption : caption + ": " + shown);
}

// The label shows a text that says itself what it is (" Percent Completed :
// 42 % "): its name is that text; blank, the caption names it.
inline void ShowCaptionedValue(QLabel* label, const QString& caption, const QString& text)
{
    const QString shown = text.simplified();
    detail::SetShown(label, text, shown.isEmpty() ? caption : shown);
}

} // namespace k32
