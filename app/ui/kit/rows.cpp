/*
 * Draws and runs the rows and tiles that show or flip one on/off state. Switch rows and tiles keep
 * no value of their own as the truth: they read it by calling their binding without an argument,
 * write it with one, and then `refresh` reads it back and starts the animations towards it. Child
 * labels, icons and switches let the mouse through, so the enclosing row handles hover, press and
 * click over its whole area. Painting samples the animated values at `now()`, and the measuring
 * methods of the tile use the same fonts, margins and gaps as its painting, so the two must be
 * changed together.
 */
#include "app/ui/kit/rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// Without this attribute a child would take the mouse events over its own area, and the row would
// lose hover and clicks there. Null is accepted, so optional accessories need no check first.
void passClicks(QWidget* w) {
    if (w) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Blends each channel, alpha included, in a straight line: `t` 0 gives `a`, 1 gives `b`. `t` is
// not clamped here, so the caller must keep it within 0 to 1 for the channels to stay valid.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QString onOffText(bool on) { return on ? uiText("Вкл") : uiText("Выкл"); }

}  // namespace

QColor warningOrange() { return QColor::fromRgbF(1, 0.624, 0.039); }

ChoiceRow::ChoiceRow(bool on, Texts texts, std::function<void()> choose, QWidget* leading, QWidget* trailing,
                     QWidget* parent)
    : PlateButton(PlateShape{10, false}, 0, parent), choose_(std::move(choose)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    // The tick's place, painted by the row and kept also when off so rows align.
    auto* tickPlace = new QWidget;
    // The size and place must match the tick rectangle in `paintLabel`: 14 × 14, starting 10 from
    // the left as the layout's margin does.
    tickPlace->setFixedSize(14, 14);
    passClicks(tickPlace);
    row->addWidget(tickPlace, 0, Qt::AlignVCenter);
    if (leading) {
        passClicks(leading);
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // Both labels start empty; `setTexts` below fills them, so the first texts and later ones take
    // the same path.
    title_ = new KitLabel({}, 13, KitWeight::semibold, KitLabel::Tone::ink(), KitLabel::Lines::wrap);
    title_->setMaxLines(2);
    hint_ = new KitLabel({}, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::wrap);
    passClicks(title_);
    passClicks(hint_);
    column->addWidget(title_);
    column->addWidget(hint_);
    row->addLayout(column, 1);
    if (trailing) {
        row->addSpacing(8);
        passClicks(trailing);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    setTexts(texts);
    setOn(on);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Sets everything that depends on the texts, so it can be called again at any time with no trace
// of the earlier ones. A warning dims the title to 0.62 and turns the hint orange.
void ChoiceRow::setTexts(const Texts& t) {
    title_->setText(t.title);
    title_->setTone(KitLabel::Tone::ink(t.warns ? 0.62 : 1));
    hint_->setText(t.hint);
    // A hidden label takes no room in the layout, so a title without a hint is centred on its own.
    hint_->setVisible(!t.hint.isEmpty());
    hint_->setTone(t.warns ? KitLabel::Tone::fixed(warningOrange()) : KitLabel::Tone::sub());
    // A one-line hint keeps one line and gives up its middle.
    hint_->setLines(t.oneLine ? KitLabel::Lines::oneElidedMiddle : KitLabel::Lines::wrap);
    // Assistive tools get one phrase for the row: the title "A" with the hint "B" is spoken as "A,
    // B", and without a hint there is no trailing comma.
    setAccessible(*this, t.hint.isEmpty() ? t.title : t.title + QStringLiteral(", ") + t.hint,
                  QAccessible::RadioButton);
}

void ChoiceRow::activate() {
    if (choose_) choose_();
}

void ChoiceRow::paintLabel(QPainter& p, const QRectF& r, const QColor&) {
    // The checked state is passed on at each paint, because `isOn()` belongs to the base class and
    // this class has no other step that follows its changes.
    setAccessibleChecked(*this, isOn());
    const double opacity = isOn() ? 1 : 0;
    if (opacity <= 0) return;
    // Centred on the row's height: 7 is half of the tick's 14.
    const QRectF tick(r.left() + 10, r.center().y() - 7, 14, 14);
    Symbols::paint(p, tick, QStringLiteral("checkmark"), withOpacity(Chrome::ink(scheme()), opacity),
                   Symbols::Weight::semibold);
}

SettingRow::SettingRow(const QString& title, QWidget* control, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new KitLabel(title, 13, KitWeight::medium, KitLabel::Tone::ink(0.85)), 0,
                   Qt::AlignVCenter);
    // The stretch pushes the control to the right end, and the fixed 8 keeps a gap when the
    // stretch has shrunk to nothing.
    row->addStretch(1);
    row->addSpacing(8);
    if (control) row->addWidget(control, 0, Qt::AlignVCenter);
}

// Draws purely from its arguments, so one `share` drives the track's opacity, the knob's place,
// its colour and its shadow together. Painter state is saved and restored for the caller.
void paintCapsuleSwitch(QPainter& p, QPointF o, Scheme s, double share, double knobWidth) {
    // Values outside 0 to 1 would push the knob out of the capsule and break the colour blend.
    share = std::clamp(share, 0.0, 1.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.12 + (0.92 - 0.12) * share));
    p.drawPath(capsulePath(QRectF(o, QSizeF(36, 20))));
    // The knob keeps 2 from either end. At width 16 the travel is 16, so an on knob spans 18 to 34
    // of 36; at width 20 the travel is 12 and it spans 14 to 34. A pressed knob therefore
    // stretches inwards and keeps its outer edge.
    const double travel = 36 - 4 - knobWidth;
    const QRectF knob(o.x() + 2 + travel * share, o.y() + 2, knobWidth, 16);
    // The shadow fades out as the switch turns on and is gone at share 1.
    paintShadow(p, capsulePath(knob), withOpacity(Chrome::selectedShadow(s), 1 - share), 1, {0, 0.5});
    p.setBrush(mix(Chrome::knobOff(s), Chrome::inkInverse(s), share));
    p.drawPath(capsulePath(knob));
    p.restore();
}

// `share_` starts at its final value, so a switch that is created on does not animate into place.
CapsuleSwitch::CapsuleSwitch(bool on, QWidget* parent) : KitControl(parent), on_(on), share_(on ? 1 : 0) {
    track(share_);
    track(knob_);
    setFixedSize(36, 20);
    setAccessible(*this, {}, QAccessible::CheckBox);
    setAccessibleChecked(*this, on);
}

// Animations start only on a real change, so the owning row may call this for each hover or press
// without restarting a running one.
void CapsuleSwitch::setState(bool on, bool pressed) {
    if (on != on_) {
        on_ = on;
        animate(share_, on ? 1 : 0, Chrome::spring);
    }
    setAccessibleChecked(*this, on);
    if (pressed != held_) {
        held_ = pressed;
        // With reduced motion the knob takes its new width at once, as an empty `Motion` means no
        // animation.
        animate(knob_, pressed ? 20 : 16, ReducedMotion::isOn() ? Motion() : Motion(Chrome::spring));
    }
    update();
}

void CapsuleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double t = now();
    paintCapsuleSwitch(p, {0, 0}, scheme(), share_.value(t), knob_.value(t));
}

