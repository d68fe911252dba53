/*
 * Turns each video frame into a collage: squares, pictured or plain, placed where the person's
 * mask and movement have left a trail. For one frame, encode refreshes the mask and optional depth
 * cut, steps the trail, condenses it into a cell grid, selects the cells to show, draws their
 * squares with OpenGL and composes the result into the destination. The trail and selection passes
 * read the texture the previous pass wrote, so their order and the indices naming the newest
 * texture carry over between frames. The end of the file builds the kernel texts under the same
 * variant names that encode later dispatches.
 */
#include "app/collage/collage_effect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/collage/collage_kernels.h"
#include "app/collage/collage_trail.h"
#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "core/base/format.h"
#include "platform/gpu/gl.h"

namespace orvane {

namespace {

namespace k = collage_kernels;

// The name of a kernel variant: the base name, then a letter for each switch that is on.
std::string variant(std::string_view name, std::initializer_list<std::pair<char, bool>> switches) {
    // Letters follow the order of the list, so {D on, M on} gives "collageTrailDM" and {D off, M
    // off} plain "collageTrail". Registration and dispatch must list the same switches in the same
    // order, or the dispatched name will match no kernel.
    std::string out(name);
    for (const auto& [letter, on] : switches)
        if (on) out += letter;
    return out;
}

// Returns a shader the caller has to delete, or 0 when compilation fails, in which case the shader
// object is already gone. The text must end in a zero byte because no length is passed.
GLuint compileStage(GLenum stage, const char* text) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program of the given stages, or 0 when the driver refuses it.
GLuint linkProgram(std::initializer_list<std::pair<GLenum, const char*>> stages) {
    std::vector<GLuint> shaders;
    bool compiled = true;
    // The loop goes on after a failed stage, but only shaders that compiled enter the list, so the
    // clean-up below covers success and failure alike.
    for (const auto& [stage, text] : stages) {
        const GLuint shader = compileStage(stage, text);
        if (shader) shaders.push_back(shader);
        compiled = compiled && shader;
    }
    GLuint program = 0;
    if (compiled) {
        program = glCreateProgram();
        for (const GLuint shader : shaders) glAttachShader(program, shader);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // A shader still attached to a program is only marked by this call and lives until the program
    // is deleted, so a linked program stays usable.
    for (const GLuint shader : shaders) glDeleteShader(shader);
    return program;
}

// Square RGBA layers as an array texture with its full mipmap chain; 0 when refused.
GLuint uploadLayers(const CollageImages::Layers& layers) {
    const int count = layers.count();
    if (count < 1 || layers.side < 1) return 0;
    // Halving down to one pixel takes floor(log2(side)) steps, plus one for the full size: a side
    // of 256 gives 9 levels, and so does 300. Asking glTexStorage3D for more levels than that is
    // an error.
    const int levels = static_cast<int>(std::floor(std::log2(layers.side))) + 1;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture) return 0;
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, levels, GL_RGBA8, layers.side, layers.side, count);
    // Unpack settings belong to the whole context, so values left by other uploads would shear the
    // rows here. Row length 0 means rows follow each other without gaps, which is how the layers'
    // bytes are laid out.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, layers.side, layers.side, count, GL_RGBA,
                    GL_UNSIGNED_BYTE, layers.bytes.data());
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // A refused allocation or upload shows up only as a GL error, so it is read once at the end
    // and the half-made texture is dropped.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

}  // namespace

// The GL objects of the tile drawing and the uploaded picture layers, made and deleted on
// the processing queue where the engine's context is current.
struct CollageEffect::Gl {
    GLuint program = 0;
    GLuint shownProgram = 0;
    // Set before the first build attempt, so a driver that refuses the shaders is asked once and
    // not on every frame.
    bool programTried = false;
    GLuint uniforms = 0;
    GLuint shown = 0;
    // Bytes allocated for `shown`. It only grows, so a smaller grid reuses the larger buffer.
    GLsizeiptr shownBytes = 0;
    GLuint command = 0;
    GLuint table = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    // Key of the picture set whose table currently lies in `table`; empty while the buffer holds
    // the zero entry used without a set.
    std::string tableKey;
    GLuint blankStill = 0;
    // The weak pointer lets the picture loader free its layers while the texture is cached, and it
    // also tells whether the map's address key still means the same layers.
    struct Uploaded {
        std::weak_ptr<const CollageImages::Layers> layers;
        GLuint texture = 0;
    };
    std::map<const CollageImages::Layers*, Uploaded> uploaded;

    ~Gl() {
        for (auto& [key, u] : uploaded) glDeleteTextures(1, &u.texture);
        if (blankStill) glDeleteTextures(1, &blankStill);
        if (program) glDeleteProgram(program);
        if (shownProgram) glDeleteProgram(shownProgram);
        if (uniforms) glDeleteBuffers(1, &uniforms);
        if (shown) glDeleteBuffers(1, &shown);
        if (command) glDeleteBuffers(1, &command);
        if (table) glDeleteBuffers(1, &table);
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    }

