/*
 * Computes how the bar's captioned buttons and its settings button look, draws them and builds
 * them ready wired. A button keeps a closure or a pointer to the bar's state instead of a stored
 * look, and works the look out again whenever it is measured, refreshed or painted. Changes arrive
 * by two paths: `followState` listens to the bar's state, while the builder functions at the end
 * connect the model's signals. Clicks leave through `activate` to a closure that calls the menus
 * or changes the model. The look closures hold the model and the state by reference, so both must
 * outlive any use of the button.
 */
#include "app/ui/bar/bar_buttons.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_look.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "core/base/choice.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;
using barLook::selectMotion;
using barLook::stackSpacing;

constexpr double captionPoints = 11;
// Height of the slot the icon is centred in. The caption is placed from this slot and not from the
// icon's own size, so it stays still while the icon bounces.
constexpr double iconFrame = 22;
// Added on both sides of the content: a caption 40 wide asks for 60.
constexpr double sidePadding = 10;
constexpr double selectedRadius = 10;
// The bounce of a heard clap: released from its peak on an underdamped spring.
constexpr Spring bounceSpring{0.32, 0.45};
// Extra size at the peak of a bounce: an icon of 20 points is drawn at 25.6.
constexpr double bounceGrowth = 0.28;

// A string view need not end in a zero byte, which `c_str()` guarantees, hence the copy into a
// string first.
QString text(std::string_view utf8) { return uiText(std::string(utf8).c_str()); }

bool litIs(const ControlBarState& state, Control control) { return state.lit() == control; }

// The parts shared by the captioned buttons, which follow the bar's size. The other fields keep
// the defaults of `CaptionLook` unless a look function sets them.
CaptionLook base(const ControlBarState& state) {
    CaptionLook look;
    look.iconPoints = state.size().icon + 2;
    look.height = state.size().tall;
    return look;
}

// Calls `refresh` when the control turns lit or unlit and on every change of the bar's size;
// the pointer moves far more often than the lit control changes.
void followState(QWidget& button, ControlBarState& state, Control control,
                 const std::function<void()>& refresh) {
    // The closure is copied into three connections, so the last known lit value sits behind a
    // shared pointer. With a value of its own in each copy, one change could refresh the button
    // once for each signal that reports it.
    auto relight = [&state, control, refresh, lit = std::make_shared<bool>(state.lit() == control)] {
        const bool now = state.lit() == control;
        if (now == *lit) return;
        *lit = now;
        refresh();
    };
    // The button is the context object of these connections, so they end when it is destroyed.
    QObject::connect(&state, &ControlBarState::pointerChanged, &button, relight);
    QObject::connect(&state, &ControlBarState::activeChanged, &button, relight);
    QObject::connect(&state, &ControlBarState::morphingChanged, &button, relight);
    // Size changes skip the lit check, because heights and icon sizes come from the state even
    // when the lit control stays the same.
    QObject::connect(&state, &ControlBarState::sizeChanged, &button, refresh);
}

}  // namespace

// The automatic ink leaves the switch and gets the half-filled circle, as would a value outside
// the enumeration.
QString inkSymbol(GlyphSettings::Ink ink) {
    switch (ink) {
        case GlyphSettings::Ink::light:
            return QStringLiteral("circle.fill");
        case GlyphSettings::Ink::dark:
            return QStringLiteral("circle");
        case GlyphSettings::Ink::automatic:
            break;
    }
    return QStringLiteral("circle.lefthalf.filled");
}

CaptionLook modeButtonLook(const ControlBarMenus::ModeChoice& choice, const AppModel& model,
                           const ControlBarState& state) {
    // A paused mode does not count as running: its button loses the selected fill and stays inked
    // only while its control is lit.
    const bool running = model.mode() == choice.mode && !model.paused();
    CaptionLook look = base(state);
    look.icon = choice.icon;
    look.caption = choice.title;
    look.tooltip = choice.hint;
    look.highlighted = running || litIs(state, choice.control);
    look.selected = running;
    return look;
}

CaptionLook inkButtonLook(const AppModel& model, const ControlBarState& state) {
    const GlyphSettings::Ink ink = model.motion().effects.glyphs.ink;
    CaptionLook look = base(state);
    look.icon = inkSymbol(ink);
    look.caption = text(title(ink));
    look.tooltip = uiText("Цвет символов: светлые для тёмного фона, тёмные для светлого");
    look.highlighted = litIs(state, Control::ink);
    look.dim = 0.62;
    // A fixed width keeps the button from changing size when the caption changes with the chosen
    // ink.
    look.fixedWidth = 72;
    return look;
}

