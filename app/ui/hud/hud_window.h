#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/hud_data.h"
#include "core/base/geometry.h"
#include "platform/screens/screens.h"

namespace orvane::hud {

class HUDView;

// The frame of a HUD of `size` in the chosen corner of `visible` (model points, y up): 12 points
// in from both edges of that corner, and moved away from that corner's edge past any of
// `docks` it would cover (a tray strip that reserves no room), 12 points clear of it.
Rect hudFrame(HUDData::Corner corner, const Rect& visible, Size size, const std::vector<Rect>& docks = {});

// The HUD's background: a rounded dark glass with a faint outline. Drawn opaque where the window
// cannot show translucency, and then the window is cut to its rounded shape.
class HUDGlass : public QWidget {
    Q_OBJECT

public:
    explicit HUDGlass(double radius, QWidget* parent = nullptr);
    double radius() const { return radius_; }
    // The plate's fill. Translucent, it stands for the dark material and the dimming over it
    // together, so the text keeps its contrast over a bright window behind.
    static QColor fill(bool opaque);
    // Drawn for a picture of the HUD as a compositing manager shows it, whatever this display has.
    void setComposited(bool composited) { composited_ = composited; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    bool composited_ = false;
};

// The HUD on the screen: a borderless panel at level 7 that never takes the focus and lets
// every click through to what lies below, sized to the view and standing in the chosen corner
// of the stage screen. It is off screen while the level is off or a take hides the chrome.
// Main thread only.
class HUDWindow {
public:
    static constexpr int kLevel = 7;
    static constexpr double kRadius = 12;

    struct Environment {
        // The stage screen; none when there is no screen.
        std::function<std::optional<ScreenInfo>()> screen;
        // Whether a take keeps the application's own panels off screen.
        std::function<bool()> hidesChrome;
        // Other programs' panels and trays to keep clear of; none when not set.
        std::function<std::vector<Rect>()> docks;
    };

    // The stage screen and the take as the application has them.
    static Environment standard();

    HUDWindow(HUDData& data, Environment environment = standard());
    ~HUDWindow();
    HUDWindow(const HUDWindow&) = delete;
    HUDWindow& operator=(const HUDWindow&) = delete;

    // Fits the panel to its content, puts it in its corner and shows or hides it by the level.
    // With no stage screen, or nothing to show, it changes nothing.
    void refresh();

    // The HUD as it shows under a compositing manager, at one pixel a point: its translucent
    // glass and figures, sized to the figures, with the soft shadow in margins around it.
    QImage picture();

    QWidget& panel() { return *panel_; }
    // The whole visible HUD: its glass and figures.
    HUDGlass& surface() { return *surface_; }
    HUDView& view() { return *view_; }

private:
    HUDData& data_;
    Environment environment_;
    QWidget* panel_;
    HUDGlass* surface_;
    HUDView* view_;
};

}  // namespace orvane::hud
