#pragma once

#include <optional>

#include "app/effects/datamosh_effect.h"
#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// A broken codec: each frame is predicted from the previous clean camera frame by block
// motion, the residual is coded coarsely (colour coarser than brightness) and added onto the
// decoder's own corrupted picture dragged along the motion. Motion is held over time,
// brightness is pulled back towards the camera while colours stay wrong, badly predicted
// blocks pop in as intra blocks, and saturation applies only to what is shown.
class Datamosh2Effect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

private:
    TextureSet textures_;
    int historyIndex_ = 0;
    int lumaIndex_ = 0;
    int heldIndex_ = 0;
    MoshClock clock_;
    std::optional<TextureFormat> historyFormat_;
};

}  // namespace orvane
