/*
 * Redraws the picture as a grid of coloured characters in two compute passes. `encode` sizes the
 * grid, chooses the characters, renews the atlas if needed and takes in depth and person masks
 * when the settings call for them; "glyphCells" then decides character, colour and visibility per
 * cell, and "glyphDraw" paints the pixels from that. The atlas order, the phrase list and both
 * kernels share one numbering: 0 is blank, then come the ramp or phrase characters, then the four
 * strokes. Cell brightness, motion energy and the depth range carry over between frames.
 */
#include "app/effects/glyphs_effect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/effects/effect_engine.h"
#include "app/effects/glyph_atlas.h"
#include "app/model/effect_settings.h"
#include "app/sources/person_masker.h"
#include "platform/gpu/gl.h"

namespace orvane {

namespace {

// `phrase` may append one space after the cut, so the longest phrase has 960 letters, which fill
// 240 vec4s of the list.
constexpr std::size_t kMaxPhrase = 959;

// One thread handles one cell. Nine samples give its colour; the levelled brightness is eased
// against `before`, and the result goes to `after` with the motion energy. In ramp mode density
// picks the index: a tone of 0.5 gives a density of 0.536, so with 10 characters floor(0.536 ×
// 9.99) is 5. A strong edge may then replace it with a stroke, and motion may shuffle it. A phrase
// discards that index and reads `list` by column plus flow, while brightness sets the letter's
// size and visibility.
constexpr const char* kCellsKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D depth;
layout(binding = 2) uniform sampler2D person;
layout(binding = 3) uniform sampler2D before;
layout(rgba16f, binding = 4) writeonly uniform image2D after;
layout(rgba16f, binding = 5) writeonly uniform image2D cells;
layout(rgba16f, binding = 6) writeonly uniform image2D glyphs;
layout(binding = 7) uniform sampler2D gain;

const float PI = 3.14159265;

float phraseAt(int i) {
    if (i < 0 || i / 4 >= list.length()) return 0.0;
    return list[i / 4][i % 4];
}

float lumaAt(vec2 at, vec2 size) { return luma(texture(source, at / size).rgb); }

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(cells))) return;
    vec2 cell = u.p.xy;
    vec2 size = vec2(textureSize(source, 0));
    vec2 centre = (vec2(gid) + 0.5) * cell;
    vec2 uv = centre / size;

    vec3 colour = vec3(0.0);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) colour += texture(source, (centre + vec2(i - 1, j - 1) * cell * 0.3) / size).rgb;
    }
    colour /= 9.0;
    float light = luma(levelled(colour, texelFetch(gain, ivec2(0), 0).r));
    vec2 gradient = vec2(lumaAt(centre + vec2(cell.x, 0.0), size) - lumaAt(centre - vec2(cell.x, 0.0), size),
                         lumaAt(centre + vec2(0.0, cell.y), size) - lumaAt(centre - vec2(0.0, cell.y), size));

    // A still cell keeps its eased brightness, so it does not flicker between characters.
    vec4 state = texelFetch(before, gid, 0);
    float change = abs(light - state.x);
    float energy = max(state.y * u.r.w, clamp((change - 0.015) * u.r.z, 0.0, 1.0));
    float eased = mix(state.x, light, change > 0.08 ? 1.0 : 0.35);
    imageStore(after, gid, vec4(eased, energy, 0.0, 0.0));

    bool depthBound = u.q.x > 0.5;
    float nearness = 1.0;
    if (depthBound) nearness = clamp((texture(depth, uv).r - u.q.z) / max(0.0001, u.q.y - u.q.z), 0.0, 1.0);

    int mode = int(u.r.x + 0.5);
    float moving = smoothstep(0.05, 0.35, energy);
    float shown = 1.0;
    if (mode == 1) {
        shown = moving;
    } else if (mode == 2) {
        float body = u.q.w > 0.5 ? smoothstep(0.3, 0.7, texture(person, uv).r) : 0.0;
        shown = max(body, moving);
    }
    float closeness = smoothstep(0.1, 0.75, nearness);
    float fade = depthBound ? u.r.y : 0.0;
    float depthShown = mix(1.0 - fade, 1.0, closeness);
    if (mode == 3) {
        shown = max(depthShown, moving * (1.0 - fade) * 0.8 + (1.0 - fade) * 0.2);
    } else {
        shown *= depthShown;
    }

    bool dark = u.c1.w > 0.5;
    float count = u.p.w;
    float tone = dark ? 1.0 - eased : eased;
    float density = pow(clamp((tone - 0.5) * u.p.z + 0.5, 0.0, 1.0), 0.9);
    float index = floor(density * (count - 0.01));
    // The darkest parts of a figure still read.
    if (mode != 0 && shown > 0.05) index = min(max(index, 1.0 + floor(density * 2.0)), count - 1.0);

    bool phrase = u.c1.x > 0.5;
    if (!phrase && u.s.y > 0.0 && index > 0.0 && length(gradient) > mix(0.6, 0.12, u.s.y)) {
        // y runs down, so a step towards the lower right is a "/" edge.
        float angle = atan(gradient.y, gradient.x);
        index = count + min(floor(mod(angle + 1.125 * PI, PI) / (PI / 4.0)), 3.0);
    }

    uint tick = uint(u.t.y) / 2u;
    uvec2 here = uvec2(gid);
    bool shuffled = index > 0.0 && rand(here, tick) < energy * u.s.z * 0.6;
    if (!phrase && shuffled) index = 1.0 + min(floor(rand(here, tick + 7u) * (count - 1.0)), count - 2.0);

    float peak = max(colour.r, max(colour.g, colour.b));
    vec3 hue = colour / max(peak, 0.001);
    hue = clamp(mix(vec3(luma(hue)), hue, u.c2.x), 0.0, 1.0);
    float lifted = mix(peak, sqrt(peak), u.s.x);
    float sunk = min(peak * mix(1.0, 0.5, u.s.x), 0.45);
    vec3 ink;
    if (u.c0.w > 0.5) {
        ink = u.c0.rgb * (dark ? mix(0.15, 0.5, light) : mix(0.35, 1.0, light));
    } else {
        ink = hue * (dark ? sunk : lifted);
    }
    float strength = depthBound ? mix(0.5, 1.0, mix(1.0, closeness, fade)) : 1.0;
    ink = dark ? mix(vec3(1.0), ink, strength) : ink * strength;
    float scale = mix(1.0, mix(0.55, 1.0, closeness), depthBound ? u.s.w : 0.0);

    if (phrase) {
        // Each row starts at its own place and flows at its own pace.
        float len = max(u.c1.y, 1.0);
        uint row = uint(gid.y);
        float start = floor(rand(uvec2(row, 29u), 1013u) * len);
        float pace = mix(0.6, 1.4, rand(uvec2(row, 31u), 1019u));
        // The cells flowed, in double: those since a recent epoch (c1.z) and the epoch's (c2.z).
        double flowed = double(u.c2.z) + double(u.c1.z);
        index = phraseAt(int(mod(double(gid.x) + double(start) + floor(flowed * double(pace)), double(len))));
        if (index > 0.0 && rand(here, tick) < energy * u.s.z * 0.6) {
            float other = phraseAt(int(mod(floor(rand(here, tick + 7u) * len), len)));
            if (other > 0.0) index = other;
        }
        // Brightness decides how visible and big the letter is, not which.
        float visible = smoothstep(0.06, 0.4, density);
        if (mode != 0 && shown > 0.05) visible = max(visible, 0.35);
        shown *= visible;
        scale *= mix(0.6, 1.0, density);
    }

    imageStore(cells, gid, vec4(ink, shown));
    imageStore(glyphs, gid, vec4(index, scale, 0.0, 0.0));
}
)";

