/*
 * Turns pointer positions into values from 0 to 1 for two sliders and draws them. `CapsuleSlider`
 * maps the full width to the value and paints straight from its binding, without animation.
 * `ColourTrack` maps the range that its knob's centre can travel, pulls values to nearby snaps,
 * and animates a separate `shown_` towards the bound value. The arithmetic stands in `sliderValue`
 * and `TrackMaths`, which depend on their arguments alone.
 */
#include "app/ui/kit/sliders.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/haptics.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"

namespace orvane {

// At width 200 an x of 50 gives 0.25 and an x of 250 gives 1. A width of 1 or less is not divided
// by, which avoids a division by zero before the widget has a size.
double sliderValue(double x, double width) { return std::clamp(width <= 1 ? x : x / width, 0.0, 1.0); }

CapsuleSlider::CapsuleSlider(Binding<double> value, const QString& icon, double height, QWidget* parent)
    : KitControl(parent), value_(std::move(value)), icon_(icon), height_(height) {
    // Rounded up to whole points; `paintEvent` centres the exact `height_` in that.
    setFixedHeight(static_cast<int>(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessible(*this, {}, QAccessible::Slider);
    setAccessibleValue(*this, QString::number(std::lround(value_() * 100)) + QStringLiteral(" %"));
}

// Reads the binding again after writing, so the spoken value is what it now holds: 0.456 is spoken
// as "46 %".
void CapsuleSlider::follow(double x) {
    value_(sliderValue(x, width()));
    setAccessibleValue(*this, QString::number(std::lround(value_() * 100)) + QStringLiteral(" %"));
    update();
}

void CapsuleSlider::mousePressEvent(QMouseEvent* e) {
    KitControl::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) follow(e->position().x());
}

void CapsuleSlider::mouseMoveEvent(QMouseEvent* e) {
    // A move event carries no single button, so the held ones are tested; moves without the left
    // button change nothing.
    if (e->buttons() & Qt::LeftButton) follow(e->position().x());
}

void CapsuleSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = scheme();
    const QRectF r(0, (height() - height_) / 2, width(), height_);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.12));
    p.drawPath(capsulePath(r));
    // Never narrower than it is high, so a round end remains at 0. At a height of 28 and a width
    // of 200, all values up to 0.14 look the same.
    const QRectF fill(r.left(), r.top(), std::max(height_, r.width() * std::clamp(value_(), 0.0, 1.0)),
                      height_);
    paintShadow(p, capsulePath(fill), Chrome::selectedShadow(s), 1, {0, 0.5});
    // The fill and its symbol are the same in both schemes.
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.9));
    p.drawPath(capsulePath(fill));
    if (!icon_.isEmpty()) {
        Symbols::paint(p, QRectF(9, r.center().y() - 7, 14, 14), icon_, QColor::fromRgbF(0, 0, 0, 0.7),
                       Symbols::Weight::semibold);
    }
}

// The distance the knob's centre can cover, half a height in from each end: 180 for 200 × 20. It
// is at least 1, so `valueAt` can divide by it.
double TrackMaths::travel(double width, double height) {
    const double w = width - height;
    return w <= 1 ? 1 : w;
}

// On a 200 × 20 track, x 10 gives 0, 100 gives 0.5 and 190 gives 1; beyond that the value stays at
// the end.
double TrackMaths::valueAt(double x, double width, double height) {
    return std::clamp((x - height / 2) / travel(width, height), 0.0, 1.0);
}

// Finds the nearest snap, the earlier one on a tie, and takes it if it lies within `range`, the
// limit included. `tick` is set only if the snap differs from `current`: with a snap at 0.5 and a
// range of 0.02, moving from 0.48 to 0.51 gives 0.5 with a tick, and the next call with 0.5 as
// `current` gives none.
TrackMaths::Snapped TrackMaths::snap(double v, double current, const std::vector<double>& snaps,
                                     double range) {
    if (snaps.empty()) return {v, false};
    std::size_t best = 0;
    for (std::size_t i = 1; i < snaps.size(); ++i) {
        if (std::abs(snaps[i] - v) < std::abs(snaps[best] - v)) best = i;
    }
    if (std::abs(snaps[best] - v) > range) return {v, false};
    return {snaps[best], std::abs(snaps[best] - current) > 0.0001};
}

// The last step is cut short at the ends: 0.98 with a step of 0.05 gives 1.
double TrackMaths::adjust(double value, double step, bool up) {
    return up ? std::min(value + step, 1.0) : std::max(value - step, 0.0);
}

