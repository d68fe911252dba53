#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType datamosh2EffectType() { return {}; }

}  // namespace orvane
