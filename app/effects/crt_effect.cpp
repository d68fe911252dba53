/*
 * Redraws a picture as a cathode-ray tube would show it, through a chain of compute passes. The
 * source is scaled down to a small signal with a set number of lines, crtSignal adds the
 * transmission's faults and colouring there, and one of three screen looks (Lottes, lean or Rutt)
 * spreads it back to full size. A blurred quarter-size copy supplies the glow, and the final pass
 * joins screen, glow and the last frame's history into the destination. encode drives the passes
 * in that order, since each reads what an earlier one wrote; two history textures swap roles
 * between frames.
 */
#include "app/effects/crt_effect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "app/model/optimization_settings.h"
#include "platform/gpu/gl.h"

namespace orvane {

namespace {

// The lean beam (lines filtered once per output column) stays within 35 dB PSNR of the filter's
// own picture; it is for a software renderer on which the filter's screen look misses the 33 ms a
// frame may take at 640 × 360 (the effects benchmark's BM_CRTScreen shows both). Here it does
// not: llvmpipe on eight cores draws the filter's look in about 13 ms a frame.
constexpr bool kLeanOnSoftware = false;
// Must hold a whole number of the rolling bar's turns: crtSignal moves it by 0.06 of the height a
// second, and 50 × 0.06 = 3. Changing either number alone makes the bar jump when the clock
// restarts.
constexpr double kRollPeriod = 50.0;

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

// The beam over the signal after the public-domain CRT filter by Timothy Lottes: three lines
// of beam (3, 5 and 3 texels across) and five of bloom (5, 7, 7, 7 and 5 texels, softer), then
// the shadow mask. Each line's texels are fetched once for both, and the weights across are
// worked out once a pixel: the same sums, in a third of the fetches.
constexpr const char* kLottesKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D screen;

// gaus(d + i) = 2^(scale (d + i)^2) for i = first, first + 1, …: the shape (u.r.w) is always 2,
// so each weight is the last one times a ratio that grows by 2^(2 scale) a step, three exp2 for
// a whole row of taps. A scale so steep that the ratio would overflow takes each weight alone.
void gausRow(float d, float scale, float first, int count, out float w[7]) {
    float x = d + first;
    if (scale < -40.0) {
        for (int i = 0; i < 7; ++i) w[i] = i < count ? exp2(scale * (x + float(i)) * (x + float(i))) : 0.0;
        return;
    }
    float weight = exp2(scale * x * x);
    float ratio = exp2(scale * (2.0 * x + 1.0));
    float growth = exp2(2.0 * scale);
    for (int i = 0; i < 7; ++i) {
        w[i] = i < count ? weight : 0.0;
        weight *= ratio;
        ratio *= growth;
    }
}

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(screen);
    if (outside(gid, size)) return;
    vec2 pos = tube((vec2(gid) + 0.5) / vec2(size));
    if (offTube(pos)) {
        imageStore(screen, gid, vec4(0.0, 0.0, 0.0, 1.0));
        return;
    }
    ivec2 texels = textureSize(signal, 0);
    vec2 at = pos * vec2(texels);
    ivec2 cell = ivec2(floor(at));
    vec2 d = -(fract(at) - 0.5);

    // Weights across: the beam's for texels -2 … 2, the bloom's for -3 … 3; down: the beam's
    // for lines -1 … 1, the bloom's for -2 … 2.
    float beamX[7];
    float bloomX[7];
    float beamY[7];
    float bloomY[7];
    gausRow(d.x, u.p.y, -2.0, 5, beamX);
    gausRow(d.x, u.r.z, -3.0, 7, bloomX);
    gausRow(d.y, u.p.x, -1.0, 3, beamY);
    gausRow(d.y, u.r.y, -2.0, 5, bloomY);
    float beam3 = beamX[1] + beamX[2] + beamX[3];
    float beam5 = beam3 + beamX[0] + beamX[4];
    float bloom5 = bloomX[1] + bloomX[2] + bloomX[3] + bloomX[4] + bloomX[5];
    float bloom7 = bloom5 + bloomX[0] + bloomX[6];

