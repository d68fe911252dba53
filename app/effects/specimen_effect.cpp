/*
 * Renders a picture as two-colour ink art in one of three looks: random dots, concentric rings or
 * raised lines. encode() first brings the person mask, the tracked subjects and, if the relief
 * needs it, the depth range up to date, then stores settings and colours in readout_ and calls
 * draw(). draw() runs a tone pass that packs ink, subject, light and height into one half-size
 * texture, and the passes of the chosen look build on that. A picture that was drawn leaves its
 * readout in a queue, and overlay() later takes the oldest one, so overlays must be asked for in
 * the order the pictures were encoded.
 */
#include "app/effects/specimen_effect.h"

#include <algorithm>
#include <cmath>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "app/sources/person_masker.h"
#include "platform/gpu/gl.h"

namespace orvane {

namespace {

using Look = SpecimenScanSettings::Look;
using Palette = SpecimenScanSettings::Palette;
using Colour = std::array<float, 3>;

// Readouts kept when overlays stop being asked for.
constexpr std::size_t kSpecimenMaxWaiting = 4;

// Compares the ring pattern's local frequency with eight directions, 45 degrees apart, of a grid
// scaled by `ratio`. `off` is the mismatch, so with a ratio of 1 the effect peaks where the rings
// run square to one of those directions, while a ratio of 2 leaves a mismatch of at least 1 and
// almost no weight. Dividing by at least 1 lets the swelling fade out away from those spots
// instead of being scaled back up, and keeps the result within -1 to 1. The floor on `r` avoids
// dividing by zero at the centre.
constexpr const char* kSpecimenShader = R"(
// The moiré a ring grating makes with the pixel grid, as a swelling and thinning of the rings.
float specimenMoire(vec2 d, float s, float ratio) {
    float r = max(length(d), 0.001);
    vec2 along = d / r;
    float sum = 0.0;
    float weight = 0.0;
    for (int a = 0; a < 8; ++a) {
        float angle = float(a) * 0.78539816;
        vec2 k = vec2(cos(angle), sin(angle)) * ratio / s;
        float off = length(along / s - k) * s;
        float w = exp(-off * off / 0.09);
        sum += w * cos(6.2831853 * (r / s - dot(k, d)));
        weight += w;
    }
    return sum / max(weight, 1.0);
}
)";

// Output channels are r ink, g subject, b light, a height, and the later passes rely on that
// order. With light 0.25, contrast 1 and density 2, dark is 0.75 and a subject's ink is 1 - 0.25 *
// 0.25 = 0.94. Without a mask the subject counts as 1 everywhere, so the background setting has no
// effect. Height is the light unless depth is bound, in which case the range from far to near is
// stretched to 0 to 1; the small floor keeps an empty range from dividing by zero.
constexpr const char* kToneKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D person;
layout(binding = 2) uniform sampler2D depth;
layout(binding = 3) uniform sampler2D gain;
layout(rgba16f, binding = 4) writeonly uniform image2D tone;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(tone);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float light = clamp(luma(levelled(texture(source, uv).rgb, texelFetch(gain, ivec2(0), 0).r)), 0.0, 1.0);
    float subject = u.p.w > 0.5 ? smoothstep(0.25, 0.75, texture(person, uv).r) : 1.0;
    float dark = clamp((0.5 - light) * u.p.x + 0.5, 0.0, 1.0);
    // Density lifts the subject's light parts into ink, so a person reads solid.
    float onSubject = 1.0 - pow(1.0 - dark, u.p.y);
    float ink = mix(smoothstep(0.35, 1.0, dark) * u.p.z, onSubject, subject);
    float height = light;
    if (u.q.x > 0.5) height = clamp((texture(depth, uv).r - u.q.z) / max(0.0001, u.q.y - u.q.z), 0.0, 1.0);
    height *= mix(u.p.z, 1.0, subject);
    imageStore(tone, gid, vec4(ink, subject, light, height));
}
)";

