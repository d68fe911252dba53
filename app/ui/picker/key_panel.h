#pragma once

#include <QEasingCurve>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/stage/black_cover.h"
#include "app/ui/picker/keyboard_grab.h"

#include "core/base/geometry.h"
#include "platform/clock/clock.h"

namespace orvane {

// The era browser's black panel: a frameless top-level over one screen at level 26 that the
// mouse passes through (empty input shape) and that takes every key press through a keyboard
// grab while it is shown, with or without a window manager. Its alpha fades with a compositing
// manager; without one X shows no translucency, so the panel is cut to nothing below half
// strength and shows solid black from half strength on, a cut to black in the middle of each
// fade. Main thread only.
class KeyPanel final : public BlackCover {
public:
    static constexpr int kLevel = 26;
    // Below this alpha a panel without a compositing manager shows nothing.
    static constexpr double kBareThreshold = 0.5;
    // How often a fade moves the alpha: a frame at 60 Hz.
    static constexpr double kFrame = 1.0 / 60;

    // Covers `frame` (model points); not shown yet.
    KeyPanel(const Rect& frame, const Clock& clock = systemClock());
    ~KeyPanel() override;

    // Shows it at alpha 0 at its level and grabs the keyboard.
    void present();
    // Lets the keyboard go and hides it.
    void dismiss();

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // Moves the alpha from where it is to `to` over `seconds` along `curve`, a step a frame on
    // the main queue, then runs `then`; a new fade replaces a running one, whose `then` is
    // dropped.
    void fade(double to, double seconds, const QEasingCurve& curve, std::function<void()> then);
    bool fading() const { return fade_ != 0; }
    // Whether the keyboard grab is held.
    bool grabbing() const { return grab_.held(); }
    // Whether its alpha shows as translucency (a compositing manager runs).
    bool translucent() const { return translucent_; }

private:
    void tick(std::uint64_t fade);
    void showBare();

    const Clock& clock_;
    double alpha_ = 0;
    bool translucent_ = false;
    KeyboardGrab grab_;
    bool presented_ = false;
    // Whether the panel without a compositing manager shows its black now.
    std::optional<bool> bareShown_;
    std::uint64_t fade_ = 0;
    std::uint64_t fades_ = 0;
    double from_ = 0;
    double to_ = 0;
    double start_ = 0;
    double seconds_ = 0;
    QEasingCurve curve_;
    std::function<void()> then_;
};

}  // namespace orvane
