/*
 * Prints the frame as ordered ink dots on shaded paper, with drawn text and a QR code on top. For
 * each frame encode first gets two masks from the receipt layer, one for ink and one for where
 * bare paper shows, then a level gain for the source, and then runs the print kernel. The paper's
 * lighting and wear sit in a texture of their own that is rendered again only when it is new or
 * the crumple changes. Both kernels draw on one shared block of GLSL helpers.
 */
#include "app/effects/receipt_effect.h"

#include <chrono>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"

namespace orvane {

namespace {

// Helpers for both kernels: the sheet uses the noise, paper and folds, the print uses the
// threshold table. The paper height adds four layers of noise, each about twice as fine and half
// as strong as the one before, 0.9375 at most. Folds take their place and angle from rand with the
// fixed seed 91, so they stay put from frame to frame, and each darkens the paper on one side
// only.
constexpr const char* kShader = R"(
const int receiptBayer[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);

float receiptHash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float receiptNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float bottom = mix(receiptHash(i), receiptHash(i + vec2(1.0, 0.0)), w.x);
    float top = mix(receiptHash(i + vec2(0.0, 1.0)), receiptHash(i + vec2(1.0, 1.0)), w.x);
    return mix(bottom, top, w.y);
}

// Broad bulges plus sharp creases where it was folded.
float receiptPaper(vec2 p) {
    float h = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        h += a * receiptNoise(p);
        p = p * 2.03 + vec2(17.0, 9.0);
        a *= 0.5;
    }
    return h;
}

// x: crease strength, y: shade. Six straight folds, fixed relative to the sheet.
vec2 receiptFolds(vec2 pos, vec2 size) {
    float crease = 0.0;
    float shade = 1.0;
    for (uint i = 0u; i < 6u; ++i) {
        vec2 anchor = vec2(rand(uvec2(i, 1u), 91u), rand(uvec2(i, 2u), 91u)) * size;
        float angle = rand(uvec2(i, 3u), 91u) * 3.14159;
        float d = dot(pos - anchor, vec2(cos(angle), sin(angle)));
        float width = 0.0015 * size.y;
        crease = max(crease, exp(-d * d / (width * width)));
        if (d > 0.0) shade *= 1.0 - 0.035 * exp(-d / (0.12 * size.y));
    }
    return vec2(crease, shade);
}
)";

// The sheet does not change from frame to frame: its lighting (crumple u.p.w) and the print
// head's wear are worked out once for a size and crumple, into x: light, y: column wear,
// z: bands.
constexpr const char* kSheetKernel = R"(
layout(rgba16f, binding = 0) writeonly uniform image2D sheet;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 pixels = imageSize(sheet);
    if (outside(gid, pixels)) return;
    vec2 size = vec2(pixels);
    vec2 pos = vec2(gid);
    float scale = size.y / 1080.0;

    // Crumpled paper lit from the upper left; the whole sheet darkens a little with it.
    vec2 pp = pos / (220.0 * scale);
    float e = 1.5 / (220.0 * scale);
    float h = receiptPaper(pp);
    vec2 slope = vec2(receiptPaper(pp + vec2(e, 0.0)) - h, receiptPaper(pp + vec2(0.0, e)) - h) / e;
    float c = u.p.w;
    float light = 1.0 + dot(normalize(vec3(-0.6 * c * slope, 1.0)), normalize(vec3(-0.5, -0.6, 0.7))) * 0.18 * c
                  - 0.18 * c * 0.7;
    vec2 folds = receiptFolds(pos, size);
    light *= mix(1.0, folds.y, c) * (1.0 - 0.3 * c * folds.x);

    // Worn print head: wide streaks and a grain per two pixel columns, fine horizontal bands.
    float column = receiptNoise(vec2(pos.x / (26.0 * scale), 0.5)) * 0.7 + rand(uvec2(uint(gid.x) / 2u, 0u), 7u) * 0.3;
    float band = 0.5 + 0.5 * sin(pos.y / (3.0 * scale));
    imageStore(sheet, gid, vec4(light, column, band, 1.0));
}
)";

