/*
 * Picks which tracked rectangles of a frame to invert, and runs the shader that grades the picture
 * and inverts them. encode calls step, which follows one of two routes: without a fresh sound
 * reading one tracker follows regions and points, otherwise each instrument role has its own
 * tracker and a flash that fades between hits. The trackers, flashes and hit counts live on
 * between frames, so frames must arrive in time order. encode also copies the results into
 * drawing_, which overlay later paints, so encode has to run first.
 */
#include "app/effects/blob_effect.h"

#include <algorithm>
#include <cmath>

#include "app/effects/blob_overlay.h"
#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

// Patches are tested after grading and the loop stops at the first match, so overlapping patches
// invert a pixel once rather than back again. The inverse is taken from luma, so a patch is grey
// under any grade. In the warm grade a luma of 1 gives (1.6, 1.05, 0.7), which the destination
// format clamps to (1, 1, 0.7).
constexpr const char* kBlobBaseKernel = R"(
// p: x number of patches, y grade (0 none, 1 mono, 2 warm);
// patches: (x, y, w, h), top-left, inverted inside.
layout(binding = 0) uniform sampler2D source;
layout(rgba8, binding = 1) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec3 c = texture(source, uv).rgb;

    int grade = int(round(u.p.y));
    if (grade == 1) {
        c = vec3(luma(c));
    } else if (grade == 2) {
        float l = luma(c);
        c = mix(vec3(0.05, 0.02, 0.02), vec3(1.0, 0.45, 0.1), l) + vec3(l * l * l * l * 0.6);
    }

    int count = min(int(round(u.p.x)), list.length());
    for (int i = 0; i < count; ++i) {
        vec4 box = list[i];
        if (all(greaterThanEqual(uv, box.xy)) && all(lessThanEqual(uv, box.xy + box.zw))) {
            c = vec3(1.0 - luma(c));
            break;
        }
    }
    imageStore(destination, gid, vec4(c, 1.0));
}
)";

// These numbers must agree with the grade tests in the kernel above.
float gradeNumber(BlobSettings::Grade grade) {
    switch (grade) {
        case BlobSettings::Grade::mono:
            return 1;
        case BlobSettings::Grade::warm:
            return 2;
        case BlobSettings::Grade::natural:
            break;
    }
    return 0;
}

// Rectangles are in fractions of the frame, so the area limits below are shares of the picture:
// 0.02 is two percent.
double area(const Rect& r) { return r.size.width * r.size.height; }

Vec4 patchOf(const Rect& r) {
    return {static_cast<float>(r.origin.x), static_cast<float>(r.origin.y), static_cast<float>(r.size.width),
            static_cast<float>(r.size.height)};
}

