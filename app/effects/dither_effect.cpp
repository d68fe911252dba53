/*
 * Turns each frame into a two-colour picture by testing the brightness of every dot against a
 * threshold. The effect type hands the engine the kernel text and a factory. For each frame,
 * `encode` gets an exposure gain from the engine, packs the settings and the two inks into
 * uniforms and dispatches the kernel. That gain lives in the effect's own textures and moves 8%
 * towards its target per frame, so the instance has to survive from one frame to the next.
 */
#include "app/effects/dither_effect.h"

#include <array>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

// The output image must keep the name `destination`: the engine finds stores by that name and
// rewrites them to blue first. Grid and noise sample the centre of a cell, so a whole dot shares
// one level; with dot size 2, pixels 4 and 5 both sample at 5. Grid thresholds run from 0.5/64 to
// 63.5/64, so level 0 is never lit and level 1 always is.
constexpr const char* kDitherKernel = R"(
// The 8 × 8 Bayer index matrix, row by row.
const int kBayer[64] = int[64](
     0, 32,  8, 40,  2, 34, 10, 42,
    48, 16, 56, 24, 50, 18, 58, 26,
    12, 44,  4, 36, 14, 46,  6, 38,
    60, 28, 52, 20, 62, 30, 54, 22,
     3, 35, 11, 43,  1, 33,  9, 41,
    51, 19, 59, 27, 49, 17, 57, 25,
    15, 47,  7, 39, 13, 45,  5, 37,
    63, 31, 55, 23, 61, 29, 53, 21);

layout(binding = 0) uniform sampler2D source;
layout(rgba8, binding = 1) writeonly uniform image2D destination;
layout(binding = 2) uniform sampler2D gain;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;

    float dotSide = max(1.0, u.p.y);
    // The small bias keeps a reciprocal-based division from dropping an exact multiple into
    // the cell before it.
    vec2 cell = floor(vec2(gid) / dotSide + 1e-3);
    int pattern = int(round(u.p.x));
    vec2 at = pattern == 1 ? vec2(gid) + 0.5 : cell * dotSide + dotSide * 0.5;
    vec3 colour = texture(source, at / vec2(size)).rgb;
    float level = luma(levelled(colour, texelFetch(gain, ivec2(0), 0).r));
    float l = clamp((level - 0.5) * u.p.z + 0.5, 0.0, 1.0);

    bool lit;
    if (pattern == 1) {
        vec2 q = vec2(gid) / (dotSide * 4.0);
        q = vec2(q.x + q.y, q.y - q.x) * 0.7071;
        float d = length(fract(q) - 0.5) * 1.4142;
        lit = 1.0 - l < d;
    } else if (pattern == 2) {
        lit = l > rand(uvec2(cell), 0u);
    } else {
        ivec2 c = ivec2(cell) % 8;
        lit = l > (float(kBayer[c.y * 8 + c.x]) + 0.5) / 64.0;
    }
    imageStore(destination, gid, vec4(lit ? u.c1.rgb : u.c0.rgb, 1.0));
}
)";

struct Inks {
    Vec4 dark;
    Vec4 light;
};

Inks inksOf(DitherSettings::Palette palette) {
    switch (palette) {
        case DitherSettings::Palette::amber:
            return {{0.12f, 0.05f, 0.0f, 1}, {1.0f, 0.72f, 0.2f, 1}};
        case DitherSettings::Palette::green:
            return {{0.16f, 0.2f, 0.16f, 1}, {0.72f, 0.8f, 0.7f, 1}};
        case DitherSettings::Palette::bw:
            break;
    }
    return {{0, 0, 0, 1}, {1, 1, 1, 1}};
}

// These numbers must match the branches in the kernel, where anything other than 1 or 2 falls
// through to the grid.
float patternNumber(DitherSettings::Pattern pattern) {
    switch (pattern) {
        case DitherSettings::Pattern::halftone:
            return 1;
        case DitherSettings::Pattern::noise:
            return 2;
        case DitherSettings::Pattern::grid:
            break;
    }
    return 0;
}

}  // namespace

bool DitherEffect::encode(const EffectPass& pass) {
    const DitherSettings& s = pass.settings.dither;
    textures_.follow(pass.source.width(), pass.source.height());
    // Strength is an exponent on the gain: a mean of 0.045 asks for 4, which strength 0.5 softens
    // to 2 and strength 0 to 1.
    const Texture& gain = pass.engine.autoLevel(pass.source, textures_, static_cast<float>(s.exposure));
    if (!gain) return false;

    EffectUniforms uniforms;
    uniforms.p = {patternNumber(s.pattern), static_cast<float>(s.dotSize), static_cast<float>(s.contrast), 0};
    const Inks inks = inksOf(s.palette);
    uniforms.c0 = inks.dark;
    uniforms.c1 = inks.light;
    // The list order sets the binding numbers in the kernel. A false result makes the engine leave
    // this effect out of the frame's output.
    return pass.engine.dispatch("dither", {&pass.source, &pass.destination, &gain}, uniforms, {},
                                pass.destination.width(), pass.destination.height());
}

// The kernel name must equal the one `encode` dispatches. The engine calls the factory separately
// for normal and wide pictures, so each adapts its own gain.
EffectType ditherEffectType() {
    return {
        EffectKind::dither, "", {{"dither", kDitherKernel}}, [] { return std::make_unique<DitherEffect>(); }};
}

}  // namespace orvane
