#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"
#include "platform/screens/screens.h"

class QWidget;

namespace orvane {

// The three screens of the application: the stage screen (where windows are born and a take
// records), the screen for controls (bar, panels, auxiliary windows) and the screen under the
// pointer. Remembers the stage screen across launches by display identity and brings windows
// that sit on the wrong screen over to the screen for controls. Main thread only.
class AppScreen {
public:
    // User-defaults keys.
    static constexpr std::string_view kStageDisplayKey = "stageDisplay";
    static constexpr std::string_view kStageDisplayNameKey = "stageDisplayName";

    static std::optional<std::string> id(const ScreenInfo& screen) { return screen.identity; }

    static std::optional<ScreenInfo> current();
    static std::optional<ScreenInfo> controls();
    static std::optional<ScreenInfo> underPointer();

    static void remember(const ScreenInfo& screen);
    static void bringOver(ScreenWindow& window);
    static void bringOver(QWidget* window);
    // On a first launch (no stage screen stored, none named on the command line) the stage is
    // the screen under the pointer, else the main screen: settling picks it for this run, and
    // keeping stores it once the run is one that stores settings.
    static void settleFirstLaunch();
    static void keepFirstLaunch();

    // The launch sequence hands over the command line's screen with this; it replaces the
    // value of ORVANE_SCREEN.
    static void setChoice(std::string choice);

    // The control bar's window; none when there is no bar.
    static void setBar(std::shared_ptr<ScreenWindow> bar);
    static void setBar(QWidget* bar);

    // Where a window with `window` frame goes when brought over to `target`, keeping its
    // relative place within `source` (the visible frame of the screen it came from) when it
    // fits there; none when the window's centre already lies on the target.
    static std::optional<Rect> placement(const Rect& window, const ScreenInfo& target,
                                         const std::optional<Rect>& source);

    // The screen named by a developer's choice: a 1-based position in `screens`, else the first
    // screen whose name contains the choice regardless of case.
    static std::optional<ScreenInfo> pick(const std::vector<ScreenInfo>& screens, std::string_view choice);

    // The one conversion between model points and Qt's global coordinates, for the current
    // screen layout.
    static Rect toQt(const Rect& model) { return Screens::shared().space().toQt(model); }
    static Rect fromQt(const Rect& qt) { return Screens::shared().space().fromQt(qt); }
    static Point toQt(Point model) { return Screens::shared().space().toQt(model); }
    static Point fromQt(Point qt) { return Screens::shared().space().fromQt(qt); }

    // Forgets the choice and the bar, so the next use reads ORVANE_SCREEN again (tests).
    static void reset();

    // The screen named by --screen or ORVANE_SCREEN; none when neither names one. While it is
    // set, the control bar's saved place is neither read, written nor removed.
    static std::optional<ScreenInfo> commandLine();

private:
    static std::optional<ScreenInfo> remembered();
    static std::optional<ScreenInfo> barScreen(const std::vector<ScreenInfo>& screens);
    // Whether the pointer at `p` is on `frame`: the bottom edge is out and the top edge in,
    // since a pointer position names the pixel above and to the right of it.
    static bool pointerIn(Point p, const Rect& frame);
};

}  // namespace orvane