CaptionLook clapButtonLook(const AppModel& model, const ControlBarState& state) {
    const bool enabled = model.clapSwitch().enabled;
    CaptionLook look = base(state);
    look.icon = enabled ? QStringLiteral("hands.clap.fill") : QStringLiteral("hands.clap");
    look.caption = uiText("По хлопку");
    look.tooltip = uiText("Хлопни в ладоши — включится следующий эффект");
    // Switched on, the button stays inked wherever the pointer is; switched off, it is inked only
    // while lit.
    look.highlighted = enabled || litIs(state, Control::clap);
    look.selected = enabled;
    return look;
}

SettingsLook settingsButtonLook(const ControlBarState& state) {
    SettingsLook look;
    look.lit = litIs(state, Control::settings);
    // A control size of 36 gives a width of 58.
    look.width = state.size().control + 22;
    look.height = state.size().tall;
    look.gearPoints = state.size().icon - 1;
    return look;
}

QString effectTitle(const AppModel& model) {
    if (const auto kind = parseChoice<EffectKind>(model.motion().effects.effect)) return text(title(*kind));
    return uiText("Без эффекта");
}

QString presetTitle(const AppModel& model) {
    const std::optional<std::string>& name = model.presets().selectedName();
    if (!name) return uiText("Пресет");
    return uiText(name->c_str());
}

CaptionButton::CaptionButton(ControlBarState& state, Control control, std::function<CaptionLook()> look,
                             std::function<void()> action, QWidget* parent)
    : KitControl(parent),
      state_(&state),
      control_(control),
      look_(std::move(look)),
      action_(std::move(action)) {
    track(selected_);
    track(bounce_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // Starts the fill at its final value, so a button built as selected appears so at once instead
    // of fading in. It must come before the first `refresh`, which animates towards the same
    // target. The member `look_` is called because the parameter has been moved from.
    selected_.reset(look_().selected ? 1 : 0);
    followState(*this, state, control, [this] { refresh(); });
    report(*this, control, state, true);
    refresh();
}

void CaptionButton::refresh() {
    const CaptionLook l = look_();
    animate(selected_, l.selected ? 1 : 0, selectMotion);
    setToolTip(l.tooltip);
    setAccessible(*this, l.caption, QAccessible::Button);
    // An unselected button passes no checked state at all, rather than an explicit false.
    setAccessibleChecked(*this, l.selected ? std::optional<bool>(true) : std::nullopt);
    setFixedHeight(static_cast<int>(std::ceil(l.height)));
    // A new caption can change the wanted width while the height stays the same, so the layout is
    // told to ask `sizeHint` again.
    updateGeometry();
    update();
}

void CaptionButton::bounce() {
    ++bounces_;
    // Jumps back to the peak, so a clap heard during a bounce restarts it instead of adding to it.
    bounce_.reset(1);
    animate(bounce_, 0, bounceSpring);
}

// A fixed width wins over everything else. Otherwise the wider of icon and caption is padded and
// held to the minimum: content 20 wide needs 40 and gets the default minimum of 55. Fractions
// round up so that nothing is cut.
QSize CaptionButton::sizeHint() const {
    const CaptionLook l = look_();
    double width = 0;
    if (l.fixedWidth) {
        width = *l.fixedWidth;
    } else {
        const double content = std::max(l.iconPoints, textWidth(kitFont(captionPoints), l.caption));
        width = std::max(l.minWidth, content + 2 * sidePadding);
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(l.height)));
}

void CaptionButton::activate() {
    if (action_) action_();
}

void CaptionButton::paintEvent(QPaintEvent*) {
    const CaptionLook l = look_();
    const Scheme s = scheme();
    const double t = now();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The inset leaves half a pixel free at the left, top and right and one and a half at the
    // bottom: a 60 × 48 button has its fill from 0.5 to 59.5 across and from 0.5 to 46.5 down.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // Keeps the fill's strength within 0 to 1 even if the animated value runs past its target.
    const double sel = std::clamp(selected_.value(t), 0.0, 1.0);
    if (sel > 0) barLook::paintSelected(p, roundedPath(r, selectedRadius), s, sel);

    const QColor tint = l.highlighted ? Chrome::ink(s) : Chrome::dim(s, l.dim);
    const QFont font = kitFont(captionPoints);
    const double lineH = lineHeight(font);
    // Centres the icon slot, the gap and the caption line as one block.
    const double top = (height() - (iconFrame + stackSpacing + lineH)) / 2;
    const double midX = width() / 2.0;

    // Not clamped, so the spring's swing below zero shows: at -0.1 an icon of 20 points shrinks to
    // 19.44 before it settles. The box grows about the centre of its slot.
    const double grow = 1 + bounceGrowth * bounce_.value(t);
    const double iconSide = l.iconPoints * grow;
    const QRectF iconBox(midX - iconSide / 2, top + iconFrame / 2 - iconSide / 2, iconSide, iconSide);
    Symbols::paint(p, iconBox, l.icon, tint, Symbols::Weight::regular);

    p.setFont(font);
    p.setPen(tint);
    drawTextLine(p, QRectF(0, top + iconFrame + stackSpacing, width(), lineH),
                 Qt::AlignHCenter | Qt::AlignVCenter, l.caption);
}

