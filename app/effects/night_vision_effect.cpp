/*
 * Turns each frame into a phosphor picture by a chain of GPU kernels that one encode call runs in
 * a fixed order. Motion boxes become a fading light map; the source becomes amplified brightness,
 * is softened, gets halos, is merged with the glow of earlier frames and is coloured last.
 * Brightness travels in the red channel until that last step. The gain pixel, the light maps and
 * the glow history live on between calls, the latter two as pairs whose halves swap roles each
 * frame. Prepare reads the gain before the auto gain step updates it, so exposure answers one
 * frame late.
 */
#include "app/effects/night_vision_effect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

// The kernels sample this small map with normalised coordinates, so its size does not depend on
// the picture's.
constexpr int kLightsWidth = 160;
constexpr int kLightsHeight = 90;
// Boxes past the 48th are ignored when the list for the light kernel is filled.
constexpr std::size_t kNightVisionMaxRegions = 48;

constexpr const char* kLightsKernel = R"(
layout(binding = 0) uniform sampler2D previous;
layout(r16f, binding = 1) writeonly uniform image2D next;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(next);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float aspect = float(size.x) / float(size.y);
    float light = 0.0;
    int count = min(int(u.p.x), list.length());
    for (int i = 0; i < count; ++i) {
        vec4 box = list[i];
        vec2 d = (uv - (box.xy + box.zw * 0.5)) * vec2(aspect, 1.0);
        float sigma = max(max(box.z * aspect, box.w) * 0.7, 0.06);
        light = max(light, exp(-dot(d, d) / (2.0 * sigma * sigma)));
    }
    imageStore(next, gid, vec4(max(light, texelFetch(previous, gid, 0).r * u.p.y)));
}
)";

// Red holds the amplified brightness and green the brightness before gain; the auto gain step
// measures green, so the gain does not chase its own output. When the whole frame is covered, the
// lens term samples further out towards the rim: at full lens a corner, where dot(c, c) is 2,
// reads from 1.24 times its distance, and whatever falls outside the source is black. The lamp
// works fully below a value of 0.04 and not at all from 0.35: with light 1, 0.02 becomes 0.04.
constexpr const char* kPrepareKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D gain;
layout(rgba16f, binding = 2) writeonly uniform image2D prepared;
layout(binding = 3) uniform sampler2D lights;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(prepared);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec2 c = uv * 2.0 - 1.0;
    bool whole = u.q.y > 0.5;
    vec2 at = whole ? c * (1.0 + u.p.z * 0.12 * dot(c, c)) : c;
    vec2 st = at * 0.5 + 0.5;
    float raw = 0.0;
    if (all(lessThanEqual(abs(at), vec2(1.0)))) raw = luma(toLinear(clamp(texture(source, st).rgb, 0.0, 1.0)));

    float falloff = 1.0;
    float light = 0.0;
    if (whole) {
        vec2 shape = vec2(float(size.x) / float(size.y), 1.0);
        float radius = length(c * shape) / length(shape);
        falloff = mix(1.0, 1.0 - 0.85 * smoothstep(0.15, 1.05, radius), u.p.y);
        light = texture(lights, st).r * u.r.y * 1.5;
    }
    float value = raw * (texelFetch(gain, ivec2(0), 0).r * u.p.x) * falloff;
    // The lamp lights what is dark and leaves what is already bright.
    value *= 1.0 + light * (1.0 - smoothstep(0.04, 0.35, value));
    imageStore(prepared, gid, vec4(value, raw, 0.0, 1.0));
}
)";

// Aims for a mean brightness of 0.13 and moves 6 % of the way each frame. A mean of 0.02 asks for
// a gain of 6.5, so a gain of 1 goes to 1.33 first; near black the target stops at 12. A stored
// gain of zero or less jumps straight to the target. With automatic gain off the target is 1, so
// the gain glides back instead of snapping.
constexpr const char* kAutoGainKernel = R"(
layout(binding = 0) uniform sampler2D average;
layout(r32f, binding = 1) uniform image2D gain;

