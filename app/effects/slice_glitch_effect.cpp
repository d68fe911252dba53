#include "app/effects/slice_glitch_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

constexpr std::size_t kMaxRegions = 16;
// Steps and frames reach the shader as floats; below 2^24 they stay whole.
constexpr double kCounterWrap = 100000.0;

// `mono` is 0 or 1: a select rather than mix keeps the three channels bit-equal, so grey
// stays grey after rounding to bytes.
constexpr const char* kShared = R"(
vec3 sliceTone(vec3 c, float mono) { return mono > 0.5 ? vec3(luma(c)) : c; }
)";

// The streak is a box of 25 taps along the angle, taken as five taps of five on a picture
// halved along the axis nearer the angle (u.q.xy: 2 there, 1 across), where the streak is
// smooth: the first pass sums five neighbouring taps, the second five of these sums five taps
// apart. The sums reach u.p.w pixels of the picture (a multiple of two) past each side, so the
// second step never reads a sum clamped at the border. u.p.xy: one tap in pixels of the picture.
constexpr const char* kStreak = R"(
layout(binding = 0) uniform sampler2D source;
layout(rgba16f, binding = 1) writeonly uniform image2D sums;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(sums))) return;
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec2 centre = (vec2(gid) + 0.5) * u.q.xy - u.p.w;
    vec3 sum = vec3(0.0);
    for (int i = -2; i <= 2; ++i) sum += texture(source, (centre + u.p.xy * float(i)) * texel).rgb;
    imageStore(sums, gid, vec4(sliceTone(sum / 5.0, u.p.z), 1.0));
}
)";

constexpr const char* kStreakSums = R"(
layout(binding = 0) uniform sampler2D sums;
layout(rgba16f, binding = 1) writeonly uniform image2D blurred;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(blurred))) return;
    vec2 texel = 1.0 / vec2(textureSize(sums, 0));
    vec2 centre = vec2(gid) + 0.5 + u.p.w / u.q.xy;
    vec3 sum = vec3(0.0);
    for (int i = -2; i <= 2; ++i) sum += texture(sums, (centre + u.p.xy / u.q.xy * (5.0 * float(i))) * texel).rgb;
    imageStore(blurred, gid, vec4(sum / 5.0, 1.0));
}
)";

// How near each place is to the regions (u.p.x of them in the list), on a small picture:
// the nearness changes over tens of pixels, and the apply pass reads it in one fetch.
constexpr const char* kFocus = R"(
layout(r16f, binding = 0) writeonly uniform image2D focus;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(focus);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    int count = int(u.p.x);
    float near = 0.0;
    for (int i = 0; i < count; ++i) {
        vec4 box = list[i];
        vec2 centre = box.xy + box.zw * 0.5;
        vec2 d = abs(uv - centre) / max(box.zw * 0.5 + 0.06, vec2(0.001));
        near = max(near, 1.0 - smoothstep(0.7, 1.3, max(d.x, d.y)));
    }
    if (count == 0) near = 1.0 - smoothstep(0.2, 0.55, length((uv - 0.5) * vec2(1.0, 0.8)));
    imageStore(focus, gid, vec4(near));
}
)";

// Each slab layer's band at each row of the picture: the slabs' width and offset along it, and
// the band's number. They change per band and step, not per pixel.
constexpr const char* kBands = R"(
layout(rgba32f, binding = 0) writeonly uniform image2D bands;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(bands))) return;
    const float heights[3] = float[3](1.0, 2.5, 6.0);
    uint step = uint(u.q.x);
    uint layer = uint(gid.x);
    uint row = uint(floor(float(gid.y) / (u.p.y * heights[gid.x]))) + layer * 7919u;
    float width = mix(50.0, 340.0, rand(uvec2(row, layer), step)) * u.r.w * (1.0 + 0.4 * float(gid.x));
    float offset = rand(uvec2(row, 3u), step) * width;
    imageStore(bands, gid, vec4(width, offset, float(row), 0.0));
}
)";

constexpr const char* kApply = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D blurred;
layout(rgba8, binding = 2) writeonly uniform image2D destination;
layout(binding = 3) uniform sampler2D focus;
layout(binding = 4) uniform sampler2D bands;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 fsize = vec2(size);
    vec2 uv = (vec2(gid) + 0.5) / fsize;
    vec3 c = texture(blurred, uv).rgb;

    float near = texture(focus, uv).r;
    float weight = mix(1.0, near, u.q.w);
    c = mix(c, sliceTone(texture(source, uv).rgb, u.r.x), near * u.s.x);

    uint step = uint(u.q.x);
    uint frame = uint(u.q.y);
    // The first layer with a slab on here wins. Only which one is worked out per layer; its
    // slab is read once, after the loop.
    int chosen = -1;
    uvec2 key = uvec2(0u);
    float width = 1.0;
    float offset = 0.0;
    float segment = 0.0;
    for (int k = 0; k < 3; ++k) {
        uint layer = uint(k);
        vec4 band = texelFetch(bands, ivec2(k, gid.y), 0);
        float w = band.x;
        float o = band.y;
        float s = floor((float(gid.x) + o) / w);
        uvec2 q = uvec2(uint(band.z), uint(s));
        float chance = u.p.x * weight * (k == 2 ? 0.5 : 1.0);
        bool on = rand(q, step + 31u * layer) < chance || rand(q, frame + 977u) < chance * 0.08;
        if (on && chosen < 0) {
            chosen = k;
            key = q;
            width = w;
            offset = o;
            segment = s;
        }
    }
    if (chosen >= 0) {
        float shift = (rand(key, step + 101u) - 0.5) * 2.0 * u.p.z;
        float x = float(gid.x) + shift;
        // Stretched: the slab's first column repeated along it.
        if (rand(key, step + 202u) < u.p.w) x = segment * width - offset + shift;
        vec3 slab = sliceTone(texture(source, vec2(x + 0.5, float(gid.y) + 0.5) / fsize).rgb, u.r.x);
        float tone = rand(key, step + 303u);
        slab *= (chosen == 0 && tone < u.r.z) ? 0.12 : mix(0.85, 1.15, tone);
        c = slab;
    }

    c += (rand(uvec2(gid), frame) - 0.5) * u.r.y * 0.12;
    imageStore(destination, gid, vec4(clamp(c, 0.0, 1.0), 1.0));
}
)";

