/*
 * Draws and runs the bar's controls for recording and leaving: the record slot, which turns into
 * the start button during a setup, the two frame buttons, and the choose, skip and close buttons.
 * Free functions derive a look from the model and ControlBarState; the widgets ask for it again
 * when they refresh, and the record slot and frame buttons also when they measure and paint.
 * Signals lead to refresh, which sets animation targets, tooltips and accessible names. Presses
 * leave as model signals, a settings change or callbacks. The record and choose slots share the
 * state's quiet area, each clearing just what it wrote.
 */
#include "app/ui/bar/bar_record.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/desk_style.h"
#include "app/ui/bar/bar_actions.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_look.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;
using RecordFrame = RecordSettings::Frame;

constexpr double slotSpacing = 7;
constexpr double slotRadius = 10;
constexpr double badgePoints = 11;

QColor systemRed() { return QColor(255, 59, 48); }

// Full padding at step 0, or without a state; the narrower one once the bar has begun to shed
// titles.
double slotPadding(const ControlBarState* state) { return !state || state->size().step == 0 ? 14 : 11; }

bool lit(const ControlBarState* state, Control control) { return state && state->lit() == control; }

// Redraws `widget` whenever the control drawn lit changes.
void followLit(QWidget* widget, ControlBarState& state) {
    // The widget is the context object of these connections, so Qt drops them when it is destroyed
    // and the captured pointer is not used afterwards.
    auto repaint = [widget] { widget->update(); };
    QObject::connect(&state, &ControlBarState::pointerChanged, widget, repaint);
    QObject::connect(&state, &ControlBarState::activeChanged, widget, repaint);
    QObject::connect(&state, &ControlBarState::morphingChanged, widget, repaint);
}

// Calls `changed(shown)` when `view` appears, disappears, or moves or resizes in the bar space
// (its own geometry or an ancestor's). Owned by the view.
class GeometryWatch : public QObject {
public:
    // Being a child of the view, the watch is deleted with it, so callers create it with new and
    // keep no pointer.
    GeometryWatch(QWidget& view, std::function<void(bool shown)> changed)
        : QObject(&view), view_(&view), changed_(std::move(changed)) {
        view.installEventFilter(this);
        watchAncestors();
    }

protected:
    // Runs before the watched widget handles the event and passes it on, so the watch observes
    // without consuming anything.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ParentChange:
                // A new parent means another chain of ancestors, so the filters move to it before
                // the change is reported.
                if (watched == view_) watchAncestors();
                changed_(view_->isVisible());
                break;
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                changed_(view_->isVisible());
                break;
            case QEvent::Hide:
                // An ancestor's hide needs no handling of its own: Qt also sends a hide event to
                // the visible children of a widget being hidden.
                if (watched == view_) changed_(false);
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Rebuilds the chain from the parent upward. The bar space itself is still watched, then the
    // walk stops; without a bar space it runs to the top-level widget.
    void watchAncestors() {
        for (const auto& a : ancestors_) {
            // An ancestor may have been destroyed since the last walk; its QPointer is then null
            // and there is no filter to remove.
            if (a) a->removeEventFilter(this);
        }
        ancestors_.clear();
        for (QWidget* w = view_->parentWidget(); w; w = w->parentWidget()) {
            w->installEventFilter(this);
            ancestors_.emplace_back(w);
            if (isBarSpace(w)) break;
        }
    }

    QWidget* view_;
    std::function<void(bool)> changed_;
    std::vector<QPointer<QWidget>> ancestors_;
};

// Writes `frame` as the bar's quiet area, or clears the one this control wrote.
void writeQuiet(ControlBarState* state, std::optional<QRectF>& written, std::optional<QRectF> frame) {
    if (!state) return;
    if (frame) {
        // The latest writer wins: a frame replaces whatever area another control had published.
        state->quiet = frame;
    } else if (written && state->quiet == written) {
        // Cleared just when the area still equals the one this control wrote. If another slot has
        // published its own since then, hiding this one leaves that area in place.
        state->quiet.reset();
    }
    written = frame;
}

