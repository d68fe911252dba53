#include "app/effects/crt_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "app/model/optimization_settings.h"
#include "platform/gpu/gl.h"

namespace orvane {

namespace {

// The transmission's faults and the phosphor gradient, on the small signal; linear light out.
constexpr const char* kSignalKernel = R"(
layout(binding = 0) uniform sampler2D small;
layout(rgba16f, binding = 1) writeonly uniform image2D signal;
layout(binding = 2) uniform sampler2D gain;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(signal);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    uint frame = uint(u.t.y);
    uint row = uint(gid.y);
    uint band = row / 6u;

    float jitter = (rand(uvec2(row, 0u), frame) - 0.5) * u.p.x * 0.006;
    float tear = rand(uvec2(band, 1u), frame / 2u) >= 0.975
        ? (rand(uvec2(band, 2u), frame) - 0.3) * u.p.x * 0.05 : 0.0;
    uv.x += jitter + tear;

    vec3 c = toLinear(texture(small, uv).rgb)
        + toLinear(texture(small, uv - vec2(0.015, 0.0) * u.p.y * 0.4).rgb);
    float bar = 1.0 - smoothstep(0.0, 0.1, abs(fract(uv.y - u.t.x * 0.06) - 0.5));
    c *= 1.0 - u.p.w * 0.3 * bar;
    c += (rand(uvec2(gid), frame + 101u) - 0.5) * u.p.z * 0.35;
    c = max(c, 0.0) * u.q.y * texelFetch(gain, ivec2(0), 0).r;

    if (u.q.x > 0.5) {
        imageStore(signal, gid, vec4(c, 1.0));
        return;
    }
    // pow(0, y) is undefined for y <= 0; a floor this small changes nothing visible.
    float value = pow(max(clamp(toSrgb1(luma(c)), 0.0, 1.0), 1e-6), u.q.z);
    value = smoothstep(0.06, 1.0, value);
    imageStore(signal, gid, vec4(toLinear(gradientMap(value)), 1.0));
}
)";

// The beam over the signal after the public-domain CRT filter by Timothy Lottes, in two steps.
// First each line of the signal is filtered across once per output column (sharpness u.p.y,
// five taps); the signal's border is black, as the filter wants outside it.
constexpr const char* kRowsKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D beamRows;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(beamRows);
    if (outside(gid, size)) return;
    ivec2 texels = textureSize(signal, 0);
    float at = (float(gid.x) + 0.5) / float(size.x) * float(texels.x);
    int base = int(floor(at));
    float d = -(fract(at) - 0.5);
    vec3 beam = vec3(0.0);
    float total = 0.0;
    for (int i = -2; i <= 2; ++i) {
        int x = base + i;
        vec3 c = x >= 0 && x < texels.x ? texelFetch(signal, ivec2(clamp(x, 0, texels.x - 1), gid.y), 0).rgb
                                        : vec3(0.0);
        float w = exp2(u.p.y * (d + float(i)) * (d + float(i)));
        beam += c * w;
        total += w;
    }
    // An extreme sharpness underflows every weight; black, not NaN, then.
    imageStore(beamRows, gid, vec4(beam / max(total, 1e-20), 1.0));
}
)";

// The curvature of the tube: where on the signal (0 … 1) an output position lies.
constexpr const char* kCrtShared = R"(
vec2 tube(vec2 uv) {
    vec2 pos = uv * 2.0 - 1.0;
    pos *= vec2(1.0 + pos.y * pos.y * u.p.z, 1.0 + pos.x * pos.x * u.p.w);
    return pos * 0.5 + 0.5;
}
bool offTube(vec2 pos) { return any(lessThan(pos, vec2(0.0))) || any(greaterThan(pos, vec2(1.0))); }
)";

// What the halo blurs: the screen as the signal times the beam's and the mask's mean gain
// (u.q.x), which is what remains of scanlines and phosphors under so wide a blur; four taps
// over the texel, so fine detail does not alias into it.
constexpr const char* kGlowKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D glow;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(glow);
    if (outside(gid, size)) return;
    vec3 c = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        vec2 pos = tube((vec2(gid) + 0.25 + 0.5 * vec2(i & 1, i >> 1)) / vec2(size));
        c += offTube(pos) ? vec3(0.0) : texture(signal, pos).rgb;
    }
    imageStore(glow, gid, vec4(c * (0.25 * u.q.x), 1.0));
}
)";