void main() {
    if (gl_GlobalInvocationID.x != 0u || gl_GlobalInvocationID.y != 0u) return;
    float mean = max(texelFetch(average, ivec2(0), 0).g, 0.002);
    float target = u.q.x > 0.5 ? clamp(0.13 / mean, 0.5, 12.0) : 1.0;
    float current = imageLoad(gain, ivec2(0)).r;
    if (current <= 0.0) current = target;
    imageStore(gain, ivec2(0), vec4(mix(current, target, 0.06)));
}
)";

constexpr const char* kBrightKernel = R"(
layout(binding = 0) uniform sampler2D soft;
layout(rgba16f, binding = 1) writeonly uniform image2D bright;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(bright);
    if (outside(gid, size)) return;
    float over = max(texture(soft, (vec2(gid) + 0.5) / vec2(size)).r - 0.55, 0.0);
    imageStore(bright, gid, vec4(over * (1.0 + 3.0 * over), 0.0, 0.0, 1.0));
}
)";

// Taking the larger of the new picture and the dimmed old one lets a light appear at once but
// leave slowly: with a lag of 0.8 a spot at 1 that goes dark reads 0.8, then 0.64. The lag counts
// in frames, not seconds. Halos come from the current soft picture and not from the history, so
// the bloom does not feed on itself. The soft picture is fetched pixel for pixel, so it must be
// the size of the history.
constexpr const char* kPersistKernel = R"(
layout(binding = 0) uniform sampler2D soft;
layout(binding = 1) uniform sampler2D nearHalo;
layout(binding = 2) uniform sampler2D farHalo;
layout(binding = 3) uniform sampler2D previous;
layout(rgba16f, binding = 4) writeonly uniform image2D next;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(next);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float halo = texture(nearHalo, uv).r * 1.4 + texture(farHalo, uv).r;
    float l = texelFetch(soft, gid, 0).r + halo * u.p.w;
    imageStore(next, gid, vec4(max(l, texelFetch(previous, gid, 0).r * u.q.z), 0.0, 0.0, 1.0));
}
)";

// Grain and sparks are added after the history was written, so they last one frame and leave no
// trail. Adding the frame number to the random seed makes them change each time. The tone curve
// cuts brightness below 0.015 to black and rolls off highlights: 0.5 gives about 0.66 before the
// S-curve is mixed in. The eyepiece edge softens over the last 7 % of its radius, and only when
// the whole frame is covered.
constexpr const char* kNightVisionFinalKernel = R"(
layout(binding = 0) uniform sampler2D history;
layout(rgba8, binding = 1) writeonly uniform image2D destination;
layout(binding = 2) uniform sampler2D lights;

// 0 at the centre of a hexagonal cell, 1 at its edge.
float honeycomb(vec2 p) {
    const vec2 s = vec2(1.0, 1.7320508);
    vec2 a = floor(p / s) + 0.5;
    vec2 b = floor((p - vec2(0.5, 1.0)) / s) + 0.5;
    vec2 da = p - a * s;
    vec2 db = p - (b + 0.5) * s;
    vec2 h = abs(dot(da, da) < dot(db, db) ? da : db);
    return max(dot(h, normalize(s)), h.x) * 2.0;
}

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float l = texture(history, uv).r;
    uint frame = uint(u.t.y);
    float g = u.q.w;
    uvec2 at = uvec2(gid);

    // Grain, heavier in the dark, and the odd spark.
    float fine = rand(at, frame) - 0.5;
    float clumped = rand(at / 2u, frame + 7919u) - 0.5;
    float amount = g * (0.08 + 0.3 * (1.0 - smoothstep(0.0, 0.45, l)));
    l = max(0.0, l + (fine * 0.55 + clumped * 0.85) * amount);
    if (rand(at / 2u, frame * 3u + 11u) < 0.0004 * g) l += 0.9;

    l *= 1.0 - 0.07 * g * smoothstep(0.75, 1.0, honeycomb(vec2(gid) / 3.0));

    float tone = 1.0 - exp(-max(l - 0.015, 0.0) * 2.2);
    tone = tone * tone * (3.0 - 2.0 * tone) * 0.35 + tone * 0.65;
    tone = mix(tone, smoothstep(0.06, 0.9, tone), u.r.z);
    vec3 colour = gradientMap(tone);

    if (u.r.x > 0.0 && u.q.y > 0.5) {
        float radius = u.r.x * float(min(size.x, size.y)) * 0.5;
        float d = distance(vec2(gid) + 0.5, vec2(size) * 0.5);
        float open = 1.0 - smoothstep(0.93 * radius, radius, d);
        // Motion outside the circle still shows as a patch of light.
        open = max(open, texture(lights, uv).r * min(u.r.y, 1.0) * 0.85);
        colour *= open;
    }
    imageStore(destination, gid, vec4(colour, 1.0));
}
)";

