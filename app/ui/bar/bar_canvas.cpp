/*
 * Holds the bar's content, paints the shadow around its plate and drives the animation of
 * `ControlBarState`. The state asks for frames through its `wake` closure; a timer then steps it
 * until `step` reports that nothing is left to move. An event filter on the native window turns
 * pointer events into positions for the state and swallows presses outside the bar. The canvas
 * uses the state up to its own destructor, so the state must outlive it.
 */
#include "app/ui/bar/bar_canvas.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/glass.h"
#include "app/ui/kit/motion.h"

namespace orvane {

namespace {

// Step for the first tick after a start, which has no earlier time to measure from.
constexpr double kFirstStep = 1.0 / 60;
// After a stall the animation continues from where it was instead of jumping ahead.
constexpr double kLongestStep = 1.0 / 30;

}  // namespace

BarCanvas::BarCanvas(ControlBarState& state, QWidget* parent)
    : QWidget(parent), bar_(state), now_([] { return motionNow(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    clock_.setTimerType(Qt::PreciseTimer);
    // Used until `animate` learns the screen's refresh rate.
    clock_.setInterval(16);
    connect(&clock_, &QTimer::timeout, this, [this] { tick(now_()); });
    bar_.wake = [canvas = QPointer<BarCanvas>(this)] {
        if (canvas) canvas->animate();
    };
}

BarCanvas::~BarCanvas() {
    bar_.wake = nullptr;
    if (watched_) watched_->removeEventFilter(this);
}

// The layout makes the new widget a child of the canvas. The old one is deleted later, from the
// event loop, as it may still be handling an event; null just clears the place.
void BarCanvas::setHosting(QWidget* hosting) {
    if (hosting_ == hosting) return;
    if (hosting_) {
        layout()->removeWidget(hosting_);
        hosting_->deleteLater();
    }
    hosting_ = hosting;
    if (hosting) layout()->addWidget(hosting);
}

// Whole-pixel rectangle that covers the frame and one unit around it. A frame at (10.4, 5.2) of
// 100 × 40 grows to span 9.4 to 111.4 and 4.2 to 46.2, which gives (9, 4) with size 103 × 43.
QRect BarCanvas::inputRect(const QRectF& barFrame) {
    if (barFrame.isEmpty()) return {};
    const QRectF grown = barFrame.adjusted(-1, -1, 1, 1);
    const int left = static_cast<int>(std::floor(grown.left()));
    const int top = static_cast<int>(std::floor(grown.top()));
    const int right = static_cast<int>(std::ceil(grown.right()));
    const int bottom = static_cast<int>(std::ceil(grown.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

// Null means the point is off the bar, with the same margin of one as `inputRect`. On the bar but
// over no child, the canvas itself is the answer.
QWidget* BarCanvas::hitTest(QPointF point) const {
    const QRectF frame = bar_.barFrame();
    if (frame.isEmpty() || !ControlBarState::contains(frame.adjusted(-1, -1, 1, 1), point)) return nullptr;
    QWidget* deepest = childAt(point.toPoint());
    return deepest ? deepest : const_cast<BarCanvas*>(this);
}

void BarCanvas::paintEvent(QPaintEvent* event) {
    const QRectF frame = bar_.barFrame();
    // A window cut to its plate has no margins to shadow; a repaint within the plate (the glow
    // moving) leaves the shadow as it was, but for the plate's rounded corners, where the shadow
    // shows inside the plate's rectangle.
    if (frame.isEmpty() || PlateWindow::opaque(this)) return;
    if (frame.contains(QRectF(event->rect())) &&
        !touchesCorners(event->rect(), frame.toAlignedRect(), bar_.size().radius))
        return;
    QPainter p(this);
    paintWindowShadow(p, frame, bar_.size().radius);
}

double BarCanvas::tickStep(std::optional<double> lastStep, double t) {
    const double dt = lastStep ? t - *lastStep : kFirstStep;
    // Checked before the clamp, which would let a NaN through. A gap of 0.5 s becomes 1/30, and a
    // clock that ran backwards gives 0.
    if (!std::isfinite(dt)) return kFirstStep;
    return std::clamp(dt, 0.0, kLongestStep);
}

void BarCanvas::tick(double t) {
    const double dt = tickStep(lastStep_, t);
    lastStep_ = t;
    if (!bar_.step(dt)) clock_.stop();
}

// Does nothing while the clock runs, so the time of the last step is kept, or before there is a
// native window; `windowChanged` tries again then. The interval is in whole milliseconds: 60 Hz
// gives 17 and 144 Hz gives 7.
void BarCanvas::animate() {
    if (clock_.isActive() || window()->windowHandle() == nullptr) return;
    // Forgets the last run, so the idle time since then is not counted as a step.
    lastStep_.reset();
    // The clock follows the screen the bar is on.
    if (QScreen* screen = window()->windowHandle()->screen(); screen && screen->refreshRate() > 1)
        clock_.setInterval(std::max(1, static_cast<int>(std::lround(1000 / screen->refreshRate()))));
    clock_.start();
}

void BarCanvas::windowChanged() {
    QWindow* handle = window()->windowHandle();
    if (handle != watched_) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = handle;
        // Every pointer event of the panel passes its window first, whichever control it goes to.
        if (handle) handle->installEventFilter(this);
    }
    // Catches up on a wake that came before the window existed. If nothing needs to move, the
    // first tick stops the clock again.
    if (bar_.morphing() || bar_.drawn().opacity > 0) animate();
}

bool BarCanvas::event(QEvent* event) {
    // The base class handles the event first, so the window is looked up after its own work is
    // done.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
        case QEvent::ParentChange:
            windowChanged();
            break;
        default:
            break;
    }
    return handled;
}

// Uses the exact frame, without the margin of `hitTest`; outside it the state is told there is no
// pointer.
void BarCanvas::moved(QPointF point) {
    if (ControlBarState::contains(bar_.barFrame(), point))
        bar_.pointer(point);
    else
        bar_.pointer(std::nullopt);
}

void BarCanvas::exited() {
    if (bar_.pointer()) bar_.pointer(std::nullopt);
}

bool BarCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watched_) return false;
    switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(event);
            // The event's position is relative to the window, while the bar's frame is in the
            // canvas's coordinates. Returning false lets the move go on to the controls.
            moved(mapFrom(window(), e->position()));
            return false;
        }
        // No move event follows once the pointer is outside the window, so the last position has
        // to be cleared here.
        case QEvent::Leave:
            exited();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Presses in the transparent margin reach no control; releases always pass, so a
            // press that began on the bar ends where it began.
            const auto* e = static_cast<QMouseEvent*>(event);
            return hitTest(mapFrom(window(), e->position())) == nullptr;
        }
        default:
            return false;
    }
}

}  // namespace orvane
