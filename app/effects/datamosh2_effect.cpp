/*
 * Imitates a decoder that keeps adding prediction errors onto its own damaged picture. For each
 * frame encode() measures block motion on quarter-size brightness, blends it into a slowly
 * changing held motion, and runs the apply kernel, which drags the last output along and writes
 * both the next history and the shown picture. The camera frame is stored last, as the reference
 * for the next prediction. Texture pairs swap roles through index fields, and each pass reads what
 * the one before it wrote, so their order matters. The brightness and motion kernels dispatched
 * here are registered by datamoshEffectType().
 */
#include "app/effects/datamosh2_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

// The codec's colour space.
constexpr const char* kDatamosh2Shader = R"(
vec3 mosh2ToYcc(vec3 c) {
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    return vec3(y, (c.b - y) * 0.565, (c.r - y) * 0.713);
}
vec3 mosh2FromYcc(vec3 v) {
    return vec3(v.x + 1.403 * v.z, v.x - 0.344 * v.y - 0.714 * v.z, v.x + 1.770 * v.y);
}
// Halves away from zero, whatever the driver's round() does with them.
vec3 mosh2Round(vec3 v) { return sign(v) * floor(abs(v) + 0.5); }
vec2 mosh2Round(vec2 v) { return sign(v) * floor(abs(v) + 0.5); }
)";

// Motion held over time, as repeated predicted frames keep moving.
constexpr const char* kHoldKernel = R"(
layout(binding = 0) uniform sampler2D motion;
layout(binding = 1) uniform sampler2D previous;
layout(rgba16f, binding = 2) writeonly uniform image2D next;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(next))) return;
    vec2 held = mix(texelFetch(previous, gid, 0).xy, texelFetch(motion, gid, 0).xy, u.p.x);
    imageStore(next, gid, vec4(held, 0.0, 0.0));
}
)";

// FORMAT is the history's image format.
constexpr const char* kDatamosh2ApplyKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D clean;
layout(binding = 2) uniform sampler2D motion;
layout(binding = 3) uniform sampler2D held;
layout(binding = 4) uniform sampler2D previous;
layout(FORMAT, binding = 5) writeonly uniform image2D next;
layout(rgba8, binding = 6) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 here = vec2(gid) + 0.5;
    vec3 now = texture(source, here * texel).rgb;
    if (u.q.z > 0.5) {
        imageStore(next, gid, vec4(now, 1.0));
        imageStore(destination, gid, vec4(now, 1.0));
        return;
    }
    ivec2 cell = clamp(gid / 16, ivec2(0), textureSize(motion, 0) - 1);
    vec3 m = texelFetch(motion, cell, 0).xyz;
    vec2 vector = m.xy;
    vec2 dragged = vector * u.p.x + texelFetch(held, cell, 0).xy * u.p.y;

    // The residual as an encoder codes it: the block mean kept, only the strongest detail, the
    // colour three times coarser than the brightness.
    vec3 nowYcc = mosh2ToYcc(now);
    vec3 residual = nowYcc - mosh2ToYcc(texture(clean, (here + vector) * texel).rgb);
    float blockSize = max(u.q.w, 1.0);
    vec2 block = floor(vec2(gid) / blockSize);
    vec2 c = (block + 0.5) * blockSize;
    vec3 coarse = mosh2ToYcc(texture(source, c * texel).rgb) - mosh2ToYcc(texture(clean, (c + vector) * texel).rgb);
    float quantum = mix(0.01, 0.16, u.q.x);
    vec3 detail = mosh2Round((residual - coarse) / quantum) * quantum;
    residual = mix(residual, coarse + detail, u.q.x);
    residual.yz = mix(residual.yz, mosh2Round(residual.yz / (3.0 * quantum)) * 3.0 * quantum, u.q.x);
    residual *= vec3(u.p.z, u.p.w, u.p.w);

    // The decoder adds it onto its own corrupted picture; brightness drifts back to the camera.
    vec3 decoded = mosh2ToYcc(texture(previous, (here + dragged) * texel).rgb) + residual;
    decoded.x = mix(decoded.x, nowYcc.x, u.r.y);
    vec3 colour = clamp(mosh2FromYcc(decoded), 0.0, 1.0);

    float failed = smoothstep(0.6, 3.0, m.z);
    if (rand(uvec2(block), uint(u.t.y)) < u.q.y * failed) colour = now;

    imageStore(next, gid, vec4(colour, 1.0));
    // Saturation only for what is shown: in the history it would compound.
    vec3 shown = mosh2ToYcc(colour);
    shown.yz *= u.r.x;
    imageStore(destination, gid, vec4(clamp(mosh2FromYcc(shown), 0.0, 1.0), 1.0));
}
)";

