/*
 * Draws and edits an own colour: two chips for its stops, a preview with handles that set the
 * direction, a field for hue and softness, and a row of remembered looks. The parts share one
 * light binding and one index of the stop under edit. They keep no copy of either, but read both
 * when they paint and write through the functions of their rules. The parts do not tell each other
 * about a change: whoever owns the bindings calls OwnColourPanel::refresh(), which passes it on to
 * them. lightBrush() also serves the round faces in the light card.
 */
#include "app/ui/cards/light_own_colour.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/cards/light_words.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// Shared by the field's colours, its outline and its focus ring, so that their corners agree.
constexpr double kRadiusField = 10;

// A circle filled with `fill`, a border drawn inside its edge and a thin dark line on it.
void paintHandleCircle(QPainter& p, QPointF centre, double diameter, const QColor& fill, double border,
                       const QColor& borderColour, double lineOpacity) {
    const QRectF r(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    // The border is pulled in by half its width to stay inside the circle: for a diameter of 16
    // and a border of 1 the path is 15 wide and the stroke ends exactly at 16.
    if (border > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(borderColour, border));
        p.drawEllipse(r.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
    p.setBrush(Qt::NoBrush);
    // This line is centred on the edge, so half of its 0.5 lies outside the circle. A lineOpacity
    // of 0 leaves it unseen, which is how the chip draws its dot.
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, static_cast<float>(lineOpacity)), 0.5));
    p.drawEllipse(r);
}

// The plate of a chip: ink at `ink`, cross-faded into the raised selected fill by `selected`.
void paintChipPlate(QPainter& p, const QRectF& r, double ink, double selected, Scheme s) {
    const QPainterPath shape = capsulePath(r);
    // Clamped because the value comes from a spring, which may run past its ends, while an opacity
    // may not.
    const double sel = std::clamp(selected, 0.0, 1.0);
    p.setPen(Qt::NoPen);
    // The two fills trade places: at selected 0.5 an ink of 0.07 is laid at 0.035 under a half
    // opaque selected fill. At either end one of the two layers is skipped, and the shadow comes
    // and goes with the selected fill.
    if (sel < 1) {
        p.setBrush(Chrome::inkAt(s, std::max(0.0, ink) * (1 - sel)));
        p.drawPath(shape);
    }
    if (sel > 0) {
        paintShadow(p, shape, withOpacity(Chrome::selectedShadow(s), sel), 2, {0, 1});
        p.setBrush(withOpacity(Chrome::selected(s), sel));
        p.drawPath(shape);
    }
}

// The hue band with red strips in its margins, the softness veil and the shade over the greens
// the card warns about: the field without its markers.
QImage paintFieldColours() {
    const double m = LightFieldRules::margin;
    const QRectF r(0, 0, LightFieldRules::width, LightFieldRules::height);
    QImage image(r.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The strips take the same colours as the two ends of the band, so the band runs on to the
    // field's edges without a seam.
    p.fillRect(QRectF(0, 0, m, r.height()), srgbColour(LightSettings::rgb(0, 0.85)));
    p.fillRect(QRectF(r.width() - m, 0, m, r.height()), srgbColour(LightSettings::rgb(360, 0.85)));
    const QRectF band(m, 0, r.width() - 2 * m, r.height());
    QLinearGradient hues(band.topLeft(), band.topRight());
    // This gives 37 stops, one for every 10 degrees. Qt blends in straight lines between stops, so
    // close ones keep the band near to what rgb() gives for the hues in between. The divisor turns
    // axis() into the 0 to 1 that setColorAt() accepts, so it has to follow any change of that
    // scale.
    for (int h = 0; h <= 360; h += 10)
        hues.setColorAt(LightFieldRules::axis(h) / 320, srgbColour(LightSettings::rgb(h, 0.85)));
    p.fillRect(band, hues);
    // White fades from 0.65 at the top to nothing at the bottom, so halfway down it is 0.325. It
    // covers the margins too, while the shade below is laid on the band alone.
    QLinearGradient veil(r.topLeft(), r.bottomLeft());
    veil.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.65f));
    veil.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    p.fillRect(r, veil);
    const QColor shade = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.55f);
    const QColor clear = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0);
    QLinearGradient green(band.topLeft(), band.topRight());
    // On the 320 scale used for the hues these positions are 70, 94, 126 and 150: the shade grows
    // from 70 to 94, holds until 126 and is gone at 150. If axis() changes, they have to be worked
    // out again.
    green.setColorAt(0.21875, clear);
    green.setColorAt(0.29375, shade);
    green.setColorAt(0.39375, shade);
    green.setColorAt(0.46875, clear);
    p.fillRect(band, green);
    return image;
}

