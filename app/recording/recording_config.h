#pragma once

#include <optional>

namespace orvane {

// What the environment asks of takes, read once at launch.
struct RecordingConfig {
    // ORVANE_MAP_LAG: seconds the window map lags a captured frame, when a finite number.
    std::optional<double> mapLag;

    // The lag a variable's text asks for; none when absent or not a finite number.
    static std::optional<double> mapLagFrom(const char* text);

    // The value installed at launch; the defaults before that.
    static const RecordingConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(RecordingConfig config);
};

}  // namespace orvane
