#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType blobSceneEffectType() { return {}; }

}  // namespace orvane
