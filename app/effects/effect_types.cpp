#include "app/effects/frame_effect.h"

namespace orvane {

std::vector<EffectType> builtInEffectTypes() {
    std::vector<EffectType> types;
    for (EffectType t :
         {nightVisionEffectType(), ditherEffectType(), crtEffectType(), blobEffectType(), receiptEffectType(),
          datamoshEffectType(), depthEffectType(), datamosh2EffectType(), cctvEffectType(),
          sliceGlitchEffectType(), glyphsEffectType(), specimenEffectType(), blobSceneEffectType()}) {
        if (t.make) types.push_back(std::move(t));
    }
    return types;
}

}  // namespace orvane