// The image format is written into the shader text, so each history format has its own kernel.
// Registering and dispatching both take the name from here and cannot drift apart.
const char* datamosh2ApplyKernel(TextureFormat history) {
    return history == TextureFormat::rgba8 ? "mosh2Apply.rgba8" : "mosh2Apply";
}

}  // namespace

// Returns false when a texture cannot be made or a dispatch fails. After a failed dispatch the
// remaining passes still run, and the index fields have moved on as usual.
bool Datamosh2Effect::encode(const EffectPass& pass) {
    const Datamosh2Settings& s = pass.settings.datamosh2;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    const TextureFormat historyFormat = moshHistoryFormat();
    // A new size or a new history format remakes the history cleared: start from a key frame.
    if (textures_.follow(w, h) || historyFormat_ != historyFormat) clock_.restart();
    // Empty before the first frame, so the comparison above also restarts the clock then. Storing
    // it before the textures are checked loses nothing: a restart stays in force until the next
    // step().
    historyFormat_ = historyFormat;

    using F = TextureFormat;
    // Rounded up so that a partial block at the right or bottom edge gets a cell too: 1080 lines
    // give (1080 + 15) / 16 = 68 rows, where plain division would give 67.
    const int mw = (w + 15) / 16;
    const int mh = (h + 15) / 16;
    // The max keeps a source smaller than 4 pixels from asking for a texture with no area.
    const Texture* luma[2] = {
        &textures_.get("lumaA", engine, std::max(1, w / 4), std::max(1, h / 4), F::r16f),
        &textures_.get("lumaB", engine, std::max(1, w / 4), std::max(1, h / 4), F::r16f)};
    const Texture& motion = textures_.get("motion", engine, mw, mh, F::rgba16f);
    const Texture* held[2] = {&textures_.get("heldA", engine, mw, mh, F::rgba16f),
                              &textures_.get("heldB", engine, mw, mh, F::rgba16f)};
    const Texture* mosh[2] = {&textures_.get("moshA", engine, w, h, historyFormat),
                              &textures_.get("moshB", engine, w, h, historyFormat)};
    // Past camera frames without any damage. The residual is measured against these, while the
    // picture it is added to comes from the mosh pair; that mismatch is what smears.
    const Texture* clean[2] = {&textures_.get("cleanA", engine, w, h, historyFormat),
                               &textures_.get("cleanB", engine, w, h, historyFormat)};
    for (const Texture* t :
         {luma[0], luma[1], &motion, held[0], held[1], mosh[0], mosh[1], clean[0], clean[1]}) {
        if (!*t) return false;
    }

    // Stepped only once all textures exist, because step() uses up a pending key frame. A frame
    // abandoned above leaves it pending for the next one.
    const MoshClock::Step step = clock_.step(pass.time, s.keyframe);

    // What is written as current now is read as previous in the next frame. The first frame has
    // nothing earlier to compare with, but it is a key frame, and there the apply kernel returns
    // before reading any motion.
    const Texture& currentLuma = *luma[lumaIndex_];
    const Texture& previousLuma = *luma[1 - lumaIndex_];
    lumaIndex_ = 1 - lumaIndex_;
    bool ok = engine.dispatch("moshLuma", {&pass.source, &currentLuma}, EffectUniforms{}, {},
                              currentLuma.width(), currentLuma.height());
    EffectUniforms search;
    // The search reach in quarter-size pixels, so vectors go up to 6 × 4 = 24 full pixels each
    // way.
    search.p = {6, 0, 0, 0};
    ok &= engine.dispatch("moshMotion", {&currentLuma, &previousLuma, &motion}, search, {}, mw, mh);

    const Texture& previousHeld = *held[heldIndex_];
    const Texture& nextHeld = *held[1 - heldIndex_];
    heldIndex_ = 1 - heldIndex_;
    EffectUniforms hold;
    // The share of new motion taken in per frame; the rest is kept. When a block moving 16 pixels
    // stops, its held vector is 16 × 0.88 = 14.1 after one frame and about 4.5 after ten, so the
    // picture goes on sliding for a while.
    hold.p = {0.12f, 0, 0, 0};
    ok &= engine.dispatch("mosh2Hold", {&motion, &previousHeld, &nextHeld}, hold, {}, mw, mh);

    // The mosh and clean pairs share one index, so the damaged picture and the camera reference
    // that are read always stem from the same earlier frame.
    const Texture& previousMosh = *mosh[historyIndex_];
    const Texture& nextMosh = *mosh[1 - historyIndex_];
    const Texture& previousClean = *clean[historyIndex_];
    const Texture& nextClean = *clean[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;

    // `anchor` is a pull per frame at 30 frames a second, scaled to the real frame time.
    const float anchorPull =
        s.anchor <= 0 ? 0.0f
                      : 1.0f - std::pow(1.0f - std::min(uniformFloat(s.anchor), 1.0f), step.dt * 30.0f);
    // With an anchor of 0.1 at 60 frames a second, the exponent is 0.5 and the pull 1 − 0.9^0.5 =
    // 0.051, so two such frames pull as far as one at 30.
    EffectUniforms uniforms;
    uniforms.p = {uniformFloat(s.strength), uniformFloat(s.bloom), uniformFloat(s.detail),
                  uniformFloat(s.colour)};
    // A quantize of 1 makes the brightness step 0.16 and the colour step 0.48: a detail of 0.07
    // rounds to nothing, one of 0.09 becomes 0.16. The block size applies to the residual and the
    // intra blocks; motion cells stay 16 pixels wide.
    uniforms.q = {uniformFloat(s.quantize), uniformFloat(s.intra), step.keyframe ? 1.0f : 0.0f,
                  uniformFloat(s.blockSize)};
    uniforms.r = {uniformFloat(s.saturation), anchorPull, 0, 0};
    // The frame number seeds the random choice of intra blocks. The modulo keeps it small enough
    // for a float to hold each whole number exactly.
    uniforms.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};
    // Must follow the hold pass, whose output it reads. With motion 8, strength 1, held motion 4
    // and bloom 0.5 the old picture is fetched 8 + 2 = 10 pixels away, while the residual was
    // predicted from 8.
    ok &= engine.dispatch(
        datamosh2ApplyKernel(historyFormat),
        {&pass.source, &previousClean, &motion, &nextHeld, &previousMosh, &nextMosh, &pass.destination},
        uniforms, {}, pass.destination.width(), pass.destination.height());
    // The next frame is predicted from this camera frame.
    engine.scale(pass.source, nextClean);
    return ok;
}

// Both history formats are registered at once, so a change of format while running only selects
// another kernel name.
EffectType datamosh2EffectType() {
    return {EffectKind::datamosh2,
            kDatamosh2Shader,
            {{"mosh2Hold", kHoldKernel},
             {datamosh2ApplyKernel(TextureFormat::rgba16f),
              withImageFormat(kDatamosh2ApplyKernel, TextureFormat::rgba16f)},
             {datamosh2ApplyKernel(TextureFormat::rgba8),
              withImageFormat(kDatamosh2ApplyKernel, TextureFormat::rgba8)}},
            [] { return std::make_unique<Datamosh2Effect>(); }};
}

}  // namespace orvane
