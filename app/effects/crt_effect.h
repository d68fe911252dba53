#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

class EffectEngine;

// The picture on an old picture tube. The camera picture becomes a low-resolution signal with
// the faults of an analogue transmission ("crtSignal"), optionally through a phosphor
// gradient. The screen look draws it with the public-domain CRT filter ("crtLottes": the
// beam's and the bloom's lines, curvature and a shadow mask); on a software renderer a cheaper
// way draws the same beam from lines filtered once per output column ("crtRows",
// "crtLeanBeam"). The lifted-lines look draws lines lifted by brightness ("crtRutt"). Either
// screen is brought to a quarter and blurred into the halo, and a last pass adds it with the
// phosphor persistence and the darker rim ("crtFinal").
class CRTEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

    // The signal's columns and lines for a source of `width` × `height`: at least 80 × 60,
    // and never beyond `limit` (the device's largest texture side), whatever `lines` holds.
    static TextureSet::Size signalSize(int width, int height, double lines, int limit);

    // How the screen look's beam is drawn: as its filter has it, or the software renderers'
    // cheaper way; `automatic` picks by the renderer. For benchmarks and tests; process-wide.
    enum class ScreenWay { automatic, exact, lean };
    static void setScreenWay(ScreenWay way);
    static bool leanScreen(const EffectEngine& engine);

private:
    TextureSet textures_;
    int historyIndex_ = 0;
};

}  // namespace orvane
