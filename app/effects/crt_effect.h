#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// The picture on an old picture tube. The camera picture becomes a low-resolution signal with
// the faults of an analogue transmission ("crtSignal"), optionally through a phosphor
// gradient; it is drawn at full size either as a tube's screen with scanlines, curvature,
// bloom and a shadow mask ("crtLottes") or as lines lifted by brightness ("crtRutt"); the
// last pass adds halation, phosphor persistence and the darker rim ("crtFinal").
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