// Gives an empty Motion under reduced motion, so callers can name their easing without testing for
// it each time.
Motion motionOr(const Motion& motion) { return ReducedMotion::isOn() ? Motion() : motion; }

QFont slotFont(double points, KitWeight weight) { return kitFont(points, weight); }

}  // namespace

// The comparison is strict: a press exactly setupGuardSeconds after setupAt is still refused. Both
// times must come from the same clock.
bool setupPressCounts(double now, double setupAt) { return now - setupAt > setupGuardSeconds; }

// Minutes are not carried into hours: 75 gives 01:15, 3725 gives 62:05, and 6000 gives 100:00, one
// digit wider.
QString takeTime(std::int64_t seconds) {
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
}

// Everything the slot shows follows from the model and the state alone, which lets refresh,
// sizeHint and paintEvent each ask again and agree, as long as neither has changed between them.
RecordSlotLook recordSlotLook(const AppModel& model, const ControlBarState& state) {
    const bool setup = state.setupShown;
    const int step = state.size().step;
    // The countdown running now, which differs from `next` below, the countdown set for the coming
    // take.
    const std::int64_t countdown = model.countdown();
    const bool recording = model.recording();
    const std::int64_t next = model.recordSettings().countdown;
    const QString key = QStringLiteral("Ctrl+Alt+R");

    RecordSlotLook look;
    // Setup comes first, then recording, then a running countdown. The label below ranks
    // differently: a countdown above 0 is shown even while recording is set.
    look.symbol = setup           ? QStringLiteral("record.circle.fill")
                  : recording     ? QStringLiteral("stop.circle.fill")
                  : countdown > 0 ? QStringLiteral("circle.dotted")
                                  : QStringLiteral("record.circle");
    look.label = countdown > 0 ? QString::number(countdown)
                 : recording   ? takeTime(model.recordSeconds())
                               : uiText("Запись");
    // At step 4 the slot shrinks to its symbol, except in a setup, where the start text stays.
    look.showsLabel = step < 4;
    // Below step 4 this holds outside a setup too: the start text is then faded to 0 but still
    // counts towards the width, ready for the crossfade.
    look.showsStart = setup || step < 4;
    // The badge is the first thing given up at step 4; the tooltip still tells the countdown
    // there.
    if (setup && next > 0 && step < 4) {
        look.badge = uiText("%1 с", {QString::number(next)});
    }
    // The minimum keeps the width steady while the time counts up, as long as the digits need no
    // more than 64.
    look.labelMinWidth = setup ? 0 : 64;
    // Being lit changes the tint just when the slot is idle; setup and recording keep their
    // colours under the pointer.
    look.tint = setup                            ? RecordSlotLook::Tint::white
                : recording                      ? RecordSlotLook::Tint::red
                : state.lit() == Control::record ? RecordSlotLook::Tint::ink
                                                 : RecordSlotLook::Tint::dim;
    // Solid red in a setup, a light red wash while recording, and nothing when idle.
    look.fill = setup ? 1 : recording ? 0.22 : 0;
    look.padding = slotPadding(&state);
    look.height = state.size().tall;
    if (setup) {
        look.tooltip = uiText("Начать запись (Enter)");
        if (next >= 1) look.tooltip += uiText(" · отсчёт %1 с", {QString::number(next)});
    } else {
        look.tooltip = recording ? uiText("Остановить запись (%1)", {key}) : uiText("Записать (%1)", {key});
    }
    look.reportsFrame = !setup;
    return look;
}

FrameButtonLook frameButtonLook(bool full, const AppModel& model, const ControlBarState& state) {
    FrameButtonLook look;
    if (full) {
        look.symbol = QStringLiteral("display");
        look.caption = uiText("Экран");
        look.tooltip = uiText("Весь экран (F)");
        look.control = Control::screen;
    } else {
        look.symbol = QStringLiteral("rectangle.dashed");
        look.caption = uiText("Область");
        look.tooltip = uiText("Часть экрана — 9:16, 1:1, 4:5, 16:9 или свободно (F, 1–5)");
        look.control = Control::area;
    }
    // Compares two booleans: the full button is selected when the frame is full, the area button
    // for any other shape, so exactly one of the two is selected.
    look.selected = (model.recordSettings().frame == RecordFrame::full) == full;
    look.fullInk = look.selected || state.lit() == look.control;
    return look;
}

