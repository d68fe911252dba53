#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType blobEffectType() { return {}; }

}  // namespace orvane
