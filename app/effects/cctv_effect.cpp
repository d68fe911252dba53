#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType cctvEffectType() { return {}; }

}  // namespace orvane