// The screen: the beam's three lines read from the filtered lines (the lines above and below
// the signal are black), each also lending its bloom, through the shadow mask; then
// halation, persistence into the next history (whose format FORMAT names) and the dark rim.
constexpr const char* kScreenKernel = R"(
layout(binding = 0) uniform sampler2D beamRows;
layout(binding = 1) uniform sampler2D halo;
layout(binding = 2) uniform sampler2D previous;
layout(FORMAT, binding = 3) writeonly uniform image2D next;
layout(rgba8, binding = 4) writeonly uniform image2D destination;

vec3 phosphors(float x, float dark, float light) {
    vec3 m = vec3(dark);
    if (x < 0.333) m.r = light;
    else if (x < 0.666) m.g = light;
    else m.b = light;
    return m;
}

vec3 shadowMask(vec2 pos) {
    int kind = int(round(u.q.z));
    float dark = u.q.x;
    float light = u.q.y;
    if (kind == 1) {
        // Bricks: the row phase flips every three columns.
        float odd = fract(pos.x * 0.166666666) < 0.5 ? 1.0 : 0.0;
        float line = fract((pos.y + odd) * 0.5) < 0.5 ? dark : light;
        return phosphors(fract(pos.x * 0.333333333), dark, light) * line;
    }
    if (kind == 2) return phosphors(fract(pos.x * 0.333333333), dark, light);
    if (kind == 3) return phosphors(fract((pos.x + pos.y * 3.0) * 0.166666666), dark, light);
    if (kind == 4) {
        vec2 p = floor(pos * vec2(1.0, 0.5));
        return phosphors(fract((p.x + p.y * 3.0) * 0.166666666), dark, light);
    }
    return vec3(1.0);
}

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec2 pos = tube(uv);
    float lines = float(textureSize(beamRows, 0).y);
    float at = pos.y * lines;
    float base = floor(at);
    float d = -(fract(at) - 0.5);
    vec3 above = texture(beamRows, vec2(pos.x, (base - 0.5) / lines)).rgb;
    vec3 here = texture(beamRows, vec2(pos.x, (base + 0.5) / lines)).rgb;
    vec3 below = texture(beamRows, vec2(pos.x, (base + 1.5) / lines)).rgb;
    // The Gaussian-like falloff of the filter across lines (its exponent is always 2), for the
    // beam (u.r.w) and the softer bloom (u.s.x) weighing u.r.x.
    vec3 o = vec3(d - 1.0, d, d + 1.0);
    o *= o;
    vec3 weights = exp2(u.r.w * o) + u.r.x * exp2(u.s.x * o);
    vec3 colour = above * weights.x + here * weights.y + below * weights.z;
    colour *= shadowMask((vec2(gid) + 0.5) / max(u.q.w, 1.0));
    if (offTube(pos)) colour = vec3(0.0);

    vec3 c = colour + texture(halo, uv).rgb * u.s.y;
    c = max(c, texelFetch(previous, gid, 0).rgb * u.s.z);
    imageStore(next, gid, vec4(c, 1.0));
    float rim = clamp(length((uv * 2.0 - 1.0) * vec2(0.9, 1.0)) / 1.3, 0.0, 1.0);
    c *= 1.0 - u.s.w * rim * rim * rim;
    imageStore(destination, gid, vec4(toSrgb(clamp(c, 0.0, 1.0)), 1.0));
}
)";

