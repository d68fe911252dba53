#pragma once

#include <cstdint>

#include "app/stage/stage_window.h"

namespace orvane {

// The stress swarm as far as the application model needs it: its settings. The swarm
// itself joins this class.
class Swarm {
public:
    struct Settings {
        std::int64_t count = 50;
        bool move = false;
        bool resize = false;
        bool shadows = true;
        double churnPerSecond = 30;
        WindowKind windowKind = WindowKind::real;

        bool operator==(const Settings&) const = default;
    };
};

}  // namespace orvane