    vec3 colour = vec3(0.0);
    vec3 bloom = vec3(0.0);
    for (int row = -2; row <= 2; ++row) {
        int y = cell.y + row;
        bool inside = y >= 0 && y < texels.y;
        int reach = abs(row) == 2 ? 2 : 3;
        vec3 beamSum = vec3(0.0);
        vec3 beamWide = vec3(0.0);
        vec3 bloomSum = vec3(0.0);
        for (int i = -reach; i <= reach; ++i) {
            int x = cell.x + i;
            vec3 c = inside && x >= 0 && x < texels.x ? texelFetch(signal, ivec2(x, y), 0).rgb : vec3(0.0);
            bloomSum += c * bloomX[i + 3];
            if (abs(i) <= 1) beamSum += c * beamX[i + 2];
            else if (abs(i) == 2) beamWide += c * beamX[i + 2];
        }
        // An extreme sharpness underflows every weight; black, not NaN, then.
        if (row == 0)
            colour += (beamSum + beamWide) / max(beam5, 1e-20) * beamY[1];
        else if (abs(row) == 1)
            colour += beamSum / max(beam3, 1e-20) * beamY[row + 1];
        bloom += bloomSum / max(reach == 2 ? bloom5 : bloom7, 1e-20) * bloomY[row + 2];
    }
    colour += bloom * u.r.x;
    colour *= shadowMask((vec2(gid) + 0.5) / max(u.q.w, 1.0));
    imageStore(screen, gid, vec4(colour, 1.0));
}
)";

// The beam over the signal after the public-domain CRT filter by Timothy Lottes, in two steps.
// First each line of the signal is filtered across once per output column (sharpness u.p.y,
// five taps); the signal's border is black, as the filter wants outside it.
constexpr const char* kRowsKernel = R"(
layout(binding = 0) uniform sampler2D signal;
layout(rgba16f, binding = 1) writeonly uniform image2D beamRows;
layout(rgba16f, binding = 2) writeonly uniform image2D bloomRows;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(beamRows);
    if (outside(gid, size)) return;
    ivec2 texels = textureSize(signal, 0);
    float at = (float(gid.x) + 0.5) / float(size.x) * float(texels.x);
    int base = int(floor(at));
    float d = -(fract(at) - 0.5);
    vec3 beam = vec3(0.0);
    vec3 bloom = vec3(0.0);
    float beamTotal = 0.0;
    float bloomTotal = 0.0;
    for (int i = -3; i <= 3; ++i) {
        int x = base + i;
        vec3 c = x >= 0 && x < texels.x ? texelFetch(signal, ivec2(clamp(x, 0, texels.x - 1), gid.y), 0).rgb
                                        : vec3(0.0);
        float o = (d + float(i)) * (d + float(i));
        float w = abs(i) <= 2 ? exp2(u.p.y * o) : 0.0;
        float b = exp2(u.p.z * o);
        beam += c * w;
        beamTotal += w;
        bloom += c * b;
        bloomTotal += b;
    }
    // An extreme sharpness underflows every weight; black, not NaN, then.
    imageStore(beamRows, gid, vec4(beam / max(beamTotal, 1e-20), 1.0));
    imageStore(bloomRows, gid, vec4(bloom / max(bloomTotal, 1e-20), 1.0));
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

// The shadow mask at an output position: dark = u.q.x, light = u.q.y, the kind u.q.z.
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
)";

