#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "core/base/spring.h"

namespace orvane {

// A timed change from one value to another; `fade` is its usual name for opacities.
struct Ease {
    enum class Curve { linear, easeIn, easeOut, easeInOut };
    double duration = 0.25;
    Curve curve = Curve::easeOut;
    bool operator==(const Ease&) const = default;
};

// How a value goes to a new target; none means it jumps.
using Motion = std::optional<std::variant<Spring, Ease>>;

inline Ease fade(double duration) { return Ease{duration, Ease::Curve::easeOut}; }

// Share of an ease done after `t` seconds, 0...1.
double easeAt(const Ease& ease, double t);

// One animated number. Time comes in from the caller, so the same value answers the same way
// in a test and on screen; a retarget mid-flight keeps the spring's position and speed.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : from_(value), to_(value) {}

    // Goes to `target` from where the value is at `now`; a target equal to the current one
    // changes nothing.
    void set(double target, double now, const Motion& motion);
    // The same, with the motion starting `delay` seconds after `now`.
    void setLater(double target, double now, double delay, const Motion& motion);
    // Jumps to `target` at once.
    void reset(double target);

    double value(double now) const;
    double target() const { return to_; }
    bool moving(double now) const;

private:
    double velocity(double now) const;

    double from_;
    double to_;
    double velocity0_ = 0;
    double start_ = 0;
    Motion motion_;
};

// The system's wish for less motion, read once: GNOME's `enable-animations` when that setting
// exists, else off. Tests replace it.
class ReducedMotion {
public:
    // Starts reading the setting on a thread of its own (asking takes a process), so the first
    // `isOn` finds it read; `isOn` starts it too, and waits for it.
    static void startReading();
    static bool isOn();
    // Replaces the answer for the rest of the process (or until reset with nothing).
    static void setForTesting(std::optional<bool> on);
    // The rule on the output of `gsettings get org.gnome.desktop.interface enable-animations`:
    // reduced exactly when animations are said to be off.
    static bool fromGnomeSetting(std::string_view output);
};

// Seconds on a steady clock shared by every animation of the interface.
double motionNow();

// Repaints one widget about sixty times a second while `moving()` holds, and not at all
// otherwise; `step`, when given, runs first on every tick (to move child widgets). Owned by the
// widget.
class MotionTicker : public QObject {
    Q_OBJECT

public:
    MotionTicker(QWidget* widget, std::function<bool(double now)> moving,
                 std::function<void(double now)> step = {});
    // Call after a value was given a new target.
    void kick();

private:
    QWidget* widget_;
    std::function<bool(double)> moving_;
    std::function<void(double)> step_;
    QTimer timer_;
};

}  // namespace orvane
