#pragma once

#include <optional>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// The stage's stand-in for the screens layer, which will own the one conversion between the
// model's screen points (origin bottom-left of the primary screen, y up) and Qt's global
// coordinates (origin top-left, y down). Until it exists the stage converts here, and only
// here; the screens layer replaces these functions.

// Flips a rectangle between the two systems; the same formula serves both directions.
Rect qtRectFromScreenRect(const Rect& screenRect, double primaryHeight);
Rect screenRectFromQtRect(const Rect& qtRect, double primaryHeight);

// The height of the primary screen in points; 0 without a screen (or without Qt).
double primaryScreenHeight();

// A screen in model points: its whole frame and the part not taken by panels and docks.
struct ScreenArea {
    Rect frame;
    Rect visibleFrame;
    bool operator==(const ScreenArea&) const = default;
};

// The screens in Qt's order, the primary first; empty without Qt or screens.
std::vector<ScreenArea> screenAreas();
// The primary screen, or none.
std::optional<ScreenArea> mainScreenArea();

}  // namespace orvane
