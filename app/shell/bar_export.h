#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

class AppModel;
class ControlBar;
class ControlBarState;
class SnapshotWriter;

// The control bar's picture export (`--snapshot-bar`): the status item's four pictures at once,
// then a timed script of bar states, each shot a moment after its state was set, ending with the
// era caption. The bar is parked off every screen first; from then on only the script moves its
// glow. Main thread only.
class BarExport {
public:
    // How long a flight has been under way at each of its shots, in milliseconds.
    static constexpr std::array<int, 5> kFlights = {40, 80, 120, 180, 300};
    // When the last step closes the export, in seconds from the start.
    static constexpr double kEnd = 15.3;

    // Every picture of a complete run, in the order they are written.
    static const std::vector<std::string>& pictures();

    // Parks `bar`, writes the status pictures through `writer` and schedules the script on the
    // main queue; returns at once. The last step prints the closing line when logging is on and
    // calls `end`, which ends the process.
    static void start(ControlBar& bar, AppModel& model, SnapshotWriter& writer, std::function<void()> end);

    // Advances the glow by `seconds` in steps of at most 1/120 s, all at once.
    static void settle(ControlBarState& state, double seconds);
};

}  // namespace orvane
