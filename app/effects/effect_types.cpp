/*
 * Builds the list of effect types from the built-in functions and a registry filled at run time. A
 * registered type does not displace a built-in of its kind: both are listed, the registered one
 * later.
 */
#include <mutex>

#include "app/effects/frame_effect.h"

namespace orvane {

namespace {

// Guards the vector behind `registered()`; take it before touching that.
std::mutex registeredLock;

std::vector<EffectType>& registered() {
    static std::vector<EffectType> types;
    return types;
}

}  // namespace

void registerEffectType(EffectType type) {
    std::lock_guard hold(registeredLock);
    std::erase_if(registered(), [&](const EffectType& t) { return t.kind == type.kind; });
    registered().push_back(std::move(type));
}

std::vector<EffectType> builtInEffectTypes() {
    std::vector<EffectType> types;
    for (EffectType t :
         {nightVisionEffectType(), ditherEffectType(), crtEffectType(), blobEffectType(), receiptEffectType(),
          datamoshEffectType(), depthEffectType(), datamosh2EffectType(), cctvEffectType(),
          sliceGlitchEffectType(), glyphsEffectType(), specimenEffectType(), blobSceneEffectType()}) {
        // Without `make` no instance could be created, so such a type is skipped.
        if (t.make) types.push_back(std::move(t));
    }
    std::lock_guard hold(registeredLock);
    // Copied, since the registry must survive repeated calls.
    for (const EffectType& t : registered()) types.push_back(t);
    return types;
}

}  // namespace orvane