// Horizontal lines of the signal lifted by their brightness.
constexpr const char* kRuttKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D screen;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(screen);
    if (outside(gid, size)) return;
    vec2 at = vec2(gid) + 0.5;
    float spacing = u.p.x;
    float lift = u.p.y;
    float thickness = u.p.z;
    float height = float(size.y);

    // Lines centred off the screen add nothing, so the range is cut to the screen's lines:
    // the same sum, and a bounded loop whatever the lift.
    float first = max(floor(at.y / spacing) - 1.0, 0.0);
    float last = min(floor((at.y + lift) / spacing) + 1.0, ceil(height / spacing));
    vec3 sum = vec3(0.0);
    for (float k = first; k <= last; k += 1.0) {
        float base = (k + 0.5) * spacing;
        if (base > height) break;
        vec3 c = texture(signal, vec2(at.x / float(size.x), base / height)).rgb;
        float l = luma(c);
        float d = (at.y - (base - l * lift)) / thickness;
        sum += c * exp2(-2.0 * d * d) * (0.4 + 1.6 * l);
    }
    if (fract(at.x / 3.0) > 0.66) sum *= 0.65;
    imageStore(screen, gid, vec4(sum, 1.0));
}
)";

// The lifted lines' halation, persistence into the next history (whose format FORMAT names)
// and the dark rim.
constexpr const char* kCrtFinalKernel = R"(
layout(binding = 0) uniform sampler2D screen;
layout(binding = 1) uniform sampler2D halo;
layout(binding = 2) uniform sampler2D previous;
layout(FORMAT, binding = 3) writeonly uniform image2D next;
layout(rgba8, binding = 4) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec3 c = texelFetch(screen, gid, 0).rgb + texture(halo, uv).rgb * u.p.x;
    c = max(c, texelFetch(previous, gid, 0).rgb * u.p.y);
    imageStore(next, gid, vec4(c, 1.0));
    float rim = clamp(length((uv * 2.0 - 1.0) * vec2(0.9, 1.0)) / 1.3, 0.0, 1.0);
    c *= 1.0 - u.p.z * rim * rim * rim;
    imageStore(destination, gid, vec4(toSrgb(clamp(c, 0.0, 1.0)), 1.0));
}
)";

// The colour palette uses no gradient; it is handed the cyan one.
ColourStops crtGradientOf(CRTSettings::Palette palette) {
    switch (palette) {
        case CRTSettings::Palette::blue:
            return {{0.0f, 0.01f, 0.05f, 1},
                    {0.06f, 0.16f, 0.55f, 1},
                    {0.25f, 0.55f, 1.0f, 1},
                    {0.8f, 0.95f, 1.0f, 1}};
        case CRTSettings::Palette::green:
            return {{0.0f, 0.03f, 0.02f, 1},
                    {0.05f, 0.35f, 0.2f, 1},
                    {0.3f, 0.85f, 0.55f, 1},
                    {0.85f, 1.0f, 0.9f, 1}};
        case CRTSettings::Palette::amber:
            return {{0.03f, 0.01f, 0.0f, 1},
                    {0.4f, 0.15f, 0.02f, 1},
                    {0.95f, 0.6f, 0.15f, 1},
                    {1.0f, 0.92f, 0.7f, 1}};
        case CRTSettings::Palette::cyan:
        case CRTSettings::Palette::color:
            break;
    }
    return {
        {0.0f, 0.02f, 0.05f, 1}, {0.03f, 0.25f, 0.45f, 1}, {0.2f, 0.75f, 0.95f, 1}, {0.85f, 1.0f, 1.0f, 1}};
}

float maskNumber(CRTSettings::Mask mask) {
    switch (mask) {
        case CRTSettings::Mask::off:
            return 0;
        case CRTSettings::Mask::slot:
            return 1;
        case CRTSettings::Mask::grille:
            return 2;
        case CRTSettings::Mask::stretched:
            return 3;
        case CRTSettings::Mask::dots:
            return 4;
    }
    return 0;
}

// Across: clamped to the edge; down: black beyond the first and last line.
void blackAboveAndBelow(const Texture& texture) {
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat black[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
}

// The integral of 2^(k t²) over [-half, half], by Simpson's rule: what a line's profile gives
// on average.
double profileArea(double k, double half) {
    constexpr int kSteps = 64;
    const double h = 2 * half / kSteps;
    double sum = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = -half + i * h;
        const double w = i == 0 || i == kSteps ? 1 : (i % 2 ? 4 : 2);
        sum += w * std::exp2(k * t * t);
    }
    return sum * h / 3;
}