const QImage& fieldColours() {
    // Painted on the first call and kept until the program ends, so the fields share one image and
    // a repaint while dragging does not build the gradients again.
    static const QImage image = paintFieldColours();
    return image;
}

// Asks the system for the keys held right now. keyboardModifiers() would give the state as of the
// last event Qt received.
bool altHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

}  // namespace

QBrush lightBrush(const LightSettings::Gradient& g, const QRectF& r) {
    // The gradient's points are fractions of r: in a box that starts at 4 and is 22 wide, x = 0.5
    // lands at 15. The brush is in the painter's coordinates, so it fits only a shape drawn at
    // that same r.
    QLinearGradient q(QPointF(r.left() + g.start.x * r.width(), r.top() + g.start.y * r.height()),
                      QPointF(r.left() + g.end.x * r.width(), r.top() + g.end.y * r.height()));
    for (const auto& [at, colour] : g.stops) q.setColorAt(at, srgbColour(colour));
    return QBrush(q);
}

// --- StopChip ---

StopChip::StopChip(LightBinding light, int index, Binding<int> editing, QWidget* parent)
    : KitControl(parent), light_(std::move(light)), index_(index), editing_(std::move(editing)) {
    track(ink_);
    track(selected_);
    track(scale_);
    setFixedSize(100, 28);
    remove_ = new PressSign(
        uiText("Убрать второй цвет"), QSize(14, 14),
        [](QPainter& p, const QRectF& r, Scheme s) {
            Symbols::paint(p, r.adjusted(2.5, 2.5, -2.5, -2.5), QStringLiteral("xmark"), Chrome::ink(s),
                           Symbols::Weight::semibold);
        },
        [this] { StopChipRules::remove(light_, editing_); }, this);
    remove_->setToolTip(uiText("Убрать второй цвет"));
    // With a width of 14 this leaves 8 at the right of the 100 wide chip and 7 above and below in
    // its height of 28.
    remove_->move(100 - 8 - 14, 7);
    // Has to come after remove_ is made, since refresh() shows or hides it.
    refresh();
}

// A chip stands for a fixed index. While the light has no such stop, the chip is the button that
// adds one, so its role, tooltip, look and click all depend on this answer.
bool StopChip::isStop() const { return StopChipRules::isStop(light_(), index_); }

void StopChip::refresh() {
    const bool stop = isStop();
    const QString title = index_ == 0 ? uiText("Первый") : uiText("Второй");
    if (stop) {
        // As a stop the chip is one choice of a group and has a checked state. As an add button it
        // has none, and nullopt takes away the state left from its time as a stop.
        setAccessible(*this, title, QAccessible::RadioButton);
        setAccessibleChecked(*this, editing_() == index_);
        setToolTip({});
    } else {
        setAccessible(*this, title, QAccessible::Button);
        setAccessibleChecked(*this, std::nullopt);
        setToolTip(uiText("Добавить второй цвет — градиент"));
    }
    // The cross belongs to the second chip alone, and only while there is a second stop to remove.
    // stateChanged() calls refresh(), so it appears and goes with the pointer.
    remove_->setVisible(index_ == 1 && stop && hovered());
    // The last argument is the plate's ink at rest: a stop has a faint plate, while the add button
    // has none and is marked by its dashed outline.
    const PlateLook look = plateLook(stop && editing_() == index_, pressed(), hovered(), stop ? 0.07 : 0);
    animate(ink_, look.inkOpacity, Chrome::spring);
    animate(selected_, look.selectedFill ? 1 : 0, Chrome::spring);
    animate(scale_, look.scale, Chrome::spring);
    update();
}

void StopChip::stateChanged() { refresh(); }

void StopChip::activate() {
    // A click on a stop changes which one is edited and leaves the light alone; a click on the add
    // button writes to the light. Asking at the click rather than remembering the role keeps the
    // chip right after a change made elsewhere.
    if (isStop())
        editing_(index_);
    else
        StopChipRules::add(light_, editing_);
}

void StopChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = scheme();
    const LightSettings light = light_();
    // Taken from the same reading of the light as stops[index_] below, so the index is known to
    // exist when it is used.
    const bool stop = StopChipRules::isStop(light, index_);
    // Has to be asked with the same arguments as in refresh(), or the label would follow another
    // state than the plate.
    const PlateLook look = plateLook(stop && editing_() == index_, pressed(), hovered(), stop ? 0.07 : 0);
    const QRectF r = rect();
    const double t = now();
    // The label's ink follows the state at once; the plate glides.
    scaleAbout(p, r, scale_.value(t));
    paintChipPlate(p, r, ink_.value(t), selected_.value(t), s);
    const QColor label = look.fullInk ? Chrome::ink(s) : Chrome::dim(s, 0.62);
    if (stop) {
        // The dot spans 8 to 24 and the title starts 7 after it, at 31, which leaves 69 of the
        // chip's 100 for the text.
        const QPointF centre(8 + 8, r.center().y());
        paintHandleCircle(p, centre, 16,
                          srgbColour(stopColour(light.stops[static_cast<std::size_t>(index_)])), 1,
                          QColor::fromRgbF(1, 1, 1, 0.3f), 0);
        p.setPen(label);
        p.setFont(kitFont(12, KitWeight::medium));
        p.drawText(QRectF(8 + 16 + 7, 0, r.width() - 31, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   index_ == 0 ? uiText("Первый") : uiText("Второй"));
        return;
    }
    // The add button: a dashed outline, "plus" and the title centred.
    QPen dash(Chrome::inkAt(s, 0.25), 1);
    // Dash lengths count in pen widths, so with a pen of 1 they are 3 points of line and 3 of gap.
    dash.setDashPattern({3, 3});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawPath(capsulePath(r.adjusted(0.5, 0.5, -0.5, -0.5)));
    const QString title = uiText("Второй");
    const QFont font = kitFont(12, KitWeight::medium);
    // The sign takes 10 and the gap 5. For a title 45 wide w is 60, so the sign starts at 20 and
    // the title at 35. The title's box is 2 wider than measured, which leaves it a little slack.
    const double w = 10 + 5 + textWidth(font, title);
    const double x = (r.width() - w) / 2;
    Symbols::paint(p, QRectF(x, r.center().y() - 5, 10, 10), QStringLiteral("plus"), label,
                   Symbols::Weight::semibold);
    p.setPen(label);
    p.setFont(font);
    p.drawText(QRectF(x + 15, 0, w - 15 + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

// --- GradientPreview ---

GradientPreview::GradientPreview(LightBinding light, Binding<int> editing, QWidget* parent)
    : QWidget(parent), light_(std::move(light)), editing_(std::move(editing)) {
    setFixedSize(72, 46);
    setToolTip(uiText("Откуда свет: тяни точки. Alt — без шагов, двойной щелчок — как в пресете"));
    setAccessible(*this, uiText("Направление света"), QAccessible::Slider);
    setAccessibleAdjustable(*this);
    refresh();
}

void GradientPreview::refresh() {
    setAccessibleValue(*this, ColourWords::direction(GradientPreviewRules::effectiveAngle(light_())));
    update();
}

void GradientPreview::adjust(bool up) { GradientPreviewRules::adjust(light_, up); }

int GradientPreview::handleAt(QPointF at) const {
    const LightSettings light = light_();
    // With fewer than two colours no handles are painted, so there is nothing to grab.
    if (GradientPreviewRules::colours(light).size() < 2) return -1;
    const double angle = GradientPreviewRules::effectiveAngle(light);
    // Handles are painted 0 first and 1 on top, so they are tried the other way round: where both
    // are within reach, the upper one wins. The reach of 12 is about twice the drawn radius of 5
    // or 6, which makes them easier to hit.
    for (int i : {1, 0}) {
        const QPointF d = at - GradientPreviewRules::position(angle, i);
        if (std::hypot(d.x(), d.y()) <= 12) return i;
    }
    return -1;
}

void GradientPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = schemeOf(this);
    const LightSettings light = light_();
    const QRectF r = rect();
    const double angle = GradientPreviewRules::effectiveAngle(light);
    const auto colours = GradientPreviewRules::colours(light);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.04));
    p.drawPath(roundedPath(r, 6));
    // Spread over the whole preview for either shape, so the frame shows the outer part of the
    // same gradient that the fill shows entire.
    const QBrush brush = lightBrush(LightSettings::paint(colours, angle, {1, 1}), r);
    if (light.shape == LightSettings::Shape::fill) {
        p.setBrush(brush);
        p.drawPath(roundedPath(r, 6));
    } else {
        // The frame is 5.06 wide. The odd-even rule leaves the inner path as a hole, and its
        // corner radius shrinks by the same width, from 6 to 0.94, so that the frame is about as
        // thick at the corners as along the sides.
        const double w = 46 * 0.11;
        QPainterPath frame = roundedPath(r, 6);
        frame.addPath(roundedPath(r.adjusted(w, w, -w, -w), std::max(0.0, 6 - w)));
        frame.setFillRule(Qt::OddEvenFill);
        p.setBrush(brush);
        p.drawPath(frame);
    }
    // Also guards colours[i] below, which reads the first two entries.
    if (colours.size() < 2) return;
    for (int i : {0, 1}) {
        const QPointF c = GradientPreviewRules::position(angle, i);
        const double d = editing_() == i ? 12 : 10;
        QPainterPath circle;
        circle.addEllipse(c, d / 2, d / 2);
        paintShadow(p, circle, QColor::fromRgbF(0, 0, 0, 0.35f), 1.5, {0, 0.5});
        paintHandleCircle(p, c, d, srgbColour(colours[static_cast<std::size_t>(i)]), 1.5, Qt::white, 0.35);
    }
}

