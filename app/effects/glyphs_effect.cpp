#include "app/effects/frame_effect.h"

namespace orvane {

// Not built yet.
EffectType glyphsEffectType() { return {}; }

}  // namespace orvane