SwitchRow::SwitchRow(const QString& title, const QString& detail, Binding<bool> on, QWidget* parent)
    : KitControl(parent), on_(std::move(on)) {
    track(fill_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* t = new KitLabel(title, 13, KitWeight::semibold);
    auto* d = new KitLabel(detail, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::oneElided);
    passClicks(t);
    passClicks(d);
    column->addWidget(t);
    column->addWidget(d);
    row->addLayout(column, 1);
    row->addSpacing(8);
    // Built from the binding's present value, so the `refresh` at the end of the constructor finds
    // nothing to animate.
    switch_ = new CapsuleSwitch(on_());
    passClicks(switch_);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessible(*this, title, QAccessible::CheckBox);
    refresh();
}

// Reads the binding once and hands the same value to the switch and to the accessible state, so
// they cannot disagree.
void SwitchRow::refresh() {
    const bool on = on_();
    switch_->setState(on, pressed());
    setAccessibleValue(*this, onOffText(on));
    setAccessibleChecked(*this, on);
}

// Pressed wins over hovered, so a held row shows 0.18 and not 0.11. The switch gets the press as
// well, which widens its knob wherever on the row the mouse is.
void SwitchRow::stateChanged() {
    animate(fill_, pressed() ? 0.18 : hovered() ? 0.11 : 0, Chrome::spring);
    switch_->setState(on_(), pressed());
}

// Writes the opposite value, then reads the binding again through `refresh`, so the row shows what
// the binding holds afterwards rather than what was asked for.
void SwitchRow::activate() {
    on_(!on_());
    refresh();
}

void SwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Keeps the opacity from going negative should the animation dip below its resting value of 0.
    p.setBrush(Chrome::inkAt(scheme(), std::max(0.0, fill_.value(now()))));
    p.drawPath(roundedPath(rect(), 10));
}