void GradientPreview::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int h = handleAt(e->position());
    // A press beside the handles leaves dragging_ empty, and the move and release handlers then do
    // nothing. What a press on a handle means is not settled yet: it becomes a drag if the pointer
    // moves and a choice of that stop if it does not.
    dragging_ = h >= 0 ? std::optional<int>(h) : std::nullopt;
    pressAt_ = e->position();
    moved_ = false;
}

void GradientPreview::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const QPointF d = e->position() - pressAt_;
    // Movement of less than 1 point still counts as a click: 0.6 across and 0.6 down is about 0.85
    // and is ignored. Once past that, moved_ stays set, so coming back to the start keeps
    // dragging.
    if (!moved_ && std::hypot(d.x(), d.y()) < 1) return;
    moved_ = true;
    // Alt is read afresh at each move, so it can be pressed or let go in the middle of a drag.
    GradientPreviewRules::drag(light_, editing_, e->position(), *dragging_, altHeld(), lastSnap_);
}

void GradientPreview::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    if (!moved_) editing_(*dragging_);
    dragging_.reset();
    // Cleared with the drag, so the next one does not begin with this one's last snap.
    lastSnap_.reset();
}

void GradientPreview::mouseDoubleClickEvent(QMouseEvent* e) {
    // The corners outside the rounded outline do not count. Qt sends this event in place of the
    // second press, so dragging_ is still empty and the release that follows selects nothing.
    if (e->button() == Qt::LeftButton && roundedPath(rect(), 6).contains(e->position()))
        GradientPreviewRules::reset(light_);
}

// --- LightField ---

LightField::LightField(LightBinding light, Binding<int> editing, QWidget* parent)
    : QWidget(parent),
      light_(std::move(light)),
      editing_(std::move(editing)),
      ticker_(new MotionTicker(this, [this](double t) { return grow_.moving(t); })) {
    // The size is the one paintFieldColours() gives its image, so picture and widget match point
    // for point.
    setFixedSize(static_cast<int>(LightFieldRules::width), static_cast<int>(LightFieldRules::height));
    // Focus by Tab or click is what brings the arrow keys to keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(uiText("Оттенок — вдоль, мягкость — вверх: ближе к белому"));
    setAccessible(*this, uiText("Оттенок"), QAccessible::Slider);
    setAccessibleAdjustable(*this);
    refresh();
}

void LightField::refresh() {
    setAccessibleValue(*this, LightFieldRules::spoken(light_(), editing_()));
    update();
}

void LightField::adjust(bool up) { LightFieldRules::adjust(light_, editing_(), up); }

void LightField::setHeld(bool held) {
    // A change of held_ starts the marker's growth, so a second call with the same value must not
    // start it over.
    if (held == held_) return;
    held_ = held;
    grow_.set(held ? 1 : 0, motionNow(), ReducedMotion::isOn() ? Motion() : Motion(Chrome::spring));
    ticker_->kick();
    update();
}

void LightField::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // When the stop cannot be edited held_ stays false, and that keeps the moves after this press
    // from changing the light.
    if (!LightFieldRules::editable(light_(), editing_())) return;
    setHeld(true);
    // The press itself already sets the colour under the pointer, so a plain click is enough to
    // pick one.
    LightFieldRules::drag(light_, editing_(), e->position());
}

void LightField::mouseMoveEvent(QMouseEvent* e) {
    if (!held_) return;
    LightFieldRules::drag(light_, editing_(), e->position());
}

void LightField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setHeld(false);
}