    // Creates everything on the first call and afterwards only reports whether all of it exists.
    // One missing object keeps the answer false for this object's lifetime, and drawTiles then
    // returns without drawing.
    bool ready() {
        if (!programTried) {
            programTried = true;
            program =
                linkProgram({{GL_VERTEX_SHADER, k::kTileVertex}, {GL_FRAGMENT_SHADER, k::kTileFragment}});
            shownProgram = linkProgram({{GL_COMPUTE_SHADER, k::kShownCells}});
            glGenBuffers(1, &uniforms);
            glGenBuffers(1, &shown);
            glGenBuffers(1, &command);
            if (command) {
                glBindBuffer(GL_DRAW_INDIRECT_BUFFER, command);
                // Room for the four integers of an indirect draw command: vertex count, instance
                // count, first vertex and a last field. No data is given here; the compute pass in
                // listShown gets this buffer to fill before each draw.
                glBufferData(GL_DRAW_INDIRECT_BUFFER, 4 * sizeof(GLuint), nullptr, GL_DYNAMIC_DRAW);
                glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
            }
            glGenBuffers(1, &table);
            glGenFramebuffers(1, &framebuffer);
            glGenVertexArrays(1, &vertexArray);
            // One layer of zero bytes, so fully transparent. The plain squares view binds it
            // because the tile program needs an array texture even when no picture is shown.
            const CollageImages::Layers still{
                CollageImages::kStillSide,
                std::vector<std::uint8_t>(CollageImages::kStillSide * CollageImages::kStillSide * 4)};
            blankStill = uploadLayers(still);
        }
        return program && shownProgram && uniforms && shown && command && table && framebuffer &&
               vertexArray && blankStill;
    }