// The stored ghost is the larger of the new ink and the old ghost times the trail: at 0.9, ink
// that vanishes leaves 0.9, then 0.81. Drift and dust are added after the store, so they never
// build up from picture to picture. Drift fades to nothing at 0.42 of the longer side from the
// origin corner; the clamp keeps pow() away from a negative base. A cell is lit where its tone
// beats a random threshold, which stays the same as long as the seed does.
constexpr const char* kSpecimenCellsKernel = R"(
layout(binding = 0) uniform sampler2D tone;
layout(binding = 1) uniform sampler2D before;
layout(r16f, binding = 2) writeonly uniform image2D after;
layout(r8, binding = 3) writeonly uniform image2D cells;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(cells);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float ink = texture(tone, uv).r;
    float ghost = max(ink, texelFetch(before, gid, 0).r * u.p.y);
    imageStore(after, gid, vec4(ghost));
    float aspect = float(size.x) / float(size.y);
    float corner = length(vec2(uv.x * aspect, uv.y)) / max(aspect, 1.0);
    float drift = u.p.w * 0.55 * pow(clamp(1.0 - corner / 0.42, 0.0, 1.0), 2.4);
    // A little dust everywhere.
    float shown = max(max(ghost, drift), 0.006);
    imageStore(cells, gid, vec4(shown > rand(uvec2(gid), uint(u.p.z)) ? 1.0 : 0.0));
}
)";

// Integer division gives square, hard-edged dots: with a cell of 3, pixels 0 to 2 read cell 0. The
// clamp to the last cell covers a destination larger than the grid was worked out for.
constexpr const char* kStippleKernel = R"(
layout(binding = 0) uniform sampler2D cells;
layout(rgba8, binding = 1) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(destination))) return;
    ivec2 cell = min(gid / max(int(u.p.x + 0.5), 1), textureSize(cells, 0) - 1);
    float lit = texelFetch(cells, cell, 0).r;
    imageStore(destination, gid, vec4(mix(u.c0.rgb, u.c1.rgb, lit), 1.0));
}
)";

// u.p.x fades from plain ink to a silhouette in which the subject is solid, and u.p.y brings the
// subject's own ink back into it. Outside the subject both ends are the plain ink. Texels are
// fetched one to one, so the output must have the size of the tone texture.
constexpr const char* kShadowKernel = R"(
layout(binding = 0) uniform sampler2D tone;
layout(rgba16f, binding = 1) writeonly uniform image2D shadow;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(shadow))) return;
    vec4 t = texelFetch(tone, gid, 0);
    float silhouette = t.g * mix(1.0, t.r, u.p.y) + t.r * (1.0 - t.g);
    imageStore(shadow, gid, vec4(mix(t.r, silhouette, u.p.x)));
}
)";

// Ring lines run at half-spacing radii, and `coverage` is the share of the spacing a line fills.
// With a spacing of 10 and a coverage of 0.4 the half width is 2, so ink is full up to 1.5 pixels
// from the line's middle and gone at 2.5, which gives a one-pixel soft edge. The moiré alters the
// thinnest width alone, so it shows in light areas and disappears under full ink.
constexpr const char* kRingsKernel = R"(
layout(binding = 0) uniform sampler2D soft;
layout(rgba8, binding = 1) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 here = vec2(gid) + 0.5;
    float ink = texture(soft, here / vec2(size)).r;
    // A steep curve over the wide blur turns the bulk solid and lets thin parts fade.
    ink = mix(ink, smoothstep(0.18, 0.7, ink), u.p.z);
    vec2 d = here - u.q.xy;
    float r = length(d);
    float spacing = u.p.x;
    float thinnest = u.p.y;
    if (u.p.w > 0.0) thinnest = clamp(thinnest * (1.0 + u.p.w * specimenMoire(d, spacing, u.q.z)), 0.02, 1.0);
    float coverage = mix(thinnest, mix(1.0, 0.86, u.p.z), clamp(ink, 0.0, 1.0));
    float away = abs(fract(r / spacing) - 0.5) * spacing;
    float line = clamp(coverage * spacing * 0.5 - away + 0.5, 0.0, 1.0);
    imageStore(destination, gid, vec4(mix(u.c0.rgb, u.c1.rgb, line), 1.0));
}
)";