void LightField::keyPressEvent(QKeyEvent* e) {
    using Key = LightFieldRules::Key;
    std::optional<Key> key;
    switch (e->key()) {
        case Qt::Key_Left:
            key = Key::left;
            break;
        case Qt::Key_Right:
            key = Key::right;
            break;
        case Qt::Key_Up:
            key = Key::up;
            break;
        case Qt::Key_Down:
            key = Key::down;
            break;
        default:
            break;
    }
    // A key that the rules turn down goes on to the base class, which leaves it to the parent
    // widgets.
    if (key && LightFieldRules::key(light_, editing_(), *key, e->modifiers().testFlag(Qt::ShiftModifier))) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// The ring shows for focus that came from the keyboard, as the full keyboard access setting does
// elsewhere.
void LightField::focusInEvent(QFocusEvent* e) {
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
}

void LightField::focusOutEvent(QFocusEvent*) {
    keyboardFocus_ = false;
    update();
}

void LightField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = schemeOf(this);
    const LightSettings light = light_();
    const QRectF r = rect();
    // The field's colours never change: drawn once, then laid on through its rounded outline.
    p.setPen(Qt::NoPen);
    // The image is used as a texture that starts at the widget's corner, so the rounded path cuts
    // its corners off without moving the colours under the markers.
    p.setBrush(QBrush(fieldColours()));
    p.drawPath(roundedPath(r, kRadiusField));
    const int editing = editing_();
    const double grow = grow_.value(motionNow());
    for (std::size_t i = 0; i < light.stops.size(); ++i) {
        const QPointF at = LightFieldRules::point(light.stops[i]);
        if (static_cast<int>(i) == editing) {
            // The marker under edit grows while held, and its shadow with it: at grow 0.5 it is 20
            // wide, with a shadow opacity of 0.275 and a blur of 2.25. The others stay hollow
            // rings, so the field shows through.
            const double d = 18 + 4 * grow;
            QPainterPath circle;
            circle.addEllipse(at, d / 2, d / 2);
            paintShadow(p, circle, QColor::fromRgbF(0, 0, 0, static_cast<float>(0.2 + 0.15 * grow)),
                        1.5 + 1.5 * grow, {0, 1});
            paintHandleCircle(p, at, d, srgbColour(stopColour(light.stops[i])), 2, Qt::white, 0.35);
        } else {
            paintHandleCircle(p, at, 10, Qt::transparent, 1.5, QColor::fromRgbF(1, 1, 1, 0.6f), 0.3);
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Chrome::inkAt(s, 0.12), 1));
    p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadiusField));
    if (hasFocus() && keyboardFocus_) {
        // Inside the field: the widget has no margin around it to draw into.
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5f), 2));
        p.drawPath(roundedPath(r.adjusted(1, 1, -1, -1), kRadiusField));
    }
}

// --- RecentLooks ---

namespace {

// One remembered own colour: a disc, ringed when it is the colour being edited.
class RecentSwatch : public KitControl {
public:
    RecentSwatch(LightBinding light, Binding<int> editing, std::size_t index)
        : light_(std::move(light)), editing_(std::move(editing)), index_(index) {
        // 18-point disc with room for the current ring 2.5 points outside it.
        setFixedSize(23, 23);
    }
    std::optional<std::vector<LightSettings::Stop>> list() const {
        // Looked up on each use, since a cell stands for a place in the row and the look at that
        // place changes as looks are remembered. A place past the end gives none.
        const auto lists = RecentLooksRules::shown(light_());
        if (index_ >= lists.size()) return std::nullopt;
        return lists[index_];
    }
    void refresh() {
        const auto l = list();
        // The row makes its cells up front, so one without a look is hidden rather than deleted
        // and returns when there is a look for it.
        setVisible(l.has_value());
        if (!l) return;
        const QString words = ColourWords::caption(*l);
        setToolTip(words);
        setAccessible(*this, words, QAccessible::RadioButton);
        setAccessibleChecked(*this, RecentLooksRules::current(light_(), *l));
        update();
    }

protected:
    void activate() override {
        if (const auto l = list()) RecentLooksRules::choose(light_, editing_, *l);
    }
    void paintEvent(QPaintEvent*) override {
        const auto l = list();
        if (!l) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(2.5, 2.5, 18, 18);
        std::vector<LightSettings::RGB> colours;
        for (const auto& stop : *l) colours.push_back(stopColour(stop));
        p.setPen(Qt::NoPen);
        // Painted at angle 0 whatever direction the light has, so looks are told apart by their
        // colours alone.
        p.setBrush(lightBrush(LightSettings::paint(colours, 0, {1, 1}), disc));
        p.drawEllipse(disc);
        const bool current = RecentLooksRules::current(light_(), *l);
        const double w = current ? 1.5 : 1;
        // For the current look the ring's box grows to the full 23. Its stroke of 1.5 lies inside
        // that, which leaves 1 of the 2.5 as a gap around the disc. For the others a thin line
        // runs along the disc's own edge.
        const QRectF ring = current ? disc.adjusted(-2.5, -2.5, 2.5, 2.5) : disc;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Chrome::inkAt(scheme(), current ? 1 : 0.15), w));
        p.drawEllipse(ring.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }

private:
    LightBinding light_;
    Binding<int> editing_;
    std::size_t index_;
};