float flag(bool b) { return b ? 1.0f : 0.0f; }

}  // namespace

bool SliceGlitchEffect::encode(const EffectPass& pass) {
    const int width = pass.source.width();
    const int height = pass.source.height();
    textures_.follow(width, height);
    const SliceGlitchSettings& s = pass.settings.slice;
    const double unit = std::min(width, height) / 1080.0;

    const double angle = s.angle * std::numbers::pi / 180.0;
    const double tap = s.blur * 70.0 * unit / 12.0;
    const double stepX = std::cos(angle) * tap;
    const double stepY = std::sin(angle) * tap;
    // The second step reads the sums up to ten taps away; past a picture's side every tap
    // reads the border anyway.
    const double reach = std::min(10.0 * std::max(std::abs(stepX), std::abs(stepY)),
                                  static_cast<double>(std::max(width, height)));
    const int margin = 2 * (static_cast<int>(std::ceil(reach / 2)) + 1);
    const bool across = std::abs(stepX) >= std::abs(stepY);
    const int fx = across ? 2 : 1;
    const int fy = across ? 1 : 2;
    const int streakWidth = (width + fx - 1) / fx;
    const int streakHeight = (height + fy - 1) / fy;
    const Texture& sums = textures_.get("sums", pass.engine, streakWidth + 2 * margin / fx,
                                        streakHeight + 2 * margin / fy, TextureFormat::rgba16f);
    const Texture& blurred =
        textures_.get("blurred", pass.engine, streakWidth, streakHeight, TextureFormat::rgba16f);
    EffectUniforms blur;
    blur.p = {static_cast<float>(stepX), static_cast<float>(stepY), flag(s.mono), static_cast<float>(margin)};
    blur.q = {static_cast<float>(fx), static_cast<float>(fy), 0, 0};
    // Without the streak the slabs still land on the last streaked picture (or an empty one).
    pass.engine.dispatch("sliceStreak", {&pass.source, &sums}, blur, {}, sums.width(), sums.height());
    pass.engine.dispatch("sliceStreakSums", {&sums, &blurred}, blur, {}, blurred.width(), blurred.height());

    std::vector<Vec4> regions;
    for (const Rect& r : pass.regions) {
        if (regions.size() == kMaxRegions) break;
        regions.push_back({static_cast<float>(r.origin.x), static_cast<float>(r.origin.y),
                           static_cast<float>(r.size.width), static_cast<float>(r.size.height)});
    }
    // Worked out in double and wrapped, so a long run at a high rate never leaves the range
    // of the step counter.
    const double step = std::floor(std::max(pass.time, 0.0) * std::max(s.rate, 0.5));

    EffectUniforms apply;
    apply.p = {static_cast<float>(s.density), static_cast<float>(std::max(s.sliceSize * 9.0 * unit, 2.0)),
               static_cast<float>(s.shift * 160.0 * unit), static_cast<float>(s.stretch)};
    apply.q = {static_cast<float>(std::fmod(step, kCounterWrap)),
               static_cast<float>(std::fmod(static_cast<double>(pass.frame), kCounterWrap)),
               static_cast<float>(regions.size()), static_cast<float>(s.focus)};
    apply.r = {flag(s.mono), static_cast<float>(s.grain), static_cast<float>(s.dark),
               static_cast<float>(unit)};
    apply.s = {static_cast<float>(s.sharpSubject), 0, 0, 0};
    // The nearness to the regions on an eighth of the picture, bilinear between.
    const Texture& focus =
        textures_.get("focus", pass.engine, (width + 7) / 8, (height + 7) / 8, TextureFormat::r16f);
    const Texture& bands = textures_.get("bands", pass.engine, 3, height, TextureFormat::rgba32f);
    if (!focus || !bands) return false;
    EffectUniforms nearness;
    nearness.p = {static_cast<float>(regions.size()), 0, 0, 0};
    bool ok = pass.engine.dispatch("sliceFocus", {&focus}, nearness, regions, focus.width(), focus.height());
    ok = ok && pass.engine.dispatch("sliceBands", {&bands}, apply, {}, bands.width(), bands.height());
    return ok &&
           pass.engine.dispatch("sliceApply", {&pass.source, &blurred, &pass.destination, &focus, &bands},
                                apply, {}, pass.destination.width(), pass.destination.height());
}

EffectType sliceGlitchEffectType() {
    return {EffectKind::slice,
            kShared,
            {{"sliceStreak", kStreak},
             {"sliceStreakSums", kStreakSums},
             {"sliceFocus", kFocus},
             {"sliceBands", kBands},
             {"sliceApply", kApply}},
            [] { return std::make_unique<SliceGlitchEffect>(); }};
}

}  // namespace orvane