RecordSettings chooseFrame(RecordSettings settings, bool full) {
    // `areaFrame` never holds `full`; should a stored value say so anyway, the part button still
    // gives a part of the screen.
    const RecordFrame area =
        settings.areaFrame == RecordFrame::full ? RecordFrame::vertical : settings.areaFrame;
    settings.setFrame(full ? RecordFrame::full : area);
    // The settings came in by value, so the caller's copy is untouched until it stores this one.
    return settings;
}

// Returns the settings the key leads to, or none when the key means nothing here, so the caller
// can let it through.
std::optional<RecordSettings> frameKey(const RecordSettings& settings, int qtKey) {
    // The order is the meaning of keys 1 to 5 and matches the list in the area button's tooltip;
    // reordering it changes what the keys do.
    static constexpr RecordFrame shapes[] = {RecordFrame::vertical, RecordFrame::square,
                                             RecordFrame::portrait, RecordFrame::wide, RecordFrame::free};
    // F switches sides: from any part of the screen to full, and from full back to the remembered
    // area shape.
    if (qtKey == Qt::Key_F) return chooseFrame(settings, settings.frame != RecordFrame::full);
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_5) {
        RecordSettings out = settings;
        // The Qt key codes for digits are consecutive, so Key_3 - Key_1 = 2 picks portrait.
        out.setFrame(shapes[qtKey - Qt::Key_1]);
        return out;
    }
    return std::nullopt;
}

TakeMorph frameButtonMorph(bool full) {
    const double o = (full ? 0 : 1) - 0.5;
    TakeMorph m;
    m.scale = 0.7;
    m.blur = 6;
    // The buttons get mirrored offsets: for full, o is -0.5 and x is 17.5; for the area, o is 0.5
    // and x is -17.5.
    m.x = 70 * o * -0.5;
    m.enterDelay = std::abs(o) > 1 ? 0.1 : 0.07;
    return m;
}

TakeMorph chooseSlotMorph() {
    TakeMorph m;
    m.scale = 0.92;
    m.blur = 3;
    m.x = 10;
    m.enterDelay = 0.07;
    return m;
}

QString closeTooltip(const AppModel& model, const ControlBarState& state) {
    // The era face is tested before the setup, in the same order as CloseButton::activate, so the
    // tooltip describes what the press will do.
    if (state.erasShown) {
        return uiText("Вернуть «%1» (Esc)", {modelText(DeskStyle::named(model.eraCommitted()).title)});
    }
    if (state.setupShown) return uiText("Назад, без записи (Esc)");
    return uiText("Скрыть панель (вернуть — из значка в трее)");
}

QColor closeDiscColour(Scheme scheme, GlassLook look) {
    return look == GlassLook::system ? Chrome::dim(scheme, 0.55, look) : Chrome::ink(scheme);
}

// Two strokes on a grid 20 units wide, centred in `rect`. At arrow 0 they run corner to corner
// between -3.6 and 3.6 and form a cross. At 1 both start at (-2.4, 0) and end at (2.2, 4.8) and
// (2.2, -4.8), an arrowhead pointing left. Values between blend the two shapes linearly.
QPainterPath closeGlyphPath(const QRectF& rect, double arrow) {
    const double u = rect.width() / 20;
    const double cx = rect.center().x();
    const double cy = rect.center().y();
    const double t = arrow;
    const auto at = [&](double x, double y) { return QPointF(cx + x * u, cy + y * u); };
    QPainterPath path;
    path.moveTo(at(-3.6 + 1.2 * t, -3.6 + 3.6 * t));
    path.lineTo(at(3.6 - 1.4 * t, 3.6 + 1.2 * t));
    path.moveTo(at(-3.6 + 1.2 * t, 3.6 - 3.6 * t));
    path.lineTo(at(3.6 - 1.4 * t, -3.6 - 1.2 * t));
    return path;
}

// The record slot.

