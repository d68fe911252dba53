#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace orvane {

// Gives a widget's palette role one colour in every state, so a disabled or inactive window
// does not fall back to the desktop's colours.
inline void setColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, role, c);
    w->setPalette(p);
}

}  // namespace orvane
