#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the environment asks of the developer tools, read once at launch.
struct LabConfig {
    // ORVANE_SNAPSHOT_SMALL, whatever its value: the layer snapshot adds its smallest window.
    bool snapshotSmall = false;
    // ORVANE_PROBE_LOAD and ORVANE_PROBE_FADES as given; the fade probe reads them.
    std::optional<std::string> probeLoad;
    std::optional<std::string> probeFades;

    // The value installed at launch; the defaults before that.
    static const LabConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(LabConfig config);
};

}  // namespace orvane
