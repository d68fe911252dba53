#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/model/light_settings.h"
#include "app/shell/mode_runner.h"
#include "app/shell/options.h"
#include "app/sound/mic_level.h"
#include "app/sources/frame_dump.h"
#include "platform/screens/screens.h"

namespace orvane {

class ScreenLight;

// The developer's runs asked for on the command line: the layer snapshot and calibration
// and the fade probe at launch, the microphone check, and the detection and frame dumps as
// frames arrive.
class DeveloperRuns {
public:
    explicit DeveloperRuns(const Options& options) : options_(options) {}

    // The screen light the light check shows; none leaves the check out.
    void setLight(ScreenLight* light) { light_ = light; }

    // An exit status when a run ends the process at once.
    std::optional<int> start(const ScreenInfo& screen);
    // `number` counts the frames since the start, from 1.
    void frame(const FrameDelivery::Delivery& delivery, const ModeRunner::Frames& frames,
               std::int64_t number);

private:
    // Prints the default microphone's level every half second for 4 s, then quits.
    void startMicLevelCheck();
    // Lights the stage screen at 1.5 s with a warm white at full brightness, quits at 5.5 s.
    void startLightCheck(LightSettings::Shape shape);

    // A dump that could not write a picture says which and ends the run with status 1.
    void dumpLater(const Frame& frame, const std::map<EffectKind, Frame>& effects, std::string folder);
    void dumped(const FrameDump::Outcome& outcome);

    const Options& options_;
    bool didDump_ = false;
    bool dumpFailed_ = false;
    std::unique_ptr<MicLevel> micLevel_;
    ScreenLight* light_ = nullptr;
};

}  // namespace orvane
