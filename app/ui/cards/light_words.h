#pragma once

#include <QString>
#include <vector>

#include "app/model/light_settings.h"

namespace orvane {

// The Russian words for an own colour stop, a pair of stops and a light direction; tooltips,
// captions and spoken values of the light card and its colour editor.
struct ColourWords {
    // The colour word of a stop by its hue; "мягкий …" above softness 0.55.
    static QString name(const LightSettings::Stop& stop);
    // The first name, or the first two joined by " и " when they differ; empty without stops.
    static QString caption(const std::vector<LightSettings::Stop>& stops);
    // Where the light runs across the screen, by the nearest of eight 45° steps.
    static QString direction(double angle);
};

}  // namespace orvane
