#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/effects/depth_estimator.h"
#include "app/effects/frame_effect.h"
#include "app/effects/specimen_overlay.h"
#include "app/effects/text_lines.h"
#include "app/effects/texture_set.h"
#include "app/model/specimen_scan_settings.h"
#include "core/window/blob_tracker.h"
#include "core/window/specimen.h"

namespace orvane {

class PersonMasker;

// The person printed like a specimen plate in two inks: as stipple dots with lingering ghosts,
// as rings round the main person, or as a hidden-line relief. Bodies in the person mask are
// tracked as numbered subjects and small moving regions apart; the overlay labels them.
class SpecimenEffect final : public FrameEffect {
public:
    using Readout = SpecimenReadout;

    explicit SpecimenEffect(PersonMasker& masker);

    bool encode(const EffectPass& pass) override;
    void overlay(PixelBuffer& buffer) override;

    // Paper and ink, red, green, blue.
    static std::pair<std::array<float, 3>, std::array<float, 3>> colours(
        SpecimenScanSettings::Look look, SpecimenScanSettings::Palette palette);
    // The stipple dot cell side in pixels for a source of width × height.
    static int dotCell(int width, int height, double dotSize);
    // The stipple salt: a new one `boil` times a second, 0 when `boil` is not above 0.
    static std::uint32_t seed(double boil, double time);
    // The pass's regions that are small moving things, not a subject's own movement.
    static std::vector<Rect> movingCandidates(std::span<const Rect> regions,
                                              std::span<const Specimen::Tracker::Subject> subjects);

    // A relative depth map (larger is nearer) as half floats, rows from the top.
    using Depth = DepthEstimator::Estimate;
    // Hands `frame` to the shared depth estimator and returns its newest estimate; none until
    // a depth model is installed and has answered, and the relief then takes its height from
    // brightness.
    static std::shared_ptr<const Depth> latestDepth(const Frame& frame);

    // The readout of the most recent encode.
    const Readout& readout() const { return readout_; }

private:
    bool draw(const EffectPass& pass);

    PersonMasker& masker_;
    TextureSet textures_;
    int stateIndex_ = 0;
    Texture personTexture_;
    std::int64_t personVersion_ = -1;
    Texture depthTexture_;
    std::int64_t depthVersion_ = -1;
    float near_ = 1;
    float far_ = 0;
    Specimen::Tracker tracker_{Specimen::Tracker::Settings{0.25, 0.35, 6, 60, 8}};
    BlobTracker motion_{BlobTracker::Settings{0.08, 0.5, 4, 12}};
    Readout readout_;
    TextLines lines_;
    // Readouts of encoded frames waiting for their overlay, oldest first.
    std::deque<Readout> drawn_;
};

// The specimen type over `masker` (the catalogue's uses the process's masker).
EffectType specimenEffectType(PersonMasker& masker);

}  // namespace orvane