// The lean screen: the beam's and the bloom's three lines read from the filtered lines (the
// lines above and below the signal are black), through the shadow mask.
constexpr const char* kLeanBeamKernel = R"(
layout(binding = 0) uniform sampler2D beamRows;
layout(binding = 1) uniform sampler2D bloomRows;
layout(rgba16f, binding = 2) writeonly uniform image2D screen;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(screen);
    if (outside(gid, size)) return;
    vec2 pos = tube((vec2(gid) + 0.5) / vec2(size));
    float lines = float(textureSize(beamRows, 0).y);
    float at = pos.y * lines;
    float base = floor(at);
    float d = -(fract(at) - 0.5);
    vec3 rows = vec3(base - 0.5, base + 0.5, base + 1.5) / lines;
    // The Gaussian falloff across lines (its exponent is always 2), for the beam (u.p.x) and
    // the softer bloom (u.r.y) weighing u.r.x.
    vec3 o = vec3(d - 1.0, d, d + 1.0);
    o *= o;
    vec3 beam = exp2(u.p.x * o);
    vec3 bloom = u.r.x * exp2(u.r.y * o);
    vec3 colour = vec3(0.0);
    for (int i = 0; i < 3; ++i)
        colour += texture(beamRows, vec2(pos.x, rows[i])).rgb * beam[i]
            + texture(bloomRows, vec2(pos.x, rows[i])).rgb * bloom[i];
    colour *= shadowMask((vec2(gid) + 0.5) / max(u.q.w, 1.0));
    imageStore(screen, gid, vec4(offTube(pos) ? vec3(0.0) : colour, 1.0));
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
    // Each list runs from nearly black to a pale tint, so dark parts of the signal keep a trace of
    // the palette's hue and the brightest parts lose most of theirs.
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
        // crtSignal returns before it reaches the gradient when the palette is colour, so the
        // stops sent for it have no effect on the picture.
        case CRTSettings::Palette::cyan:
        case CRTSettings::Palette::color:
            break;
    }
    // Standing after the switch, this also answers for a value that names no palette, so the
    // function returns usable stops whatever it is given.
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
    // A value that names no mask counts as off: shadowMask then returns white, and multiplying by
    // it leaves the colour alone.
    return 0;
}

// Across: clamped to the edge; down: black beyond the first and last line.
void blackAboveAndBelow(const Texture& texture) {
    // The wrap modes and border colour belong to the texture object, so they outlast this call.
    // The binding does too: the active unit keeps this texture, and whatever was bound there
    // before is not put back.
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat black[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
}

// The screen look's numbers from the settings.
struct Screen {
    // hard (down) and sharp (across) are scales inside a power of two, so the further below zero
    // they lie, the narrower the beam. dark and light are the mask's factors for a phosphor's
    // unlit and lit channels.
    float curvature, hard, sharp, dark, light, glow, persistence, edge;
};

// Maps the settings to the ranges the kernels expect. Scanlines from 0 to 1 take hard from -2 to
// -16, and sharpness takes sharp from -1 to -6. Mask strength 0 gives dark = light = 1, so the
// phosphor columns vanish; strength 1 gives 0.15 against 1.5, the lit channel rising to make up
// for some of the light the others lose.
Screen screenOf(const EffectSettings& settings) {
    const CRTSettings& s = settings.crt;
    // The bent glass and the dark rim are placed relative to the whole picture, so they apply only
    // when the effect covers the full frame. At zero, tube() returns its position unchanged and
    // the rim's factor is 1.
    const bool whole = settings.scope == EffectSettings::Scope::frame;
    // The values fill Screen by position, and all are floats, so a swapped pair would still
    // compile. Keep this order in step with the struct's fields.
    return {whole ? uniformFloat(s.curvature) : 0.0f,
            -2.0f - 14.0f * uniformFloat(s.scanlines),
            -1.0f - 5.0f * uniformFloat(s.sharpness),
            1.0f - 0.85f * uniformFloat(s.maskStrength),
            1.0f + 0.5f * uniformFloat(s.maskStrength),
            uniformFloat(s.glow) * 1.2f,
            uniformFloat(s.persistence),
            whole ? uniformFloat(s.edge) : 0.0f};
}

// The bloom's share of the light added to the beam. Both the exact and the lean way take this and
// the two scales below, which keeps their pictures alike.
constexpr float kBloom = 0.15f;
// A line one step away weighs 2^-2 = 0.25 in the bloom. The beam's own scale, at full scanlines,
// gives 2^-16 for the same step, so there the bloom is what fills the gaps between lines.
constexpr float kBloomDown = -2.0f;
// Across the line, a texel one step away weighs 2^-1.5, about 0.35, before the weights are divided
// by their sum.
constexpr float kBloomAcross = -1.5f;
constexpr float kShape = 2.0f;

// The software renderers' cheaper beam: each line filtered across once per output column
// (five taps for the beam, seven for the bloom), then three lines of each read a pixel.
bool drawLeanBeam(const EffectPass& pass, const Screen& look, const Texture& signal, const Texture& beamRows,
                  const Texture& bloomRows, const Texture& screen) {
    EffectEngine& engine = pass.engine;
    EffectUniforms rows;
    // In crtRows u.p.z is the bloom's scale across, while tube() reads that slot as curvature.
    // crtRows never calls tube(), so the two meanings do not meet; a call to it there would need
    // another slot.
    rows.p = {0, look.sharp, kBloomAcross, 0};
    // One invocation per output column and signal line, writing both images. The kernel checks its
    // bounds against beamRows alone, so bloomRows must be of the same size.
    const bool ok = engine.dispatch("crtRows", {&signal, &beamRows, &bloomRows}, rows, {}, beamRows.width(),
                                    beamRows.height());
    // Must come before crtLeanBeam samples the lines. On the signal's top line that kernel also
    // reads half a line above the texture, where clamping would repeat the first line and brighten
    // the edge instead of giving black.
    blackAboveAndBelow(beamRows);
    blackAboveAndBelow(bloomRows);
    EffectUniforms beam;
    // The sharpness across is already spent in the first pass, so its slot stays zero here, as
    // does the bloom's scale across in u.r.z.
    beam.p = {look.hard, 0, 0.031f * look.curvature, 0.041f * look.curvature};
    beam.q = {look.dark, look.light, maskNumber(pass.settings.crt.mask), uniformFloat(pass.settings.crt.maskScale)};
    beam.r = {kBloom, kBloomDown, 0, 0};
    return ok && engine.dispatch("crtLeanBeam", {&beamRows, &bloomRows, &screen}, beam, {}, screen.width(),
                                 screen.height());
}

// One choice for the whole process, shared by all instances of the effect. It is atomic so that it
// can be set while another thread encodes.
std::atomic<CRTEffect::ScreenWay> screenWay{CRTEffect::ScreenWay::automatic};

}  // namespace