// Four stops from dark to bright, which the final kernel indexes by tone. Any choice other than
// white gets the green set.
ColourStops phosphorGradientOf(NightVisionSettings::Phosphor phosphor) {
    if (phosphor == NightVisionSettings::Phosphor::white) {
        return {{0.02f, 0.03f, 0.04f, 1},
                {0.2f, 0.31f, 0.34f, 1},
                {0.58f, 0.78f, 0.82f, 1},
                {0.93f, 0.99f, 1.0f, 1}};
    }
    return {
        {0.01f, 0.04f, 0.025f, 1}, {0.16f, 0.38f, 0.25f, 1}, {0.55f, 0.9f, 0.66f, 1}, {0.9f, 1.0f, 0.9f, 1}};
}

}  // namespace

float NightVisionEffect::lightFade(std::optional<double> lastTime, double now, double lightFade) {
    const float dt = lastTime ? static_cast<float>(std::clamp(now - *lastTime, 1.0 / 120.0, 0.1)) : 1.0f / 30.0f;
    // The added 0.3 s keeps the divisor above zero at a setting of 0. A setting of 0.5 gives 1.55
    // s, so a step of 1/30 s keeps about 98 % of the light.
    return std::exp(-dt / (uniformFloat(lightFade) * 2.5f + 0.3f));
}

