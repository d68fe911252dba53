#pragma once

#include <QAccessible>
#include <QString>
#include <optional>

class QWidget;

namespace orvane {

// Gives a painted control what a screen reader and a scripted check need: its visible label
// as name, its role, and for switches and sliders their state and spoken value.
void setAccessible(QWidget& control, const QString& name, QAccessible::Role role);
void setAccessibleValue(QWidget& control, const QString& value);
void setAccessibleChecked(QWidget& control, std::optional<bool> checked);
// A screen reader's increase and decrease call the control's invokable `adjust(bool up)`.
void setAccessibleAdjustable(QWidget& control);

}  // namespace orvane
