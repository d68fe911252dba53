#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"
#include "platform/screens/screens.h"

namespace orvane {

// Where the bar's panel goes: pure geometry in model points (origin bottom left, y up), so the
// controller only reads screens and moves its window. The panel is taller and wider than the
// bar: the bar's bottom line is 32 points above the panel's bottom edge, its top line 16 points
// below the panel's top edge, and 24 points of margin on either side hold its shadow.
namespace BarGeometry {
inline constexpr double kPanelHeight = 112;
inline constexpr double kSideMargins = 48;
inline constexpr double kBottomLine = 32;
inline constexpr double kTopLine = 16;
inline constexpr double kHomeHeight = 72;
// Title steps are tried up to this one; past it every title the bar can shed is shed.
inline constexpr int kLastTriedStep = 3;
inline constexpr int kLastStep = 4;
// The widest face may take this share of the screen's width.
inline constexpr double kWidthShare = 0.55;
}  // namespace BarGeometry

// The place the user left the bar on one display: the panel's centre from the centre of the
// display's visible frame, and the bar's bottom line above that frame's bottom.
struct BarPlace {
    std::string display;
    double dx = 0;
    double dy = BarGeometry::kHomeHeight;

    bool operator==(const BarPlace&) const = default;

    // JSON with "display", "dx" and "dy", all required; none for anything else, and for
    // offsets that are not finite numbers.
    static std::optional<BarPlace> decode(std::string_view json);
    // None when an offset is not finite (it could not be read back).
    std::optional<std::string> encode() const;

    // The place of a panel with frame `panel` on a screen with visible frame `visible`.
    static BarPlace of(const Rect& panel, const Rect& visible, std::string display);
};

// The face and the bar width of the last fit.
struct LastBar {
    bool setup = false;
    double width = 0;
    bool operator==(const LastBar&) const = default;
};

// The earlier versions' "controlBarRect": "{{x, y}, {w, h}}". None unless all four numbers
// are finite and the text holds nothing else but spaces.
std::optional<Rect> parseBarRect(std::string_view text);
std::string barRectText(const Rect& rect);

// The panel origin that keeps the bar's edges inside `visible` and its bottom and top lines
// within the frame's height; the right and top bounds win when the frame is too small.
Point barClamped(Point origin, const Rect& visible, double panelWidth, double lastBarWidth);
// The bar centred, its bottom line 72 points above the visible frame's bottom; not clamped.
Point barHome(const Rect& visible, double panelWidth);
// The origin of a remembered place on the screen with visible frame `visible`, clamped.
Point barOrigin(const BarPlace& place, const Rect& visible, double panelWidth, double lastBarWidth);
// The origin for the earlier versions' rectangle: centred on its middle, on its bottom edge.
Point barLegacyOrigin(const Rect& legacy, const Rect& visible, double panelWidth, double lastBarWidth);

// The first title step (0 to 3) whose widest face fits `kWidthShare` of `screenWidth`, else 4.
// `widest` answers the widest face's width at a step.
int barFitStep(const std::function<double(int step)>& widest, double screenWidth);

// One fit of the panel to the bar's content.
struct BarFitInput {
    double normal = 0;  // bar width in its normal face at the chosen step
    double setup = 0;   // in its setup face
    double eras = 0;    // in its era face; 0 when unknown
    bool setupShown = false;
    bool erasShown = false;
    LastBar lastBar;
    Rect panel;  // the panel's frame now
    bool visible = false;
    bool force = false;
};

struct BarFit {
    // The panel's new frame, when it changes size (or on force).
    std::optional<Rect> frame;
    // A sideways move of the panel that keeps the bar's left edge, when only the bar's width
    // changed inside an unchanged panel.
    double shift = 0;
    // None when nothing was laid out yet (the last fit stays as it was).
    std::optional<LastBar> lastBar;
};

BarFit barFit(const BarFitInput& in);

// Where `place()` puts the panel.
struct BarPlacement {
    enum class From { saved, legacy, home };
    From from = From::home;
    Point origin;
    ScreenInfo screen;
};

struct BarPlacementInput {
    std::optional<BarPlace> saved;
    std::optional<std::string> legacyRect;  // the text under "controlBarRect"
    bool commandLineScreen = false;
    std::vector<ScreenInfo> screens;
    std::optional<ScreenInfo> stage;  // the stage screen, for the home position
    double panelWidth = 0;
    double lastBarWidth = 0;
};

// None when there is no screen to put the bar on.
std::optional<BarPlacement> barPlacement(const BarPlacementInput& in);

// What the re-check after a change of screens does.
enum class BarRecheck { nothing, place, home };

struct BarRecheckInput {
    std::optional<BarPlace> saved;
    std::vector<ScreenInfo> screens;
    Rect panel;
    // The output of the screen the panel reports being on.
    std::optional<std::string> panelScreen;
};

BarRecheck barRecheck(const BarRecheckInput& in);

// The place kept when the bar follows the stage to a screen with `display`: the last place's
// offsets whatever its display, the home offsets without one.
BarPlace barFollowPlace(const std::optional<BarPlace>& last, std::string display);

// Why a move of the panel is not a user's drag to remember.
struct BarMoveGuard {
    bool parked = false;
    bool placing = false;
    bool returning = false;  // a setup will put the panel back
    double alpha = 1;
    bool setupShown = false;
    bool erasShown = false;
    bool onScreen = true;     // the panel is on a screen
    bool screenHasId = true;  // that screen has an identifier
};

bool barRemembersMove(const BarMoveGuard& g);

// Whether a drop asks the stage to follow the bar.
struct BarDrop {
    bool stageFollows = true;
    bool alone = false;  // Alt was held during the drag or is held now
    bool parked = false;
    bool setupShown = false;
    bool erasShown = false;
    bool onScreen = true;
};

bool barDropFollows(const BarDrop& d);

// The screen whose output is `output`, else the one holding most of `frame`.
std::optional<ScreenInfo> barScreenOf(const std::vector<ScreenInfo>& screens, const Rect& frame,
                                      const std::optional<std::string>& output);

}  // namespace orvane