RecordSlot::RecordSlot(AppModel& model, ControlBarState& state, ControlBarActions actions, QWidget* parent)
    : PressControl(parent),
      clock([] { return mediaTime(); }),
      model_(model),
      state_(&state),
      actions_(std::move(actions)) {
    track(label_);
    track(start_);
    track(fill_);
    track(badge_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // Set before the first refresh, which would otherwise take a slot built during a setup for one
    // that has just switched, and start a crossfade.
    setup_ = state.setupShown;
    const RecordSlotLook l = look();
    // The values begin at their resting points, so a new slot appears finished instead of
    // animating in.
    start_.reset(setup_ ? 1 : 0);
    label_.reset(setup_ ? 0 : 1);
    fill_.reset(l.fill);
    badge_.reset(l.badge ? 1 : 0);
    report_ = report(*this, Control::record, state, l.reportsFrame);
    // Covers moves and visibility changes that reach the slot without a refresh.
    new GeometryWatch(*this, [this](bool shown) { publishQuiet(shown); });
    followLit(this, state);
    connect(&state, &ControlBarState::sizeChanged, this, &RecordSlot::refresh);
    connect(&model, &AppModel::recordingChanged, this, &RecordSlot::refresh);
    connect(&model, &AppModel::countdownChanged, this, &RecordSlot::refresh);
    connect(&model, &AppModel::recordSecondsChanged, this, &RecordSlot::refresh);
    connect(&model, &AppModel::recordSettingsChanged, this, &RecordSlot::refresh);
    refresh();
}

RecordSlotLook RecordSlot::look() const {
    // A default state stands in when the pointer is null, so the look can still be computed.
    static const ControlBarState none;
    return recordSlotLook(model_, state_ ? *state_ : none);
}

void RecordSlot::refresh() {
    const RecordSlotLook l = look();
    const bool setup = state_ && state_->setupShown;
    // Compared with the face of the previous run, so the crossfade starts once per switch, however
    // many signals call refresh.
    if (setup != setup_) {
        setup_ = setup;
        const double t = now();
        // The text going out fades quickly; the one coming in follows once it has gone.
        AnimatedValue& out = setup ? label_ : start_;
        AnimatedValue& in = setup ? start_ : label_;
        // A hidden slot jumps straight to the end, as under reduced motion, so no half-finished
        // fade is waiting when it appears.
        if (ReducedMotion::isOn() || !isVisible()) {
            out.reset(0);
            in.reset(1);
        } else {
            // The outgoing text is gone after 0.06 s and the incoming one starts at that moment,
            // reaching full strength at 0.2 s. They share one position, so an overlap would be
            // unreadable.
            out.set(0, t, Ease{0.06, Ease::Curve::linear});
            in.setLater(1, t, 0.06, Ease{0.14, Ease::Curve::easeOut});
        }
        animate(fill_, l.fill, motionOr(Ease{0.08, Ease::Curve::linear}));
    } else {
        // Without a change of face the fill jumps: starting a take goes from 0 to 0.22 at once.
        fill_.reset(l.fill);
    }
    const double badge = l.badge ? 1 : 0;
    // Kept when the badge disappears, because paintEvent needs the old text while it fades out.
    if (l.badge) badgeText_ = *l.badge;
    // Tested against the target and not the current value, so a refresh in the middle of a fade
    // does not restart it.
    if (badge != badge_.target()) {
        if (badge > 0 && !ReducedMotion::isOn()) {
            // Held back 0.1 s, so the badge begins after the old text has gone.
            badge_.setLater(1, now(), 0.1, Ease{0.18, Ease::Curve::easeOut});
        } else {
            animate(badge_, badge, motionOr(Ease{0.08, Ease::Curve::easeIn}));
        }
    }
    if (report_) report_->setCondition(l.reportsFrame);
    // Entering or leaving a setup may leave the geometry as it was, in which case GeometryWatch
    // stays silent; the area has to be written or cleared from here.
    publishQuiet(isVisible());
    setToolTip(l.tooltip);
    setAccessible(*this, setup ? uiText("Начать") : l.label, QAccessible::Button);
    setFixedHeight(static_cast<int>(std::ceil(l.height)));
    updateGeometry();
    update();
}

void RecordSlot::publishQuiet(bool shown) {
    const bool setup = state_ && state_->setupShown;
    // Outside a setup, or when hidden, an empty frame is passed, which withdraws the area this
    // slot published.
    writeQuiet(state_, quietWritten_,
               shown && setup ? std::optional<QRectF>(barFrameOf(*this)) : std::nullopt);
}

// Must follow the same layout as paintEvent, or the badge is cut off or misplaced. With padding
// 14, an icon of 18, no badge and both texts at most 64 wide, the width is 28 + 18 + 7 + 64 = 117.
QSize RecordSlot::sizeHint() const {
    const RecordSlotLook l = look();
    const double icon = state_ ? state_->size().icon : 18;
    const double font = state_ ? state_->size().font : 13.5;
    double text = 0;
    if (l.showsLabel)
        text = std::max(l.labelMinWidth, textWidth(slotFont(font, KitWeight::regular), l.label));
    // The larger of the two and not their sum, since the texts are drawn in the same place.
    if (l.showsStart) text = std::max(text, textWidth(slotFont(font, KitWeight::semibold), uiText("Начать")));
    double width = 2 * l.padding + icon;
    if (l.showsLabel || l.showsStart) width += slotSpacing + std::ceil(text);
    if (l.badge)
        width += slotSpacing + std::ceil(textWidth(slotFont(badgePoints, KitWeight::medium), *l.badge));
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(l.height)));
}

