#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

class QMouseEvent;

namespace orvane {

class AppModel;
class ControlBarMenus;
class UserDefaults;

// How the bar's light module is drawn for the light being `on` at the state's step, lit control,
// active control, reported frame and pointer.
struct LightModuleLook {
    // The colour of the sun symbol.
    enum class SunInk { inverse, ink, dim };

    bool compact = false;     // one round button that opens the light card
    bool overSwitch = false;  // the pointer counts as over the sun rather than the title
    double pad = 14;          // the switch's leading and the title's trailing padding
    double disc = 0.11;       // opacity of the ink disc under the sun
    QString symbol;
    SunInk sunInk = SunInk::dim;
    double sunOpacity = 0.62;
    bool titleInked = false;
    QString tooltip;       // of the switch, or of the whole compact button
    QString titleTooltip;  // empty in the compact form
    bool operator==(const LightModuleLook&) const = default;
};
LightModuleLook lightModuleLook(bool on, const ControlBarState& state);

// The stored flag set the first time the light is switched on from the bar.
inline constexpr const char* kLightSwitchedOnKey = "lightSwitchedOn";

// What a click on the sun did.
struct LightSwitch {
    bool on = false;
    bool bounce = false;    // the sun bounces once
    bool openCard = false;  // first switch-on ever: the light card opens under the module
};
// Inverts the light's on switch as one write of the model's light and, on the first switch-on
// ever, stores the flag.
LightSwitch switchLight(AppModel& model, UserDefaults& defaults, bool reduceMotion);

// The light module of the bar: a round sun that switches the light and the title "Свет" that
// opens the light card; once titles are shed, one round button that opens the card. It keeps no
// copy of the light and reports its frame for the light control.
class LightModule : public KitControl {
    Q_OBJECT

public:
    LightModule(ControlBarState& state, AppModel& model, ControlBarMenus* menus,
                std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);

    LightModuleLook look() const;
    // Grows with each bounce of the sun.
    int bounces() const { return bounce_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Width of the sun's part in the full form.
    double switchWidth() const;
    // The stand-ins assistive tools see for the sun and the title in the full form.
    QWidget* switchPart() const { return switchPart_; }
    QWidget* titlePart() const { return titlePart_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void activate() override;

private:
    void refresh();
    void openCard();
    // The sun's click: switches the light, bounces, and opens the card the first time.
    void flip();
    void placeParts();

    QPointer<ControlBarState> state_;
    AppModel& model_;
    QPointer<ControlBarMenus> menus_;
    std::shared_ptr<UserDefaults> defaults_;
    QWidget* switchPart_ = nullptr;
    QWidget* titlePart_ = nullptr;
    double pressX_ = 0;
    int bounce_ = 0;
    AnimatedValue onValue_{0};
    AnimatedValue bounceValue_{0};
};

}  // namespace orvane
