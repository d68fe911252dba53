#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// How layer-drawn windows take changes: `likeReal` imitates the show, fade and hide delays of
// real windows; `exact` applies every change at once. `likeReal` is stored as "real", the word
// of the command line and the settings.
enum class LayerTiming { likeReal, exact };

// Exactly "real" or "exact"; anything else (also "likeReal") is no timing.
template <>
struct Choice<LayerTiming> {
    static constexpr std::array<ChoiceCase<LayerTiming>, 2> cases{
        {{LayerTiming::likeReal, "real"}, {LayerTiming::exact, "exact"}}};
};

// The factor for the length of the emulated layer lag: ORVANE_LAG_SCALE as a number, read once
// per process; 1.0 when absent or not a number. Not bounded (0 means no lag).
double layerLagScale();
// The rule of `layerLagScale` for a variable's value (null when absent).
double layerLagScale(const char* variable);

}  // namespace orvane
