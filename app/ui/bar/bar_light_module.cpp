/*
 * Draws the bar's light control and turns clicks on it into writes of the model's light settings.
 * lightModuleLook() computes the appearance from the light and the shared bar state, and sizing,
 * painting, tooltips and hit testing ask for it anew, so they agree on the form and padding. A
 * click on the sun runs activate(), flip() and switchLight(); the model's lightChanged signal then
 * moves the disc and refreshes the widget, so a change made elsewhere shows the same way. Clicks
 * on the title or the compact button go to the menus object instead. mousePressEvent() stores the
 * press position that activate() later uses to tell the two parts apart.
 */
#include "app/ui/bar/bar_light_module.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;
// Diameter of the disc; together with the padding before it, it also sets where the sun's part
// ends for clicks and tooltips.
constexpr double kSun = 28;
constexpr double kLightModuleSpacing = 7;
constexpr double kCompactLead = 8;
constexpr double kCompactTrail = 14;

}  // namespace

LightModuleLook lightModuleLook(bool on, const ControlBarState& state) {
    LightModuleLook l;
    const auto& size = state.size();
    // Step 0 is the full form with padding 14, step 1 the full form with 11, and from step 2 on
    // the module is compact.
    l.compact = size.step > 1;
    l.pad = size.step == 0 ? 14 : 11;
    const bool litHere = state.lit() == Control::light;
    const bool cardOpen = state.active() == Control::light;
    if (!litHere) {
        l.overSwitch = false;
    } else if (l.compact) {
        l.overSwitch = true;
    } else {
        const auto frame = state.frames.find(Control::light);
        const auto pointer = state.pointer();
        // The order of the tests matters: the frame and the pointer are dereferenced only once
        // both are known to exist, and without either the sun is assumed. With the frame's left at
        // 100 and padding 14, a pointer left of 100 + 14 + 28 = 142 is over the sun.
        l.overSwitch =
            frame == state.frames.end() || !pointer || pointer->x() < frame->second.left() + l.pad + kSun;
    }
    l.disc = on ? 0.92 : l.overSwitch ? 0.2 : 0.11;
    l.symbol = on ? QStringLiteral("sun.max.fill") : QStringLiteral("sun.max");
    if (on) {
        // With the light on, the disc is nearly solid ink, so the symbol needs the inverse colour
        // to stand out.
        l.sunInk = LightModuleLook::SunInk::inverse;
        l.sunOpacity = l.overSwitch ? 1 : 0.82;
    } else {
        l.sunInk = l.overSwitch ? LightModuleLook::SunInk::ink : LightModuleLook::SunInk::dim;
        l.sunOpacity = l.overSwitch ? 1 : 0.62;
    }
    // An open card keeps the title inked wherever the pointer is; otherwise it is inked only while
    // the module is lit and the pointer is off the sun.
    l.titleInked = cardOpen || (litHere && !l.overSwitch);
    if (l.compact) {
        l.tooltip = on ? uiText("Свет: Вкл · настроить") : uiText("Свет: Выкл · настроить");
    } else {
        l.tooltip = on ? uiText("Выключить свет") : uiText("Включить свет — экран светит на лицо");
        l.titleTooltip = uiText("Настроить свет");
    }
    return l;
}

LightSwitch switchLight(AppModel& model, UserDefaults& defaults, bool reduceMotion) {
    // The whole settings value is copied and written back, so the light's other settings survive
    // the switch.
    LightSettings light = model.light();
    light.on = !light.on;
    model.setLight(light);
    LightSwitch done;
    done.on = light.on;
    // Switching off stops here: no bounce, and the stored flag is left alone.
    if (!light.on) return done;
    done.bounce = !reduceMotion;
    // A missing flag counts as false. From a fresh store, the first switch-on bounces and opens
    // the card, the next click switches off, and the one after that only bounces; with reduced
    // motion the bounces drop out.
    if (!defaults.getBool(kLightSwitchedOnKey).value_or(false)) {
        defaults.set(kLightSwitchedOnKey, DefaultsValue(true));
        done.openCard = true;
    }
    return done;
}

