#include "app/effects/frame_effect.h"

namespace orvane {

std::vector<EffectType> builtInEffectTypes() {
    std::vector<EffectType> types;
    for (EffectType t : {nightVisionEffectType(), ditherEffectType(), receiptEffectType(), sliceGlitchEffectType()}) {
        if (t.make) types.push_back(std::move(t));
    }
    return types;
}

}  // namespace orvane