// The mean of each channel's mask factor over the pattern.
double maskMean(CRTSettings::Mask mask, double dark, double light) {
    const double phosphor = (light + 2 * dark) / 3;
    switch (mask) {
        case CRTSettings::Mask::off:
            return 1;
        case CRTSettings::Mask::slot:
            return phosphor * (dark + light) / 2;
        case CRTSettings::Mask::grille:
        case CRTSettings::Mask::stretched:
        case CRTSettings::Mask::dots:
            return phosphor;
    }
    return 1;
}

}  // namespace

TextureSet::Size CRTEffect::signalSize(int width, int height, double lines, int limit) {
    limit = std::max(limit, 1);
    // Compared in double, so a stored 1e12 (or NaN) never reaches an int conversion. More
    // lines than the picture has rows show nothing more and would only stall the frame.
    const double wanted = lines >= 60 ? std::trunc(lines) : 60.0;
    const double mostRows = std::min(static_cast<double>(limit), std::max(static_cast<double>(height), 60.0));
    const int rows = static_cast<int>(std::min(wanted, mostRows));
    const double across = std::trunc(static_cast<double>(width) / std::max(height, 1) * rows);
    const double mostColumns =
        std::min(static_cast<double>(limit), std::max(static_cast<double>(width), 80.0));
    const int columns = static_cast<int>(std::min(std::max(across, 80.0), mostColumns));
    return {columns, rows};
}

