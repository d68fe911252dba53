/*
 * Shows the previous output dragged along the camera's motion in place of the camera itself.
 * encode() reduces the frame to quarter-size brightness, compares it with the last one to get a
 * vector per 16 × 16 block, and moves the history by it, writing the result to the destination and
 * to the next history alike. A key frame replaces everything with the camera picture. The
 * brightness and motion kernels, moshHistoryFormat() and MoshClock also serve Datamosh2Effect, so
 * a changed binding, uniform or unit has to be carried over there.
 */
#include "app/effects/datamosh_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "app/model/optimization_settings.h"

namespace orvane {

namespace {

// Quarter-resolution brightness for the block search.
constexpr const char* kLumaKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(r16f, binding = 1) writeonly uniform image2D quarter;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(quarter);
    if (outside(gid, size)) return;
    imageStore(quarter, gid, vec4(luma(texture(source, (vec2(gid) + 0.5) / vec2(size)).rgb)));
}
)";

// One thread per 16 × 16 block (4 × 4 at quarter resolution): where in the previous frame the
// block came from. The penalty and the strict comparison keep flat areas and ties still.
constexpr const char* kMotionKernel = R"(
layout(binding = 0) uniform sampler2D current;
layout(binding = 1) uniform sampler2D previous;
layout(rgba16f, binding = 2) writeonly uniform image2D motion;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(motion))) return;
    ivec2 last = textureSize(current, 0) - 1;
    ivec2 origin = gid * 4;
    float here[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            here[j * 4 + i] = texelFetch(current, clamp(origin + ivec2(i, j), ivec2(0), last), 0).r;

    int reach = int(u.p.x);
    float best = 3.4e38;
    ivec2 bestOffset = ivec2(0);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            float cost = 0.0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    cost += abs(here[j * 4 + i] -
                                texelFetch(previous, clamp(origin + ivec2(i + dx, j + dy), ivec2(0), last), 0).r);
            cost += 0.002 * float(abs(dx) + abs(dy));
            if (cost < best) {
                best = cost;
                bestOffset = ivec2(dx, dy);
            }
        }
    }
    imageStore(motion, gid, vec4(vec2(bestOffset) * 4.0, best, 0.0));
}
)";

// FORMAT is the history's image format.
constexpr const char* kDatamoshApplyKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D motion;
layout(binding = 2) uniform sampler2D previous;
layout(FORMAT, binding = 3) writeonly uniform image2D next;
layout(rgba8, binding = 4) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 texel = 1.0 / vec2(size);
    vec3 camera = texture(source, (vec2(gid) + 0.5) * texel).rgb;
    vec3 colour = camera;
    if (u.q.x <= 0.5) {
        int blockSize = max(int(u.q.z), 1);
        uvec2 block = uvec2(gid / blockSize);
        uint frame = uint(u.t.y);
        ivec2 cell = clamp(gid / 16, ivec2(0), textureSize(motion, 0) - 1);
        vec2 offset = texelFetch(motion, cell, 0).xy * u.p.y;
        // The old picture moves with the new motion.
        colour = texture(previous, (vec2(gid) + offset + 0.5) * texel).rgb;
        float roll = rand(block, frame);
        float moving = smoothstep(2.0, 12.0, length(offset));
        if (roll < u.p.z) {
            colour = camera;
        } else if (roll < u.p.z + u.p.w * 0.04 * moving) {
            // A lost macroblock, filled from one nearby; half of them stretch their top row down.
            ivec2 jump = ivec2(int(rand(block, frame + 1u) * 7.0) - 3, int(rand(block, frame + 2u) * 7.0) - 3);
            ivec2 inside = gid % blockSize;
            if (rand(block, frame + 3u) < 0.5) inside.y = 0;
            colour = texture(previous, (vec2((ivec2(block) + jump) * blockSize + inside) + 0.5) * texel).rgb;
        }
        colour = mix(colour, camera, u.q.y);
    }
    imageStore(next, gid, vec4(colour, 1.0));
    imageStore(destination, gid, vec4(colour, 1.0));
}
)";

// Any format other than rgba8 selects the half-float kernel, so a third format would need a name
// and a registration of its own.
const char* datamoshApplyKernel(TextureFormat history) {
    return history == TextureFormat::rgba8 ? "moshApply.rgba8" : "moshApply";
}

}  // namespace

// The answer can change between two frames. Take it once per encode() and use that one value for
// the textures, the kernel name and the comparison with the last frame.
TextureFormat moshHistoryFormat() {
    return OptimizationSettings::current().inEffect(OptimizationSettings::Item::history8)
               ? TextureFormat::rgba8
               : TextureFormat::rgba16f;
}

// Call once per encoded frame: each call moves the time on, and a key frame it reports counts as
// delivered.
MoshClock::Step MoshClock::step(double time, double interval) {
    Step s;
    // The clamp keeps odd times harmless to the per-frame rates: a pause of 5 seconds counts as
    // 0.2, and a repeated or backward time as 1/120. The first call has no earlier time and
    // assumes 1/30. restart() leaves the last time alone, so the step stays right across a size
    // change.
    s.dt = lastTime_ ? static_cast<float>(std::clamp(time - *lastTime_, 1.0 / 120.0, 0.2)) : 1.0f / 30.0f;
    lastTime_ = time;
    // An empty value means that a key frame is owed. With an interval of 0 or less, only restart()
    // brings another after the first. The test also guards the addition below, which is reached
    // only when a value is present.
    s.keyframe = !sinceKeyframe_ || (interval > 0 && *sinceKeyframe_ >= interval);
    if (s.keyframe)
        sinceKeyframe_ = 0.0f;
    else
        *sinceKeyframe_ += s.dt;
    return s;
}

