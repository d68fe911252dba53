/*
 * Holds the control bar's shared view state and computes the hover glow from it. pointer() picks
 * an anchor control, glow() turns the anchor, the active control and the morphing flag into a
 * target rectangle and opacity, and step() pulls three springs towards that target and publishes
 * the result through setDrawn(). Setters store the value before they emit, so a slot that reads
 * the state sees the new one. Lookups by point go through frames; a control without an entry there
 * cannot be hovered.
 */
#include "app/ui/bar/bar_state.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

using Control = ControlBarState::Control;

// QRectF's own comparison is fuzzy; a change of a hundredth of a point must still be heard.
bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Title widths per step 0...4; a negative entry sheds the title.
using TitleRow = std::array<double, 5>;
constexpr double shed = -1;
constexpr TitleRow wide{160, 120, shed, shed, shed};

// The default row serves each control without a case of its own. At step 2, for example, effect
// still keeps 120 while a control on the default row has shed its title.
TitleRow titleRow(Control control) {
    switch (control) {
        case Control::stickers:
            return {66, 66, shed, shed, shed};
        case Control::effect:
            return {160, 120, 120, shed, shed};
        case Control::camera:
            return {128, 100, 100, 100, shed};
        case Control::record:
            return {64, 64, 64, 64, shed};
        case Control::light:
        case Control::style:
        case Control::stage:
            return {0, 0, shed, shed, shed};
        case Control::soundCard:
            return {0, 0, 0, shed, shed};
        case Control::file:
            return {74, 74, 74, 74, 74};
        case Control::screen:
        case Control::area:
            return {shed, shed, shed, shed, shed};
        default:
            return wide;
    }
}

// Spring constants: stiffness 520 with damping fractions 0.86 (centre) and 0.9 (extent); the
// opacity is critically damped at stiffness 320.
constexpr double moveStiffness = 520;
// Damping is 2 × fraction × √stiffness: 2 × 0.86 × √520 ≈ 39.22, 2 × 0.9 × √520 ≈ 41.05 and, with
// fraction 1, 2 × √320 ≈ 35.78. A changed stiffness needs these worked out again.
constexpr double centerDamping = 39.222034623410345;
constexpr double extentDamping = 41.04631530356897;
constexpr double alphaStiffness = 320;
constexpr double alphaDamping = 35.77708763999664;

}  // namespace

const std::array<Control, ControlBarState::controlCount> ControlBarState::allControls{
    Control::close,    Control::windows,  Control::sound,  Control::glyphs,    Control::collage,
    Control::ink,      Control::stickers, Control::effect, Control::clap,      Control::who,
    Control::camera,   Control::light,    Control::style,  Control::preset,    Control::record,
    Control::settings, Control::era0,     Control::era1,   Control::era2,      Control::era3,
    Control::era4,     Control::era5,     Control::era6,   Control::era7,      Control::stage,
    Control::screen,   Control::area,     Control::file,   Control::soundCard,
};

// Both lookups below walk this array, so a control left out of it would not be found under the
// pointer or chosen as the nearest, even with a frame.
const std::array<Control, ControlBarState::controlCount> ControlBarState::order{
    Control::close,    Control::era0,      Control::era1,   Control::era2,     Control::era3,
    Control::era4,     Control::era5,      Control::era6,   Control::era7,     Control::camera,
    Control::stage,    Control::light,     Control::style,  Control::windows,  Control::sound,
    Control::glyphs,   Control::collage,   Control::screen, Control::area,     Control::ink,
    Control::stickers, Control::effect,    Control::clap,   Control::who,      Control::preset,
    Control::file,     Control::soundCard, Control::record, Control::settings,
};

// Counts up from era0, which relies on era0 to era7 standing next to each other in the enum. An
// index of 3 gives era3; -1 and 7 both give era7.
Control ControlBarState::era(int index) {
    if (index < 0 || index > 6) return Control::era7;
    return static_cast<Control>(static_cast<int>(Control::era0) + index);
}

std::optional<double> ControlBarState::Metrics::title(Control control) const {
    const double width = titleRow(control)[static_cast<std::size_t>(std::clamp(step, 0, 4))];
    if (width < 0) return std::nullopt;
    return width;
}

bool ControlBarState::Drawn::operator==(const Drawn& other) const {
    return sameRect(rect, other.rect) && radius == other.radius && opacity == other.opacity;
}

