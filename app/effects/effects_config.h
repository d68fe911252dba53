#pragma once

#include <optional>

namespace orvane {

// What the environment asks of the effects, read once at launch.
struct EffectsConfig {
    // ORVANE_DEPTH_RATE: the depth estimator's runs a second, when given as a positive number.
    std::optional<double> depthRate;

    // The value installed at launch; the defaults before that.
    static const EffectsConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(EffectsConfig config);
};

}  // namespace orvane
