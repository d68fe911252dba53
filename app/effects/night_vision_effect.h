#pragma once

#include <optional>

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// An image-intensifier tube: green or white phosphor with automatic gain, soft optics, bloom,
// phosphor lag, grain and sparks, a fibre-plate honeycomb, an optional eyepiece, and an
// infrared lamp that lights up where something moves. The tube works at half resolution,
// the bloom at quarter, the motion light map at a fixed 160 × 90.
class NightVisionEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

    // The light map's decay for this frame: the step since `lastTime` (1/30 s without one),
    // clamped to [1/120, 0.1] s, against a time constant set by `lightFade`.
    static float lightFade(std::optional<double> lastTime, double now, double lightFade);

private:
    TextureSet textures_;
    int historyIndex_ = 0;
    int lightsIndex_ = 0;
    std::optional<double> lastTime_;
};

}  // namespace orvane