SettingsButton::SettingsButton(ControlBarState& state, std::function<void()> action, QWidget* parent)
    : KitControl(parent), state_(&state), action_(std::move(action)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setAccessible(*this, uiText("Настройки"), QAccessible::Button);
    followState(*this, state, Control::settings, [this] {
        setFixedHeight(static_cast<int>(std::ceil(look().height)));
        updateGeometry();
        update();
    });
    report(*this, Control::settings, state, true);
    // `followState` only reacts to later changes, so the first height is set here.
    setFixedHeight(static_cast<int>(std::ceil(look().height)));
}

// Once the state is destroyed the pointer is null, and the default look keeps sizing and painting
// working.
SettingsLook SettingsButton::look() const { return state_ ? settingsButtonLook(*state_) : SettingsLook{}; }

QSize SettingsButton::sizeHint() const {
    const SettingsLook l = look();
    return QSize(static_cast<int>(std::ceil(l.width)), static_cast<int>(std::ceil(l.height)));
}

void SettingsButton::activate() {
    if (action_) action_();
}

void SettingsButton::paintEvent(QPaintEvent*) {
    const SettingsLook l = look();
    const Scheme s = scheme();
    const QColor tint = l.lit ? Chrome::ink(s) : Chrome::dim(s, 0.62);
    constexpr double chevronPoints = 10;
    constexpr double spacing = 5;
    // Gear, gap and chevron are centred as one group: a gear of 17 makes 32, which in a width of
    // 58 starts at 13.
    const double content = l.gearPoints + spacing + chevronPoints;
    const double x = (width() - content) / 2;
    const double midY = height() / 2.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Our drawings have no plain "gear"; the gear shape is the same sign.
    Symbols::paint(p, QRectF(x, midY - l.gearPoints / 2, l.gearPoints, l.gearPoints),
                   QStringLiteral("gearshape"), tint, Symbols::Weight::regular);
    Symbols::paint(p,
                   QRectF(x + l.gearPoints + spacing, midY - chevronPoints / 2, chevronPoints, chevronPoints),
                   QStringLiteral("chevron.down"), tint, Symbols::Weight::semibold);
}

CaptionButton* modeButton(const ControlBarMenus::ModeChoice& choice, AppModel& model, ControlBarState& state,
                          ControlBarMenus* menus, QWidget* parent) {
    // The guarded pointer turns null if the menus are destroyed first; a click then does nothing,
    // just as with no menus given.
    QPointer<ControlBarMenus> to(menus);
    auto* button = new CaptionButton(
        state, choice.control, [&model, &state, choice] { return modeButtonLook(choice, model, state); },
        [to, mode = choice.mode] {
            if (to) to->toggle(mode);
        },
        parent);
    QObject::connect(&model, &AppModel::modeChanged, button, [button] { button->refresh(); });
    // The look depends on the pause as well as on the mode, so both signals refresh it.
    QObject::connect(&model, &AppModel::pausedChanged, button, [button] { button->refresh(); });
    return button;
}

CaptionButton* inkButton(AppModel& model, ControlBarState& state, ControlBarMenus* menus, QWidget* parent) {
    QPointer<ControlBarMenus> to(menus);
    auto* button = new CaptionButton(
        state, Control::ink, [&model, &state] { return inkButtonLook(model, state); },
        [to] {
            if (to) to->ink();
        },
        parent);
    // The ink is stored inside the motion settings, so any change to them reads the look again.
    QObject::connect(&model, &AppModel::motionChanged, button, [button] { button->refresh(); });
    return button;
}

CaptionButton* clapButton(AppModel& model, ControlBarState& state, QWidget* parent) {
    auto* button = new CaptionButton(
        state, Control::clap, [&model, &state] { return clapButtonLook(model, state); },
        [&model] {
            // Changes a copy and hands the whole value back, so its other settings are kept. The
            // button redraws when the model signals the change.
            ClapSwitch clap = model.clapSwitch();
            clap.enabled = !clap.enabled;
            model.setClapSwitch(std::move(clap));
        },
        parent);
    QObject::connect(&model, &AppModel::clapSwitchChanged, button, [button] { button->refresh(); });
    QObject::connect(&model, &AppModel::lastClapChanged, button, [button] { button->bounce(); });
    return button;
}

SettingsButton* settingsButton(ControlBarState& state, ControlBarMenus* menus, QWidget* parent) {
    QPointer<ControlBarMenus> to(menus);
    return new SettingsButton(
        state,
        [to] {
            if (to) to->settings();
        },
        parent);
}

}  // namespace orvane
