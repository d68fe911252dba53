#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType crtEffectType() { return {}; }

}  // namespace orvane