void RecordSlot::activate() {
    if (state_ && state_->setupShown) {
        // A press that comes too early is swallowed: the return below keeps it from reaching
        // toggleRecord.
        if (setupPressCounts(clock(), state_->setupAt)) emit model_.onSetupStart();
        return;
    }
    call(actions_.toggleRecord);
}

void RecordSlot::paintEvent(QPaintEvent*) {
    const RecordSlotLook l = look();
    const Scheme s = scheme();
    // Read once, so the fill, texts, badge and press effect in one frame all belong to the same
    // moment.
    const double t = now();
    QColor tint;
    switch (l.tint) {
        case RecordSlotLook::Tint::dim:
            tint = Chrome::dim(s, 0.62);
            break;
        case RecordSlotLook::Tint::ink:
            tint = Chrome::ink(s);
            break;
        case RecordSlotLook::Tint::white:
            tint = Qt::white;
            break;
        case RecordSlotLook::Tint::red:
            tint = systemRed();
            break;
    }
    tint = pressTint(tint, t);
    const double icon = state_ ? state_->size().icon : 18;
    const double font = state_ ? state_->size().font : 13.5;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = rect();
    applyPress(p, box, t);
    // Used as an opacity, so it is held between 0 and 1.
    const double fill = std::clamp(fill_.value(t), 0.0, 1.0);
    if (fill > 0) p.fillPath(roundedPath(box, slotRadius), withOpacity(pressTint(systemRed(), t), fill));

    const double midY = box.height() / 2;
    double x = l.padding;
    Symbols::paint(p, QRectF(x, midY - icon / 2, icon, icon), l.symbol, tint);
    x += icon + slotSpacing;

    const double start = std::clamp(start_.value(t), 0.0, 1.0);
    const double label = std::clamp(label_.value(t), 0.0, 1.0);
    const QFont regular = slotFont(font, KitWeight::regular);
    const QFont semibold = slotFont(font, KitWeight::semibold);
    // Widest text in the layout, including one faded to 0. The badge is placed after it and so
    // does not move during the crossfade.
    double textExtent = 0;
    if (l.showsLabel) {
        textExtent = std::max(l.labelMinWidth, textWidth(regular, l.label));
        if (label > 0) {
            p.setFont(regular);
            p.setPen(withOpacity(tint, label));
            const double h = lineHeight(regular);
            drawTextLine(p, QRectF(x, midY - h / 2, textWidth(regular, l.label) + 1, h),
                         Qt::AlignLeft | Qt::AlignVCenter, l.label);
        }
    }
    if (l.showsStart) {
        const QString go = uiText("Начать");
        textExtent = std::max(textExtent, textWidth(semibold, go));
        if (start > 0) {
            p.setFont(semibold);
            p.setPen(withOpacity(tint, start));
            const double h = lineHeight(semibold);
            drawTextLine(p, QRectF(x, midY - h / 2, textWidth(semibold, go) + 1, h),
                         Qt::AlignLeft | Qt::AlignVCenter, go);
        }
    }
    // After the setup the badge has left the layout but still fades out where it stood.
    const double shown = std::clamp(badge_.value(t), 0.0, 1.0);
    // Uses the remembered text and the fading value, not l.badge, which is already empty once the
    // setup has ended.
    if (shown > 0 && !badgeText_.isEmpty()) {
        if (!l.showsStart && !l.showsLabel) textExtent = 0;
        x += std::ceil(textExtent) + slotSpacing;
        const QFont badge = slotFont(badgePoints, KitWeight::medium);
        const double h = lineHeight(badge);
        p.setFont(badge);
        p.setPen(withOpacity(tint, 0.75 * shown));
        // Slides in from 4 to the left of its place: half faded in, it stands 2 short.
        drawTextLine(p, QRectF(x - 4 * (1 - shown), midY - h / 2, textWidth(badge, badgeText_) + 1, h),
                     Qt::AlignLeft | Qt::AlignVCenter, badgeText_);
    }
}

