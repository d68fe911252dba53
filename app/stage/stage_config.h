#pragma once

#include <optional>
#include <string>

#include "core/window/window_geometry.h"

namespace orvane {

// What the environment asks of the stage, read once at launch; the stage reads it on its hot
// paths, so it is one value for the process.
struct StageConfig {
    // ORVANE_FADE_STEPS: a fixed number of fade steps (see `WindowStage::fadeStepsOverride`).
    std::optional<double> fadeSteps;
    // ORVANE_LAG_SCALE: how much of the measured layer lag is applied.
    double lagScale = 1.0;
    // ORVANE_LAYERS_GROUP=0 draws a window's layers one by one instead of as a group.
    bool groupOpacity = true;
    // ORVANE_LAYERS_LOOK=cache takes the window look from the cache only.
    bool lookFromCacheOnly = false;
    // ORVANE_LAYERS_LINES=0 and ORVANE_LAYERS_TINT=0 drop the title bar's lines and tint.
    bool titleLines = true;
    bool titleTint = true;
    // ORVANE_LAYERS_RADIUS, _TITLE_DX, _TITLE_DY, _LIGHT_D and _TITLE_WEIGHT: the window
    // shape's measures over the look's.
    std::optional<double> cornerRadius;
    std::optional<double> titleShift;
    std::optional<double> titleLift;
    std::optional<double> lightDiameter;
    std::optional<std::string> titleFontWeight;
    // ORVANE_GLASS_BLUR=0 turns the glass blur off; ORVANE_GLASS_BLUR_RATE is its rate.
    bool glassBlur = true;
    double glassBlurRate = 10;
    // ORVANE_STRETCH=zoom|wide: the stretch style over the look's.
    std::optional<WindowGeometry::StretchStyle> stretchStyle;
    // ORVANE_STRETCH_FX=off keeps the effects off the stretched picture.
    bool stretchEffects = true;
    // ORVANE_ALL_SCREEN, whatever its value: windows are born anywhere on the stage, even while
    // a take of part of the screen is prepared.
    bool allScreen = false;

    // The value installed at launch; the defaults before that.
    static const StageConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(StageConfig config);
};

}  // namespace orvane
