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

// The beam over the signal after the public-domain CRT filter by Timothy Lottes.
constexpr const char* kLottesKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D screen;

vec2 texels;

// The Gaussian-like falloff of the filter; its exponent is always 2.
float gaus(float x, float scale) { return exp2(scale * x * x); }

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
    ivec2 size = imageSize(screen);
    if (outside(gid, size)) return;
    texels = vec2(textureSize(signal, 0));

    vec2 pos = (vec2(gid) + 0.5) / vec2(size) * 2.0 - 1.0;
    pos *= vec2(1.0 + pos.y * pos.y * u.p.z, 1.0 + pos.x * pos.x * u.p.w);
    pos = pos * 0.5 + 0.5;
    if (any(lessThan(pos, vec2(0.0))) || any(greaterThan(pos, vec2(1.0)))) {
        imageStore(screen, gid, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }

    // Texels are read in bilinear pairs (the signal's border is black, as the filter wants
    // outside it): the beam's rows -1 … 1 of three, five and three taps in two, three and two
    // fetches; the bloom, whose weights part into a column and a row factor, over five by five
    // texels in nine fetches of two by two (its outer columns weigh under 0.1 % and are left out).
    vec2 at = pos * texels;
    vec2 base = floor(at);
    vec2 d = -(fract(at) - 0.5);
    float beamWeight[6];
    float bloomWeight[6];
    float rowWeight[6];
    for (int i = 0; i < 5; ++i) {
        beamWeight[i] = gaus(d.x + float(i - 2), u.p.y);
        bloomWeight[i] = gaus(d.x + float(i - 2), u.r.z);
        rowWeight[i] = gaus(d.y + float(i - 2), u.r.y);
    }
    beamWeight[5] = 0.0;
    bloomWeight[5] = 0.0;
    rowWeight[5] = 0.0;

    vec3 colour = vec3(0.0);
    for (int row = -1; row <= 1; ++row) {
        int first = row == 0 ? 0 : 1;
        int last = row == 0 ? 4 : 3;
        vec3 sum = vec3(0.0);
        float total = 0.0;
        for (int i = first; i <= last; i += 2) {
            float w0 = beamWeight[i];
            float w1 = i + 1 <= last ? beamWeight[i + 1] : 0.0;
            float w = w0 + w1;
            total += w;
            if (w <= 0.0) continue;
            vec2 texel = base + vec2(float(i - 2) + 0.5 + w1 / w, float(row) + 0.5);
            sum += texture(signal, texel / texels).rgb * w;
        }
        // An extreme sharpness underflows every weight; black, not NaN, then.
        colour += sum / max(total, 1e-20) * gaus(d.y + float(row), u.p.x);
    }

    vec3 bloom = vec3(0.0);
    float across = 0.0;
    for (int i = 0; i < 5; ++i) across += bloomWeight[i];
    for (int r = 0; r < 5; r += 2) {
        float v = rowWeight[r] + rowWeight[r + 1];
        if (v <= 0.0) continue;
        float y = base.y + float(r - 2) + 0.5 + rowWeight[r + 1] / v;
        for (int i = 0; i < 5; i += 2) {
            float h = bloomWeight[i] + bloomWeight[i + 1];
            if (h <= 0.0) continue;
            vec2 texel = vec2(base.x + float(i - 2) + 0.5 + bloomWeight[i + 1] / h, y);
            bloom += texture(signal, texel / texels).rgb * (h * v);
        }
    }
    bloom /= max(across, 1e-20);
    colour += bloom * u.r.x;

    colour *= shadowMask((vec2(gid) + 0.5) / max(u.q.w, 1.0));
    imageStore(screen, gid, vec4(colour, 1.0));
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

// Halation, persistence into the next history (whose format FORMAT names) and the dark rim.
constexpr const char* kFinalKernel = R"(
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

struct Gradient {
    Vec4 c0, c1, c2, c3;
};

// The colour palette uses no gradient; it is handed the cyan one.
Gradient gradientOf(CRTSettings::Palette palette) {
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

float f(double v) { return static_cast<float>(v); }

void setWrap(const Texture& texture, GLint wrap) {
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    const GLfloat black[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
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

    using F = TextureFormat;
    const F historyFormat = history8 ? F::rgba8 : F::rgba16f;
    const Texture& small = textures_.get("small", engine, lines.width, lines.height, F::rgba16f);
    const Texture& signal = textures_.get("signal", engine, lines.width, lines.height, F::rgba16f);
    const Texture& screen = textures_.get("screen", engine, w, h, F::rgba16f);
    const Texture& glowSource = textures_.get("glowSource", engine, w / 4, h / 4, F::rgba16f);
    const Texture& halo = textures_.get("halo", engine, w / 4, h / 4, F::rgba16f);
    const Texture* history[2] = {&textures_.get("historyA", engine, w, h, historyFormat),
                                 &textures_.get("historyB", engine, w, h, historyFormat)};
    // A texture the driver refuses (a huge stored line count) skips the frame.
    for (const Texture* t : {&small, &signal, &screen, &glowSource, &halo, history[0], history[1]}) {
        if (!*t) return false;
    }

    engine.scale(pass.source, small);
    const Texture& gain = engine.autoLevel(pass.source, textures_, f(s.exposure));
    if (!gain) return false;

    const float time = pass.time;
    const float frame = static_cast<float>(pass.frame % 1'000'000u);
    const bool whole = pass.settings.scope == EffectSettings::Scope::frame;

    EffectUniforms signalUniforms;
    signalUniforms.p = {f(s.jitter), f(s.ghost), f(s.snow), f(s.roll)};
    signalUniforms.q = {s.palette == CRTSettings::Palette::color ? 1.0f : 0.0f, f(s.brightness),
                        f(s.contrast), 0};
    const Gradient gradient = gradientOf(s.palette);
    signalUniforms.c0 = gradient.c0;
    signalUniforms.c1 = gradient.c1;
    signalUniforms.c2 = gradient.c2;
    signalUniforms.c3 = gradient.c3;
    signalUniforms.t = {time, frame, 0, 0};
    bool ok =
        engine.dispatch("crtSignal", {&small, &signal, &gain}, signalUniforms, {}, lines.width, lines.height);

    EffectUniforms beam;
    beam.t = {time, frame, 0, 0};
    if (s.mode == CRTSettings::Mode::rutt) {
        const float spacing = static_cast<float>(h) / static_cast<float>(lines.height / 3);
        beam.p = {spacing, spacing * f(s.ruttLift) * 6.0f, std::max(spacing * 0.12f, 1.0f), 0};
        ok = ok && engine.dispatch("crtRutt", {&signal, &screen}, beam, {}, w, h);
    } else {
        const float k = whole ? f(s.curvature) : 0.0f;
        const float strength = f(s.maskStrength);
        beam.p = {-2.0f - 14.0f * f(s.scanlines), -1.0f - 5.0f * f(s.sharpness), 0.031f * k, 0.041f * k};
        beam.q = {1.0f - 0.85f * strength, 1.0f + 0.5f * strength, maskNumber(s.mask), f(s.maskScale)};
        beam.r = {0.15f, -2.0f, -1.5f, 0};
        // Outside the signal the filter reads black.
        setWrap(signal, GL_CLAMP_TO_BORDER);
        ok = ok && engine.dispatch("crtLottes", {&signal, &screen}, beam, {}, w, h);
        setWrap(signal, GL_CLAMP_TO_EDGE);
    }

    engine.scale(screen, glowSource);
    engine.blur(glowSource, halo, 7.0f);

    const Texture& previous = *history[historyIndex_];
    const Texture& next = *history[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;
    EffectUniforms finish;
    finish.p = {f(s.glow) * 1.2f, f(s.persistence), whole ? f(s.edge) : 0.0f, 0};
    return ok && engine.dispatch(history8 ? "crtFinal8" : "crtFinal",
                                 {&screen, &halo, &previous, &next, &pass.destination}, finish, {},
                                 pass.destination.width(), pass.destination.height());
}

EffectType crtEffectType() {
    return {EffectKind::crt,
            "",
            {{"crtSignal", kSignalKernel},
             {"crtLottes", kLottesKernel},
             {"crtRutt", kRuttKernel},
             {"crtFinal", withImageFormat(kFinalKernel, TextureFormat::rgba16f)},
             {"crtFinal8", withImageFormat(kFinalKernel, TextureFormat::rgba8)}},
            [] { return std::make_unique<CRTEffect>(); }};
}

}  // namespace orvane