constexpr const char* kReliefKernel = R"(
layout(binding = 0) uniform sampler2D soft;
layout(rgba8, binding = 1) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 extent = vec2(size);
    float x = float(gid.x) + 0.5;
    float y = float(gid.y) + 0.5;
    float spacing = u.p.x;
    float lift = u.p.y;
    float width = u.p.z;
    float line = 0.0;
    int first = int(floor((y + lift + 3.0 * width) / spacing));
    int last = int(floor(y / spacing)) - 1;
    // Nearer (lower) lines are tried first and hide the farther ones behind their fill.
    for (int k = first, n = 0; k >= last && n < 512; --k, ++n) {
        float base = (float(k) + 0.5) * spacing;
        vec4 t = texture(soft, vec2(x, clamp(base, 0.0, extent.y)) / extent);
        float curve = base - t.a * lift;
        float w = width * mix(0.8, 2.4, clamp(t.r, 0.0, 1.0));
        if (y >= curve - w) {
            line = clamp(w * 0.5 - abs(y - curve) + 0.5, 0.0, 1.0);
            break;
        }
    }
    float light = texture(soft, vec2(x, y) / extent).b;
    float shade = mix(1.0, mix(0.8, 1.0, floor(light * 4.0) / 3.0), u.p.w);
    imageStore(destination, gid, vec4(mix(u.c0.rgb * shade, u.c1.rgb, line), 1.0));
}
)";

// Checked before a buffer's pointer goes to an upload that trusts width and height. The sides are
// widened before multiplying, so large ones do not overflow an int.
bool specimenSized(int width, int height, std::size_t count) {
    return width > 0 && height > 0 &&
           count == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Blurs are cached per sigma in quarter steps.
float quarterSigma(double sigma) { return std::max(uniformFloat(std::round(sigma * 4) / 4), 0.25f); }

Vec4 withAlpha(const Colour& c) { return {c[0], c[1], c[2], 1}; }

}  // namespace

SpecimenEffect::SpecimenEffect(PersonMasker& masker) : masker_(masker) {}

// Returns the paper first and the ink second. An automatic palette is resolved from the look
// before the switch, so its case there just shares the paper colours.
std::pair<Colour, Colour> SpecimenEffect::colours(Look look, Palette palette) {
    if (palette == Palette::automatic) {
        palette = look == Look::stipple ? Palette::paper
                  : look == Look::rings ? Palette::red
                                        : Palette::white;
    }
    switch (palette) {
        case Palette::red:
            return {{0.87f, 0, 0}, {0.06f, 0, 0}};
        case Palette::white:
            return {{0.96f, 0.96f, 0.95f}, {0.06f, 0.06f, 0.06f}};
        case Palette::night:
            return {{0.05f, 0.05f, 0.06f}, {0.92f, 0.92f, 0.9f}};
        case Palette::paper:
        case Palette::automatic:
            break;
    }
    return {{0.914f, 0.894f, 0.851f}, {0.07f, 0.06f, 0.05f}};
}

// Side of a stipple cell in pixels, scaled by the shorter side: a dot size of 3 gives 3 at
// 1920x1080, and 1.5 rounded to 2 when the shorter side is 540. It is never below 1, because
// draw() divides by it.
int SpecimenEffect::dotCell(int width, int height, double dotSize) {
    const double cell = std::round(std::min(width, height) / 1080.0 * dotSize);
    // Kept in double until bounded, so an absurd setting cannot overflow an int.
    return static_cast<int>(std::clamp(std::isfinite(cell) ? cell : 1.0, 1.0, 16384.0));
}

// Number of the current dot pattern: a boil of 12 at 2.5 seconds gives 30 and holds for a twelfth
// of a second. A boil that is zero, negative or NaN gives 0, a pattern that stands still.
std::uint32_t SpecimenEffect::seed(double boil, double time) {
    if (!(boil > 0)) return 0;
    // Taken modulo before narrowing, so a product past 32 bits still counts on.
    const double whole = std::floor(boil * time);
    // Converting a negative or non-finite double to an unsigned integer is undefined, so those end
    // here.
    if (!std::isfinite(whole) || whole < 0) return 0;
    // The wrap also keeps the number small enough to pass through a float uniform without losing
    // whole steps.
    return static_cast<std::uint32_t>(std::fmod(whole, 100000.0));
}

