#pragma once
// What assistive technology (and a test that drives a window from outside)
// reads of a control: the name and the description of its accessible
// interface.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include <string>

namespace k32::test {

struct AccessibleText {
    std::string name;
    std::string description;
};

inline AccessibleText ReadAccessible(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return {};
    return {a->text(QAccessible::Name).toStdString(), a->text(QAccessible::Description).toStdString()};
}

} // namespace k32::test
