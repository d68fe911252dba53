#pragma once

#include <functional>

#include "app/ui/control_bar_actions.h"

namespace orvane {

// The bar's side of `ControlBarActions`: the record is copied into the bar and its menus once and
// never changes. The shell fills what it has; a closure it left empty does nothing here, so a bar
// built before its shell (tests, pictures) stays safe.

inline bool isPaused(const ControlBarActions& actions) { return actions.isPaused && actions.isPaused(); }

inline void setPaused(const ControlBarActions& actions, bool paused) {
    if (actions.setPaused) actions.setPaused(paused);
}

// A menu choice takes effect on a running stage: resume only when paused.
inline void resume(const ControlBarActions& actions) {
    if (isPaused(actions)) setPaused(actions, false);
}

inline void call(const std::function<void()>& action) {
    if (action) action();
}

}  // namespace orvane
