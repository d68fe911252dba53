#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/light/keyframes.h"
#include "app/model/light_settings.h"
#include "platform/clock/clock.h"
#include "platform/screens/screens.h"

class QTimer;

namespace orvane {

// One screen's light: a borderless, click-through, transparent window over the whole screen
// showing the light's picture. Its alpha fades it in and out; the content's opacity is the
// brightness; the content's layer opacity breathes with a countdown. Main thread only.
class LightPanel : public QWidget {
public:
    explicit LightPanel(const Clock& clock);
    ~LightPanel() override;

    // The settings drawn and the screen size they were drawn for; none before the first.
    const std::optional<LightSettings>& drawn() const { return drawn_; }
    Size drawnSize() const { return size_; }
    void setLook(const LightSettings& drawn, Size size, double crossFade);
    // Without a compositing manager transparent pixels show black: the panel is then cut to
    // the lit part of its picture.
    void setCutToPicture(bool on) { cutToPicture_ = on; }

    double contentOpacity() const { return contentOpacity_; }
    void setContentOpacity(double v);

    // The alpha of the window at the clock's time, and the value a running fade goes to.
    double alpha() const;
    double alphaTarget() const { return fade_ ? fade_->to : alpha_; }
    void setAlpha(double v);
    void fade(double to, double seconds, std::function<void()> then);

    // The opacity of the content's layer at the clock's time (1 at rest, 0.94 between beats).
    double layerOpacity() const;
    void breathe(Keyframes breath);
    void settle();
    bool breathing() const { return breath_.has_value(); }

    // Ends the animations that are over; true while any still runs.
    bool tick();
    // The picture as the panel shows it at the clock's time, over transparency.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintInto(QPainter& painter) const;
    void applyAlpha();
    void recut();

    const Clock& clock_;
    std::optional<LightSettings> drawn_;
    Size size_;
    QImage image_;
    QImage previous_;
    std::optional<Fade> crossFade_;
    double contentOpacity_ = 1;
    double alpha_ = 1;
    std::optional<Fade> fade_;
    std::function<void()> fadeThen_;
    double layerRest_ = 1;
    std::optional<Keyframes> breath_;
    bool cutToPicture_ = false;
};

// Turns the stage screen, or every screen, into a soft light for the user's face: one panel per
// screen, kept for the life of the process and keyed by the screen's identity. Brightness is
// the panels' content opacity; a new look cross-fades on a shown panel; panels fade in and out;
// a countdown's beats make them breathe. Redraws of a changing look come at most fifteen times
// a second, the last one always winning. Main thread only.
class ScreenLight {
public:
    struct Hooks {
        // Shows a panel at the light's level and hides it; plain show and hide when unset.
        std::function<void(QWidget*)> show;
        std::function<void(QWidget*)> hide;
        // The desktop's reduce-motion setting; off when unset.
        std::function<bool()> reduceMotion;
        // Whether a compositing manager runs; taken as running when unset.
        std::function<bool()> compositing;
    };

    static constexpr int kLevel = 2;
    static constexpr double kRedrawInterval = 1.0 / 15;

    explicit ScreenLight(const Clock& clock = systemClock(), Hooks hooks = {});
    ~ScreenLight();
    ScreenLight(const ScreenLight&) = delete;
    ScreenLight& operator=(const ScreenLight&) = delete;

    // Shows, updates or hides the light; `stage` none means the main screen, `shape` overrides
    // the settings' shape for this drawing.
    void apply(const LightSettings& settings, const std::optional<ScreenInfo>& stage,
               std::optional<LightSettings::Shape> shape = std::nullopt);
    // Fades every shown panel out; forgets a deferred apply.
    void hide();
    // Stops every breath and brings the content back to full opacity.
    void settle();
    // One countdown beat; the last one pulses twice, faster.
    void breathe(bool last);
    // The panels that are shown.
    std::vector<QWidget*> windows() const;

    // Runs what is due at the clock's time: the ends of fades and breaths and a deferred apply.
    // A timer calls it while anything moves; tests with their own clock call it themselves.
    void tick();

    // The panel of a screen identity; none before the light first reached that screen.
    LightPanel* panel(const std::string& id) const;
    bool deferred() const { return pending_.has_value(); }

private:
    struct Call {
        LightSettings settings;
        std::optional<ScreenInfo> stage;
        std::optional<LightSettings::Shape> shape;
    };

    bool reduceMotion() const { return hooks_.reduceMotion && hooks_.reduceMotion(); }
    double fadeSeconds() const { return reduceMotion() ? 0.12 : 0.35; }
    void orderFront(LightPanel* panel);
    void orderOut(LightPanel* panel);
    void fadeOut(LightPanel* panel);
    void runPending();
    void keepTicking();

    const Clock& clock_;
    Hooks hooks_;
    std::map<std::string, std::unique_ptr<LightPanel>> panels_;
    std::optional<LightSettings> shownLook_;
    double drawnAt_;
    std::optional<Call> pending_;
    bool waiting_ = false;
    double dueAt_ = 0;
    std::unique_ptr<QObject> context_;
    QTimer* timer_ = nullptr;
};

}  // namespace orvane