    // Lists the cells of `chosen` that show a square and sets the indirect draw of their count;
    // a square below `least` (in units of scale) covers no pixel and takes no instance.
    void listShown(const Texture& chosen, int columns, int rows, float least) {
        // Sized for the worst case, every cell showing a square, with one index per cell: a grid
        // of 160 by 90 needs 14,400 integers, or 57,600 bytes. The lower bound of one keeps the
        // buffer from being empty.
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(std::max(columns * rows, 1)) * sizeof(GLuint);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, shown);
        if (bytes > shownBytes) {
            glBufferData(GL_SHADER_STORAGE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
            shownBytes = bytes;
        }
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, shown);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, command);
        glUseProgram(shownProgram);
        glUniform2i(glGetUniformLocation(shownProgram, "grid"), columns, rows);
        glUniform1f(glGetUniformLocation(shownProgram, "least"), least);
        glActiveTexture(GL_TEXTURE16);
        glBindTexture(GL_TEXTURE_2D, chosen.name());
        glDispatchCompute(1, 1, 1);
        // The draw that follows reads both results: the cell list through shader storage and the
        // instance count as an indirect command. Without both bits it could run with the previous
        // frame's list or count.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        glUseProgram(0);
        // Only the command's binding is released. Binding 2 stays in place for the tile draw,
        // which does not bind the list again.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
    }

    // The layers' texture, uploaded on first use; textures of layers nobody holds go.
    GLuint texture(const std::shared_ptr<const CollageImages::Layers>& layers) {
        if (!layers) return 0;
        const auto found = uploaded.find(layers.get());
        // An address alone does not identify the layers, since a freed object's address can be
        // given to a new one. Comparing the locked pointer catches that: an expired entry locks to
        // null, never matches, and is replaced.
        if (found != uploaded.end() && found->second.layers.lock() == layers) return found->second.texture;
        if (found != uploaded.end()) {
            glDeleteTextures(1, &found->second.texture);
            uploaded.erase(found);
        }
        const GLuint texture = uploadLayers(*layers);
        // A failed upload is not remembered, so it is tried again the next time these layers are
        // asked for; until then the caller gets 0 and leaves the draw out.
        if (texture) uploaded[layers.get()] = Uploaded{layers, texture};
        return texture;
    }

    // Called by drawTiles before it asks for textures, so pictures that have been unloaded give
    // back their GPU memory on the next drawn frame.
    void forgetUnused() {
        for (auto it = uploaded.begin(); it != uploaded.end();) {
            if (it->second.layers.expired()) {
                glDeleteTextures(1, &it->second.texture);
                it = uploaded.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// Gl is created empty here and makes its GL objects in ready(), so constructing the effect needs
// no current context. The masker and the image loader are held from outside and must outlive the
// effect.
CollageEffect::CollageEffect(PersonMasker& masker, CollageImages& images, DepthSource depth)
    : masker_(masker), images_(images), depth_(std::move(depth)), gl_(std::make_unique<Gl>()) {}

// Defined here, where Gl is a complete type, as its unique_ptr requires. Gl's destructor deletes
// GL objects, so the effect has to be destroyed with the engine's context current.
CollageEffect::~CollageEffect() = default;

// Estimates the part of the picture the person covers, from every fourth pixel of every fourth
// row. An 8 by 8 mask gives 4 samples, and one of them at 128 or more makes the share 0.25. An
// empty mask, or one with too few values, counts as 0.
double CollageEffect::share(const PersonMasker::Mask& mask) {
    if (mask.width < 1 || mask.height < 1 ||
        mask.values.size() < static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
        return 0;
    std::int64_t samples = 0;
    std::int64_t person = 0;
    for (int y = 0; y < mask.height; y += 4) {
        for (int x = 0; x < mask.width; x += 4) {
            ++samples;
            if (mask.values[static_cast<std::size_t>(y) * mask.width + x] >= 128) ++person;
        }
    }
    return samples ? static_cast<double>(person) / static_cast<double>(samples) : 0;
}

namespace {

// Widens an IEEE half float from its bits. A normal number is (1024 + mantissa) * 2^(exponent -
// 25): 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1. Exponent 0 has no hidden
// leading bit, and exponent 31 marks infinity or NaN.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1f;
    const std::uint32_t mantissa = h & 0x3ff;
    if (exponent == 0) {
        const float v = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -v : v;
    }
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN()
                        : (sign ? -std::numeric_limits<float>::infinity()
                                : std::numeric_limits<float>::infinity());
    const float v = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign ? -v : v;
}

// The noise kernels' uniforms for a frame `aspect` wide to 1 high at `time` (the engine's
// seconds): q the noise settings, r.x the aspect, and in c0 … c3 the depth of each of the
// noise's (at most 16) layers, worked out in double and brought within the noise's period
// along that axis, so the flowing noise never wraps nor loses precision.
EffectUniforms noiseUniforms(const CollageSettings& s, double aspect, double time) {
    EffectUniforms u;
    u.q = {uniformFloat(s.period), uniformFloat(s.harmonics), uniformFloat(s.spread), uniformFloat(s.gain)};
    u.r = {uniformFloat(aspect), 0, 0, 0};
    // The simplex noise repeats every 867 (3 × 289, its lattice's period) along the depth axis.
    constexpr double kDepthPeriod = 867;
    // The lower limit keeps the division below finite when the period is set to zero or less.
    const double scale = u.q[0] > 0.001f ? u.q[0] : 0.001;
    const double flowed = time * s.flow / scale;
    std::array<Vec4*, 4> lanes{&u.c0, &u.c1, &u.c2, &u.c3};
    float frequency = 1;  // as the kernel steps it, in single precision
    // Each layer runs at its own frequency and starts 1.9 further along than the one before. With
    // period 2, flow 1, spread 2 and time 3468, flowed is 1734: layer 0 lands on 1734 - 2 * 867 =
    // 0, and layer 1 on 3469.9 - 4 * 867 = 1.9. Layer 6 goes to the third component of c1.
    for (int k = 0; k < 16; ++k) {
        const double depth = flowed * frequency + 1.9 * k;
        const double within = depth - kDepthPeriod * std::floor(depth / kDepthPeriod);
        (*lanes[k / 4])[k % 4] = std::isfinite(within) ? static_cast<float>(within) : 0.0f;
        // A large spread can overflow this to infinity after some layers; the finite check above
        // then stores 0 for their depth instead of NaN.
        frequency *= u.q[2];
    }
    return u;
}

}  // namespace

// Collects the depth under the person's pixels, scaled so that far is 0 and near is 1, and lets
// CollageTrail::depthCut derive the limit from them. Yields NaN for unusable sizes or when no cut
// comes out, which updateMask treats as trimming switched off.
float CollageEffect::cut(const PersonMasker::Mask& mask, const DepthEstimator::Estimate& depth,
                         float margin) {
    const int wm = mask.width;
    const int hm = mask.height;
    const int wd = depth.width;
    const int hd = depth.height;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (wm < 1 || hm < 1 || wd < 1 || hd < 1 ||
        mask.values.size() < static_cast<std::size_t>(wm) * static_cast<std::size_t>(hm) ||
        depth.values.size() < static_cast<std::size_t>(wd) * static_cast<std::size_t>(hd))
        return nan;
    std::vector<float> values;
    values.reserve(4096);
    // A flat depth map has near equal to far; the lower limit avoids dividing by zero.
    const float range = std::max(depth.near - depth.far, 0.0001f);
    for (int y = 0; y < hm; y += 4) {
        for (int x = 0; x < wm; x += 4) {
            if (mask.values[static_cast<std::size_t>(y) * wm + x] < 128) continue;
            // Mask and depth map may differ in size, so positions are scaled: row 128 of a 256-row
            // mask reads row 96 of a 192-row depth map. The product is taken in 64 bits so that it
            // cannot overflow.
            const int row = std::min(static_cast<int>(static_cast<std::int64_t>(hd) * y / hm), hd - 1);
            const int column = std::min(static_cast<int>(static_cast<std::int64_t>(wd) * x / wm), wd - 1);
            const float raw = halfToFloat(depth.values[static_cast<std::size_t>(row) * wd + column]);
            // With far 1 and near 5, a raw depth of 3 becomes (3 - 1) / 4 = 0.5.
            values.push_back((raw - depth.far) / range);
        }
    }
    return CollageTrail::depthCut(values, margin).value_or(nan);
}

// Smooths the mask over time by moving each pixel part of the way towards its new value: were
// kFollow 0.5, a kept 100 and a new 200 would give 150. The first mask, and one of a new size,
// passes through unchanged and becomes the starting point.
PersonSegmentation::Coverage TemporalMask::add(const PersonSegmentation::Coverage& next) {
    const std::size_t count = static_cast<std::size_t>(std::max(next.width, 0)) *
                              static_cast<std::size_t>(std::max(next.height, 0));
    // A mask whose data does not fit its size is handed back as it is, and the history is left
    // alone.
    if (next.values.size() != count) return next;
    if (next.width != width_ || next.height != height_ || kept_.size() != count) {
        width_ = next.width;
        height_ = next.height;
        kept_.assign(next.values.begin(), next.values.end());
        return next;
    }
    PersonSegmentation::Coverage out{width_, height_, std::vector<std::uint8_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        // The history stays in floating point; rounding it to bytes would stop small steps from
        // ever adding up, leaving pixels stuck short of their target.
        kept_[i] += (static_cast<float>(next.values[i]) - kept_[i]) * kFollow;
        out.values[i] = static_cast<std::uint8_t>(std::clamp(std::lround(kept_[i]), 0L, 255L));
    }
    return out;
}

// Zero dimensions make the next real mask count as the first one, so nothing of the old outline
// blends into it.
void TemporalMask::clear() {
    kept_.clear();
    width_ = 0;
    height_ = 0;
}

// Leaves the person texture, its share of the picture and the depth cut ready for encode, which
// must call this before it sizes the squares or steps the trail. `fresh` records whether the mask
// or the depth changed, since only then is the cut worked out again.
void CollageEffect::updateMask(const EffectPass& pass, const CollageSettings& s) {
    const bool background = s.mask == CollageSettings::Mask::background;
    bool fresh = false;
    const auto take = [&](PersonMasker::Mask m) {
        // Noted even when the mask turns out to be malformed, so the background mode does not take
        // up the same one again on the next frame.
        personVersion_ = m.version;
        const bool sized =
            m.width > 0 && m.height > 0 &&
            m.values.size() == static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
        if (!sized) return;
        // If the upload fails the texture is emptied, and encode then runs with its one-pixel
        // substitute and the person flag off.
        if (!uploadChannel(personTexture_, TextureFormat::r8, m.width, m.height, m.values.data(), 0,
                           GL_UNSIGNED_BYTE))
            personTexture_ = Texture();
        personShare_ = share(m);
        mask_ = std::move(m);
        fresh = true;
    };
    if (background) {
        // The masker's worker makes the masks at its own pace; it is asked at most every 0.05 s.
        maskKey_.clear();
        // Leaving the per-frame modes drops their history, so returning to one of them starts from
        // a new mask instead of an old outline.
        smoothing_.clear();
        const double now = pass.engine.clock().mediaTime();
        if (!lastSubmit_ || now - *lastSubmit_ > 0.05) {
            masker_.submit(pass.buffer);
            lastSubmit_ = now;
        }
        // The worker may have finished nothing since the last frame; comparing versions avoids
        // uploading and measuring the same mask twice.
        if (std::optional<PersonMasker::Mask> m = masker_.latestMask(); m && m->version != personVersion_)
            take(std::move(*m));
    } else {
        // A mask of this very frame, so the person's outline never trails the picture; the
        // fast mode's is coarser. Smoothing carries on only while the mode stays the same.
        const std::string key = std::string(s.mask == CollageSettings::Mask::fast ? "fast" : "frame") + "|" +
                                (s.maskSmoothing ? "true" : "false");
        if (key != maskKey_ || !s.maskSmoothing) smoothing_.clear();
        maskKey_ = key;
        const auto detail =
            s.mask == CollageSettings::Mask::fast ? PersonMasker::Detail::coarse : PersonMasker::Detail::fine;
        // When no mask can be made for this frame, the previous texture, share and mask stay in
        // use.
        if (std::optional<PersonSegmentation::Coverage> coverage = masker_.segment(pass.buffer, detail)) {
            if (s.maskSmoothing) *coverage = smoothing_.add(*coverage);
            // Other effects reading the masker see this mask too.
            take(masker_.publish(std::move(*coverage)));
        }
    }
    if (background || !s.depthTrim || !depth_) {
        depthCut_ = {0, 0, 0, 0};
        // Forgetting the version makes the next estimate count as new when trimming is switched on
        // again, so its texture is uploaded afresh.
        depthVersion_ = -1;
        return;
    }
    const std::shared_ptr<const DepthEstimator::Estimate> estimate = depth_(pass.buffer);
    if (!estimate) {
        depthCut_ = {0, 0, 0, 0};
        return;
    }
    if (estimate->version != depthVersion_) {
        depthVersion_ = estimate->version;
        if (!estimate->texture(depthTexture_)) depthTexture_ = Texture();
        fresh = true;
    }
    // With neither a new mask nor a new depth map the previous cut stays valid.
    if (!fresh || !mask_) return;
    const float c = cut(*mask_, *estimate, uniformFloat(s.depthMargin));
    if (std::isfinite(c) && depthTexture_) {
        // The four values are an on flag, near, far and the cut. The cut moves 30% of the way to
        // each new result, so from 0.5 towards 0.7 it goes to 0.56, which keeps the trimmed edge
        // from jumping. After a spell without a cut it starts at the new value directly.
        const float previous = depthCut_[0] > 0.5f ? depthCut_[3] : c;
        depthCut_ = {1, estimate->near, estimate->far, previous + (c - previous) * 0.3f};
    } else {
        depthCut_ = {0, 0, 0, 0};
    }
}

bool CollageEffect::encode(const EffectPass& pass) {
    const CollageSettings& s = pass.settings.collage;
    EffectEngine& engine = pass.engine;
    using F = TextureFormat;
    const int W = pass.destination.width();
    const int H = pass.destination.height();
    // After a size change both texture pairs begin at their first texture again, and the empty key
    // forces the noise to be baked anew.
    if (textures_.follow(W, H)) {
        trailIndex_ = 0;
        selectIndex_ = 0;
        bakedNoise_.clear();
    }

    const CollageTrail::Grid grid = CollageTrail::grid(W, H, s.divisor);
    const auto C = grid.columns;
    const auto R = grid.rows;
    const int cellSide = static_cast<int>(std::max(1.0, std::round(s.divisor)));

    CollageTrail::Steps paced;
    float dt = 1.0f / 60;
    // The first frame has no predecessor to measure from and counts as a sixtieth of a second.
    if (!lastTime_) {
        paced = CollageTrail::steps(1.0 / 60, stepCarry_, 4);
    } else {
        const double e = pass.time - *lastTime_;
        paced = CollageTrail::steps(e, stepCarry_, 4);
        // Seconds the selection pass advances by: none when time stands still or runs backwards,
        // and at most 0.2, so a pause of 3 seconds does not make squares appear or vanish all at
        // once.
        dt = e <= 0 ? 0.0f : static_cast<float>(std::min(e, 0.2));
    }
    stepCarry_ = paced.carry;
    lastTime_ = pass.time;
    lastSteps_ = static_cast<int>(paced.steps);
    lastDt_ = dt;

    updateMask(pass, s);

    const double target =
        s.autoSize ? CollageTrail::distanceScale(personShare_, s.autoSizeStrength, 0.25, 0.4, 2.0) : 1;
    // Closes a tenth of the gap per frame, so sizes glide when the person comes nearer or auto
    // size is toggled: from 1 towards 2 it goes 1.1, then 1.19.
    distanceScale_ += (target - distanceScale_) * 0.1;
    const double size = s.size * distanceScale_;
    const double dust = s.dust * distanceScale_;
    const double largest = s.largest * distanceScale_;

    // Stands in for the mask or the depth map when there is none, so each dispatch still has a
    // texture for every slot.
    const Texture& empty = textures_.get("empty", engine, 1, 1, F::r16f);
    const bool personReady = static_cast<bool>(personTexture_);
    const Texture& person = personReady ? personTexture_ : empty;
    const bool cutting = depthCut_[0] > 0.5f && depthTexture_;
    const Texture& depth = cutting ? depthTexture_ : empty;
    // Half the cell grid's reference pixels: about 540 high whatever the frame's size.
    const int trailW = static_cast<int>(std::max<std::int64_t>(1, C * cellSide / 2));
    // For example, 90 rows with a cell side of 12 give 90 * 12 / 2 = 540.
    const int trailH = static_cast<int>(std::max<std::int64_t>(1, R * cellSide / 2));
    trailSize_ = {trailW, trailH};
    gridSize_ = {static_cast<int>(C), static_cast<int>(R)};
    const Texture* trails[2] = {&textures_.get("trailA", engine, trailW, trailH, F::rgba32f),
                                &textures_.get("trailB", engine, trailW, trailH, F::rgba32f)};
    const int columns = static_cast<int>(C);
    const int rows = static_cast<int>(R);
    const Texture& gridTexture = textures_.get("grid", engine, columns, rows, F::rgba32f);
    const Texture& chosen = textures_.get("chosen", engine, columns, rows, F::rgba32f);
    const Texture& noise = textures_.get("noise", engine, trailW, trailH, F::rg16f);
    const Texture& noiseMean = textures_.get("noiseMean", engine, 1, 1, F::rgba32f);
    if (!empty || !*trails[0] || !*trails[1] || !gridTexture || !chosen || !noise || !noiseMean) return false;

    // The frame number is wrapped because single precision holds whole numbers exactly only up to
    // 16,777,216.
    const Vec4 clock{pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};
    const EffectUniforms noiseBake = noiseUniforms(s, static_cast<double>(W) / H, pass.time);
    EffectUniforms u1;
    u1.p = {uniformFloat(s.opacity), uniformFloat(s.drift), uniformFloat(s.threshold),
            personReady ? 1.0f : 0.0f};
    u1.q = noiseBake.q;
    u1.r = noiseBake.r;
    u1.s = {uniformFloat(largest / std::max(size, 0.0001)), s.motionOnly ? 1.0f : 0.0f, 0, 0};
    u1.c1 = depthCut_;
    u1.t = clock;

    ++noiseFrames_;
    const std::string key = std::to_string(trailW) + "x" + std::to_string(trailH) + "|" +
                            formatFixed(u1.q[0], 6) + "," + formatFixed(u1.q[1], 6) + "," +
                            formatFixed(u1.q[2], 6) + "," + formatFixed(u1.q[3], 6) + "|" +
                            formatFixed(u1.r[0], 6);
    // Still noise is baked once and again only when the size, the settings or the aspect changes.
    // Flowing noise also depends on time, which is not in the key, so it is refreshed every third
    // frame instead.
    if (key != bakedNoise_ || (s.flow > 0 && noiseFrames_ % 3 == 0)) {
        if (engine.dispatch("collageNoiseBake", {&noise}, noiseBake, {}, trailW, trailH)) {
            // The trail kernel receives the noise together with its mean, so both must be renewed
            // together. The key is stored only after a successful bake, so a failed one is
            // repeated on the next frame.
            engine.mean(noise, noiseMean);
            bakedNoise_ = key;
            ++noiseBakes_;
        }
    }

    // One pass for each step the frame owes.
    lastTrailPasses_ = 0;
    const std::string trailKernel = variant("collageTrail", {{'D', cutting}, {'M', s.motionOnly}});
    // Each step reads the newest texture and writes the other: starting at index 0, three steps go
    // A to B, B to A, A to B and end at index 1. With no step due, the trail of the previous frame
    // is used as it is.
    for (std::int64_t i = 0; i < paced.steps; ++i) {
        const Texture& before = *trails[trailIndex_];
        const Texture& after = *trails[1 - trailIndex_];
        trailIndex_ = 1 - trailIndex_;
        engine.dispatch(trailKernel, {&before, &after, &person, &depth, &noise, &noiseMean}, u1, {}, trailW,
                        trailH);
        ++lastTrailPasses_;
    }
    const Texture& trail = *trails[trailIndex_];
    engine.dispatch("collageGrid", {&trail, &gridTexture, &noise}, u1, {}, columns, rows);

    // Height of one cell in frame pixels. The reach below is half the largest square with its
    // clearance, counted in cells: at height 1080 with 90 rows a cell is 12, so largest 0.1 and
    // clearance 1 give 4.5, rounded up to 5. It is capped at 24, which limits the search.
    const double cell = static_cast<double>(H) / R;
    const double reach =
        std::min(24.0, std::ceil((largest > 0 ? largest : 0.6) * H * s.clearance * 0.5 / cell));
    const Texture& selectA = textures_.get("selectA", engine, columns, rows, F::rgba32f);
    const Texture& selectB = textures_.get("selectB", engine, columns, rows, F::rgba32f);
    if (selectA && selectB) {
        const Texture& before = selectIndex_ == 0 ? selectA : selectB;
        const Texture& after = selectIndex_ == 0 ? selectB : selectA;
        // Unlike the trail, the selection advances exactly once per frame and takes the elapsed
        // time as `dt`, so its pair swaps here.
        selectIndex_ = 1 - selectIndex_;
        EffectUniforms select;
        select.p = {uniformFloat(cell), uniformFloat(H * size), uniformFloat(s.clearance),
                    uniformFloat(H * dust)};
        select.q = {uniformFloat(s.dustShare), dt, uniformFloat(s.appear), uniformFloat(s.disappear)};
        select.s = {uniformFloat(s.hold), uniformFloat(std::max(reach, 0.0)),
                    uniformFloat(CollageLife::Timing::speckDefault), 0};
        engine.dispatch("collageSelect", {&gridTexture, &chosen, &before, &after}, select, {}, columns, rows);
    }

    const Texture& tiles = textures_.get("tiles", engine, W, H, F::rgba8);
    if (!tiles) return false;
    CollageImages::Request request{s.folder, s.fit, s.hidden};
    // Sorting makes the request independent of the order in which pictures were hidden.
    std::sort(request.hidden.begin(), request.hidden.end());
    const std::optional<CollageImages::Set> set = images_.images(request);
    drawTiles(engine, pass.time, pass.frame, tiles, chosen, C, R, set, s, size);

    EffectUniforms compose;
    compose.p = {static_cast<float>(static_cast<int>(s.view)), s.personOnTop ? 1.0f : 0.0f,
                 personReady ? 1.0f : 0.0f, s.backdrop == CollageSettings::Backdrop::desktop ? 1.0f : 0.0f};
    compose.c1 = depthCut_;
    // Together with the depth cut and the size match, this picks one of the eight compose kernels;
    // a cut with equal sizes and a normal view runs "collageComposeDS".
    const bool views = s.view == CollageSettings::View::trail || s.view == CollageSettings::View::mask;
    const bool same = pass.source.width() == W && pass.source.height() == H;
    return engine.dispatch(variant("collageCompose", {{'D', cutting}, {'V', views}, {'S', same}}),
                           {&pass.source, &tiles, &trail, &person, &pass.destination, &depth}, compose, {}, W,
                           H);
}

// Draws the selected cells' squares into `tiles`, one instance per cell that listShown lists, and
// returns true only if at least one draw was issued. It must follow the selection pass, which
// fills `chosen`. `sizeScaled` is the size after the distance scaling and is used in place of
// s.size.
bool CollageEffect::drawTiles(EffectEngine& engine, double time, std::uint32_t frame, const Texture& tiles,
                              const Texture& chosen, std::int64_t columns, std::int64_t rows,
                              const std::optional<CollageImages::Set>& set, const CollageSettings& s,
                              double sizeScaled) {
    const int W = tiles.width();
    const int H = tiles.height();
    const Texture& depth = textures_.get("depth", engine, W, H, TextureFormat::depth32f);
    if (!gl_->ready() || !depth) return false;
    gl_->forgetUnused();

    glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tiles.name(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth.name(), 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Cleared even when nothing will be drawn, so without pictures the compose pass gets
    // transparent tiles and not the last frame's squares.
    if (complete) {
        const GLfloat clear[4] = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, clear);
        const GLfloat far = 1;
        glClearBufferfv(GL_DEPTH, 0, &far);
    }
    const bool squares = s.view == CollageSettings::View::squares;
    bool drawn = false;
    if (complete && (set || squares)) {
        // One draw per slot and kind in use, each sampling its one texture.
        struct Draw {
            int slot;
            int kind;
            GLuint texture;
        };
        std::vector<Draw> draws;
        std::uint32_t count = 1;
        if (set && !squares) {
            for (std::size_t i = 0;
                 i < set->sets.size() && i < static_cast<std::size_t>(CollageImages::kSlots); ++i) {
                const CollageImages::Source& source = *set->sets[i];
                // The lowest bit of an entry's first number tells its kind, 0 for a still and 1
                // for frames. A kind no entry uses is skipped, which spares both the upload and
                // the draw.
                const auto uses = [&](std::uint32_t kind) {
                    return std::any_of(source.entries.begin(), source.entries.end(),
                                       [&](const CollageImages::Entry& e) { return (e[0] & 1u) == kind; });
                };
                if (uses(0))
                    if (const GLuint t = gl_->texture(source.stills))
                        draws.push_back({static_cast<int>(i), 0, t});
                if (uses(1))
                    if (const GLuint t = gl_->texture(source.frames))
                        draws.push_back({static_cast<int>(i), 1, t});
            }
        } else {
            draws.push_back({-1, 0, gl_->blankStill});
        }
        if (set) count = static_cast<std::uint32_t>(std::max<std::size_t>(set->table.size(), 1));
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, gl_->table);
        // Without a set, the table is one zero entry, matching the count of 1. Clearing the key
        // makes the next set upload its table even if it is the one that was there before.
        if (!set) {
            const std::uint32_t zero[4] = {0, 0, 0, 0};
            glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof zero, zero, GL_DYNAMIC_DRAW);
            gl_->tableKey.clear();
        } else if (gl_->tableKey != set->key) {
            glBufferData(GL_SHADER_STORAGE_BUFFER,
                         static_cast<GLsizeiptr>(set->table.size() * sizeof(CollageImages::Entry)),
                         set->table.data(), GL_DYNAMIC_DRAW);
            gl_->tableKey = set->key;
        }
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, gl_->table);

        EffectUniforms tile;
        tile.p = {uniformFloat(W), uniformFloat(H), uniformFloat(sizeScaled), uniformFloat(count)};
        // A pick rate of 0 tells the shader that pictures are not picked by size, so a real rate
        // is kept at 0.01 or above.
        tile.q = {uniformFloat(columns), uniformFloat(rows), uniformFloat(std::round(s.patch)),
                  s.pick == CollageSettings::Pick::size ? uniformFloat(std::max(s.pickRate, 0.01)) : 0.0f};
        tile.c0 = {squares ? 1.0f : 0.0f, 0, 0, 0};
        // The seconds since a recent epoch, and that epoch: both whole in single precision.
        const double epoch = std::floor(time / EffectPass::kShaderTimeWrap) * EffectPass::kShaderTimeWrap;
        // Were the wrap 1000, a time of 2345.5 would split into 345.5 and 2000, keeping the
        // fraction that a large single-precision number would lose.
        tile.t = {static_cast<float>(time - epoch), static_cast<float>(frame % 1'000'000u),
                  static_cast<float>(epoch), 0};

        // Slightly under the vertex stage's own cut, which stays the judge of what shows.
        const float least = static_cast<float>(0.35 * 0.999 / std::max(sizeScaled * H, 1e-9));
        // At size 0.05 and height 1080 a square of scale 1 is 54 pixels wide, so `least` is about
        // 0.0065, or some 0.35 pixels. This call has to come before the state below is set, since
        // it changes the current program and fills the indirect command.
        gl_->listShown(chosen, static_cast<int>(columns), static_cast<int>(rows), least);

        glActiveTexture(GL_TEXTURE16);
        glBindTexture(GL_TEXTURE_2D, chosen.name());
        glViewport(0, 0, W, H);
        glEnable(GL_BLEND);
        // These factors expect colours already multiplied by their alpha, and they leave the tiles
        // in that form too.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        // Among squares of equal depth the one drawn later wins; the cleared depth of 1 lets every
        // first fragment through.
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glUseProgram(gl_->program);
        // Holds no attributes, as no vertex buffer is used, but the indirect draw needs a vertex
        // array bound.
        glBindVertexArray(gl_->vertexArray);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl_->uniforms);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, gl_->command);
        // All draws run the same instance list through the same command; only the slot, the kind
        // and the bound texture differ. The uniform buffer is therefore refilled before each one.
        for (const Draw& d : draws) {
            tile.r = {s.order == CollageSettings::Order::largeOnTop ? 1.0f : 0.0f, uniformFloat(s.scatter),
                      uniformFloat(d.slot), uniformFloat(d.kind)};
            glBindBuffer(GL_UNIFORM_BUFFER, gl_->uniforms);
            glBufferData(GL_UNIFORM_BUFFER, sizeof tile, &tile, GL_DYNAMIC_DRAW);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D_ARRAY, d.texture);
            glDrawArraysIndirect(GL_TRIANGLES, nullptr);
        }
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glActiveTexture(GL_TEXTURE16);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        drawn = !draws.empty();
    }
    // Detaching lets the textures really be freed when the frame size changes, since a framebuffer
    // that is not bound keeps a deleted attachment alive.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    return drawn;
}