// Fails without touching the swap indices when a texture is missing; later failures are collected
// in `ok` while the other passes still run.
bool DatamoshEffect::encode(const EffectPass& pass) {
    const DatamoshSettings& s = pass.settings.datamosh;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    const TextureFormat historyFormat = moshHistoryFormat();
    // A new size or a new history format remakes the history cleared: start from a key frame.
    if (textures_.follow(w, h) || historyFormat_ != historyFormat) clock_.restart();
    // Empty at first and therefore unlike any format, which makes the comparison above hold on the
    // first frame.
    historyFormat_ = historyFormat;

    using F = TextureFormat;
    const Texture* luma[2] = {
        &textures_.get("lumaA", engine, std::max(1, w / 4), std::max(1, h / 4), F::r16f),
        &textures_.get("lumaB", engine, std::max(1, w / 4), std::max(1, h / 4), F::r16f)};
    // One cell per 16 × 16 block, rounded up: a width of 1000 gives 63 cells, the last one
    // covering only 8 pixels.
    const Texture& motion = textures_.get("motion", engine, (w + 15) / 16, (h + 15) / 16, F::rgba16f);
    const Texture* history[2] = {&textures_.get("historyA", engine, w, h, historyFormat),
                                 &textures_.get("historyB", engine, w, h, historyFormat)};
    for (const Texture* t : {luma[0], luma[1], &motion, history[0], history[1]}) {
        if (!*t) return false;
    }

    // Comes after the texture check so that a frame given up there does not consume a pending key
    // frame.
    const MoshClock::Step step = clock_.step(pass.time, s.keyframe);

    // The pair swaps each frame, which saves computing the earlier frame's brightness again.
    const Texture& currentLuma = *luma[lumaIndex_];
    const Texture& previousLuma = *luma[1 - lumaIndex_];
    lumaIndex_ = 1 - lumaIndex_;

    // `refresh` is a chance per second, made a chance per frame.
    const float refresh =
        s.refresh <= 0 ? 0.0f : 1.0f - std::pow(1.0f - std::min(uniformFloat(s.refresh), 1.0f), step.dt);
    // A refresh of 0.5 at 30 frames a second gives 1 − 0.5^(1/30) = 0.023 per frame, so about half
    // the blocks have been renewed after a second at any frame rate. A refresh of 1 gives a chance
    // of 1 whatever the step.
    EffectUniforms uniforms;
    // One set of uniforms serves two kernels: the motion search reads only p.x, its reach, and the
    // apply kernel the rest. A reach of 6 tries 13 × 13 offsets. The penalty adds 0.01 for an
    // offset of (3, 2), so that match must beat standing still by more than this over its 16
    // samples.
    uniforms.p = {6, uniformFloat(s.strength), refresh, uniformFloat(s.glitch)};
    // The bleed is mixed in before the history is written, so it builds up: at 0.1 only 0.9^10,
    // about 35 %, of an old picture is left after ten frames.
    uniforms.q = {step.keyframe ? 1.0f : 0.0f, uniformFloat(s.bleed), uniformFloat(s.blockSize), 0};
    uniforms.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};

    bool ok = engine.dispatch("moshLuma", {&pass.source, &currentLuma}, EffectUniforms{}, {},
                              currentLuma.width(), currentLuma.height());
    // Vectors come out in full-size pixels, in steps of 4, and point from a block to where it was
    // in the previous frame.
    ok &= engine.dispatch("moshMotion", {&currentLuma, &previousLuma, &motion}, uniforms, {}, motion.width(),
                          motion.height());

    const Texture& previousHistory = *history[historyIndex_];
    const Texture& nextHistory = *history[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;
    // One random roll per block decides between refresh and loss, so a block never gets both.
    // Losses need motion: none below 2 pixels, the full glitch × 4 % from 12, and half of that at
    // 7. The replacement lies at most 3 blocks away in each direction and is read from the
    // previous history, never from the texture being written.
    ok &= engine.dispatch(datamoshApplyKernel(historyFormat),
                          {&pass.source, &motion, &previousHistory, &nextHistory, &pass.destination},
                          uniforms, {}, pass.destination.width(), pass.destination.height());
    return ok;
}

// Datamosh2Effect dispatches the first two kernels by these names, so renaming or removing them
// breaks that effect as well.
EffectType datamoshEffectType() {
    return {EffectKind::datamosh,
            "",
            {{"moshLuma", kLumaKernel},
             {"moshMotion", kMotionKernel},
             {datamoshApplyKernel(TextureFormat::rgba16f),
              withImageFormat(kDatamoshApplyKernel, TextureFormat::rgba16f)},
             {datamoshApplyKernel(TextureFormat::rgba8),
              withImageFormat(kDatamoshApplyKernel, TextureFormat::rgba8)}},
            [] { return std::make_unique<DatamoshEffect>(); }};
}

}  // namespace orvane