void ControlBarState::setSize(const Metrics& size) {
    if (size == size_) return;
    size_ = size;
    emit sizeChanged();
}

void ControlBarState::setBarFrame(const QRectF& frame) {
    if (sameRect(frame, barFrame_)) return;
    barFrame_ = frame;
    emit barFrameChanged();
}

void ControlBarState::setMorphing(bool morphing) {
    if (morphing != morphing_) {
        morphing_ = morphing;
        emit morphingChanged();
    }
    callWake();
}

void ControlBarState::setActive(std::optional<Control> control) {
    if (control != active_) {
        active_ = control;
        emit activeChanged();
    }
    callWake();
}

void ControlBarState::setGlassDark(bool dark) {
    if (dark == glassDark_) return;
    glassDark_ = dark;
    emit glassDarkChanged();
}

void ControlBarState::callWake() const {
    if (wake) wake();
}

bool ControlBarState::contains(const QRectF& rect, const QPointF& point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

const QRectF* ControlBarState::frameOf(std::optional<Control> control) const {
    if (!control) return nullptr;
    const auto it = frames.find(*control);
    return it == frames.end() ? nullptr : &it->second;
}

std::optional<Control> ControlBarState::control(std::optional<QPointF> containing) const {
    if (!containing || frames.empty()) return std::nullopt;
    for (const Control c : order) {
        const QRectF* frame = frameOf(c);
        if (frame && contains(*frame, *containing)) return c;
    }
    return std::nullopt;
}

// Distance is measured to the frame's edge and is 0 inside it: for a frame spanning x 10...50 and
// a point at x 62 on the same height, dx is 12 and dy is 0.
std::optional<Control> ControlBarState::nearest(std::optional<QPointF> to) const {
    if (!to) return std::nullopt;
    std::optional<Control> best;
    double bestDistance = 0;
    for (const Control c : order) {
        const QRectF* f = frameOf(c);
        if (!f) continue;
        const double dx = std::max({f->left() - to->x(), to->x() - f->right(), 0.0});
        const double dy = std::max({f->top() - to->y(), to->y() - f->bottom(), 0.0});
        const double distance = std::hypot(dx, dy);
        // Strictly smaller only: ties go to the earlier control in the scan order.
        if (!best || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// Over a control, that control becomes the anchor. In a gap the old anchor stays, so the glow
// stretches from it instead of jumping; a pointer that has just arrived in a gap takes the nearest
// control. When the pointer leaves, anchor_ and lastPointer_ are kept, because glow() fades out
// from them.
void ControlBarState::pointer(std::optional<QPointF> at) {
    if (at) {
        if (const auto under = control(at)) {
            anchor_ = under;
        } else if (!pointer_) {
            anchor_ = nearest(at);
        }
        lastPointer_ = at;
    }
    // Compared coordinate by coordinate because QPointF's own equality is fuzzy. The order of the
    // tests matters: pointer_ is read only when both sides hold a value.
    const bool changed = at.has_value() != pointer_.has_value() ||
                         (at && (at->x() != pointer_->x() || at->y() != pointer_->y()));
    if (!changed) return;
    pointer_ = at;
    emit pointerChanged();
    callWake();
}

void ControlBarState::setHovered(std::optional<Control> control) {
    if (const QRectF* frame = frameOf(control)) {
        pointer(frame->center());
    } else {
        pointer(std::nullopt);
    }
}

std::optional<Control> ControlBarState::lit() const {
    if (morphing_) return std::nullopt;
    if (active_) return active_;
    return control(pointer_);
}

// Each axis grows by 0.45 of the distance to the edge, up to its cap. A point 10 to the right of a
// rectangle 0...100 gives dx = 4.5, so the width becomes 104.5 and the whole moves right by 1.35;
// the cap of 12 is reached at about 26.7 points away.
QRectF ControlBarState::stretch(const QRectF& rect, const QPointF& point) {
    auto pull = [](double p, double lo, double hi, double cap) {
        if (p < lo) return -std::min(0.45 * (lo - p), cap);
        if (p > hi) return std::min(0.45 * (p - hi), cap);
        return 0.0;
    };
    const double dx = pull(point.x(), rect.left(), rect.right(), 12);
    const double dy = pull(point.y(), rect.top(), rect.bottom(), 4);
    QRectF grown(rect.x() + std::min(dx, 0.0), rect.y() + std::min(dy, 0.0), rect.width() + std::abs(dx),
                 rect.height() + std::abs(dy));
    return grown.translated(0.3 * dx, 0.3 * dy);
}

// The branches stand in order of rank. A morph keeps the last drawn rectangle and fades it, an
// active control with a frame holds the glow at full strength, and after that the pointer decides.
// An active control without a frame falls through to the hover.
ControlBarState::Glow ControlBarState::glow() const {
    if (morphing_) return {drawn_.rect, 0};
    if (const QRectF* frame = frameOf(active_)) return {*frame, 1};
    if (const QRectF* anchorFrame = frameOf(anchor_)) {
        const QRectF& f = *anchorFrame;
        if (!pointer_) return {stretch(f, lastPointer_.value_or(f.topLeft())), 0};
        if (quiet && contains(*quiet, *pointer_)) return {f, 0};
        if (control(pointer_) == anchor_) return {f, 1};
        return {stretch(f, *pointer_), 1};
    }
    return {QRectF(), 0};
}

int ControlBarState::substeps(double dt) {
    // The small allowance keeps 1/30 s at 8 substeps despite rounding.
    return std::max(1, static_cast<int>(std::ceil(dt * 240 - 1e-9)));
}

void ControlBarState::setDrawn(const Drawn& drawn) {
    if (drawn == drawn_) return;
    drawn_ = drawn;
    emit drawnChanged();
}

bool ControlBarState::step(double dt) {
    const Glow target = glow();
    const QPointF c = target.rect.center();
    const QSizeF s = target.rect.size();

    // A glow that comes up from nothing starts at its target instead of sliding in.
    if (alpha_ < 0.02 && target.opacity > 0) {
        center_ = c;
        extent_ = s;
        centerSpeed_ = {};
        extentSpeed_ = {};
    }

    // Short substeps keep the stiff springs stable; a dt of 1/60 s is cut into 4 of 1/240 s. Each
    // substep updates the speed first and then moves by the new speed, which makes the integration
    // semi-implicit.
    const int n = substeps(dt);
    const double h = dt / n;
    for (int i = 0; i < n; ++i) {
        centerSpeed_ += h * (-moveStiffness * (center_ - c) - centerDamping * centerSpeed_);
        center_ += h * centerSpeed_;
        extentSpeed_.rx() +=
            h * (-moveStiffness * (extent_.width() - s.width()) - extentDamping * extentSpeed_.x());
        extent_.rwidth() += h * extentSpeed_.x();
        extentSpeed_.ry() +=
            h * (-moveStiffness * (extent_.height() - s.height()) - extentDamping * extentSpeed_.y());
        extent_.rheight() += h * extentSpeed_.y();
        alphaSpeed_ += h * (-alphaStiffness * (alpha_ - target.opacity) - alphaDamping * alphaSpeed_);
        alpha_ += h * alphaSpeed_;
    }

    // A spring may swing the extent below 1 or even below 0, so the painted size is held at 1 or
    // more; the opacity is clamped because it can leave its range too.
    const QSizeF shown(std::max(extent_.width(), 1.0), std::max(extent_.height(), 1.0));
    const QPointF origin(center_.x() - extent_.width() / 2, center_.y() - extent_.height() / 2);
    setDrawn({QRectF(origin, shown), 10, std::clamp(alpha_, 0.0, 1.0)});

    const bool atRest =
        std::abs(center_.x() - c.x()) < 0.1 && std::abs(center_.y() - c.y()) < 0.1 &&
        std::hypot(centerSpeed_.x(), centerSpeed_.y()) < 1 && std::abs(extent_.width() - s.width()) < 0.1 &&
        std::abs(extent_.height() - s.height()) < 0.1 && std::hypot(extentSpeed_.x(), extentSpeed_.y()) < 1 &&
        std::abs(alpha_ - target.opacity) < 0.003 && std::abs(alphaSpeed_) < 0.01;
    if (!atRest) return true;
    // The springs stop within a tolerance, so the drawn rectangle is set to the target's exact
    // edges; otherwise an error of a fraction of a point would stay on screen.
    Drawn settled = drawn_;
    settled.rect = target.rect;
    setDrawn(settled);
    return false;
}

}  // namespace orvane
