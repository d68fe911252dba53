#pragma once

#include <cstdint>

#include "app/model/window_kind.h"

namespace orvane {

// The stress-mode settings held in the application model; never stored on disk.
struct SwarmSettings {
    // Windows on screen; a negative count counts as 0, one past the swarm's most as that.
    std::int64_t count = 50;
    bool move = false;
    bool resize = false;
    bool shadows = true;
    double churnPerSecond = 30;
    WindowKind windowKind = WindowKind::real;

    bool operator==(const SwarmSettings&) const = default;
};

}  // namespace orvane
