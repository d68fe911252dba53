/*
 * Implements the painted buttons of the kit on one shared control that turns pointer and key
 * events into hover, press and click. A change of hover or press calls stateChanged, where
 * subclasses give their animated values new targets; the ticker runs while a tracked value moves,
 * and painting samples those values at the current time. A click runs activate first and then
 * sends clicked. Plate buttons add an on state and cross-fade between an ink fill and a raised
 * selected fill, while the press and plain buttons hand their drawing to a callback.
 */
#include "app/ui/kit/plate_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <numbers>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"

namespace orvane {

// Pressing wins over hovering, and hovering over rest. A rest of 0.07 hovers at 0.12, while a rest
// of 0 hovers at the floor of 0.11, so even a plate that is invisible at rest shows under the
// pointer.
PlateLook plateLook(bool on, bool pressed, bool hover, double rest) {
    PlateLook look;
    look.inkOpacity = pressed ? 0.18 : hover ? std::max(rest + 0.05, 0.11) : rest;
    // A button that is on gives up its selected fill while held down, so the press shows as the
    // ink fill.
    look.selectedFill = on && !pressed;
    look.fullInk = on || hover;
    look.scale = pressed ? 0.97 : 1;
    return look;
}

KitControl::KitControl(QWidget* parent)
    : QWidget(parent), ticker_(new MotionTicker(this, [this](double t) {
          // Only registered values are asked, so a value that is animated but not passed to track
          // would not keep the ticker going. The list holds plain pointers: tracked values must
          // live as long as the control.
          return std::any_of(animated_.begin(), animated_.end(),
                             [t](AnimatedValue* v) { return v->moving(t); });
      })) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    // Tab reaches the control, but clicking it does not take the focus from, say, a text field.
    setFocusPolicy(Qt::TabFocus);
}

void KitControl::animate(AnimatedValue& value, double target, const Motion& motion) {
    // Nothing moves before the control is seen; with reduced motion a spring becomes a short ease.
    Motion m = isVisible() ? motion : std::nullopt;
    // An empty motion means a jump and has to be ruled out before it is dereferenced. Eases pass
    // through unchanged under reduced motion; only springs are replaced.
    if (m && std::holds_alternative<Spring>(*m) && ReducedMotion::isOn()) m = fade(0.15);
    value.set(target, now(), m);
    ticker_->kick();
}

void KitControl::enterEvent(QEnterEvent*) { setHover(true); }
void KitControl::leaveEvent(QEvent*) { setHover(false); }

void KitControl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setPressed(true);
}

void KitControl::mouseReleaseEvent(QMouseEvent* e) {
    // A release counts only after a left press on this control.
    if (e->button() != Qt::LeftButton || !pressed_) return;
    // The press ends before the bounds test, so letting go outside restores the look without a
    // click. It also ends before activate, so the action finds the control already released.
    setPressed(false);
    if (rect().contains(e->position().toPoint())) {
        activate();
        emit clicked();
    }
}

// Skips the pressed state, so a key press triggers the action without the press look. The control
// must outlive activate, because clicked is sent from it afterwards.
void KitControl::press() {
    activate();
    emit clicked();
}

void KitControl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        press();
        // Returning without the base call leaves the event accepted, so the parent does not handle
        // the same key as well.
        return;
    }
    QWidget::keyPressEvent(e);
}

void KitControl::setHover(bool h) {
    // An unchanged state stops here and does not restart running animations.
    if (hover_ == h) return;
    hover_ = h;
    // The flag is stored first because overrides read it through hovered().
    stateChanged();
    // Repaints even when stateChanged does nothing, as in a control without animated values.
    update();
}

void KitControl::setPressed(bool p) {
    if (pressed_ == p) return;
    pressed_ = p;
    stateChanged();
    update();
}

// ink_ starts at the rest opacity, so the first paint already shows the resting plate.
PlateButton::PlateButton(PlateShape shape, double rest, QWidget* parent)
    : KitControl(parent), shape_(shape), rest_(rest), ink_(rest) {
    track(ink_);
    track(selected_);
    track(full_);
    track(scale_);
}

void PlateButton::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    retarget(true);
    update();
}

void PlateButton::stateChanged() { retarget(true); }

// Turns the yes-or-no parts of the look into amounts from 0 to 1, so that painting can blend
// between the states instead of switching.
void PlateButton::retarget(bool animated) {
    const PlateLook look = plateLook(on_, pressed(), hovered(), rest_);
    const Motion m = animated ? Motion(Chrome::spring) : std::nullopt;
    animate(ink_, look.inkOpacity, m);
    animate(selected_, look.selectedFill ? 1 : 0, m);
    animate(full_, look.fullInk ? 1 : 0, m);
    animate(scale_, look.scale, m);
}

