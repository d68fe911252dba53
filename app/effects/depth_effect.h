#pragma once

#include <cstdint>
#include <optional>

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

class DepthEstimator;

// The scene as a grey depth map, near bright and far dark: the estimator's coarse, slightly
// late map lifted to the full frame along the picture's edges, normalised to a followed
// near/far range, calmed against the network's jitter, and optionally lit by the picture's
// brightness. Flat dark grey until the first estimate arrives.
class DepthEffect final : public FrameEffect {
public:
    // The estimator must outlive the effect.
    explicit DepthEffect(DepthEstimator& estimator);
    bool encode(const EffectPass& pass) override;

private:
    void report(double now);

    TextureSet textures_;
    int historyIndex_ = 0;
    DepthEstimator& estimator_;
    Texture depthTexture_;
    std::int64_t shownVersion_ = -1;
    // The followed values shown white and black.
    float near_ = 1;
    float far_ = 0;
    double ageTotal_ = 0;
    int ageFrames_ = 0;
    std::optional<double> lastReport_;
};

// The depth effect over `estimator` instead of the shared one.
EffectType depthEffectType(DepthEstimator& estimator);

}  // namespace orvane