ColourTrack::ColourTrack(Binding<double> value, Options options, QWidget* parent)
    : KitControl(parent), value_(std::move(value)), options_(std::move(options)), shown_(value_()) {
    track(shown_);
    track(grow_);
    setFixedHeight(static_cast<int>(std::ceil(options_.height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets the track take the focus by click and by Tab, which the arrow keys need.
    setFocusPolicy(Qt::StrongFocus);
    setAccessible(*this, {}, QAccessible::Slider);
    setAccessibleValue(*this, options_.spoken);
    setAccessibleAdjustable(*this);
}

// Steps ignore the snaps, and the knob jumps to its new place without a glide.
void ColourTrack::adjust(bool up) {
    const double v = TrackMaths::adjust(value_(), options_.step, up);
    value_(v);
    animate(shown_, v, std::nullopt);
}

// The knob's colour and the spoken text do not follow the value by themselves; after construction
// they change only through this call.
void ColourTrack::setKnob(const QColor& knob, const QString& spoken) {
    options_.knob = knob;
    options_.spoken = spoken;
    setAccessibleValue(*this, spoken);
    update();
}

void ColourTrack::setHeld(bool held) {
    // `drag` calls this for each move, so without the return the growth would restart each time.
    if (held_ == held) return;
    held_ = held;
    animate(grow_, held ? 1.12 : 1, Chrome::spring);
}

void ColourTrack::drag(double x, bool moved) {
    setHeld(true);
    double v = TrackMaths::valueAt(x, width(), options_.height);
    // `value_()` must be read before the write below: it still holds the previous position, which
    // decides whether reaching the snap is felt again.
    const TrackMaths::Snapped s = TrackMaths::snap(v, value_(), options_.snaps, options_.snapRange);
    if (s.tick) Haptics::alignment();
    v = s.value;
    value_(v);
    // A click glides the knob to the spot; a drag follows the pointer.
    animate(shown_, v, moved ? Motion() : Motion(Chrome::spring));
    update();
}

void ColourTrack::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressX_ = e->position().x();
    drag(pressX_, false);
}

void ColourTrack::mouseMoveEvent(QMouseEvent* e) {
    // A move that leaves x at the press position, such as a purely vertical one, still counts as
    // the click and keeps its glide.
    if (e->buttons() & Qt::LeftButton) drag(e->position().x(), e->position().x() != pressX_);
}

void ColourTrack::mouseReleaseEvent(QMouseEvent*) { setHeld(false); }

void ColourTrack::keyPressEvent(QKeyEvent* e) {
    const bool up = e->key() == Qt::Key_Right || e->key() == Qt::Key_Up;
    const bool down = e->key() == Qt::Key_Left || e->key() == Qt::Key_Down;
    if (!up && !down) return KitControl::keyPressEvent(e);
    adjust(up);
}

void ColourTrack::paintEvent(QPaintEvent*) {
    // Picks up a value the host changed. The comparison is with the target, not the present
    // position, so a running glide is not cut short; while held, the drag alone places the knob.
    if (std::abs(shown_.target() - value_()) > 1e-9 && !held_) animate(shown_, value_(), std::nullopt);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = options_.height;
    const double w = TrackMaths::travel(width(), h);
    const QRectF r(0, (height() - h) / 2, width(), h);
    QLinearGradient g(r.topLeft(), r.topRight());
    const auto& cs = options_.colours;
    // Spreads the colours evenly, three of them at 0, 0.5 and 1. A single colour is set at 0, as
    // the division would be by zero.
    for (std::size_t i = 0; i < cs.size(); ++i)
        g.setColorAt(cs.size() == 1 ? 0 : double(i) / (cs.size() - 1), cs[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(cs.empty() ? QBrush(Qt::gray) : QBrush(g));
    p.drawPath(capsulePath(r));
    p.save();
    // Shading stays within the range of the knob's centre, so the rounded ends remain clear.
    p.setClipRect(QRectF(h / 2, r.top(), w, h));
    for (const auto& [lower, upper] : options_.shaded) {
        // Each band is widened by 6 on both sides for its fade. On a 200 × 20 track, 0.25 to 0.5
        // covers 49 to 106 and is fully dark from 55 to 100, where the knob's centre stands at
        // those values.
        const double band = w * (upper - lower) + 12;
        const QRectF b(w * lower + h / 2 - 6, r.top(), band, h);
        QLinearGradient fade(b.topLeft(), b.topRight());
        const QColor dark = QColor::fromRgbF(0, 0, 0, 0.45);
        fade.setColorAt(0, Qt::transparent);
        // The clamps keep the stops in order on a narrow band: with equal limits the band is 12
        // wide and both dark stops meet at 0.5.
        fade.setColorAt(std::clamp(6 / band, 0.0, 0.5), dark);
        fade.setColorAt(std::clamp(1 - 6 / band, 0.5, 1.0), dark);
        fade.setColorAt(1, Qt::transparent);
        p.fillRect(b, fade);
    }
    p.restore();
    const double t = now();
    const double d = h - 4;
    // The knob keeps 2 from the track's edge, so on 200 × 20 it spans 182 to 198 at value 1. The
    // clamp keeps it inside if the animation runs past an end.
    const QRectF knob(w * std::clamp(shown_.value(t), 0.0, 1.0) + 2, r.top() + 2, d, d);
    p.save();
    scaleAbout(p, knob, grow_.value(t));
    if (held_)
        paintShadow(p,
                    [&] {
                        QPainterPath c;
                        c.addEllipse(knob);
                        return c;
                    }(),
                    QColor::fromRgbF(0, 0, 0, 0.3), 3, {0, 1});
    p.setBrush(options_.knob);
    p.drawEllipse(knob);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(knob.adjusted(1, 1, -1, -1));
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35), 0.5));
    // This thin line lies just outside the white ring, whose outer edge is the knob's own, and
    // sets the ring off from light colours.
    p.drawEllipse(knob.adjusted(-0.25, -0.25, 0.25, 0.25));
    p.restore();
}

}  // namespace orvane
