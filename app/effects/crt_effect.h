#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// The picture on an old picture tube. The camera picture becomes a low-resolution signal with
// the faults of an analogue transmission ("crtSignal"), optionally through a phosphor
// gradient. The tube's screen look filters each line of the signal across once per output
// column ("crtRows") and draws scanlines, curvature, bloom and a shadow mask from those lines,
// adding halation (blurred from "crtGlow"), phosphor persistence and the darker rim in the same
// pass ("crtScreen"). The lifted-lines look draws lines lifted by brightness ("crtRutt") and
// adds the same in a last pass ("crtFinal").
class CRTEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

    // The signal's columns and lines for a source of `width` × `height`: at least 80 × 60,
    // and never beyond `limit` (the device's largest texture side), whatever `lines` holds.
    static TextureSet::Size signalSize(int width, int height, double lines, int limit);

private:
    TextureSet textures_;
    int historyIndex_ = 0;
};

}  // namespace orvane
