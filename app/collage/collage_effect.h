#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/collage/collage_images.h"
#include "app/effects/depth_estimator.h"
#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"
#include "app/sources/person_masker.h"

namespace orvane {

// The person mask averaged over frames: each new mask moves the kept one part of the way
// towards it, so its edges stop flickering at the cost of a little lag.
class TemporalMask {
public:
    // The share of the way each new mask moves the kept one.
    static constexpr float kFollow = 0.4f;

    // The kept mask after `next`; the first mask, or one of another size, is kept as it is.
    PersonSegmentation::Coverage add(const PersonSegmentation::Coverage& next);
    void clear();

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<float> kept_;
};

// The trail a moving person leaves, filled with growing and fading pictures: a feedback
// image seeded by the person mask and displaced by slow noise is sampled on a grid of square
// cells; where it peaks a square comes up with a picture from the collage sets, holds while
// its cell asks for it and shrinks out. The person stays in front, cut out by the mask and,
// with a depth model, by depth.
class CollageEffect final : public FrameEffect {
public:
    // The newest depth estimate for a frame (the frame is offered to the estimator).
    using DepthSource = std::function<std::shared_ptr<const DepthEstimator::Estimate>(const Frame&)>;

    // The masker, the loader and what the depth source reads must outlive the effect.
    CollageEffect(PersonMasker& masker, CollageImages& images, DepthSource depth);
    ~CollageEffect() override;

    bool encode(const EffectPass& pass) override;

    // Share of the mask at 128 or more, sampled every fourth row and column.
    static double share(const PersonMasker::Mask& mask);
    // The depth level below which the mask counts as background; NaN when it cannot be told.
    static float cut(const PersonMasker::Mask& mask, const DepthEstimator::Estimate& depth, float margin);

    // Read-outs for tests.
    double distanceScale() const { return distanceScale_; }
    const std::array<float, 4>& depthCut() const { return depthCut_; }
    const TextureSet& textures() const { return textures_; }
    // Feedback steps the last frame owed, and trail passes it ran for them.
    int lastSteps() const { return lastSteps_; }
    int lastTrailPasses() const { return lastTrailPasses_; }
    // Cell grid and trail sizes of the last frame.
    TextureSet::Size gridSize() const { return gridSize_; }
    TextureSet::Size trailSize() const { return trailSize_; }
    float lastDt() const { return lastDt_; }
    int noiseBakes() const { return noiseBakes_; }

    // Draws the squares of `chosen` (per cell: signed side and peak in units of scale) into
    // `tiles` with the set's pictures at `time` (the engine's seconds), `size` standing for the
    // size setting. False when nothing but the clear was drawn.
    bool drawTiles(EffectEngine& engine, double time, std::uint32_t frame, const Texture& tiles,
                   const Texture& chosen, std::int64_t columns, std::int64_t rows,
                   const std::optional<CollageImages::Set>& set, const CollageSettings& s, double size);

private:
    struct Gl;
    void updateMask(const EffectPass& pass, const CollageSettings& s);

    PersonMasker& masker_;
    CollageImages& images_;
    DepthSource depth_;
    std::unique_ptr<Gl> gl_;

    TextureSet textures_;
    int trailIndex_ = 0;
    std::optional<double> lastTime_;
    double stepCarry_ = 0;
    int selectIndex_ = 0;
    std::string bakedNoise_;
    std::int64_t noiseFrames_ = 0;
    Texture personTexture_;
    std::int64_t personVersion_ = -1;
    Texture depthTexture_;
    std::int64_t depthVersion_ = -1;
    double personShare_ = 0;
    double distanceScale_ = 1.0;
    std::array<float, 4> depthCut_{};
    std::optional<double> lastSubmit_;
    std::optional<PersonMasker::Mask> mask_;
    // The mask mode and smoothing switch of the last frame, and the smoothed mask.
    std::string maskKey_;
    TemporalMask smoothing_;
    int lastSteps_ = 0;
    int lastTrailPasses_ = 0;
    TextureSet::Size gridSize_;
    TextureSet::Size trailSize_;
    float lastDt_ = 0;
    int noiseBakes_ = 0;
};

// The collage effect over the process's masker, loader and depth estimator.
EffectType collageEffectType();
// Over the given ones (tests).
EffectType collageEffectType(PersonMasker& masker, CollageImages& images, CollageEffect::DepthSource depth);
// Adds the collage to the effects every engine made from now on builds.
void registerCollageEffect();

}  // namespace orvane
