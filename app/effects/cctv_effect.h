#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/effects/cctv_overlay.h"
#include "app/effects/effect_uniforms.h"
#include "app/effects/frame_effect.h"
#include "app/effects/text_lines.h"
#include "app/sources/scene_reader.h"
#include "core/window/cctv_planner.h"
#include "core/window/cctv_tracker.h"

namespace orvane {

// A surveillance camera falling apart: the kernel copies the picture and paints blocky
// corrupted patches that follow the tracked things; the overlay adds boxes, labels, crosses,
// the header and fake error text.
class CCTVEffect final : public FrameEffect {
public:
    static constexpr std::uint64_t kPlannerSeed = 52351;
    static constexpr std::size_t kMaxPatches = 16;

    explicit CCTVEffect(SceneReader& reader);

    // Asks the reader for this frame's things and draws from its newest scene.
    bool encode(const EffectPass& pass) override;
    // Draws the oldest encoded frame not yet overlaid.
    void overlay(PixelBuffer& buffer) override;

    // The steps of `encode` after the reader: tracks, plan, kernel, report.
    bool encode(const EffectPass& pass, const SceneReader::Scene& scene);

    const CCTV::Planner& planner() const { return planner_; }
    const std::vector<CCTV::Track>& tracks() const { return tracks_; }
    int slipping() const { return slipping_; }

    static CCTV::Planner::Settings plannerSettings(const CCTVTrackingSettings& s);
    // Two vec4s a patch: (x, y, width, height), (seed's low 20 bits, density, silhouette,
    // secondary); at most 16 patches.
    static std::vector<Vec4> patchList(std::span<const CCTV::Patch> patches);
    static EffectUniforms uniforms(const CCTVTrackingSettings& s, int width, int height, std::size_t patches,
                                   bool slipping, std::uint32_t frame);
    // The kernel over `destination` for these patches. False when it could not run.
    static bool drawBase(EffectEngine& engine, const Texture& source, const Texture& destination,
                         std::span<const CCTV::Patch> patches, const CCTVTrackingSettings& s,
                         std::uint32_t frame, bool slipping);
    static std::string reportLine(std::int64_t scenes, double readMilliseconds, std::size_t tracks,
                                  std::size_t patches);

    // The effect's shared GLSL (hash, noise, field), for programs that check it.
    static std::string_view shader();

private:
    void report(double now);

    SceneReader& reader_;
    CCTV::Tracker tracker_;
    CCTV::Planner planner_{kPlannerSeed};
    std::vector<CCTV::Track> tracks_;
    std::vector<Point> keypoints_;
    CCTVTrackingSettings settings_;
    std::uint32_t frame_ = 0;
    int slipping_ = 0;
    std::optional<double> lastReport_;
    TextLines lines_;
    // Encoded frames waiting for their overlay, oldest first.
    std::deque<CCTVFrame> drawn_;
};

// The CCTV type reading things from `reader` (the catalogue's uses the process's reader).
EffectType cctvEffectType(SceneReader& reader);

}  // namespace orvane