LightModule::LightModule(ControlBarState& state, AppModel& model, ControlBarMenus* menus,
                         std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : KitControl(parent), state_(&state), model_(model), menus_(menus), defaults_(std::move(defaults)) {
    track(onValue_);
    track(bounceValue_);
    // Starts at the current state, so a module built while the light is on shows the full disc
    // without animating to it.
    onValue_.reset(model.light().on ? 1 : 0);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    connect(&model, &AppModel::lightChanged, this, [this](const LightSettings& light) {
        const bool reduce = ReducedMotion::isOn();
        // Driven by the model's signal rather than by the click; reduced motion swaps the spring
        // for a short fade.
        animate(onValue_, light.on ? 1 : 0, reduce ? Motion(fade(0.15)) : Motion(Chrome::spring));
        refresh();
    });
    connect(&state, &ControlBarState::sizeChanged, this, [this] { refresh(); });
    connect(&state, &ControlBarState::activeChanged, this, [this] { refresh(); });
    // The pointer moves far more often than the look changes: repaint only on a change.
    auto relook = [this, was = std::make_shared<LightModuleLook>(look())] {
        const LightModuleLook now = look();
        // Both connections share one remembered look through the shared_ptr, so whichever signal
        // comes second does not repaint for a change already shown.
        if (now == *was) return;
        *was = now;
        update();
    };
    connect(&state, &ControlBarState::pointerChanged, this, relook);
    connect(&state, &ControlBarState::morphingChanged, this, relook);
    // In the full form the sun and the title are two controls; one painted widget holds both.
    switchPart_ = new AccessiblePart(*this, [this] { flip(); });
    titlePart_ = new AccessiblePart(*this, [this] { openCard(); });
    report(*this, Control::light, state, true);
    // Comes after both parts are created, because refresh() and placeParts() dereference them.
    refresh();
}

LightModuleLook LightModule::look() const {
    return state_ ? lightModuleLook(model_.light().on, *state_) : LightModuleLook{};
}

double LightModule::switchWidth() const { return look().pad + kSun; }

QSize LightModule::sizeHint() const {
    const LightModuleLook l = look();
    const double tall = state_ ? state_->size().tall : 48;
    // The compact form is 8 + 28 + 14 = 50 wide whatever the font.
    if (l.compact)
        return QSize(static_cast<int>(kCompactLead + kSun + kCompactTrail), static_cast<int>(tall));
    const double font = state_ ? state_->size().font : 13.5;
    const double title = std::ceil(textWidth(kitFont(font), uiText("Свет")));
    // At step 0 with a title 35 wide this is 14 + 28 + 7 + 35 + 14 = 98.
    return QSize(static_cast<int>(std::ceil(l.pad + kSun + kLightModuleSpacing + title + l.pad)),
                 static_cast<int>(tall));
}

void LightModule::refresh() {
    const LightModuleLook l = look();
    const bool on = model_.light().on;
    setToolTip(l.tooltip);
    const QString state = on ? uiText("Вкл") : uiText("Выкл");
    // The widget speaks for itself only when compact. In the full form its name, value and
    // description are emptied, or those left from the compact form would be announced beside the
    // two parts.
    if (l.compact) {
        setAccessible(*this, uiText("Свет"), QAccessible::Button);
        setAccessibleValue(*this, state);
        setAccessibleDescription(uiText("Открывает настройки света"));
    } else {
        // A row of two controls with nothing of its own to say.
        setAccessible(*this, QString(), QAccessible::Grouping);
        setAccessibleValue(*this, QString());
        setAccessibleDescription(QString());
    }
    // The parts are updated even while hidden, so they are right as soon as the full form returns.
    setAccessible(*switchPart_, uiText("Свет"), QAccessible::CheckBox);
    setAccessibleValue(*switchPart_, state);
    setAccessibleChecked(*switchPart_, on);
    switchPart_->setAccessibleDescription(l.tooltip);
    setAccessible(*titlePart_, uiText("Настройки света"), QAccessible::Button);
    titlePart_->setAccessibleDescription(l.titleTooltip);
    switchPart_->setVisible(!l.compact);
    titlePart_->setVisible(!l.compact);
    setFixedHeight(sizeHint().height());
    updateGeometry();
    // A change of padding moves the split even when the widget keeps its size and gets no resize
    // event, so the parts are placed here as well.
    placeParts();
    update();
}

void LightModule::resizeEvent(QResizeEvent* event) {
    KitControl::resizeEvent(event);
    placeParts();
}

void LightModule::placeParts() {
    const LightModuleLook l = look();
    // The gap is shared half and half: padding 14 gives 14 + 28 + 3.5 = 45.5, rounded to 46. The
    // clamps below keep both widths valid in a narrower widget: at width 40 the switch gets 40 and
    // the title 0.
    const int split = static_cast<int>(std::lround(l.pad + kSun + kLightModuleSpacing / 2));
    switchPart_->setGeometry(0, 0, std::min(split, width()), height());
    titlePart_->setGeometry(split, 0, std::max(0, width() - split), height());
}

bool LightModule::event(QEvent* event) {
    // The sun and the title each have their own tooltip.
    if (event->type() == QEvent::ToolTip) {
        const LightModuleLook l = look();
        const auto* help = static_cast<QHelpEvent*>(event);
        const bool onTitle = !l.compact && help->pos().x() >= l.pad + kSun + kLightModuleSpacing / 2;
        // Set before the event is passed on, since Qt shows whatever tooltip the widget holds at
        // that moment.
        setToolTip(onTitle ? l.titleTooltip : l.tooltip);
    }
    return KitControl::event(event);
}

void LightModule::mousePressEvent(QMouseEvent* event) {
    // Stored before the base class handles the press; until a first press it is 0, which counts as
    // the sun.
    pressX_ = event->position().x();
    KitControl::mousePressEvent(event);
}

void LightModule::openCard() {
    // Does nothing when no menus object was given or it has since been destroyed.
    if (menus_) menus_->light();
}

void LightModule::activate() {
    const LightModuleLook l = look();
    // The compact button and the title open the card; only the sun switches the light.
    if (l.compact || pressX_ >= l.pad + kSun + kLightModuleSpacing / 2) {
        openCard();
        return;
    }
    flip();
}

void LightModule::flip() {
    const LightSwitch done = switchLight(model_, *defaults_, ReducedMotion::isOn());
    if (done.bounce) {
        ++bounce_;
        // Jumps to 1 before springing back to 0, so a second click in the middle of a bounce
        // starts again at full strength.
        bounceValue_.reset(1);
        animate(bounceValue_, 0, Motion(Spring{0.35, 0.45}));
    }
    // Runs after the model has been written, so the card opens on a light that is already on.
    if (done.openCard) openCard();
}

void LightModule::paintEvent(QPaintEvent*) {
    const LightModuleLook l = look();
    const Scheme s = scheme();
    const double t = now();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const double lead = l.compact ? kCompactLead : l.pad;
    const QRectF sun(lead, (height() - kSun) / 2, kSun, kSun);
    p.save();
    // The sun shrinks only for a press that began on it; in the compact form any press counts.
    double scale = pressed() && (l.compact || pressX_ < lead + kSun) ? 0.9 : 1.0;
    // The bounce multiplies the press scale and peaks at 1.18, or 0.9 * 1.18 = 1.062 while still
    // pressed.
    scale *= 1 + 0.18 * bounceValue_.value(t);
    scaleAbout(p, sun, scale);
    // The disc fades between its off and on opacities as the switch moves.
    const double offDisc = l.overSwitch ? 0.2 : 0.11;
    // A spring can overshoot its target, which would push the opacity past the disc's two ends.
    // Halfway from 0.11 the disc is at 0.11 + 0.81 * 0.5 = 0.515.
    const double shown = std::clamp(onValue_.value(t), 0.0, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, offDisc + (0.92 - offDisc) * shown));
    p.drawEllipse(sun);
    QColor tint;
    switch (l.sunInk) {
        case LightModuleLook::SunInk::inverse:
            // sunOpacity is applied only to the inverse ink; the other two cases fix their
            // strength in the colour call.
            tint = withOpacity(Chrome::inkInverse(s), l.sunOpacity);
            break;
        case LightModuleLook::SunInk::ink:
            tint = Chrome::ink(s);
            break;
        case LightModuleLook::SunInk::dim:
            tint = Chrome::dim(s, 0.62);
            break;
    }
    Symbols::paint(p, sun.adjusted(7, 7, -7, -7), l.symbol, tint, Symbols::Weight::medium);
    p.restore();

    if (l.compact) return;
    const double font = state_ ? state_->size().font : 13.5;
    p.setFont(kitFont(font));
    p.setPen(l.titleInked ? Chrome::ink(s) : Chrome::dim(s, 0.62));
    const double x = lead + kSun + kLightModuleSpacing;
    drawTextLine(p, QRectF(x, 0, width() - x - l.pad + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 uiText("Свет"));
}

}  // namespace orvane