// The frame buttons.

FrameButton::FrameButton(bool full, AppModel& model, ControlBarState& state, QWidget* parent)
    : KitControl(parent), full_(full), model_(model), state_(&state) {
    track(selected_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    const FrameButtonLook l = look();
    // Starts at its resting value, so the refresh at the end of the constructor has nothing to
    // animate.
    selected_.reset(l.selected ? 1 : 0);
    report(*this, l.control, state, true);
    followLit(this, state);
    connect(&state, &ControlBarState::sizeChanged, this, &FrameButton::refresh);
    connect(&model, &AppModel::recordSettingsChanged, this, &FrameButton::refresh);
    refresh();
}

FrameButtonLook FrameButton::look() const {
    static const ControlBarState none;
    return frameButtonLook(full_, model_, state_ ? *state_ : none);
}

void FrameButton::refresh() {
    const FrameButtonLook l = look();
    animate(selected_, l.selected ? 1 : 0, motionOr(Ease{0.15, Ease::Curve::easeOut}));
    setToolTip(l.tooltip);
    // The pair behaves as one choice, so each button is announced as a radio button with its
    // checked state.
    setAccessible(*this, l.caption, QAccessible::RadioButton);
    setAccessibleChecked(*this, l.selected);
    setFixedHeight(static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
    updateGeometry();
    update();
}

QSize FrameButton::sizeHint() const {
    const FrameButtonLook l = look();
    const double icon = (state_ ? state_->size().icon : 18) + 2;
    const double content = std::max(icon, textWidth(kitFont(11), l.caption));
    // 10 on either side of the wider of icon and caption, but at least 55: a caption of 40 gives
    // 60, one of 30 gives 50 and is raised to 55.
    const double width = std::max(55.0, 2 * 10 + std::ceil(content));
    return QSize(static_cast<int>(std::ceil(width)),
                 static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
}

// Works on a copy of the current settings and stores the whole. The selected look is not touched
// here; it follows from recordSettingsChanged.
void FrameButton::activate() { model_.setRecordSettings(chooseFrame(model_.recordSettings(), full_)); }

void FrameButton::paintEvent(QPaintEvent*) {
    const FrameButtonLook l = look();
    const Scheme s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = rect();
    const double selected = std::clamp(selected_.value(now()), 0.0, 1.0);
    if (selected > 0)
        barLook::paintSelected(p, roundedPath(box.adjusted(1, 3, -1, -3), slotRadius), s, selected);
    const QColor tint = l.fullInk ? Chrome::ink(s) : Chrome::dim(s, 0.55);
    const double icon = (state_ ? state_->size().icon : 18) + 2;
    const QFont caption = kitFont(11);
    const double captionH = lineHeight(caption);
    // A 22-high box for the icon, a gap of 4 and the caption, centred as one block. With a button
    // height of 48 and a caption height of 14 the block is 40, so it starts at 4 and the caption
    // at 30. A change to 22 or 4 must also reach the 26 used for the caption below.
    const double stack = 22 + 4 + captionH;
    const double top = (box.height() - stack) / 2;
    Symbols::paint(p, QRectF(box.center().x() - icon / 2, top + (22 - icon) / 2, icon, icon), l.symbol, tint);
    p.setFont(caption);
    p.setPen(tint);
    drawTextLine(p, QRectF(0, top + 26, box.width(), captionH), Qt::AlignHCenter | Qt::AlignVCenter,
                 l.caption);
}

// The choose slot.

ChooseSlot::ChooseSlot(AppModel& model, ControlBarState& state, QWidget* parent)
    : PressControl(parent), clock([] { return mediaTime(); }), model_(model), state_(&state) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(uiText("Оставить эту эпоху (Enter)"));
    setAccessible(*this, uiText("Выбрать"), QAccessible::Button);
    new GeometryWatch(*this, [this](bool shown) { publishQuiet(shown); });
    connect(&state, &ControlBarState::sizeChanged, this, &ChooseSlot::refresh);
    refresh();
}

void ChooseSlot::refresh() {
    setFixedHeight(static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
    // A new size can change the slot's frame, so the quiet area is written again here as well as
    // from the watch.
    publishQuiet(isVisible());
    updateGeometry();
    update();
}

void ChooseSlot::publishQuiet(bool shown) {
    // Unlike the record slot, this one claims the quiet area whenever it is visible, without
    // asking for a setup.
    writeQuiet(state_, quietWritten_, shown ? std::optional<QRectF>(barFrameOf(*this)) : std::nullopt);
}

QSize ChooseSlot::sizeHint() const {
    const ControlBarState::Metrics m = state_ ? state_->size() : ControlBarState::Metrics{};
    const double width = 2 * slotPadding(state_) + m.icon + slotSpacing +
                         std::ceil(textWidth(kitFont(m.font, KitWeight::semibold), uiText("Выбрать")));
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.tall)));
}

