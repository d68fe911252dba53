#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// The figures each once-a-second report measures, filled once and shown by both the
// heads-up display and the status line.
struct Gauges {
    double displayFps = 0;
    double cameraFps = 0;
    std::int64_t windows = 0;
    double latencyMs = 0;
    std::int64_t dropped = 0;
    double averageWorkMs = 0;
    double maxWorkMs = 0;
    std::int64_t hitches = 0;
    std::int64_t faces = 0;
    double faceMs = 0;
    double regionsPerSecond = 0;
    double detectMs = 0;
    double freezeMs = 0;
    // None when there is no effect engine.
    std::optional<double> effectMs;

    bool operator==(const Gauges&) const = default;
};

}  // namespace orvane
