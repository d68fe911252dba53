#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "app/effects/effect_uniforms.h"
#include "app/effects/frame_effect.h"
#include "app/effects/text_lines.h"
#include "app/model/blob_settings.h"
#include "app/sound/sound_pulse.h"
#include "core/sound/instrument.h"
#include "core/window/blob_tracker.h"

namespace orvane {

// A tracking display: moving regions and interest points become blobs with stable ids, drawn
// as boxes with crosshairs, labels and links over an optionally graded picture, with a few
// small blobs shown inverted. While its sound switch is on and sound is heard it follows four
// instrument roles instead, each with its own tracker, flashing on the role's hits.
class BlobEffect final : public FrameEffect {
public:
    // The detection inputs of one frame (unit rectangles, origin top left).
    struct Inputs {
        const std::vector<Rect>& regions;
        const std::vector<Rect>& points;
        const std::vector<Rect>& faces;
        const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts;
        const std::vector<Rect>& motion;
    };

    // A role as the overlay shows it.
    struct Role {
        double level = 0;
        bool present = false;
    };

    // What the overlay of one frame draws, copied when that frame was encoded, so a later
    // step never shows through.
    struct Drawing {
        BlobSettings settings;
        bool hearing = false;
        std::vector<BlobTracker::Blob> blobs;
        std::map<InstrumentRole, Role> roles;
        std::map<InstrumentRole, std::vector<BlobTracker::Blob>> roleBlobs;
        std::map<InstrumentRole, double> flash;
        double time = 0;
    };

    static constexpr std::size_t kMaxPatches = 48;
    // A reading younger than this puts the effect in its sound mode.
    static constexpr double kFreshReading = 0.5;
    // Processing and drawing order of the sound mode.
    static constexpr std::array<InstrumentRole, 4> kRoles = {InstrumentRole::sparkle, InstrumentRole::bass,
                                                             InstrumentRole::voice, InstrumentRole::hit};
    static BlobTracker::Settings trackerSettings() { return {0.12, 0.5, 8, 80}; }

    bool encode(const EffectPass& pass) override;
    void overlay(PixelBuffer& buffer) override;

    // The CPU half of a frame: tracks the inputs (or the roles, when the reading is fresh and
    // the sound switch on) and returns the rectangles the kernel inverts, (x, y, w, h).
    std::vector<Vec4> step(const BlobSettings& settings, const SoundPulse::Reading& pulse, double time,
                           const Inputs& inputs);

    bool hearing() const { return hearing_; }
    const std::vector<BlobTracker::Blob>& blobs() const { return blobs_; }
    const std::map<InstrumentRole, std::vector<BlobTracker::Blob>>& roleBlobs() const { return roleBlobs_; }
    const std::map<InstrumentRole, double>& flash() const { return flash_; }
    // The state the next overlay draws.
    const Drawing& drawing() const { return drawing_; }

    // The rectangles each role tracks this frame, in the order of `kRoles`.
    static std::map<InstrumentRole, std::vector<Rect>> roleRects(const SoundPulse::Reading& pulse,
                                                                 const Inputs& inputs);

private:
    std::vector<Vec4> stepWithSound(const SoundPulse::Reading& pulse, double time, const Inputs& inputs);

    BlobTracker tracker_{trackerSettings()};
    std::vector<BlobTracker::Blob> blobs_;
    BlobSettings settings_;
    bool hearing_ = false;
    SoundPulse::Reading pulse_;
    std::map<InstrumentRole, BlobTracker> roleTrackers_;
    std::map<InstrumentRole, std::vector<BlobTracker::Blob>> roleBlobs_;
    std::map<InstrumentRole, std::int64_t> seenHits_;
    std::map<InstrumentRole, double> flash_;
    double lastTime_ = 0;
    double time_ = 0;

    Drawing drawing_;
    TextLines text_;
};

}  // namespace orvane