// Takes hold at the next encode: encode asks leanScreen once near its start and keeps the answer,
// so a frame under way never mixes the two ways.
void CRTEffect::setScreenWay(ScreenWay way) { screenWay = way; }

// A forced way wins over the renderer check, which lets either beam be run on any device.
bool CRTEffect::leanScreen(const EffectEngine& engine) {
    switch (screenWay.load()) {
        case ScreenWay::exact:
            return false;
        case ScreenWay::lean:
            return true;
        case ScreenWay::automatic:
            break;
    }
    // While kLeanOnSoftware is false the automatic way is the exact one everywhere, and the
    // renderer is not even asked.
    return kLeanOnSoftware && EffectEngine::softwareRenderer(engine.renderer());
}

// Gives the signal the picture's proportions at the wanted line count. For 1920 × 1080 and 240
// lines, 1.778 × 240 = 426.67 is cut to 426, so the signal is 426 × 240.
TextureSet::Size CRTEffect::signalSize(int width, int height, double lines, int limit) {
    // Worked in double, so a stored 1e12 (or NaN) never reaches an int conversion; only the
    // device's limit bounds what the lines ask for.
    const double most = std::max(limit, 1);
    // The comparison is written so that NaN fails it and lands on 60 with the values that are too
    // small. std::max(lines, 60.0) would hand the NaN on.
    const double rows = lines >= 60 ? std::trunc(lines) : 60.0;
    // Uses the line count before the device's limit cuts it. A height of zero is taken as 1, which
    // avoids a division by zero.
    const double across = std::trunc(static_cast<double>(width) / std::max(height, 1) * rows);
    // The floor of 80 columns serves tall, narrow pictures: 100 × 1000 at 240 lines would
    // otherwise give 24. The limit is applied last, so it wins over the floor on a device that
    // allows less.
    return {static_cast<int>(std::min(std::max(across, 80.0), most)), static_cast<int>(std::min(rows, most))};
}

