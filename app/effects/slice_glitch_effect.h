#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// The picture smeared along a direction as if the camera moved while exposing, with
// horizontal slabs of the sharp picture cut out, shifted and stretched on top, gathering on
// the regions. Two passes: "sliceBlur" streaks the source into "blurred", "sliceApply" lays
// the slabs over it.
class SliceGlitchEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

private:
    TextureSet textures_;
};

}  // namespace orvane