bool NightVisionEffect::encode(const EffectPass& pass) {
    const NightVisionSettings& s = pass.settings.nightVision;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    textures_.follow(w, h);

    using F = TextureFormat;
    const Texture& gain = textures_.get("gain", engine, 1, 1, F::r32f);
    const Texture& average = textures_.get("average", engine, 1, 1, F::rgba32f);
    const Texture& prepared = textures_.get("prepared", engine, w / 2, h / 2, F::rgba16f);
    const Texture& soft = textures_.get("soft", engine, w / 2, h / 2, F::rgba16f);
    const Texture& bright = textures_.get("bright", engine, w / 4, h / 4, F::rgba16f);
    const Texture& nearHalo = textures_.get("nearHalo", engine, w / 4, h / 4, F::rgba16f);
    const Texture& farHalo = textures_.get("farHalo", engine, w / 4, h / 4, F::rgba16f);
    const Texture* history[2] = {&textures_.get("historyA", engine, w / 2, h / 2, F::rgba16f),
                                 &textures_.get("historyB", engine, w / 2, h / 2, F::rgba16f)};
    const Texture* lights[2] = {&textures_.get("lightsA", engine, kLightsWidth, kLightsHeight, F::r16f),
                                &textures_.get("lightsB", engine, kLightsWidth, kLightsHeight, F::r16f)};
    // Checked before the indices and the time are touched, so a failed allocation leaves the state
    // between frames as it was.
    for (const Texture* t : {&gain, &average, &prepared, &soft, &bright, &nearHalo, &farHalo, history[0],
                             history[1], lights[0], lights[1]}) {
        if (!*t) return false;
    }

    // A kernel cannot read the texel values it is replacing, so last frame's map is read from one
    // texture and the new one goes to the other. After the swap the index names the map written in
    // this call.
    const Texture& previousLights = *lights[lightsIndex_];
    const Texture& nextLights = *lights[1 - lightsIndex_];
    lightsIndex_ = 1 - lightsIndex_;

    std::vector<Vec4> regions;
    for (std::size_t i = 0; i < std::min(pass.regions.size(), kNightVisionMaxRegions); ++i) {
        const Rect& r = pass.regions[i];
        regions.push_back({uniformFloat(r.origin.x), uniformFloat(r.origin.y), uniformFloat(r.size.width),
                           uniformFloat(r.size.height)});
    }

    // Must run before lastTime_ is overwritten, or the step would come out as zero and be clamped
    // to 1/120 s.
    const float fade = lightFade(lastTime_, pass.time, s.lightFade);
    lastTime_ = pass.time;

    // Lens, rim darkening, lamp and eyepiece belong to the whole frame; in any other scope the
    // kernels skip them.
    const bool whole = pass.settings.scope == EffectSettings::Scope::frame;
    EffectUniforms common;
    // The kernels read these by position, so a changed order here must be matched in the GLSL: p
    // is gain, rim darkening, lens and bloom; q is auto gain, whole frame, lag and grain; r is
    // eyepiece size, motion light and contrast. The light kernel gets uniforms of its own, where
    // p.x and p.y mean something else.
    common.p = {uniformFloat(s.gain), uniformFloat(s.illuminator), uniformFloat(s.lens),
                uniformFloat(s.bloom)};
    common.q = {s.autoGain ? 1.0f : 0.0f, whole ? 1.0f : 0.0f, uniformFloat(s.lag), uniformFloat(s.grain)};
    // A size of 0 is how the final kernel learns that there is no eyepiece.
    common.r = {s.eyepiece ? uniformFloat(s.eyepieceSize) : 0.0f, uniformFloat(s.motionLight),
                uniformFloat(s.contrast), 0};
    common.setColours(phosphorGradientOf(s.phosphor));
    // Kept below a million because a float holds whole numbers exactly only up to 16,777,216;
    // beyond that neighbouring frames would share their grain.
    common.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};

    // A failed dispatch does not stop the later ones; it only makes the call return false at the
    // end.
    bool ok = true;
    EffectUniforms lightsUniforms;
    lightsUniforms.p = {static_cast<float>(regions.size()), fade, 0, 0};
    // Textures are listed in the order of the kernel's binding numbers, here and in the dispatches
    // below.
    ok &= engine.dispatch("nvLights", {&previousLights, &nextLights}, lightsUniforms, regions,
                          nextLights.width(), nextLights.height());
    ok &= engine.dispatch("nvPrepare", {&pass.source, &gain, &prepared, &nextLights}, common, {},
                          prepared.width(), prepared.height());
    engine.mean(prepared, average);
    // Read by the next frame's prepare step.
    ok &= engine.dispatch("nvAutoGain", {&average, &gain}, common, {}, 1, 1);

    // A quarter step keeps the number of cached blur kernels small.
    const float sigma = std::round((uniformFloat(s.softness) * 2.6f + 0.4f) * 4.0f) * 0.25f;
    // A softness of 0.5 gives 1.7, rounded to 1.75, and 0 gives 0.5, so the floor matters only for
    // negative settings.
    engine.blur(prepared, soft, std::max(sigma, 0.25f));
    ok &= engine.dispatch("nvBright", {&soft, &bright}, common, {}, bright.width(), bright.height());
    engine.blur(bright, nearHalo, 4.0f);
    // Blurs the near halo again instead of the bright map, which makes the far halo the wider of
    // the two.
    engine.blur(nearHalo, farHalo, 14.0f);

    const Texture& previousHistory = *history[historyIndex_];
    const Texture& nextHistory = *history[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;
    ok &= engine.dispatch("nvPersist", {&soft, &nearHalo, &farHalo, &previousHistory, &nextHistory}, common,
                          {}, nextHistory.width(), nextHistory.height());
    ok &= engine.dispatch("nvFinal", {&nextHistory, &pass.destination, &nextLights}, common, {},
                          pass.destination.width(), pass.destination.height());
    return ok;
}

// The names here must match the strings that encode passes to dispatch.
EffectType nightVisionEffectType() {
    return {EffectKind::nightVision,
            "",
            {{"nvLights", kLightsKernel},
             {"nvPrepare", kPrepareKernel},
             {"nvAutoGain", kAutoGainKernel},
             {"nvBright", kBrightKernel},
             {"nvPersist", kPersistKernel},
             {"nvFinal", kNightVisionFinalKernel}},
            [] { return std::make_unique<NightVisionEffect>(); }};
}

}  // namespace orvane