void ChooseSlot::activate() {
    // Shares the guard and the setupAt time with the record slot, so an early press does nothing.
    // Without a state there is no time to compare with, and the press counts.
    if (!state_ || setupPressCounts(clock(), state_->setupAt)) emit model_.onEraChoose();
}

void ChooseSlot::paintEvent(QPaintEvent*) {
    const Scheme s = scheme();
    const ControlBarState::Metrics m = state_ ? state_->size() : ControlBarState::Metrics{};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = rect();
    const double t = now();
    applyPress(p, box, t);
    p.fillPath(roundedPath(box, slotRadius), pressTint(Chrome::inkAt(s, 0.92), t));
    // Inverse ink, because the plate beneath is itself painted in ink.
    const QColor tint = pressTint(withOpacity(Chrome::inkInverse(s), 0.85), t);
    const double padding = slotPadding(state_);
    const double midY = box.height() / 2;
    Symbols::paint(p, QRectF(padding, midY - m.icon / 2, m.icon, m.icon),
                   QStringLiteral("checkmark.circle.fill"), tint);
    const QFont font = kitFont(m.font, KitWeight::semibold);
    const double h = lineHeight(font);
    p.setFont(font);
    p.setPen(tint);
    drawTextLine(
        p, QRectF(padding + m.icon + slotSpacing, midY - h / 2, textWidth(font, uiText("Выбрать")) + 1, h),
        Qt::AlignLeft | Qt::AlignVCenter, uiText("Выбрать"));
}

// The skip button.

SkipButton::SkipButton(AppModel& model, ControlBarState& state, QWidget* parent)
    : KitControl(parent), model_(model), state_(&state) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(uiText("Пропустить — останется «Мой стол» (Esc)"));
    setAccessible(*this, uiText("Пропустить"), QAccessible::Button);
    // Reports under the same control as CloseButton, so the skip text lights up when `close` is
    // the lit control.
    report(*this, Control::close, state, true);
    followLit(this, state);
    connect(&state, &ControlBarState::sizeChanged, this, &SkipButton::refresh);
    refresh();
}

