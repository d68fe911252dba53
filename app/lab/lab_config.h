#pragma once

namespace orvane {

// What the environment asks of the developer tools, read once at launch.
struct LabConfig {
    // ORVANE_SNAPSHOT_SMALL, whatever its value: the layer snapshot adds its smallest window.
    bool snapshotSmall = false;

    // The value installed at launch; the defaults before that.
    static const LabConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(LabConfig config);
};

}  // namespace orvane