// The first `count` rectangles, `count` a stored number truncated towards zero.
void appendFirst(std::vector<Rect>& out, const std::vector<Rect>& from, double count) {
    std::size_t n = 0;
    // The comparison with the size comes before the cast, so a huge count can't overflow it; zero,
    // negative and NaN counts take nothing. A count of 3.7 takes three.
    if (count > 0)
        n = count >= static_cast<double>(from.size()) ? from.size() : static_cast<std::size_t>(count);
    out.insert(out.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
}

void appendPart(std::vector<Rect>& out, const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts,
                WindowLifecycle::Kind kind) {
    if (const auto it = parts.find(kind); it != parts.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

}  // namespace

std::vector<Vec4> BlobEffect::step(const BlobSettings& settings, const SoundPulse::Reading& pulse, double time,
                                   const Inputs& inputs) {
    // Kept in members because encode reads them again after this call.
    settings_ = settings;
    pulse_ = pulse;
    // An old reading falls back to the picture-only route, so the effect goes on when sound stops
    // arriving.
    hearing_ = settings_.sound && pulse_.age < kFreshReading;
    if (hearing_) return stepWithSound(pulse_, time, inputs);

    std::vector<Rect> candidates;
    if (settings_.trackMotion) candidates = inputs.regions;
    appendFirst(candidates, inputs.points, settings_.points);
    blobs_ = tracker_.update(candidates);

    // Which blobs invert depends only on their id, so a patch stays put while its blob lives.
    const double share = std::clamp(settings_.patches, 0.0, 1.0) * 100.0;
    std::vector<Vec4> patches;
    for (const BlobTracker::Blob& blob : blobs_) {
        if (patches.size() >= kMaxPatches) break;
        // As 37 and 100 share no factor, a hundred ids in a row give each remainder once, so the
        // setting is met evenly. With patches at 0.3 the share is 30: id 3 gives 111 % 100 = 11
        // and inverts, id 1 gives 37 and doesn't.
        if (static_cast<double>((blob.id * 37) % 100) < share && area(blob.rect) < 0.02)
            patches.push_back(patchOf(blob.rect));
    }
    return patches;
}

// Builds the candidate rectangles for each role from what was detected in the frame. Later
// insertions into the map don't move its entries, so the references taken here stay valid.
std::map<InstrumentRole, std::vector<Rect>> BlobEffect::roleRects(const SoundPulse::Reading& pulse,
                                                                  const Inputs& inputs) {
    using Kind = WindowLifecycle::Kind;
    std::map<InstrumentRole, std::vector<Rect>> rects;

    std::vector<Rect>& hit = rects[InstrumentRole::hit];
    for (const Rect& f : inputs.faces) {
        // Eight percent is added on each side, so a face 0.2 wide becomes 0.232 wide around the
        // same centre.
        const double dx = f.size.width * 0.08;
        const double dy = f.size.height * 0.08;
        hit.push_back({{f.origin.x - dx, f.origin.y - dy}, {f.size.width + 2 * dx, f.size.height + 2 * dy}});
    }
    std::vector<Rect> large;
    for (const Rect& m : inputs.motion)
        if (area(m) > 0.008) large.push_back(m);
    for (const Rect& r : choose(RolePlacement::centre, large, 2)) hit.push_back(r);

    std::vector<Rect>& bass = rects[InstrumentRole::bass];
    const Rect unit{{0, 0}, {1, 1}};
    for (const Rect& f : inputs.faces) {
        const double w = f.size.width;
        const double h = f.size.height;
        const double minX = f.origin.x;
        const double maxX = f.origin.x + w;
        const double midX = f.origin.x + w / 2;
        const double maxY = f.origin.y + h;
        // One wide box below the face and a smaller one to either side, scaled by the face's size.
        // A face at (0.4, 0.2) sized 0.2 × 0.2 puts the wide box at (0.32, 0.49), sized 0.36 ×
        // 0.16.
        for (const Rect& r : {Rect{{midX - 0.9 * w, maxY + 0.45 * h}, {1.8 * w, 0.8 * h}},
                              Rect{{minX - 1.25 * w, maxY + 0.2 * h}, {0.9 * w, 0.45 * h}},
                              Rect{{maxX + 0.35 * w, maxY + 0.2 * h}, {0.9 * w, 0.45 * h}}}) {
            // A face near the frame's edge pushes these boxes outside it; only the visible part is
            // kept, and a box wholly outside is dropped.
            const Rect cut = r.intersection(unit);
            if (!cut.isEmpty()) bass.push_back(cut);
        }
    }
    for (const Rect& r : choose(RolePlacement::low, inputs.motion, 2)) bass.push_back(r);

    std::vector<Rect>& voice = rects[InstrumentRole::voice];
    appendPart(voice, inputs.parts, Kind::mouth);
    appendPart(voice, inputs.parts, Kind::eye);

    std::vector<Rect>& sparkle = rects[InstrumentRole::sparkle];
    double count = 6;
    const std::map<InstrumentRole, double>& levels = pulse.sound.roleLevels;
    // A louder role takes more points: level 0 gives 6, 0.5 gives 19 and 1 gives 32. Without a
    // level the count stays 6.
    if (const auto it = levels.find(InstrumentRole::sparkle); it != levels.end())
        count = std::trunc(it->second * 26 + 6);
    appendFirst(sparkle, inputs.points, count);
    appendPart(sparkle, inputs.parts, Kind::hand);
    appendPart(sparkle, inputs.parts, Kind::brow);
    return rects;
}

std::vector<Vec4> BlobEffect::stepWithSound(const SoundPulse::Reading& pulse, double time,
                                            const Inputs& inputs) {
    time_ = time;
    // Time that runs backwards counts as no time, and a long gap as 0.2 seconds at most.
    const double dt = std::clamp(time_ - lastTime_, 0.0, 0.2);
    lastTime_ = time_;
    // The fade depends on elapsed time, not on the frame count. At 60 frames a second the factor
    // is about 0.83, so a flash stays above 0.55 for four frames and above 0.4 for five, counting
    // the frame of the hit.
    const double decay = std::exp(-dt / 0.09);

    for (InstrumentRole role : kRoles) {
        // A role missing from the reading keeps its count: counts never go back.
        const auto seen = seenHits_.find(role);
        std::int64_t hits = seen != seenHits_.end() ? seen->second : 0;
        if (const auto it = pulse.sound.roleHits.find(role); it != pulse.sound.roleHits.end())
            hits = it->second;
        // Hits counted before a role was first seen are taken as seen; several since the last
        // frame make one flash.
        if (seen != seenHits_.end() && seen->second < hits) {
            // Set to 1 rather than added to, so a count going from 3 to 5 flashes no brighter than
            // one going from 3 to 4.
            flash_[role] = 1.0;
        } else {
            flash_[role] = decay * flash_[role];
        }
        seenHits_[role] = hits;
    }

    std::map<InstrumentRole, std::vector<Rect>> rects = roleRects(pulse, inputs);
    for (InstrumentRole role : kRoles) {
        // Each role's tracker is created once and then reused, since blob ids must carry over
        // between frames. A role without rectangles still updates with an empty list.
        auto tracker = roleTrackers_.try_emplace(role, trackerSettings()).first;
        roleBlobs_[role] = tracker->second.update(rects[role]);
    }

    std::vector<Vec4> patches;
    // Hits go in before the sparkle patches, so the cut to kMaxPatches below drops sparkle patches
    // first.
    if (flash_[InstrumentRole::hit] > 0.55) {
        const std::vector<BlobTracker::Blob>& kicks = roleBlobs_[InstrumentRole::hit];
        for (std::size_t i = 0; i < std::min<std::size_t>(2, kicks.size()); ++i) {
            if (area(kicks[i].rect) < 0.14) patches.push_back(patchOf(kicks[i].rect));
        }
    }
    if (flash_[InstrumentRole::sparkle] > 0.4) {
        // The hit count takes part, so each new hat hit inverts another third of the hats.
        const std::int64_t h = seenHits_[InstrumentRole::sparkle];
        for (const BlobTracker::Blob& blob : roleBlobs_[InstrumentRole::sparkle]) {
            // With a count of 4, ids 2, 5 and 8 invert; the next hit makes it 5 and picks 1, 4 and
            // 7.
            if ((h + 7 * blob.id) % 3 == 0 && area(blob.rect) < 0.02) patches.push_back(patchOf(blob.rect));
        }
    }
    if (patches.size() > kMaxPatches) patches.resize(kMaxPatches);
    return patches;
}

bool BlobEffect::encode(const EffectPass& pass) {
    // Filled by position, so the order here must follow the field order of Inputs.
    const Inputs inputs{pass.regions, pass.points, pass.faces, pass.parts, pass.motion};
    const std::vector<Vec4> patches =
        step(pass.settings.blob, SoundPulse::shared().read(), pass.time, inputs);

    // Copied only after step has run, so the overlay shows the same blobs and flashes the patches
    // were chosen from.
    drawing_.settings = settings_;
    drawing_.hearing = hearing_;
    drawing_.blobs = blobs_;
    // Cleared first, so a role absent from the current reading doesn't linger from an earlier
    // frame.
    drawing_.roles.clear();
    for (const auto& [role, level] : pulse_.sound.roleLevels)
        drawing_.roles[role] = {level, pulse_.sound.rolePresent.count(role) > 0};
    drawing_.roleBlobs = roleBlobs_;
    drawing_.flash = flash_;
    drawing_.time = time_;

    EffectUniforms uniforms;
    // The shader reads the patch count from x and the grade from y.
    uniforms.p = {static_cast<float>(patches.size()), gradeNumber(settings_.grade), 0, 0};
    return pass.engine.dispatch("blobBase", {&pass.source, &pass.destination}, uniforms, patches,
                                pass.destination.width(), pass.destination.height());
}

void BlobEffect::overlay(PixelBuffer& buffer) {
    // While sound is heard the overlay is drawn even without blobs.
    if (!drawing_.hearing && drawing_.blobs.empty()) return;
    QImage image = buffer.view();
    drawBlobOverlay(image, drawing_, text_);
}

EffectType blobEffectType() {
    // The kernel's name must match the one encode dispatches.
    return {
        EffectKind::blob, "", {{"blobBase", kBlobBaseKernel}}, [] { return std::make_unique<BlobEffect>(); }};
}

}  // namespace orvane