QColor PlateButton::labelColour() const {
    const Scheme s = scheme();
    // The spring can overshoot, and the clamp keeps the blend between the dimmed and the full ink.
    // At 0.5 each channel, alpha included, lies halfway.
    const double mix = std::clamp(full_.value(now()), 0.0, 1.0);
    const QColor dim = Chrome::dim(s, 0.62);
    const QColor ink = Chrome::ink(s);
    return QColor::fromRgbF(
        dim.redF() + (ink.redF() - dim.redF()) * mix, dim.greenF() + (ink.greenF() - dim.greenF()) * mix,
        dim.blueF() + (ink.blueF() - dim.blueF()) * mix, dim.alphaF() + (ink.alphaF() - dim.alphaF()) * mix);
}

void PlateButton::paintPlate(QPainter& p, const QRectF& r) {
    const Scheme s = scheme();
    const double t = now();
    const QPainterPath shape = shape_.capsule ? capsulePath(r) : roundedPath(r, shape_.radius);
    const double sel = std::clamp(selected_.value(t), 0.0, 1.0);
    p.setPen(Qt::NoPen);
    if (sel < 1) {
        // The ink fill fades out as the selected one fades in: with an ink of 0.12 and sel at 0.25
        // it is drawn at 0.09. The floor of zero catches a spring that dips below a target of 0.
        p.setBrush(Chrome::inkAt(s, std::max(0.0, ink_.value(t)) * (1 - sel)));
        p.drawPath(shape);
    }
    if (sel > 0) {
        // The shadow goes down before the fill that covers its inner part, and fades with it.
        paintShadow(p, shape, withOpacity(Chrome::selectedShadow(s), sel), 2, {0, 1});
        p.setBrush(withOpacity(Chrome::selected(s), sel));
        p.drawPath(shape);
    }
}

void PlateButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The insets leave room at the edges and, with shadowRoom, a point and a half at the foot. A
    // frame 28 high then holds a plate 26 high.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, shape_.shadowRoom ? -1.5 : -0.5);
    // Runs before the press scale, so whatever a subclass sets on the painter applies to plate and
    // label alike.
    preparePaint(p, r);
    scaleAbout(p, r, scale_.value(now()));
    paintPlate(p, r);
    paintLabel(p, r, labelColour());
}

CardButton::CardButton(const QString& title, std::function<void()> action, QWidget* parent)
    : CardButton(title, std::move(action), Look{}, parent) {}

CardButton::CardButton(const QString& title, std::function<void()> action, Look look, QWidget* parent)
    : PlateButton(look.shape, look.rest, parent), title_(title), action_(std::move(action)), look_(look) {
    setAccessible(*this, title_, QAccessible::Button);
    setFixedHeight(sizeHint().height());
    // The width may grow but not fall below the hint, which keeps the title whole.
    setMinimumWidth(sizeHint().width());
}

QSize CardButton::sizeHint() const {
    const double text = textWidth(kitFont(look_.points, look_.weight), title_);
    // A title 40.3 wide with margins of 10 gives 61 after rounding up, then 63. The 2 added to the
    // height is what the plate's insets take away when it has shadow room.
    return QSize(static_cast<int>(std::ceil(text + 2 * look_.margin)) + 2,
                 static_cast<int>(look_.height) + 2);
}

void CardButton::paintLabel(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setFont(kitFont(look_.points, look_.weight));
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, title_);
}

void CardButton::activate() {
    if (action_) action_();
}

PressControl::PressControl(QWidget* parent) : KitControl(parent) { track(press_); }

void PressControl::stateChanged() { animate(press_, pressed() ? 1 : 0, Chrome::spring); }

double PressControl::pressScale(double now) const {
    // Half a press gives 1 - 0.05 * 0.5 = 0.975. The amount is not clamped, so the scale follows
    // the spring's swing past 1 on release.
    return 1 - (1 - kPressedScale) * pressAmount(now);
}

QColor PressControl::pressTint(const QColor& colour, double now) const {
    // The spring may swing a little past rest; it never brightens.
    const double by = kPressedDarkening * std::max(0.0, pressAmount(now));
    if (by <= 0) return colour;
    QColor c = colour.toRgb();
    // A full press takes 0.06 off each channel, so 0.5 becomes 0.44; channels already near black
    // stop at 0, and alpha stays as it was.
    c.setRgbF(std::max(0.0f, float(c.redF() - by)), std::max(0.0f, float(c.greenF() - by)),
              std::max(0.0f, float(c.blueF() - by)), c.alphaF());
    return c;
}

void PressControl::applyPress(QPainter& painter, const QRectF& rect, double now) const {
    scaleAbout(painter, rect, pressScale(now));
}