namespace {

// Builds the complete kernel list up front: the noise bake, four trail variants, the grid, the
// selection and eight compose variants. `make` is called later to create the effect itself.
EffectType collageType(std::function<std::unique_ptr<FrameEffect>()> make) {
    std::vector<KernelText> kernels{{"collageNoiseBake", k::kNoiseBake}};
    const auto constants = [](std::initializer_list<std::pair<const char*, bool>> values) {
        // Writes lines such as "const bool kDepth = true;" ahead of the kernel text, so each
        // variant is compiled with its switches fixed and needs no uniform for them.
        std::string text;
        for (const auto& [name, on] : values)
            text += std::string("const bool ") + name + (on ? " = true;\n" : " = false;\n");
        return text;
    };
    for (const bool depth : {false, true})
        for (const bool motion : {false, true})
            kernels.push_back({variant("collageTrail", {{'D', depth}, {'M', motion}}),
                               constants({{"kDepth", depth}, {"kMotion", motion}}) + k::kTrail});
    kernels.push_back({"collageGrid", k::kGrid});
    kernels.push_back({"collageSelect", k::kSelect});
    for (const bool depth : {false, true})
        for (const bool views : {false, true})
            for (const bool same : {false, true})
                kernels.push_back(
                    {variant("collageCompose", {{'D', depth}, {'V', views}, {'S', same}}),
                     constants({{"kDepth", depth}, {"kViews", views}, {"kSameSize", same}}) + k::kCompose});
    return {EffectKind::collage, k::kShader, std::move(kernels), std::move(make)};
}

}  // namespace

EffectType collageEffectType(PersonMasker& masker, CollageImages& images, CollageEffect::DepthSource depth) {
    // The masker and the loader are captured by reference and must outlive every effect made from
    // this type; the depth source is copied.
    return collageType(
        [&masker, &images, depth] { return std::make_unique<CollageEffect>(masker, images, depth); });
}

// The shared masker, loader and estimator are made when the first collage effect is.
EffectType collageEffectType() {
    return collageType([] {
        return std::make_unique<CollageEffect>(PersonMasker::shared(), CollageImages::shared(),
                                               [](const Frame& frame) {
                                                   DepthEstimator& estimator = DepthEstimator::shared();
                                                   // The estimate returned may belong to an earlier
                                                   // frame or be absent; updateMask handles both, by
                                                   // its version check and by switching the cut off.
                                                   estimator.submit(frame);
                                                   return estimator.latest();
                                               });
    });
}

void registerCollageEffect() { registerEffectType(collageEffectType()); }

}  // namespace orvane
