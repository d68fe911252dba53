#pragma once

#include "app/ui/bar/bar_state.h"
#include "platform/screens/screens.h"

namespace orvane::testing {

// A laptop's screen with a top panel, and a wide one to its right.
inline ScreenInfo laptopScreen() {
    return ScreenInfo{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 850), 2, "uuid-laptop", "Built-in", "eDP-1"};
}
inline ScreenInfo wideScreen() {
    return ScreenInfo{Rect(1440, 0, 2560, 1440), Rect(1440, 0, 2560, 1440), 1, "uuid-wide", "Wide", "DP-1"};
}

// Sets the bar's title step, the rest of its metrics kept.
inline void setStep(ControlBarState& state, int step) {
    auto m = state.size();
    m.step = step;
    state.setSize(m);
}

}  // namespace orvane::testing