PressButton::PressButton(const QString& name, QSize size, Paint paint, std::function<void()> action,
                         QWidget* parent)
    : PressControl(parent), size_(size), paint_(std::move(paint)), action_(std::move(action)) {
    setAccessible(*this, name, QAccessible::Button);
}

void PressButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One time serves the whole frame, so the scale and every tinted colour belong to the same
    // moment of the press.
    const double t = now();
    applyPress(p, rect(), t);
    if (paint_) paint_(p, rect(), [this, t](const QColor& c) { return pressTint(c, t); });
}

void PressButton::activate() {
    if (action_) action_();
}

PlainButton::PlainButton(const QString& name, QSize size, Paint paint, std::function<void()> action,
                         QWidget* parent)
    : KitControl(parent), size_(size), paint_(std::move(paint)), action_(std::move(action)) {
    setAccessible(*this, name, QAccessible::Button);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    scaleAbout(p, rect(), drawnScale());
    if (paint_) paint_(p, rect(), scheme());
}

void PlainButton::activate() {
    if (action_) action_();
}

PressSign::PressSign(const QString& name, QSize size, Paint paint, std::function<void()> action,
                     QWidget* parent)
    : PlainButton(name, size, std::move(paint), std::move(action), parent) {
    track(scale_);
}

// Needs scale_ to be tracked, as the constructor does; drawnScale then hands the moving value to
// the painting in PlainButton.
void PressSign::stateChanged() { animate(scale_, pressed() ? 0.9 : 1, Chrome::spring); }

namespace {
// Both sizes are used by sizeHint and by paintLabel, which must agree on them for the content to
// fit.
constexpr double kChipIcon = 13;
constexpr double kChevron = 9;
}  // namespace

// The radius of 0 has no effect, since a capsule ignores it. With a rest of 0 the chip has no
// visible plate until it is hovered, pressed or open.
BarChip::BarChip(const QString& icon, const QString& text, const QString& help, Binding<bool> open,
                 QWidget* parent)
    : PlateButton(PlateShape{0, true}, 0, parent), icon_(icon), text_(text), open_(std::move(open)) {
    track(turn_);
    setToolTip(help);
    // A chip with only an icon is announced by its help text.
    setAccessible(*this, text.isEmpty() ? help : text, QAccessible::ButtonDropDown);
    refresh();
    // Puts the chevron straight into its end position, so a chip built open does not start with a
    // turn.
    turn_.reset(isOn() ? 1 : 0);
    setFixedHeight(34);
}

QSize BarChip::sizeHint() const {
    // The 22 covers 11 on either side, matching where paintLabel starts. With an icon and a text
    // 40 wide the sum is 22 + 19 + 46 + 9 = 96, and the hint is 97.
    double w = 22;
    if (!icon_.isEmpty()) w += kChipIcon + 6;
    if (!text_.isEmpty()) w += textWidth(kitFont(12.5, KitWeight::medium), text_) + 6;
    w += kChevron;
    return QSize(static_cast<int>(std::ceil(w)) + 1, 34);
}

void BarChip::refresh() {
    const bool open = open_();
    setOn(open);
    // Runs even when setOn returned early because nothing changed; the target is then simply set
    // again.
    animate(turn_, open ? 1 : 0, Chrome::spring);
    setAccessibleChecked(*this, open);
}

void BarChip::activate() {
    open_(!open_());
    // Reads the binding back rather than assuming the toggle, so the chip shows what the host
    // holds now.
    refresh();
}

void BarChip::paintLabel(QPainter& p, const QRectF& r, const QColor& colour) {
    double x = r.left() + 11;
    const double cy = r.center().y();
    if (!icon_.isEmpty()) {
        Symbols::paint(p, QRectF(x, cy - kChipIcon / 2, kChipIcon, kChipIcon), icon_, colour,
                       Symbols::Weight::medium);
        x += kChipIcon + 6;
    }
    if (!text_.isEmpty()) {
        const QFont f = kitFont(12.5, KitWeight::medium);
        p.setFont(f);
        p.setPen(colour);
        const double w = textWidth(f, text_);
        // The extra point of width keeps rounding from clipping the last letter.
        p.drawText(QRectF(x, r.top(), w + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
        x += w + 6;
    }
    p.save();
    const QRectF chevron(x, cy - kChevron / 2, kChevron, kChevron);
    // Moving the origin to the chevron's centre and back makes it turn in place; at 1 it has
    // turned 180 degrees and points up.
    p.translate(chevron.center());
    p.rotate(180 * turn_.value(now()));
    p.translate(-chevron.center());
    Symbols::paint(p, chevron, QStringLiteral("chevron.down"), Chrome::inkAt(scheme(), 0.45),
                   Symbols::Weight::semibold);
    p.restore();
}

}  // namespace orvane