void SkipButton::refresh() {
    setFixedHeight(static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
    updateGeometry();
    update();
}

QSize SkipButton::sizeHint() const {
    const ControlBarState::Metrics m = state_ ? state_->size() : ControlBarState::Metrics{};
    const double width =
        2 * slotPadding(state_) + std::ceil(textWidth(kitFont(m.font), uiText("Пропустить")));
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.tall)));
}

// The same signal CloseButton sends while the eras are shown: skipping and going back end the
// choice alike.
void SkipButton::activate() { emit model_.onEraCancel(); }

void SkipButton::paintEvent(QPaintEvent*) {
    const Scheme s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(kitFont(state_ ? state_->size().font : 13.5));
    p.setPen(lit(state_, Control::close) ? Chrome::ink(s) : Chrome::dim(s, 0.62));
    drawTextLine(p, rect(), Qt::AlignCenter, uiText("Пропустить"));
}

// The close button.

CloseButton::CloseButton(AppModel& model, ControlBarState& state, std::function<void()> close,
                         QWidget* parent)
    : KitControl(parent), model_(model), state_(&state), close_(std::move(close)) {
    track(arrow_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // A button created while a setup or the eras are shown starts as the arrow, without morphing
    // from the cross.
    arrow_.reset(state.setupShown || state.erasShown ? 1 : 0);
    report(*this, Control::close, state, true);
    followLit(this, state);
    connect(&state, &ControlBarState::sizeChanged, this, &CloseButton::refresh);
    // The tooltip names the committed era, so it has to be rebuilt when that changes.
    connect(&model, &AppModel::eraCommittedChanged, this, &CloseButton::refresh);
    refresh();
}

void CloseButton::refresh() {
    const bool back = state_ && (state_->setupShown || state_->erasShown);
    animate(arrow_, back ? 1 : 0, motionOr(Chrome::morph));
    static const ControlBarState none;
    const QString tip = closeTooltip(model_, state_ ? *state_ : none);
    setToolTip(tip);
    setAccessible(*this, tip, QAccessible::Button);
    setFixedHeight(static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
    updateGeometry();
    update();
}

QSize CloseButton::sizeHint() const {
    // The width stays 44 at each step; the height alone follows the state.
    return QSize(44, static_cast<int>(std::ceil(state_ ? state_->size().tall : 48)));
}

void CloseButton::activate() {
    if (!state_) return;
    // When both flags are set the era choice is cancelled first and the setup stays for a later
    // press.
    if (state_->erasShown) {
        emit model_.onEraCancel();
    } else if (state_->setupShown) {
        emit model_.onSetupCancel();
    } else if (close_) {
        close_();
    }
}

void CloseButton::paintEvent(QPaintEvent*) {
    const double d = (state_ ? state_->size().icon : 18) + 2;
    const qreal ratio = devicePixelRatioF();
    // The glyph is cut out of the disc in a layer of its own, so what lies under the button shows
    // through the cut.
    QImage layer(QSize(static_cast<int>(std::ceil(d * ratio)), static_cast<int>(std::ceil(d * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in logical units on a layer sized in device pixels: a disc of 20 at
    // ratio 1.5 uses 30 by 30 pixels. It must be set before the painter below is opened.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the layer is drawn onto the widget.
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(0, 0, d, d);
        l.setPen(Qt::NoPen);
        l.setBrush(closeDiscColour(scheme(), currentGlassLook()));
        l.drawEllipse(disc);
        // From here on drawing erases: the pen's opacity decides how much is removed, and its
        // black colour does not show.
        l.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPen pen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        l.setPen(pen);
        l.setBrush(Qt::NoBrush);
        l.drawPath(closeGlyphPath(disc, std::clamp(arrow_.value(now()), 0.0, 1.0)));
    }
    QPainter p(this);
    p.drawImage(QPointF((width() - d) / 2, (height() - d) / 2), layer);
}

}  // namespace orvane
