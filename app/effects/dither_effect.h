#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// Two inks like a one-bit display: an ordered 8 × 8 grid, a 45° halftone screen or fixed
// noise decides per dot whether it is lit, after automatic exposure.
class DitherEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

private:
    TextureSet textures_;
};

}  // namespace orvane
