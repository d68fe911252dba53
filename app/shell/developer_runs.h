#pragma once

#include <cstdint>
#include <optional>

#include "app/shell/mode_runner.h"
#include "app/shell/options.h"
#include "platform/screens/screens.h"

namespace orvane {

// The developer's runs asked for on the command line: the layer snapshot and calibration
// and the fade probe at launch, and the detection and frame dumps as frames arrive.
class DeveloperRuns {
public:
    explicit DeveloperRuns(const Options& options) : options_(options) {}

    // An exit status when a run ends the process at once.
    std::optional<int> start(const ScreenInfo& screen);
    // `number` counts the frames since the start, from 1.
    void frame(const FrameDelivery::Delivery& delivery, const ModeRunner::Frames& frames, std::int64_t number);

private:
    const Options& options_;
    bool didDump_ = false;
};

}  // namespace orvane