// One thread handles one output pixel. With 10 × 16 cells, pixel (25, 40) falls in cell (2, 2) at
// about (0.55, 0.53) of its area. `glyphAt` clamps half a texel inside the tile so that filtering
// does not pick up the neighbouring character. Index 0, or visibility of 0.004 or less, leaves the
// pixel transparent. Colour is written premultiplied by alpha, and the shadow or halo counts just
// where the glyph itself leaves room, through `1.0 - alpha`.
constexpr const char* kDrawKernel = R"(
layout(binding = 0) uniform sampler2D cells;
layout(binding = 1) uniform sampler2D glyphs;
layout(binding = 2) uniform sampler2D atlas;
layout(rgba8, binding = 3) writeonly uniform image2D destination;

// The atlas at `local` (cell units) of character `index` shrunk by `scale` about the cell's
// centre; tiles run row by row, u.c2.y to a row.
float glyphAt(int index, vec2 local, float scale, vec2 cell) {
    vec2 inside = (local - 0.5) / scale + 0.5;
    if (any(lessThan(inside, vec2(0.0))) || any(greaterThan(inside, vec2(1.0)))) return 0.0;
    int perRow = max(int(u.c2.y + 0.5), 1);
    vec2 tile = vec2(index % perRow, index / perRow);
    vec2 at = (tile + clamp(inside, 0.5 / cell, 1.0 - 0.5 / cell)) * cell;
    return texture(atlas, at / vec2(textureSize(atlas, 0))).r;
}

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(destination))) return;
    ivec2 cellSize = max(ivec2(u.p.xy + 0.5), ivec2(1));
    vec2 cell = vec2(cellSize);
    ivec2 at = min(gid / cellSize, textureSize(cells, 0) - 1);
    vec4 c = texelFetch(cells, at, 0);
    vec4 g = texelFetch(glyphs, at, 0);
    bool dark = u.c1.w > 0.5;
    float alpha = 0.0;
    float shade = 0.0;
    if (g.x > 0.5 && c.a > 0.004) {
        int index = int(g.x + 0.5);
        vec2 local = (vec2(gid) + 0.5) / cell - vec2(at);
        float scale = max(g.y, 0.05);
        alpha = glyphAt(index, local, scale, cell) * c.a;
        if (u.t.z > 0.0) {
            // A halo one pixel out on every side for dark ink, else a shadow down and right.
            float most = 0.0;
            for (int k = 0; k < 4; ++k) {
                vec2 offset = dark ? vec2((k & 1) == 0 ? -1.0 : 1.0, (k & 2) == 0 ? -1.0 : 1.0)
                                   : vec2(1.0 + float(k & 1), 1.0 + float((k >> 1) & 1));
                most = max(most, glyphAt(index, local - offset / cell, scale, cell));
            }
            shade = most * c.a * u.t.z;
        }
    }
    float behind = shade * (1.0 - alpha);
    vec3 under = dark ? vec3(behind) : vec3(0.0);
    imageStore(destination, gid, vec4(c.rgb * alpha + under, alpha + behind));
}
)";