// Regions and boxes are in fractions of the picture, so a region of 0.2 by 0.2 (0.04) passes the
// size test and one of 0.2 by 0.3 (0.06) does not.
std::vector<Rect> SpecimenEffect::movingCandidates(std::span<const Rect> regions,
                                                   std::span<const Specimen::Tracker::Subject> subjects) {
    std::vector<Rect> out;
    for (const Rect& r : regions) {
        // Written as a negated comparison so that a NaN size is dropped too.
        if (!(r.size.width * r.size.height < 0.05)) continue;
        const Point centre = r.center();
        // A wide region inside a subject's box is the subject's own movement.
        const bool own =
            std::any_of(subjects.begin(), subjects.end(), [&](const Specimen::Tracker::Subject& s) {
                // For a subject 0.4 wide the limit is 0.24: a region 0.25 wide centred in its box
                // is dropped, while one 0.2 wide is kept as something moving in its own right.
                return s.bounds.contains(centre) && r.size.width > 0.6 * s.bounds.size.width;
            });
        if (!own) out.push_back(r);
    }
    return out;
}

// The result may be null or belong to an earlier picture, so the caller tests it and compares
// versions. encode() calls this for the relief with depth heights alone, which spares the other
// looks the estimator.
std::shared_ptr<const SpecimenEffect::Depth> SpecimenEffect::latestDepth(const Frame& frame) {
    DepthEstimator& depth = DepthEstimator::shared();
    depth.submit(frame);
    return depth.latest();
}

// The order matters: the subjects filter the motion candidates, and draw() reads the readout and
// the textures refreshed here. On false no readout is queued, though the trackers have already
// moved on.
bool SpecimenEffect::encode(const EffectPass& pass) {
    const SpecimenScanSettings& s = pass.settings.specimen;
    textures_.follow(pass.source.width(), pass.source.height());

    masker_.submit(pass.buffer);
    std::vector<Specimen::Shape> shapes;
    bool fresh = false;
    if (std::optional<PersonMasker::Mask> m = masker_.latestMask(); m && m->version != personVersion_) {
        // Noted before the size check, so a mask that cannot be used is not tried again on the
        // next picture.
        personVersion_ = m->version;
        if (specimenSized(m->width, m->height, m->values.size())) {
            // A failed upload drops the texture, and draw() then treats the whole picture as
            // subject rather than using an outdated mask. The shapes are still taken from the
            // values, so tracking goes on.
            if (!uploadChannel(personTexture_, TextureFormat::r8, m->width, m->height, m->values.data(), 0,
                               GL_UNSIGNED_BYTE))
                personTexture_ = Texture();
            shapes = Specimen::shapes(m->values, m->width, m->height, 128, 0.004, 192);
            // Set even when no shape was found, so the tracker can tell an empty mask from no new
            // mask.
            fresh = true;
        }
    }
    // Without a new mask the tracker is updated with no shape list at all; passing the empty one
    // would report that the subjects had gone.
    const std::vector<Specimen::Tracker::Subject> subjects =
        fresh ? tracker_.update(shapes) : tracker_.update();

    std::vector<BlobTracker::Blob> moving;
    if (s.ghosts) {
        const std::vector<Rect> candidates = movingCandidates(pass.regions, subjects);
        moving = motion_.update(candidates);
    }

    if (s.look == Look::relief && s.height == SpecimenScanSettings::Height::depth) {
        if (const auto d = latestDepth(pass.buffer); d && d->version != depthVersion_) {
            depthVersion_ = d->version;
            if (specimenSized(d->width, d->height, d->values.size()) && !d->texture(depthTexture_))
                depthTexture_ = Texture();
            // Eases towards each estimate's range; jumps from an inverted or empty one.
            const float k = far_ < near_ ? 0.2f : 1.0f;
            // While easing, a near_ of 1.0 and a new estimate of 2.0 give 1.2, so the relief does
            // not jump when the estimated range does.
            near_ += k * (d->near - near_);
            far_ += k * (d->far - far_);
        }
    }

    const auto [paper, ink] = colours(s.look, s.palette);
    // draw() and the later overlay() both work from this readout, so the picture and what is drawn
    // over it agree on colours and subjects.
    readout_ = Readout{s, subjects, std::move(moving), paper, ink};

    if (!draw(pass)) return false;
    drawn_.push_back(readout_);
    // Without overlay() calls the queue would grow with each picture, so the oldest readout goes.
    if (drawn_.size() > kSpecimenMaxWaiting) drawn_.pop_front();
    return true;
}

