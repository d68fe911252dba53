#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/model/glyph_settings.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

class AppModel;

// How a captioned button of the bar (mode, ink, clap) is drawn: an icon above a small caption,
// inked when highlighted, else dimmed; selected buttons sit on the raised rounded fill.
struct CaptionLook {
    QString icon;
    QString caption;
    QString tooltip;
    bool highlighted = false;
    bool selected = false;
    double dim = 0.55;                 // opacity of the dimmed ink
    double minWidth = 55;              // used when there is no fixed width
    std::optional<double> fixedWidth;  // the ink button's 72
    double iconPoints = 20;            // the bar's icon size + 2
    double height = 48;
    bool operator==(const CaptionLook&) const = default;
};

// The looks, read afresh from the model and the bar's state.
CaptionLook modeButtonLook(const ControlBarMenus::ModeChoice& choice, const AppModel& model,
                           const ControlBarState& state);
CaptionLook inkButtonLook(const AppModel& model, const ControlBarState& state);
CaptionLook clapButtonLook(const AppModel& model, const ControlBarState& state);
QString inkSymbol(GlyphSettings::Ink ink);

// The settings button: a gear and a chevron, inked while lit, `control` + 22 wide.
struct SettingsLook {
    bool lit = false;
    double width = 58;
    double height = 48;
    double gearPoints = 17;
    bool operator==(const SettingsLook&) const = default;
};
SettingsLook settingsButtonLook(const ControlBarState& state);

// The effect chip's title: the chosen effect's name, or "Без эффекта" when the stored string
// names no effect.
QString effectTitle(const AppModel& model);
// The preset chip's title: "Пресет" with none chosen, else the name through the string table
// (a built-in name translated, any other shown as it is).
QString presetTitle(const AppModel& model);

// A captioned button of the bar. It keeps nothing of its own: its look is asked for on every
// paint, and it repaints on every change of the model or state that the look reads.
class CaptionButton : public KitControl {
    Q_OBJECT

public:
    CaptionButton(ControlBarState& state, ControlBarState::Control control, std::function<CaptionLook()> look,
                  std::function<void()> action, QWidget* parent = nullptr);

    CaptionLook look() const { return look_(); }
    ControlBarState::Control control() const { return control_; }
    // Plays the icon's bounce once (the clap button on each heard clap).
    void bounce();
    // How many bounces have started.
    int bounces() const { return bounces_; }
    // Reads the look again: size, tooltip and selected fill.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    QPointer<ControlBarState> state_;
    ControlBarState::Control control_;
    std::function<CaptionLook()> look_;
    std::function<void()> action_;
    AnimatedValue selected_;
    AnimatedValue bounce_;
    int bounces_ = 0;
};

// The settings button.
class SettingsButton : public KitControl {
    Q_OBJECT

public:
    SettingsButton(ControlBarState& state, std::function<void()> action, QWidget* parent = nullptr);

    SettingsLook look() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    QPointer<ControlBarState> state_;
    std::function<void()> action_;
};

// The bar's buttons. Each reports its frame for its control; menus may be null (a picture).
CaptionButton* modeButton(const ControlBarMenus::ModeChoice& choice, AppModel& model, ControlBarState& state,
                          ControlBarMenus* menus, QWidget* parent = nullptr);
CaptionButton* inkButton(AppModel& model, ControlBarState& state, ControlBarMenus* menus,
                         QWidget* parent = nullptr);
// Turns clapping to switch effects on or off; its icon bounces on every heard clap.
CaptionButton* clapButton(AppModel& model, ControlBarState& state, QWidget* parent = nullptr);
SettingsButton* settingsButton(ControlBarState& state, ControlBarMenus* menus, QWidget* parent = nullptr);

}  // namespace orvane