// Each dot cell samples the source once, at its centre, so a dot is inked as a whole or not at
// all. Table entry b prints when the tone is below (b + 0.5) / 16. Mid grey at contrast 1 becomes
// 0.55, so entries 9 to 15 print, 7 cells of 16; tone 0 fills all of them and tone 1 none. Text is
// tested after the dots and prints over them. Wear thins the ink: at full fade, in the worst
// column and band, density is 0.33.
constexpr const char* kReceiptKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D ink;
layout(binding = 2) uniform sampler2D paperOnly;
layout(rgba8, binding = 3) writeonly uniform image2D destination;
layout(binding = 4) uniform sampler2D gain;
layout(binding = 5) uniform sampler2D sheet;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 pixels = imageSize(destination);
    if (outside(gid, pixels)) return;
    vec2 size = vec2(pixels);
    vec2 pos = vec2(gid);
    float scale = size.y / 1080.0;
    vec3 worn = texelFetch(sheet, gid, 0).rgb;
    float light = worn.x;
    vec3 paper = mix(vec3(0.96, 0.955, 0.94), vec3(0.95, 0.9, 0.8), u.q.x) * light;

    // Whole dot cells in a 4 x 4 ordered pattern inside the photo area.
    bool inked = false;
    if (texelFetch(paperOnly, gid, 0).r < 0.5) {
        float dotSize = max(1.0, u.p.x * scale);
        vec2 cell = floor(pos / dotSize);
        vec2 uv = (cell * dotSize + dotSize * 0.5) / size;
        float tone = luma(levelled(texture(source, uv).rgb, texelFetch(gain, ivec2(0), 0).r));
        tone = clamp((tone - 0.5) * u.p.y + 0.55, 0.0, 1.0);
        ivec2 m = ivec2(cell) % 4;
        inked = tone < (float(receiptBayer[m.y * 4 + m.x]) + 0.5) / 16.0;
    }
    // Text and QR code print at full resolution.
    if (texelFetch(ink, gid, 0).r > 0.5) inked = true;

    float density = clamp(1.0 - u.p.z * (0.55 * worn.y + 0.12 * worn.z), 0.15, 1.0);

    vec3 colour = mix(paper, vec3(0.08, 0.075, 0.09) * light, inked ? density : 0.0);
    imageStore(destination, gid, vec4(colour, 1.0));
}
)";

}  // namespace

bool ReceiptEffect::encode(const EffectPass& pass) {
    const ReceiptSettings& s = pass.settings.receipt;
    const int width = pass.source.width();
    const int height = pass.source.height();
    // The masks take the current time because the receipt prints it. The pointers lead into
    // layer_, so they are for this call only: a later call may replace the textures behind them.
    const auto masks = layer_.masks(width, height, s, std::chrono::system_clock::now());
    if (!masks) return false;
    textures_.follow(width, height);
    const Texture& gain = pass.engine.autoLevel(pass.source, textures_, static_cast<float>(s.exposure));
    // Asked before get puts the sheet into the set; afterwards a new, still empty texture could
    // not be told from a filled one.
    const bool fresh = !textures_.contains("sheet");
    const Texture& sheet = textures_.get("sheet", pass.engine, width, height, TextureFormat::rgba16f);
    if (!sheet) return false;

    EffectUniforms uniforms;
    // Only the crumple in p.w reaches the sheet kernel; dot size, contrast, fade and the warmth in
    // q.x are for the print kernel, so changing those needs no new sheet.
    uniforms.p = {static_cast<float>(s.dotSize), static_cast<float>(s.contrast), static_cast<float>(s.fade),
                  static_cast<float>(s.crumple)};
    uniforms.q[0] = static_cast<float>(s.warmth);
    uniforms.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1000000u), 0, 0};
    // The stored value is a plain copy of the setting, so comparing doubles exactly is enough to
    // notice a change. A crumple of 0 gives a light of exactly 1 everywhere, which is flat paper.
    if (fresh || sheetCrumple_ != s.crumple) {
        if (!pass.engine.dispatch("receiptSheet", {&sheet}, uniforms, {}, width, height)) return false;
        sheetCrumple_ = s.crumple;
    }
    // Listed by binding number: source 0, ink 1, bare paper 2, destination 3, gain 4, sheet 5.
    // Both masks look alike to the compiler, so swapping them would go unnoticed until the picture
    // is wrong. Masks and sheet are fetched by destination pixel without scaling, so they line up
    // only when the destination is as large as the source.
    return pass.engine.dispatch("receipt",
                                {&pass.source, masks->first, masks->second, &pass.destination, &gain, &sheet},
                                uniforms, {}, pass.destination.width(), pass.destination.height());
}

// The sheet kernel and the print kernel are looked up by these names in encode.
EffectType receiptEffectType() {
    return {EffectKind::receipt, kShader, {{"receiptSheet", kSheetKernel}, {"receipt", kReceiptKernel}}, [] {
                return std::make_unique<ReceiptEffect>();
            }};
}

}  // namespace orvane
