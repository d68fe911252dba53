/*
 * Runs the alpha of a black window over time and holds the keyboard while the window is shown.
 * fade() records the start and the goal and posts tick(), which moves the alpha through setAlpha()
 * and posts itself again until the time is up. Each fade has a number, and a tick whose number is
 * no longer current does nothing, so replaced or dismissed fades need no cancelling.
 */
#include "app/ui/picker/key_panel.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "core/base/numeric.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"
#include "platform/screens/screens.h"

namespace orvane {

KeyPanel::KeyPanel(const Rect& frame, const Clock& clock)
    : BlackCover(frame), clock_(clock), grab_(this, [] {
          // Keys then reach the browser only through the program's own windows; the bar still
          // steers it.
          if (Log::enabled()) Log::print("era browser: the keyboard is held by another program");
      }) {
    setWindowTitle(QStringLiteral("Orvane era browser"));
    // Decided once, here; each later change of alpha goes either to the window's opacity or to its
    // shape accordingly.
    translucent_ = QGuiApplication::platformName() == "xcb" && WindowStacking::compositing();
}

KeyPanel::~KeyPanel() { dismiss(); }

void KeyPanel::present() {
    // The window is made invisible before it is shown, so no frame of solid black appears at the
    // start.
    presented_ = true;
    alpha_ = 0;
    WindowStacking::prepare(this);
    if (translucent_) {
        setWindowOpacity(0);
    } else {
        // Forgetting the last state forces a fresh cut, even if the panel was also cut away when
        // it was last hidden.
        bareShown_.reset();
        showBare();
    }
    WindowStacking::showAtLevel(this, windowLevel(kLevel));
    grab_.take();
}

void KeyPanel::dismiss() {
    if (!presented_) return;
    // Cleared first, so a second call, such as the destructor's, returns early. A running fade
    // ends here without its `then`.
    presented_ = false;
    fade_ = 0;
    then_ = nullptr;
    grab_.release();
    WindowStacking::hideWindow(this);
}

void KeyPanel::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    if (!presented_) return;
    if (translucent_)
        setWindowOpacity(alpha_);
    else
        showBare();
}

void KeyPanel::showBare() {
    const bool shown = alpha_ >= kBareThreshold;
    if (bareShown_ == shown) return;
    bareShown_ = shown;
    // A shaped-away window stays mapped, so the keyboard grab holds.
    const QSize pixels = size() * devicePixelRatioF() + QSize(1, 1);
    WindowShape::cut(this, shown ? std::vector<QRect>{QRect(QPoint(0, 0), pixels)} : std::vector<QRect>{});
}

void KeyPanel::fade(double to, double seconds, const QEasingCurve& curve, std::function<void()> then) {
    // Numbers start at 1, which leaves 0 to mean that no fade runs.
    fade_ = ++fades_;
    from_ = alpha_;
    to_ = to;
    start_ = clock_.mediaTime();
    seconds_ = seconds;
    curve_ = curve;
    then_ = std::move(then);
    // Even a fade of zero seconds takes its step from the queue, so `then` does not run inside
    // this call.
    MainQueue::postAfter(0, [panel = QPointer<KeyPanel>(this), number = fade_] {
        if (panel) panel->tick(number);
    });
}

void KeyPanel::tick(std::uint64_t fade) {
    if (fade != fade_) return;
    const double t = seconds_ > 0 ? (clock_.mediaTime() - start_) / seconds_ : 1;
    if (t >= 1) {
        setAlpha(to_);
        // The fade is marked as over and then_ emptied before the callback runs, so the callback
        // may start a new fade without having it wiped.
        fade_ = 0;
        if (auto then = std::exchange(then_, nullptr)) then();
        return;
    }
    setAlpha(from_ + (to_ - from_) * curve_.valueForProgress(std::max(0.0, t)));
    MainQueue::postAfter(kFrame, [panel = QPointer<KeyPanel>(this), fade] {
        if (panel) panel->tick(fade);
    });
}

}  // namespace orvane
