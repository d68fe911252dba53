#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/blob_scene_overlay.h"
#include "app/effects/effect_uniforms.h"
#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"
#include "app/model/blob_scene_look.h"
#include "core/window/blob_scene.h"

namespace orvane {

class Clock;

// How long a sound pulse takes to reach the picture: from the moment the sound was heard to
// the end of the first overlay after the scene counted the pulse. Any thread.
class SoundLatency {
public:
    // A new pulse whose sound was heard at `at`; replaces one still pending.
    void heard(double at);
    // An overlay finished at `now`: the pending pulse becomes a sample unless it took 1 s or
    // more.
    void shown(double now);
    // The median of the samples since the last call in milliseconds, −1 without any; empties
    // them.
    double takeMedian();

private:
    std::mutex mutex_;
    std::optional<double> pending_;
    std::vector<double> samples_;
};

// The camera picture as a sound-driven tracking scene: the scene model decides the boxes,
// links, glitch regions and text; the GPU renders the regions (with a short history of the
// picture for slips back in time) and the overlay draws the rest.
class BlobSceneEffect final : public FrameEffect {
public:
    // Slots of the history ring, and with the `history8` saving.
    static constexpr int kHistory = 16;
    static constexpr int kLightHistory = 8;
    static constexpr std::size_t kMaxRegions = 32;

    bool encode(const EffectPass& pass) override;
    void overlay(PixelBuffer& buffer) override;

    // What the model returned for the last encoded frame.
    const BlobScene::Frame& frame() const { return frame_; }
    const BlobScene& scene() const { return scene_; }
    // The history ring's textures and their slot count.
    const TextureSet& history() const { return pastSet_; }
    std::size_t historySlots() const { return past_.size(); }
    const Texture& historySlot(std::size_t slot) const { return *past_.at(slot); }

    // The kernel's region list: two vec4s per region, the first 32 regions.
    static std::vector<Vec4> regionList(const std::vector<BlobScene::Region>& regions);
    // The scene model's scene of the same name as the stored look.
    static BlobScene::Scene sceneOf(BlobSceneLook::Scene look);
    // The "blobScene: " log line.
    static std::string logLine(const BlobScene::Frame& frame, const BlobSound& sound, double latencyMs);

private:
    bool keepHistory(const EffectPass& pass);

    BlobScene scene_;
    std::optional<BlobSceneLook::Scene> chosen_;
    BlobScene::Frame frame_;
    BlobSound sound_;
    // Frames encoded and not yet overlaid, oldest first: an overlay draws the state of its
    // own frame even when later frames were encoded meanwhile.
    std::deque<BlobScene::Frame> encoded_;
    TextureSet pastSet_;
    std::vector<const Texture*> past_;
    std::size_t pastIndex_ = 0;
    // The model's time only moves forward, whatever the pass time does.
    std::optional<double> lastPassTime_;
    double time_ = 0;
    double lastNote_ = 0;
    SoundLatency latency_;
    std::int64_t lastPulses_ = 0;
    const Clock* clock_ = nullptr;
    BlobSceneOverlay drawing_;
};

}  // namespace orvane