// Members are initialised in the order of their declaration, so `icon_` and `on_` are ready when
// `drawnIcon_` is worked out. It must read `on_`, since the parameter `on` has been moved from by
// then.
ToggleTile::ToggleTile(const QString& title, const QString& icon, Binding<bool> on, Options options,
                       QWidget* parent)
    : PlateButton(PlateShape{14, false}, 0.07, parent),
      title_(title),
      icon_(icon),
      on_(std::move(on)),
      options_(std::move(options)),
      drawnIcon_(shownIcon(icon_, on_())) {
    track(lit_);
    track(level_);
    track(swap_);
    // `reset` puts the values in place without animation, and `drawnIcon_` already fits the state,
    // so the `refresh` below starts no symbol swap.
    lit_.reset(on_() ? 1 : 0);
    level_.reset(meterShare(options_.level.value_or(0)));
    setAccessible(*this, title, QAccessible::CheckBox);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refresh();
}

// For "mic" while off this gives "mic.slash" if that symbol exists and "mic" otherwise; while on
// it gives "mic" without a lookup.
QString ToggleTile::shownIcon(const QString& icon, bool on) {
    const QString slash = icon + QStringLiteral(".slash");
    return !on && Symbols::has(slash) ? slash : icon;
}

// Halfway, at 0.5, both symbols have opacity 0.5 and scale 0.75; with reduced motion the scales
// stay 1. A progress that is not finite counts as finished, so only the new symbol shows.
SymbolSwap symbolSwap(double progress, bool reduceMotion) {
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 1;
    if (reduceMotion) return {1 - p, 1, p, 1};
    return {1 - p, 1 - 0.5 * p, p, 0.5 + 0.5 * p};
}

// `previousIcon_` is kept after a swap ends, so its being set is not enough: the progress must
// also be below 1.
std::optional<QString> ToggleTile::swappingFrom(double now) const {
    if (previousIcon_.isEmpty() || swap_.value(now) >= 1) return std::nullopt;
    return previousIcon_;
}

// Turns a raw level into a share that is fit for drawing: 1.3 gives 1, and NaN or infinity gives
// 0.
double ToggleTile::meterShare(double level) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0; }

// Keeps the raw level for the warning ring and animates only the clamped share. With no level the
// share runs down to 0.
void ToggleTile::setLevel(std::optional<double> level) {
    options_.level = level;
    animate(level_, meterShare(level.value_or(0)), Ease{0.06, Ease::Curve::linear});
}

void ToggleTile::setState(std::optional<QString> state) {
    options_.state = std::move(state);
    // The state text enters both the width hint and the height, so the layout has to ask for them
    // again.
    updateGeometry();
    refresh();
}

QString ToggleTile::stateText() const { return options_.state.value_or(onOffText(on_())); }