// The dashed "plus" that keeps the current own colour; its word shows only while none is kept.
class RememberButton : public KitControl {
public:
    RememberButton(LightBinding light, KitLabel* text) : light_(std::move(light)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2.5, 0, 0, 0);
        // The box layout sets no spacing beside a spacer: the 6 between circle and word are added.
        row->setSpacing(0);
        // With the margin of 2.5 the word starts at 26.5, which is 6 after the circle painted from
        // 2.5 to 20.5.
        row->addSpacing(18 + 6);
        // The label lies on top of the button, so without this it would be the one to get the
        // clicks on the word.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The layout makes the label a child of this button. RecentLooks keeps its own pointer to
        // it, used to show or hide the word.
        row->addWidget(text, 0, Qt::AlignVCenter);
        setFixedHeight(23);
        setToolTip(uiText("Запомнить этот цвет"));
        setAccessible(*this, uiText("Запомнить этот цвет"), QAccessible::Button);
    }

protected:
    void activate() override { RecentLooksRules::remember(light_); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(2.5, 2.5, 18, 18);
        Symbols::paint(p, circle.adjusted(4.5, 4.5, -4.5, -4.5), QStringLiteral("plus"),
                       Chrome::dim(scheme(), 0.62), Symbols::Weight::semibold);
        QPen dash(Chrome::inkAt(scheme(), 0.3), 1, Qt::CustomDashLine, Qt::FlatCap);
        // Set after the style, and counted in pen widths like the chip's outline.
        dash.setDashPattern({2.5, 2.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    LightBinding light_;
};

}  // namespace

RecentLooks::RecentLooks(LightBinding light, Binding<int> editing, QWidget* parent)
    : QWidget(parent), light_(std::move(light)), editing_(std::move(editing)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // 8 points between the 18-point discs, whose boxes carry 2.5 points of ring room each side.
    row->setSpacing(3);
    // One cell for each place the array has; refresh() decides which of them show.
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        swatches_[i] = new RecentSwatch(light_, editing_, i);
        row->addWidget(swatches_[i], 0, Qt::AlignVCenter);
    }
    rememberText_ = new KitLabel(uiText("Запомнить"), 11, KitWeight::medium, KitLabel::Tone::sub());
    remember_ = new RememberButton(light_, rememberText_);
    row->addWidget(remember_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    refresh();
}

void RecentLooks::refresh() {
    // The cast holds because the constructor fills every place with a RecentSwatch, a type known
    // only in this source.
    for (QWidget* s : swatches_) static_cast<RecentSwatch*>(s)->refresh();
    rememberText_->setVisible(light_().recents.empty());
    remember_->update();
}

// --- OwnColourPanel ---

OwnColourPanel::OwnColourPanel(LightBinding light, Binding<int> editing, QWidget* parent) : QWidget(parent) {
    // The panel keeps no bindings of its own. Each part gets a copy, and the copies lead to the
    // same light and the same index.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    first_ = new StopChip(light, 0, editing);
    preview_ = new GradientPreview(light, editing);
    second_ = new StopChip(light, 1, editing);
    top->addWidget(first_, 0, Qt::AlignVCenter);
    top->addWidget(preview_, 0, Qt::AlignVCenter);
    top->addWidget(second_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    column->addLayout(top);
    field_ = new LightField(light, editing);
    column->addWidget(field_);
    recents_ = new RecentLooks(light, editing);
    column->addWidget(recents_);
}

// Has to be called after a change of the light or of the stop under edit, as one edit can alter
// several parts: adding a second stop changes a chip, the preview and the field together.
void OwnColourPanel::refresh() {
    first_->refresh();
    preview_->refresh();
    second_->refresh();
    field_->refresh();
    recents_->refresh();
}

}  // namespace orvane