// The numbers are compared with `mode` in `kCellsKernel`, so a change here needs the same change
// there.
float showCode(GlyphSettings::Show show) {
    switch (show) {
        case GlyphSettings::Show::everything:
            return 0;
        case GlyphSettings::Show::motion:
            return 1;
        case GlyphSettings::Show::people:
            return 2;
        case GlyphSettings::Show::depth:
            return 3;
    }
    // Reached just for a value outside the enumeration, which then shows everything.
    return 0;
}

// Tells whether a buffer holds exactly width × height values, so that an upload cannot read past
// its end. The sizes are widened before multiplying to avoid int overflow.
bool sized(int width, int height, std::size_t count) {
    return width > 0 && height > 0 &&
           count == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

// `cellSize` is the cell height on a picture whose shorter side is 1080, and `spacing` is the
// width as a share of that height. For 1920 × 1080 with 16 and 0.6, cells are 10 × 16 and the grid
// is 192 × 68. Heights below 6 and widths below 4 are raised to those limits.
std::optional<GlyphsEffect::Grid> GlyphsEffect::grid(int width, int height, double cellSize, double spacing,
                                                     int maxSide) {
    // Kept in double until checked, so absurd settings cannot overflow an int.
    const double cellHeight = std::max(std::round(cellSize * std::min(width, height) / 1080.0), 6.0);
    const double cellWidth = std::max(std::round(spacing * cellHeight), 4.0);
    // The comparisons are negated so that NaN, which fails them, is rejected too.
    if (!(cellHeight <= maxSide) || !(cellWidth <= maxSide) || width < 1 || height < 1) return std::nullopt;
    Grid g;
    g.cellWidth = static_cast<int>(cellWidth);
    g.cellHeight = static_cast<int>(cellHeight);
    // Rounds up, so a partly filled cell covers the right and bottom remainder.
    g.cols = (width + g.cellWidth - 1) / g.cellWidth;
    g.rows = (height + g.cellHeight - 1) / g.cellHeight;
    return g;
}

// Turns the user's text into the looping letter sequence: line breaks become spaces, long text is
// cut, and blank text is replaced by a default word.
std::vector<QString> GlyphsEffect::phrase(std::string_view text) {
    std::vector<QString> out = glyphCharacters(text);
    for (QString& c : out) {
        if (c == QLatin1String("\n") || c == QLatin1String("\r\n") || c == QLatin1String("\r"))
            c = QStringLiteral(" ");
    }
    if (out.size() > kMaxPhrase) out.resize(kMaxPhrase);
    // Also true for an empty list, so the `back()` below has an element to read. It runs after the
    // cut, so text whose first 959 characters are blank gets the default too.
    if (std::all_of(out.begin(), out.end(), [](const QString& c) { return c == QLatin1String(" "); }))
        out = glyphCharacters("orvane");
    // The kernel repeats the phrase end to end; this space separates the last word from the first.
    if (out.back() != QLatin1String(" ")) out.push_back(QStringLiteral(" "));
    return out;
}

// Keeps the first occurrence of each character, in order, so that a repeated letter takes one
// atlas tile. The search is linear, which is acceptable for the 960 letters a phrase can have.
std::vector<QString> GlyphsEffect::unique(const std::vector<QString>& characters) {
    std::vector<QString> out;
    for (const QString& c : characters) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

// The order matches the angle steps in `kCellsKernel`. For a horizontal gradient, angle 0,
// mod(1.125π, π) / (π/4) is 0.5, which selects stroke 0, the upright bar; a vertical gradient
// gives 2.5 and selects "-". `encode` also relies on there being four.
const std::vector<QString>& GlyphsEffect::strokes() {
    static const std::vector<QString> kStrokes{QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("-"),
                                               QStringLiteral("\\")};
    return kStrokes;
}

// Submits the frame first, then returns the estimate held at that moment. The result can be null,
// so callers must test it.
std::shared_ptr<const GlyphsEffect::Depth> GlyphsEffect::latestDepth(const Frame& frame) {
    DepthEstimator& depth = DepthEstimator::shared();
    depth.submit(frame);
    return depth.latest();
}

// Rebuilds the atlas texture when the characters or the cell size differ from those it was made
// for. A failure leaves the old texture, key and row length untouched and still matching one
// another.
bool GlyphsEffect::makeAtlas(const std::vector<QString>& characters, const Grid& grid, int maxSide) {
    std::string key;
    for (const QString& c : characters) key += c.toStdString();
    key += '|';
    key += std::to_string(grid.cellWidth);
    key += 'x';
    key += std::to_string(grid.cellHeight);
    if (key == atlasKey_ && atlas_) return true;

    const std::optional<GlyphAtlas> atlas =
        GlyphAtlas::make(characters, grid.cellWidth, grid.cellHeight, maxSide);
    if (!atlas) return false;
    Texture texture;
    const QImage& image = atlas->image;
    // The stride is passed separately because QImage pads its rows to 4 bytes, so a row may be
    // longer than the image is wide.
    if (!uploadChannel(texture, TextureFormat::r8, image.width(), image.height(), image.constBits(),
                       static_cast<int>(image.bytesPerLine()), GL_UNSIGNED_BYTE))
        return false;
    // The members change together after the upload has succeeded; a key stored earlier would make
    // the next call accept a texture that was never filled.
    atlas_ = std::move(texture);
    atlasKey_ = std::move(key);
    atlasPerRow_ = atlas->perRow;
    return true;
}

// Prepares the inputs on the CPU and then runs both kernels. It returns false as soon as the grid,
// the atlas or a working texture cannot be had, before the brightness state is swapped.
bool GlyphsEffect::encode(const EffectPass& pass) {
    const GlyphSettings& s = pass.settings.glyphs;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    textures_.follow(w, h);

    const std::optional<Grid> cells = grid(w, h, s.cellSize, s.spacing, engine.maxTextureSize());
    if (!cells) return false;

    const bool phraseMode = s.characters == GlyphSettings::Characters::phrase;
    std::vector<QString> letters;
    std::vector<QString> characters;
    if (phraseMode) {
        letters = phrase(s.phrase);
        // The space goes first to take index 0, which the draw kernel treats as nothing to draw.
        characters.push_back(QStringLiteral(" "));
        for (const QString& c : unique(letters)) {
            if (c != QLatin1String(" ")) characters.push_back(c);
        }
    } else {
        characters = glyphCharacters(ramp(s.characters));
    }
    // Counted before the strokes are appended: the kernel chooses ramp characters below this
    // number and addresses the strokes from it upwards.
    const auto rampCount = static_cast<float>(characters.size());
    characters.insert(characters.end(), strokes().begin(), strokes().end());
    if (!makeAtlas(characters, *cells, engine.maxTextureSize())) return false;

    // Four letters share one vec4, rounded up: 10 letters need 3, and letter 6 sits in element 1,
    // component 2. Unused components stay 0, which is blank.
    std::vector<Vec4> phraseList((letters.size() + 3) / 4, Vec4{});
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // The search ends before the four strokes, so a letter maps to its own tile and not to a
        // stroke.
        const auto at = std::find(characters.begin(), characters.end() - 4, letters[i]);
        phraseList[i / 4][i % 4] =
            at == characters.end() - 4 ? 0.0f : static_cast<float>(at - characters.begin());
    }
    // Ramp mode has no letters; one zero element keeps the list from being empty.
    if (phraseList.empty()) phraseList.push_back({});

    // The estimator receives frames just when depth affects the result.
    const bool depthUsed = s.show == GlyphSettings::Show::depth || std::max(s.depthFade, s.depthSize) > 0;
    if (depthUsed) {
        // The version test keeps one estimate from being uploaded, and eased into the range, more
        // than once.
        if (const auto d = latestDepth(pass.buffer); d && d->version != depthVersion_) {
            depthVersion_ = d->version;
            if (sized(d->width, d->height, d->values.size())) d->texture(depthTexture_);
            // The range eases towards each estimate's, and jumps when the held one is empty.
            const float k = near_ > far_ ? 0.2f : 1.0f;
            // `k` is fixed before either end moves, so both use the same step. At 0.2, a held
            // value of 2.0 and a new one of 3.0 give 2.2, which keeps the mapping from jumping
            // between estimates.
            near_ += k * (d->near - near_);
            far_ += k * (d->far - far_);
        }
    }
    if (s.show == GlyphSettings::Show::people) {
        PersonMasker& masker = PersonMasker::shared();
        masker.submit(pass.buffer);
        if (std::optional<PersonMasker::Mask> m = masker.latestMask(); m && m->version != personVersion_) {
            // Noted before the size check, so a mask with the wrong number of values is passed
            // over once and the previous texture stays in use.
            personVersion_ = m->version;
            if (sized(m->width, m->height, m->values.size()))
                uploadChannel(personTexture_, TextureFormat::r8, m->width, m->height, m->values.data(),
                              m->width, GL_UNSIGNED_BYTE);
        }
    }

    using F = TextureFormat;
    // Bound in place of a depth or person texture that does not exist yet; the flags in `u.q` keep
    // the kernel from reading it.
    const Texture& empty = textures_.get("empty", engine, 1, 1, F::r16f);
    const Texture& gain = engine.autoLevel(pass.source, textures_, 0.65f);
    // The kernel reads last frame's state while writing the new one, so it needs two textures that
    // swap roles.
    const Texture* state[2] = {&textures_.get("stateA", engine, cells->cols, cells->rows, F::rgba16f),
                               &textures_.get("stateB", engine, cells->cols, cells->rows, F::rgba16f)};
    const Texture& ink = textures_.get("cells", engine, cells->cols, cells->rows, F::rgba16f);
    const Texture& glyphs = textures_.get("glyphs", engine, cells->cols, cells->rows, F::rgba16f);
    // Checked before the index flips, so a refused texture does not swap the two states.
    for (const Texture* t : {&empty, &gain, state[0], state[1], &ink, &glyphs}) {
        if (!*t) return false;
    }
    const Texture& before = *state[stateIndex_];
    const Texture& after = *state[1 - stateIndex_];
    stateIndex_ = 1 - stateIndex_;

    // A depth texture left from earlier settings is ignored once depth is off. Until a first one
    // exists, the kernel takes each cell as near and applies no fade.
    const bool depthBound = depthUsed && depthTexture_;
    const bool personBound = static_cast<bool>(personTexture_);
    const bool dark = s.ink == GlyphSettings::Ink::dark;
    const std::array<float, 3> tint = rgb(s.tint);
    const float phraseLength = static_cast<float>(letters.size());

    // Both dispatches use this one block, so a slot must keep the same meaning in both kernels.
    EffectUniforms u;
    u.p = {uniformFloat(cells->cellWidth), uniformFloat(cells->cellHeight), uniformFloat(s.contrast),
           rampCount};
    u.q = {depthBound ? 1.0f : 0.0f, near_, far_,
           s.show == GlyphSettings::Show::people && personBound ? 1.0f : 0.0f};
    // Depth mode needs some fade to hide anything, hence the minimum of 0.3. The last two values
    // drive motion energy: with a sensitivity of 0.5 a brightness change of 0.115 gives (0.115 -
    // 0.015) × 6 = 0.6, and a trail of 0.9 leaves 0.54 of it a frame later if the cell is still.
    u.r = {showCode(s.show),
           s.show == GlyphSettings::Show::depth ? std::max(uniformFloat(s.depthFade), 0.3f)
                                                : uniformFloat(s.depthFade),
           uniformFloat(s.sensitivity * 12), uniformFloat(s.trail)};
    u.s = {uniformFloat(s.lift), uniformFloat(s.edges), uniformFloat(s.shuffle), uniformFloat(s.depthSize)};
    u.c0 = {tint[0], tint[1], tint[2], s.colour == GlyphSettings::Colour::tint ? 1.0f : 0.0f};
    // The cells flowed never wrap: split into a recent epoch and the cells since, both whole
    // enough in single precision.
    const double flowed = std::isfinite(s.flow * pass.time) ? s.flow * pass.time : 0.0;
    // A flow of 10000.5 cells splits into 8192 and 1808.5. The epoch is a multiple of 4096, so it
    // survives the conversion to float, and the kernel adds the parts back in double. `floor`
    // keeps the remainder positive for a negative flow too: -1 becomes -4096 and 4095.
    const double flowEpoch = std::floor(flowed / EffectPass::kShaderTimeWrap) * EffectPass::kShaderTimeWrap;
    u.c1 = {phraseMode ? 1.0f : 0.0f, phraseLength, uniformFloat(flowed - flowEpoch), dark ? 1.0f : 0.0f};
    u.c2 = {uniformFloat(s.saturation), uniformFloat(atlasPerRow_), uniformFloat(flowEpoch), 0};
    // The frame number is kept below a million so that a float holds it exactly. The kernel halves
    // it for its random tick, so a shuffled character lasts two frames.
    u.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), uniformFloat(s.shadow * 0.85), 0};

    const Texture& depth = depthBound ? depthTexture_ : empty;
    const Texture& person = personBound ? personTexture_ : empty;
    // A pass that cannot run would leave the output drawn from stale cells: leave the kind out.
    return engine.dispatch("glyphCells",
                           {&pass.source, &depth, &person, &before, &after, &ink, &glyphs, &gain}, u,
                           phraseList, cells->cols, cells->rows) &&
           engine.dispatch("glyphDraw", {&ink, &glyphs, &atlas_, &pass.destination}, u, {},
                           pass.destination.width(), pass.destination.height());
}

// The kernel names must equal those `encode` passes to `dispatch`. The shared text is empty
// because each kernel carries its own helpers.
EffectType glyphsEffectType() {
    return {EffectKind::glyphs, "", {{"glyphCells", kCellsKernel}, {"glyphDraw", kDrawKernel}}, [] {
                return std::make_unique<GlyphsEffect>();
            }};
}

}  // namespace orvane