bool CRTEffect::encode(const EffectPass& pass) {
    const CRTSettings& s = pass.settings.crt;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    textures_.follow(w, h);
    const TextureSet::Size lines = signalSize(w, h, s.lines, engine.maxTextureSize());
    const bool history8 = OptimizationSettings::current().inEffect(OptimizationSettings::Item::history8);
    const bool rutt = s.mode == CRTSettings::Mode::rutt;

    using F = TextureFormat;
    const F historyFormat = history8 ? F::rgba8 : F::rgba16f;
    const Texture& small = textures_.get("small", engine, lines.width, lines.height, F::rgba16f);
    const Texture& signal = textures_.get("signal", engine, lines.width, lines.height, F::rgba16f);
    // The halo blurs 28 output pixels wide: seven texels of a quarter of the lifted lines,
    // whose strokes are thin, or half as many of an eighth of the screen look's signal.
    const int glowFactor = rutt ? 4 : 8;
    const Texture& glowSource =
        textures_.get("glowSource", engine, w / glowFactor, h / glowFactor, F::rgba16f);
    const Texture& halo = textures_.get("halo", engine, w / glowFactor, h / glowFactor, F::rgba16f);
    const Texture* history[2] = {&textures_.get("historyA", engine, w, h, historyFormat),
                                 &textures_.get("historyB", engine, w, h, historyFormat)};
    // The screen look filters each line once per column; the lifted lines draw a whole screen.
    if (rutt) {
        textures_.remove("beamRows");
    } else {
        textures_.remove("screen");
    }
    const Texture& first =
        textures_.get(rutt ? "screen" : "beamRows", engine, w, rutt ? h : lines.height, F::rgba16f);
    // A texture the driver refuses (a huge stored line count) skips the frame.
    for (const Texture* t : {&small, &signal, &first, &glowSource, &halo, history[0], history[1]}) {
        if (!*t) return false;
    }

    engine.scale(pass.source, small);
    const Texture& gain = engine.autoLevel(pass.source, textures_, uniformFloat(s.exposure));
    if (!gain) return false;

    const float time = pass.time;
    const float frame = static_cast<float>(pass.frame % 1'000'000u);
    const bool whole = pass.settings.scope == EffectSettings::Scope::frame;

    EffectUniforms signalUniforms;
    signalUniforms.p = {uniformFloat(s.jitter), uniformFloat(s.ghost), uniformFloat(s.snow),
                        uniformFloat(s.roll)};
    signalUniforms.q = {s.palette == CRTSettings::Palette::color ? 1.0f : 0.0f, uniformFloat(s.brightness),
                        uniformFloat(s.contrast), 0};
    signalUniforms.setColours(crtGradientOf(s.palette));
    signalUniforms.t = {time, frame, 0, 0};
    bool ok =
        engine.dispatch("crtSignal", {&small, &signal, &gain}, signalUniforms, {}, lines.width, lines.height);

    const Texture& previous = *history[historyIndex_];
    const Texture& next = *history[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;
    const float glow = uniformFloat(s.glow) * 1.2f;
    const float persistence = uniformFloat(s.persistence);
    const float edge = whole ? uniformFloat(s.edge) : 0.0f;

    if (rutt) {
        EffectUniforms beam;
        beam.t = {time, frame, 0, 0};
        const float spacing = static_cast<float>(h) / static_cast<float>(lines.height / 3);
        beam.p = {spacing, spacing * uniformFloat(s.ruttLift) * 6.0f, std::max(spacing * 0.12f, 1.0f), 0};
        ok = ok && engine.dispatch("crtRutt", {&signal, &first}, beam, {}, w, h);
        engine.scale(first, glowSource);
        engine.blur(glowSource, halo, 7.0f);
        EffectUniforms finish;
        finish.p = {glow, persistence, edge, 0};
        return ok && engine.dispatch(history8 ? "crtFinal8" : "crtFinal",
                                     {&first, &halo, &previous, &next, &pass.destination}, finish, {},
                                     pass.destination.width(), pass.destination.height());
    }

    const float k = whole ? uniformFloat(s.curvature) : 0.0f;
    const float hard = -2.0f - 14.0f * uniformFloat(s.scanlines);
    const float dark = 1.0f - 0.85f * uniformFloat(s.maskStrength);
    const float light = 1.0f + 0.5f * uniformFloat(s.maskStrength);
    constexpr float kBloom = 0.15f;
    constexpr float kBloomDown = -2.0f;

    EffectUniforms rows;
    rows.p = {0, -1.0f - 5.0f * uniformFloat(s.sharpness), 0, 0};
    ok = ok && engine.dispatch("crtRows", {&signal, &first}, rows, {}, w, lines.height);

    EffectUniforms glowUniforms;
    glowUniforms.p = {0, 0, 0.031f * k, 0.041f * k};
    const double meanGain =
        (profileArea(hard, 1.5) + kBloom * profileArea(kBloomDown, 1.5)) * maskMean(s.mask, dark, light);
    glowUniforms.q = {static_cast<float>(meanGain), 0, 0, 0};
    ok = ok && engine.dispatch("crtGlow", {&signal, &glowSource}, glowUniforms, {}, glowSource.width(),
                               glowSource.height());
    engine.blur(glowSource, halo, 3.5f);

    blackAboveAndBelow(first);
    EffectUniforms screen;
    screen.p = {0, 0, 0.031f * k, 0.041f * k};
    screen.q = {dark, light, maskNumber(s.mask), uniformFloat(s.maskScale)};
    screen.r = {kBloom, 0, 0, hard};
    screen.s = {kBloomDown, glow, persistence, edge};
    return ok && engine.dispatch(history8 ? "crtScreen8" : "crtScreen",
                                 {&first, &halo, &previous, &next, &pass.destination}, screen, {},
                                 pass.destination.width(), pass.destination.height());
}

EffectType crtEffectType() {
    return {EffectKind::crt,
            kCrtShared,
            {{"crtSignal", kSignalKernel},
             {"crtRows", kRowsKernel},
             {"crtGlow", kGlowKernel},
             {"crtScreen", withImageFormat(kScreenKernel, TextureFormat::rgba16f)},
             {"crtScreen8", withImageFormat(kScreenKernel, TextureFormat::rgba8)},
             {"crtRutt", kRuttKernel},
             {"crtFinal", withImageFormat(kCrtFinalKernel, TextureFormat::rgba16f)},
             {"crtFinal8", withImageFormat(kCrtFinalKernel, TextureFormat::rgba8)}},
            [] { return std::make_unique<CRTEffect>(); }};
}

}  // namespace orvane
