#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvane {

// Gives a painted control what a screen reader and a scripted check need: its visible label
// as name, its role, and for switches and sliders their state and spoken value.
void setAccessible(QWidget& control, const QString& name, QAccessible::Role role);
void setAccessibleValue(QWidget& control, const QString& value);
void setAccessibleChecked(QWidget& control, std::optional<bool> checked);
// A screen reader's increase and decrease call the control's invokable `adjust(bool up)`.
void setAccessibleAdjustable(QWidget& control);
// A named action beside the press (a tile's "Убрать"), listed and run by assistive tools.
void addAccessibleAction(QWidget& control, const QString& name, std::function<void()> run);

// An invisible stand-in over one part of a painted control, so that assistive tools see the
// part as a control of its own under its name and role, with a press that runs `press`. It
// takes no pointer input: the owner keeps drawing and handling the part.
class AccessiblePart final : public QWidget {
    Q_OBJECT

public:
    AccessiblePart(QWidget& owner, std::function<void()> press);
    void press() const;

private:
    std::function<void()> press_;
};

}  // namespace orvane