// Needs readout_ to be filled by encode() first. Bindings follow the order of the texture lists,
// and the uniform fields are packed as the kernels unpack them.
bool SpecimenEffect::draw(const EffectPass& pass) {
    const SpecimenScanSettings& s = readout_.settings;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    const int halfW = w / 2;
    const int halfH = h / 2;
    const double unit = std::min(w, h) / 1080.0;
    const int dw = pass.destination.width();
    const int dh = pass.destination.height();
    using F = TextureFormat;

    // Takes the place of a missing mask or depth texture so that the binding is filled; the flags
    // in toneU keep the kernel from reading it.
    const Texture& empty = textures_.get("empty", engine, 1, 1, F::r16f);
    const Texture& gain = engine.autoLevel(pass.source, textures_, uniformFloat(s.exposure));
    const Texture& tone = textures_.get("tone", engine, halfW, halfH, F::rgba16f);
    if (!empty || !gain || !tone) return false;

    // Below a million the frame number is held exactly by a float.
    const Vec4 clock{pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};
    const bool personBound = static_cast<bool>(personTexture_);
    const bool depthBound = s.look == Look::relief && s.height == SpecimenScanSettings::Height::depth &&
                            static_cast<bool>(depthTexture_);
    EffectUniforms toneU;
    toneU.p = {uniformFloat(s.contrast), uniformFloat(s.density), uniformFloat(s.background),
               personBound ? 1.0f : 0.0f};
    toneU.q = {depthBound ? 1.0f : 0.0f, near_, far_, 0};
    toneU.t = clock;
    if (!engine.dispatch("specimenTone",
                         {&pass.source, personBound ? &personTexture_ : &empty,
                          depthBound ? &depthTexture_ : &empty, &gain, &tone},
                         toneU, {}, halfW, halfH))
        return false;

    switch (s.look) {
        case Look::stipple: {
            const int cell = dotCell(w, h, s.dotSize);
            // Rounded up so that a partly covered last column still has a cell: 1920 pixels at a
            // cell of 7 need 275 columns, not 274.
            const int cols = (w + cell - 1) / cell;
            const int rows = (h + cell - 1) / cell;
            // One holds the previous ghosts while the other is written, and the two swap roles on
            // each picture, since a cell's old value must be read while the new one is stored.
            const Texture* ghosts[2] = {&textures_.get("ghostA", engine, cols, rows, F::r16f),
                                        &textures_.get("ghostB", engine, cols, rows, F::r16f)};
            const Texture& cells = textures_.get("cells", engine, cols, rows, F::r8);
            if (!*ghosts[0] || !*ghosts[1] || !cells) return false;
            const Texture& before = *ghosts[stateIndex_];
            const Texture& after = *ghosts[1 - stateIndex_];
            // Swapped only after the textures are known to exist, so a failed allocation leaves
            // the roles as they were.
            stateIndex_ = 1 - stateIndex_;

            EffectUniforms cellsU;
            cellsU.p = {uniformFloat(cell), uniformFloat(s.trail), uniformFloat(seed(s.boil, pass.time)),
                        uniformFloat(s.corner)};
            EffectUniforms stippleU;
            stippleU.p = {uniformFloat(cell), 0, 0, 0};
            stippleU.c0 = withAlpha(readout_.paper);
            stippleU.c1 = withAlpha(readout_.ink);
            stippleU.t = clock;
            return engine.dispatch("specimenCells", {&tone, &before, &after, &cells}, cellsU, {}, cols,
                                   rows) &&
                   engine.dispatch("specimenStipple", {&cells, &pass.destination}, stippleU, {}, dw, dh);
        }
        case Look::rings: {
            const Texture& shadow = textures_.get("shadow", engine, halfW, halfH, F::rgba16f);
            const Texture& soft = textures_.get("soft", engine, halfW, halfH, F::rgba16f);
            if (!shadow || !soft) return false;
            EffectUniforms shadowU;
            shadowU.p = {uniformFloat(s.shadow), uniformFloat(s.ringDetail), 0, 0};
            if (!engine.dispatch("specimenShadow", {&tone, &shadow}, shadowU, {}, halfW, halfH)) return false;
            // More shadow means a wider blur: at 1080 lines a shadow of 0 gives a sigma of 1.5 and
            // a shadow of 1 gives 11.5, in texels of the half-size texture.
            engine.blur(shadow, soft, quarterSigma((s.shadow * 10 + 1.5) * unit));

            // The rings centre on the largest subject, the first one when areas are equal, or on
            // the middle of the picture when there is none.
            Point centre{w / 2.0, h / 2.0};
            const Specimen::Tracker::Subject* main = nullptr;
            for (const auto& subject : readout_.subjects) {
                if (!main || subject.area > main->area) main = &subject;
            }
            if (main) centre = {main->centroid.x * w, main->centroid.y * h};

            EffectUniforms ringsU;
            // At least 2 pixels, since the kernel divides by the spacing.
            ringsU.p = {uniformFloat(std::max(unit * s.ringSpacing, 2.0)), uniformFloat(s.ringMinimum),
                        uniformFloat(s.shadow), uniformFloat(s.moire)};
            ringsU.q = {uniformFloat(centre.x), uniformFloat(centre.y), uniformFloat(s.moireShape), 0};
            ringsU.c0 = withAlpha(readout_.paper);
            ringsU.c1 = withAlpha(readout_.ink);
            ringsU.t = clock;
            return engine.dispatch("specimenRings", {&soft, &pass.destination}, ringsU, {}, dw, dh);
        }
        case Look::relief: {
            const Texture& soft = textures_.get("soft", engine, halfW, halfH, F::rgba16f);
            if (!soft) return false;
            const double spacing = std::max(unit * s.lineSpacing, 3.0);
            // Softens ink, light and height together, in step with the spacing, so that the lines
            // bend smoothly: a spacing of 20 gives a sigma of 7.
            engine.blur(tone, soft, quarterSigma(spacing * 0.35));
            EffectUniforms reliefU;
            // Lift is counted in line spacings: 2 at a spacing of 20 raises the highest parts by
            // 40 pixels. The stroke is 0.13 of the spacing, here 2.6, but not under 0.8, so that
            // fine lines stay visible.
            reliefU.p = {uniformFloat(spacing), uniformFloat(s.lift * spacing),
                         uniformFloat(std::max(spacing * 0.13, 0.8)), uniformFloat(s.shading)};
            reliefU.c0 = withAlpha(readout_.paper);
            reliefU.c1 = withAlpha(readout_.ink);
            reliefU.t = clock;
            return engine.dispatch("specimenRelief", {&soft, &pass.destination}, reliefU, {}, dw, dh);
        }
    }
    // Reached only if the look holds a value outside the three cases.
    return false;
}