// Returns false when a texture is missing or a dispatch reports failure. Each dispatch after the
// first is guarded by ok, so a failed pass also keeps the final one from writing the destination.
bool CRTEffect::encode(const EffectPass& pass) {
    const CRTSettings& s = pass.settings.crt;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    textures_.follow(w, h);
    const TextureSet::Size lines = signalSize(w, h, s.lines, engine.maxTextureSize());
    // Decides two things that must agree: the format of the history textures and, at the end,
    // which build of the final kernel runs, because the kernel's image layout names that format.
    const bool history8 = OptimizationSettings::current().inEffect(OptimizationSettings::Item::history8);
    const bool rutt = s.mode == CRTSettings::Mode::rutt;
    // The Rutt look has its own kernel and no beam filter, so a forced lean way does not touch it.
    const bool lean = !rutt && leanScreen(engine);

    using F = TextureFormat;
    const F historyFormat = history8 ? F::rgba8 : F::rgba16f;
    // These references are held while later calls add more textures to the set, so the set must
    // not move its entries when it grows.
    const Texture& small = textures_.get("small", engine, lines.width, lines.height, F::rgba16f);
    // Half floats, because the light here may exceed 1: crtSignal adds a second copy of the
    // picture to the first, so a flat white area reaches 2 before gain and brightness. An 8-bit
    // texture would clip it.
    const Texture& signal = textures_.get("signal", engine, lines.width, lines.height, F::rgba16f);
    const Texture& screen = textures_.get("screen", engine, w, h, F::rgba16f);
    // At a quarter of the size each way, one texel of blur covers four pixels of the screen, for a
    // sixteenth of the work. crtFinal stretches the halo back by sampling it with normalised
    // coordinates.
    const Texture& glowSource = textures_.get("glowSource", engine, w / 4, h / 4, F::rgba16f);
    const Texture& halo = textures_.get("halo", engine, w / 4, h / 4, F::rgba16f);
    // Two textures, because crtFinal reads the last frame's picture in the same pass in which it
    // writes the next one.
    const Texture* history[2] = {&textures_.get("historyA", engine, w, h, historyFormat),
                                 &textures_.get("historyB", engine, w, h, historyFormat)};
    // The lean way's lines filtered across, one per output column.
    if (!lean) {
        textures_.remove("beamRows");
        textures_.remove("bloomRows");
    }
    // Outside the lean way these names merely stand for screen. That gives the check below
    // something valid to test without creating textures, and no kernel is handed them then.
    const Texture& beamRows = lean ? textures_.get("beamRows", engine, w, lines.height, F::rgba16f) : screen;
    const Texture& bloomRows = lean ? textures_.get("bloomRows", engine, w, lines.height, F::rgba16f) : screen;
    // A texture the driver refuses (a huge stored line count) skips the frame.
    for (const Texture* t :
         {&small, &signal, &screen, &beamRows, &bloomRows, &glowSource, &halo, history[0], history[1]}) {
        // Leaves before any pass has run and before the history changes roles, so the afterglow
        // carries on from the last good frame.
        if (!*t) return false;
    }

    engine.scale(pass.source, small);
    // The gain arrives as a texture, and crtSignal multiplies by its texel (0, 0), so no number
    // has to be read back from the GPU here.
    const Texture& gain = engine.autoLevel(pass.source, textures_, uniformFloat(s.exposure));
    if (!gain) return false;

    // The kernels read the clock only for the rolling bar, which turns three times in 50 s: its
    // clock restarts there, where the bar shows no seam, and stays precise.
    const float time = static_cast<float>(std::fmod(pass.time, kRollPeriod));
    // The kernel turns this back into an integer to seed its noise. A float holds whole numbers
    // exactly only up to 16,777,216; past that, neighbouring frames would share a seed and the
    // snow would stall.
    const float frame = static_cast<float>(pass.frame % 1'000'000u);

    EffectUniforms signalUniforms;
    // Ghost sets how far the second copy lies from the first, not its strength: at 1 it sits 0.015
    // × 0.4 = 0.006 of the width to the right, and at 0 the two coincide. Jitter scales both the
    // small shift of each row and the rarer tearing of six-row bands.
    signalUniforms.p = {uniformFloat(s.jitter), uniformFloat(s.ghost), uniformFloat(s.snow),
                        uniformFloat(s.roll)};
    // The first value selects the path in crtSignal. The colour path stores its light after gain
    // and brightness, so contrast acts only on the gradient palettes.
    signalUniforms.q = {s.palette == CRTSettings::Palette::color ? 1.0f : 0.0f, uniformFloat(s.brightness),
                        uniformFloat(s.contrast), 0};
    signalUniforms.setColours(crtGradientOf(s.palette));
    signalUniforms.t = {time, frame, 0, 0};
    // The textures stand in the order of the kernel's binding numbers, here and in the other
    // dispatches; reordering one side means reordering the other.
    bool ok =
        engine.dispatch("crtSignal", {&small, &signal, &gain}, signalUniforms, {}, lines.width, lines.height);

    const Screen look = screenOf(pass.settings);
    if (lean) {
        ok = ok && drawLeanBeam(pass, look, signal, beamRows, bloomRows, screen);
    } else if (rutt) {
        EffectUniforms beam;
        // One drawn line for every three lines of signal, the division rounding down. At 1080
        // pixels and 240 lines that is 80 lines, 13.5 pixels apart.
        const float spacing = static_cast<float>(h) / static_cast<float>(lines.height / 3);
        // The lift at full setting is six spacings, 81 pixels in that example, and it is what
        // decides how many lines the kernel must visit per pixel. The thickness never drops below
        // one pixel, so closely packed lines do not fall between pixel centres; the floor acts
        // once the spacing is under about 8.3.
        beam.p = {spacing, spacing * uniformFloat(s.ruttLift) * 6.0f, std::max(spacing * 0.12f, 1.0f), 0};
        beam.t = {time, frame, 0, 0};
        ok = ok && engine.dispatch("crtRutt", {&signal, &screen}, beam, {}, w, h);
    } else {
        EffectUniforms beam;
        // At full curvature a corner, (1, 1) from the centre, maps to (1.031, 1.041), which is off
        // the tube and so black. The middle of each side stays where it is, which gives the bowed
        // outline.
        beam.p = {look.hard, look.sharp, 0.031f * look.curvature, 0.041f * look.curvature};
        // The kernel divides the pixel position by the mask scale, so a scale of 2 makes each
        // phosphor column two pixels wide. Anything under 1 works as 1, since a column cannot be
        // finer than a pixel.
        beam.q = {look.dark, look.light, maskNumber(s.mask), uniformFloat(s.maskScale)};
        beam.r = {kBloom, kBloomDown, kBloomAcross, kShape};
        beam.t = {time, frame, 0, 0};
        ok = ok && engine.dispatch("crtLottes", {&signal, &screen}, beam, {}, w, h);
    }

    // The glow comes from this frame's screen, not from the history, so it does not feed on its
    // own halo from frame to frame.
    engine.scale(screen, glowSource);
    engine.blur(glowSource, halo, 7.0f);
    const Texture& previous = *history[historyIndex_];
    const Texture& next = *history[1 - historyIndex_];
    // The index names the texture to read. With 0, this frame reads historyA and writes historyB;
    // the flip to 1 makes the next frame read historyB. It must follow the two lines above, which
    // use the old value.
    historyIndex_ = 1 - historyIndex_;
    EffectUniforms finish;
    // The kernel keeps the brighter of the new light and the faded old one, so a still picture
    // does not build up. At persistence 0.5 a white pixel gone dark shows 0.5, 0.25, then 0.125.
    // The rim is applied after the history is stored; otherwise the edges would darken again with
    // each frame.
    finish.p = {look.glow, look.persistence, look.edge, 0};
    // crtFinal fetches screen and history texel by texel at the destination's position, with no
    // scaling, so the destination must match the source in size.
    return ok && engine.dispatch(history8 ? "crtFinal8" : "crtFinal",
                                 {&screen, &halo, &previous, &next, &pass.destination}, finish, {},
                                 pass.destination.width(), pass.destination.height());
}

// The names listed here are the ones encode and drawLeanBeam dispatch by, so both sides must
// change together. The final kernel is built twice, its FORMAT filled in differently. Each call of
// the factory makes a separate effect, with its own textures and its own afterglow.
EffectType crtEffectType() {
    return {EffectKind::crt,
            kCrtShared,
            {{"crtSignal", kSignalKernel},
             {"crtLottes", kLottesKernel},
             {"crtRows", kRowsKernel},
             {"crtLeanBeam", kLeanBeamKernel},
             {"crtRutt", kRuttKernel},
             {"crtFinal", withImageFormat(kCrtFinalKernel, TextureFormat::rgba16f)},
             {"crtFinal8", withImageFormat(kCrtFinalKernel, TextureFormat::rgba8)}},
            [] { return std::make_unique<CRTEffect>(); }};
}

}  // namespace orvane
