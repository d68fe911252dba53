#pragma once

#include "app/model/effect_settings.h"

namespace orvane {

// The settings with every NaN or infinite number replaced by its default (a mix chance that
// is not finite is dropped, so it counts as the default chance): one bad stored value must not
// poison an effect's history textures for good.
EffectSettings withFiniteNumbers(EffectSettings settings);

}  // namespace orvane