// Takes one readout per call, and leaves the buffer untouched when none is waiting.
void SpecimenEffect::overlay(PixelBuffer& buffer) {
    if (drawn_.empty()) return;
    const Readout readout = std::move(drawn_.front());
    drawn_.pop_front();
    SpecimenHUD::draw(buffer, readout, lines_);
}

namespace {

// The names here must match those draw() dispatches. The shared source comes along because the
// rings kernel calls specimenMoire().
EffectType specimenType(std::function<std::unique_ptr<FrameEffect>()> make) {
    return {EffectKind::specimen,
            kSpecimenShader,
            {{"specimenTone", kToneKernel},
             {"specimenCells", kSpecimenCellsKernel},
             {"specimenStipple", kStippleKernel},
             {"specimenShadow", kShadowKernel},
             {"specimenRings", kRingsKernel},
             {"specimenRelief", kReliefKernel}},
            std::move(make)};
}

}  // namespace

// The factory keeps a reference to the masker, which must therefore outlive the returned type and
// its copies.
EffectType specimenEffectType(PersonMasker& masker) {
    return specimenType([&masker] { return std::make_unique<SpecimenEffect>(masker); });
}

// The process's masker is made on first use, not when the catalogue is listed.
EffectType specimenEffectType() {
    return specimenType([] { return std::make_unique<SpecimenEffect>(PersonMasker::shared()); });
}

}  // namespace orvane
