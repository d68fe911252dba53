#pragma once

#include <optional>

#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// The format of the effects' past frames: 8-bit while the `history8` saving is in effect,
// half floats otherwise. Read on every frame from the published optimisation snapshot.
TextureFormat moshHistoryFormat();

// The key-frame clock of both datamosh effects: the frame's time step and whether it is a key
// frame (the first one, and one every `interval` seconds when that is above 0).
class MoshClock {
public:
    struct Step {
        float dt = 0;
        bool keyframe = false;
    };
    Step step(double time, double interval);
    // The next frame is a key frame (a new size, a new history format).
    void restart() { sinceKeyframe_.reset(); }

private:
    std::optional<float> sinceKeyframe_;
    std::optional<double> lastTime_;
};

// A video stream that lost its key frames: the old picture keeps moving along the motion
// measured in the camera, refreshed block by block at random, with lost macroblocks where
// things move and a clean key frame at a set interval.
class DatamoshEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

private:
    TextureSet textures_;
    int historyIndex_ = 0;
    int lumaIndex_ = 0;
    MoshClock clock_;
    std::optional<TextureFormat> historyFormat_;
};

}  // namespace orvane