// Call this after the bound value changed elsewhere too. The symbol swap starts only if the symbol
// really differs, so an icon without a ".slash" form just changes colour.
void ToggleTile::refresh() {
    const bool on = on_();
    animate(lit_, on ? 1 : 0, Chrome::spring);
    if (const QString icon = shownIcon(icon_, on); icon != drawnIcon_) {
        // The new symbol replaces the old one in place (a jump while the tile is not seen).
        previousIcon_ = std::exchange(drawnIcon_, icon);
        // The progress must go back to 0 first; left at 1 from the last swap, there would be
        // nothing to animate.
        swap_.reset(0);
        animate(swap_, 1, Chrome::spring);
    }
    setAccessibleValue(*this, stateText());
    setAccessibleChecked(*this, on);
    update();
}

void ToggleTile::activate() {
    on_(!on_());
    refresh();
}

QString ToggleTile::titleLines(double width) const {
    // A title wider than the tile breaks at a space onto a second line rather than losing its
    // end; only what a second line cannot hold is elided.
    const QFontMetricsF metrics(kitFont(13, KitWeight::medium));
    if (metrics.horizontalAdvance(title_) <= width) return title_;
    const int space = title_.lastIndexOf(QLatin1Char(' '));
    // No space, or only one at the very start, leaves no first line to break off.
    if (space <= 0) return metrics.elidedText(title_, Qt::ElideRight, width);
    QString first = title_.left(space);
    QString rest = title_.mid(space + 1);
    // The first line takes as many words as fit.
    while (metrics.horizontalAdvance(first) > width) {
        // Each turn moves the last word of the first line to the front of the rest: "Alpha Beta"
        // and "Gamma" become "Alpha" and "Beta Gamma". The first line shrinks each time, so the
        // loop ends, at the latest when a single word is still too wide and the whole title is
        // elided.
        const int cut = first.lastIndexOf(QLatin1Char(' '));
        if (cut <= 0) return metrics.elidedText(title_, Qt::ElideRight, width);
        rest = first.mid(cut + 1) + QLatin1Char(' ') + rest;
        first = first.left(cut);
    }
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

// Goes through `titleLines`, so the measured height agrees with the lines that are drawn for the
// same width.
double ToggleTile::titleHeight(double width) const {
    const QFontMetricsF metrics(kitFont(13, KitWeight::medium));
    return titleLines(width).contains(QLatin1Char('\n')) ? metrics.height() + metrics.lineSpacing()
                                                          : metrics.height();
}

QSize ToggleTile::sizeHint() const {
    const double texts = std::max(textWidth(kitFont(13, KitWeight::medium), title_),
                                  textWidth(kitFont(11, KitWeight::medium), stateText()));
    // Compact puts the texts beside the circle, so widths add up; otherwise they stand below it
    // and the wider one counts. With texts 80 wide this gives 28 + 10 + 80 = 118, or 80.
    const double w = options_.compact ? diameter() + 10 + texts : std::max(diameter(), texts);
    const int width = static_cast<int>(std::ceil(w + 2 * margin())) + 1;
    return QSize(width, heightForWidth(width));
}

// Mirrors the layout in `paintLabel`: margins, circle, gap, title, 1, and at most two lines of
// state. With texts 31 high the full tile needs 36 + 8 + 31 + 24 = 99, returned as 100.
int ToggleTile::heightForWidth(int width) const {
    const QFontMetricsF state(kitFont(11, KitWeight::medium));
    const double textWidthAvailable = width - 2 * margin() - (options_.compact ? diameter() + 10 : 0);
    // The height of 1000 merely leaves room for wrapping, and the minimum width of 1 keeps the box
    // valid on a tile narrower than its margins.
    const QRectF stateBox = state.boundingRect(QRectF(0, 0, std::max(1.0, textWidthAvailable), 1000),
                                               Qt::TextWordWrap, stateText());
    const double texts =
        titleHeight(textWidthAvailable) + 1 + std::min(stateBox.height(), 2 * state.lineSpacing());
    const double inner = options_.compact ? std::max(diameter(), texts) : diameter() + 8 + texts;
    return static_cast<int>(std::ceil(inner + 2 * margin())) + 1;
}

void ToggleTile::paintLabel(QPainter& p, const QRectF& r, const QColor&) {
    const Scheme s = scheme();
    const double t = now();
    const double lit = std::clamp(lit_.value(t), 0.0, 1.0);
    const bool on = on_();
    const double d = diameter();
    const QRectF inner = r.adjusted(margin(), margin(), -margin(), -margin());
    QRectF circle(inner.topLeft(), QSizeF(d, d));
    double textLeft = inner.left(), textTop = inner.top() + d + 8;
    if (options_.compact) {
        circle.moveTop(inner.center().y() - d / 2);
        textLeft = inner.left() + d + 10;
        // Compact centres the title and one state line as a block beside the circle.
        const double texts =
            titleHeight(inner.width() - d - 10) + 1 + QFontMetricsF(kitFont(11, KitWeight::medium)).height();
        textTop = inner.center().y() - texts / 2;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.11 + (0.92 - 0.11) * lit));
    p.drawEllipse(circle);
    if (options_.level && on) {
        const double share = level_.value(t);
        p.save();
        // The whole circle is drawn again, but the clip lets through only its lowest part: with a
        // diameter of 36 and a share of 0.25, the bottom 9.
        p.setClipRect(QRectF(circle.left(), circle.bottom() - d * share, d, d * share));
        p.setBrush(withOpacity(Chrome::inkInverse(s), 0.14));
        p.drawEllipse(circle);
        p.restore();
        // Tests the raw level, not the animated share, so the ring does not wait for the fill to
        // catch up.
        if (meterWarns(*options_.level)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(warningOrange(), 2));
            // Inset by half the pen's width of 2, so the ring's outer edge lies on the circle's
            // edge.
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
            p.setPen(Qt::NoPen);
        }
    }
    const double iconSize = options_.compact ? 12.5 : 15;
    const QColor iconColour = on ? withOpacity(Chrome::inkInverse(s), 0.82) : Chrome::dim(s, 0.62);
    const QRectF iconBox(circle.center().x() - iconSize * 0.6, circle.center().y() - iconSize * 0.6,
                         iconSize * 1.2, iconSize * 1.2);
    const auto drawIcon = [&](const QString& name, double opacity, double scale) {
        if (opacity <= 0) return;
        p.save();
        // Moves the origin to the icon's centre and back, so the scaling shrinks or grows it in
        // place.
        p.translate(iconBox.center());
        p.scale(scale, scale);
        p.translate(-iconBox.center());
        p.setOpacity(p.opacity() * opacity);
        Symbols::paint(p, iconBox, name, iconColour, Symbols::Weight::medium);
        p.restore();
    };
    if (const auto old = swappingFrom(t)) {
        const SymbolSwap swap = symbolSwap(swap_.value(t), ReducedMotion::isOn());
        drawIcon(*old, swap.oldOpacity, swap.oldScale);
        drawIcon(drawnIcon_, swap.newOpacity, swap.newScale);
    } else {
        drawIcon(drawnIcon_, 1, 1);
    }
    const QFont titleFont = kitFont(13, KitWeight::medium);
    const QFont stateFont = kitFont(11, KitWeight::medium);
    const double textW = inner.right() - textLeft;
    p.setFont(titleFont);
    p.setPen(Chrome::ink(s));
    const double th = titleHeight(textW);
    p.drawText(QRectF(textLeft, textTop, textW, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               titleLines(textW));
    p.setFont(stateFont);
    p.setPen(Chrome::sub(s));
    // The same two-line limit as in `heightForWidth`.
    const double maxH = 2 * QFontMetricsF(stateFont).lineSpacing();
    p.drawText(QRectF(textLeft, textTop + th + 1, textW, maxH),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, stateText());
}

}  // namespace orvane
