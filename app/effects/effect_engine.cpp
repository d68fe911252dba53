#include "app/effects/effect_engine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/effects/effect_prelude.h"
#include "app/effects/effect_settings_guard.h"
#include "app/sources/vision_kit.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_context.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

namespace {

// Each 2×2 block of `from` averaged into one pixel of `to` (half the size), rounded half up as
// OpenCV's area reduction rounds it. One pass over rows in their order, on the calling thread:
// at 1080p this is bound by reading the frame, where OpenCV's general path costs a quarter more.
void halve(const PixelBuffer& from, PixelBuffer& to) {
    for (int y = 0; y < to.height(); ++y) {
        const std::uint8_t* a = from.row(2 * y);
        const std::uint8_t* b = from.row(2 * y + 1);
        std::uint8_t* d = to.row(y);
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        // Four pixels out of eight by two.
        for (; x + 4 <= to.width(); x += 4) {
            const auto load = [&](const std::uint8_t* row, int offset) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * x + offset));
            };
            const __m128i a0 = load(a, 0), a1 = load(a, 16), b0 = load(b, 0), b1 = load(b, 16);
            // Columns summed as 16-bit lanes, two source pixels to a register.
            const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
            const __m128i s1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
            const __m128i s2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
            const __m128i s3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
            // Then neighbouring pixels.
            __m128i p0 = _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
            __m128i p1 = _mm_add_epi16(_mm_unpacklo_epi64(s2, s3), _mm_unpackhi_epi64(s2, s3));
            p0 = _mm_srli_epi16(_mm_add_epi16(p0, two), 2);
            p1 = _mm_srli_epi16(_mm_add_epi16(p1, two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_packus_epi16(p0, p1));
        }
#endif
        for (; x < to.width(); ++x)
            for (int c = 0; c < 4; ++c)
                d[4 * x + c] = static_cast<std::uint8_t>(
                    (a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c] + 2) >> 2);
    }
}

// Idle output buffers a kind keeps between frames. A pool grows while the stage holds many
// of its pictures at once (a hitch, windows still leaving); the rest go on the next frame, so
// memory follows what is held now rather than the worst moment of the run.
constexpr std::size_t kSpareBuffers = 1;

// The engine's own kernels. Exposure measures the picture on a small copy, so it costs the
// same at every frame size.
constexpr std::string_view kLevelLog = R"(
layout(binding = 0) uniform sampler2D small;
layout(r32f, binding = 1) writeonly uniform image2D logs;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(logs))) return;
    vec3 c = clamp(texelFetch(small, gid, 0).rgb, 0.0, 1.0);
    imageStore(logs, gid, vec4(log(luma(toLinear(c)) + 0.001)));
}
)";

constexpr std::string_view kAutoLevel = R"(
layout(binding = 0) uniform sampler2D average;
layout(r32f, binding = 1) uniform image2D gain;
void main() {
    if (gl_GlobalInvocationID.x != 0u || gl_GlobalInvocationID.y != 0u) return;
    float mean = max(exp(texelFetch(average, ivec2(0), 0).r), 0.002);
    float target = pow(clamp(0.18 / mean, 0.5, 8.0), u.p.x);
    float stored = imageLoad(gain, ivec2(0)).r;
    float current = stored <= 0.0 ? target : stored;
    imageStore(gain, ivec2(0), vec4(mix(current, target, 0.08)));
}
)";

// Helpers whose output format varies: FORMAT is replaced by the image format.
constexpr std::string_view kScale = R"(
layout(binding = 0) uniform sampler2D from;
layout(FORMAT, binding = 1) writeonly uniform image2D to;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(to);
    if (outside(gid, size)) return;
    imageStore(to, gid, textureLod(from, (vec2(gid) + 0.5) / vec2(size), 0.0));
}
)";

// One work group sums the picture in 256 strided runs, then folds the partial sums.
constexpr std::string_view kMean = R"(
layout(binding = 0) uniform sampler2D from;
layout(FORMAT, binding = 1) writeonly uniform image2D to;
shared vec4 partial[256];
void main() {
    uint lane = gl_LocalInvocationIndex;
    if (gl_WorkGroupID.x != 0u || gl_WorkGroupID.y != 0u) return;
    ivec2 size = textureSize(from, 0);
    int count = size.x * size.y;
    vec4 sum = vec4(0.0);
    for (int y = int(lane); y < size.y; y += 256) {
        vec4 row = vec4(0.0);
        for (int x = 0; x < size.x; ++x) row += texelFetch(from, ivec2(x, y), 0);
        sum += row;
    }
    partial[lane] = sum;
    barrier();
    for (uint half_ = 128u; half_ > 0u; half_ >>= 1u) {
        if (lane < half_) partial[lane] += partial[lane + half_];
        barrier();
    }
    if (lane == 0u) imageStore(to, ivec2(0), partial[0] / float(max(count, 1)));
}
)";

// A Gaussian along one axis (u.p.y: 1 across, 0 down) with the weights of taps 0 … radius in
// list[i].x and the radius in u.p.x. A work group keeps its 16 lines and their aprons in
// shared memory, so every texel is fetched once per group instead of once per tap.
constexpr std::string_view kBlur = R"(
layout(binding = 0) uniform sampler2D from;
layout(FORMAT, binding = 1) writeonly uniform image2D to;
const int kApron = 32;
const int kSpan = 16 + 2 * kApron;
shared vec4 tile[16 * kSpan];
void main() {
    ivec2 size = imageSize(to);
    int radius = min(int(u.p.x), kApron);
    bool across = u.p.y > 0.5;
    ivec2 local = ivec2(gl_LocalInvocationID.xy);
    ivec2 group = ivec2(gl_WorkGroupID.xy) * 16;
    // Along the blur: position in the tile; across it: the tile's line.
    int at = across ? local.x : local.y;
    int line = across ? local.y : local.x;
    int first = (across ? group.x : group.y) - radius;
    int fixedAt = across ? group.y + local.y : group.x + local.x;
    int last = (across ? size.x : size.y) - 1;
    for (int i = at; i < 16 + 2 * radius; i += 16) {
        int p = clamp(first + i, 0, last);
        ivec2 texel = across ? ivec2(p, min(fixedAt, size.y - 1)) : ivec2(min(fixedAt, size.x - 1), p);
        tile[line * kSpan + i] = texelFetch(from, texel, 0);
    }
    barrier();
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, size)) return;
    int centre = line * kSpan + at + radius;
    vec4 sum = tile[centre] * list[0].x;
    for (int i = 1; i <= radius; ++i) sum += (tile[centre - i] + tile[centre + i]) * list[i].x;
    imageStore(to, gid, sum);
}
)";

// The same blur with neighbouring taps paired into one bilinear fetch between them, so a pass
// costs about 1.5 sigma fetches a side: sigma u.p.x, axis u.p.yz. Where texels are fetched in
// software, fewer fetches beat shared memory, and weights worked out here beat reading them.
constexpr std::string_view kBlurPaired = R"(
layout(binding = 0) uniform sampler2D from;
layout(FORMAT, binding = 1) writeonly uniform image2D to;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(to);
    if (outside(gid, size)) return;
    float sigma = max(u.p.x, 0.0001);
    int radius = int(ceil(3.0 * sigma));
    vec2 step = u.p.yz / vec2(size);
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    // Weights step from tap to tap by products: exp(k (i + 1)^2) = exp(k i^2) exp(k (2 i + 1)).
    float k = -0.5 / (sigma * sigma);
    float weight = 1.0;
    float ratio = exp(k);
    float ratioStep = ratio * ratio;
    vec4 sum = textureLod(from, uv, 0.0);
    float total = 1.0;
    for (int i = 1; i <= radius; i += 2) {
        float w1 = weight * ratio;
        ratio *= ratioStep;
        weight = w1 * ratio;
        ratio *= ratioStep;
        float w2 = i + 1 <= radius ? weight : 0.0;
        float w = w1 + w2;
        float offset = float(i) + w2 / w;
        sum += (textureLod(from, uv + step * offset, 0.0) + textureLod(from, uv - step * offset, 0.0)) * w;
        total += 2.0 * w;
    }
    imageStore(to, gid, sum / total);
}
)";

// Half the size with weights 1 3 3 1 along each axis, in four bilinear fetches: unlike a 2 × 2
// box it keeps a detail's centre and spread whichever texel it falls on, so the blur on the
// reduced copy stays close to a true Gaussian. Texel i of the result lies over texels 2i + u.p.x
// and the next one of the source: a shift below 0 leaves a margin of clamped edge around it.
constexpr std::string_view kReduce = R"(
layout(binding = 0) uniform sampler2D from;
layout(FORMAT, binding = 1) writeonly uniform image2D to;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(to))) return;
    vec2 texel = 1.0 / vec2(textureSize(from, 0));
    vec2 centre = vec2(2 * gid + 1) + u.p.x;
    vec4 sum = textureLod(from, (centre + vec2(-0.75, -0.75)) * texel, 0.0)
             + textureLod(from, (centre + vec2(0.75, -0.75)) * texel, 0.0)
             + textureLod(from, (centre + vec2(-0.75, 0.75)) * texel, 0.0)
             + textureLod(from, (centre + vec2(0.75, 0.75)) * texel, 0.0);
    imageStore(to, gid, sum * 0.25);
}
)";

// Taps of the shared-memory blur a side at most (its apron).
constexpr int kBlurApron = 32;
// The blur's reduced copy: at most this many times smaller, its sigma there at least this.
constexpr int kBlurMaxReduction = 4;
constexpr float kBlurReducedSigma = 1.75f;
// Texels of clamped edge around the last reduced copy.
constexpr int kBlurMargin = 2;

// The longer side of the working picture on a software renderer.
constexpr int kSoftwareWorkingSide = 960;

constexpr std::pair<std::string_view, TextureFormat> kLaunchHelpers[] = {
    {"scale", TextureFormat::rgba8},       {"scale", TextureFormat::rgba16f},
    {"mean", TextureFormat::r32f},         {"mean", TextureFormat::rgba32f},
    {"blur", TextureFormat::rgba16f},      {"reduce", TextureFormat::rgba16f},
    {"blurPaired", TextureFormat::rgba16f}};

constexpr TextureFormat kHelperFormats[] = {
    TextureFormat::r8,    TextureFormat::r16f,    TextureFormat::r32f,   TextureFormat::rg16f,
    TextureFormat::rgba8, TextureFormat::rgba16f, TextureFormat::rgba32f};

std::string helperName(std::string_view helper, TextureFormat f) {
    return std::string("engine.") + std::string(helper) + "." + imageFormatName(f);
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Effects write their picture into the image named `destination`. It is stored blue first, the
// order of the frame's bytes, so reading it back is the driver's plain copy: a software renderer
// converts at a quarter of the speed of a copy, and a pass of its own costs more still.
constexpr std::string_view kStoreOutput =
    "#define storeOutput(at, colour) imageStore(destination, at, (colour).bgra)\n";

// The prelude, then `text` with each store into `destination` made a `storeOutput`.
std::string effectKernelSource(std::string_view text) {
    std::string out = std::string(effectPrelude()) + std::string(kStoreOutput);
    out.reserve(out.size() + text.size());
    const auto skipSpace = [&](std::size_t i) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        return i;
    };
    std::size_t done = 0;
    for (std::size_t at = text.find("imageStore"); at != std::string_view::npos;
         at = text.find("imageStore", at + 1)) {
        std::size_t i = skipSpace(at + 10);
        if (i >= text.size() || text[i] != '(') continue;
        i = skipSpace(i + 1);
        if (text.substr(i, 11) != "destination") continue;
        i = skipSpace(i + 11);
        if (i >= text.size() || text[i] != ',') continue;
        out.append(text.substr(done, at - done)).append("storeOutput(");
        done = i + 1;
    }
    out.append(text.substr(done));
    return out;
}

}  // namespace

struct EffectEngine::Program {
    GLuint name = 0;
};

const std::set<EffectKind>& EffectEngine::patterned() {
    static const std::set<EffectKind> kinds{EffectKind::glyphs, EffectKind::dither, EffectKind::receipt,
                                            EffectKind::crt,    EffectKind::cctv,   EffectKind::specimen,
                                            EffectKind::slice};
    return kinds;
}

std::shared_ptr<EffectEngine> EffectEngine::make(const EffectSettings& settings, std::string& reason,
                                                 std::vector<EffectType> types, const Clock& clock) {
    std::shared_ptr<EffectEngine> engine(new EffectEngine(settings, clock));
    std::vector<Launch::Step> steps;
    const bool ok = engine->prepare(std::move(types), reason, steps);
    for (Launch::Step& step : steps) Launch::shared().addStep(std::move(step.name), step.seconds);
    return ok ? engine : nullptr;
}

std::shared_ptr<EffectEngine> EffectEngine::start(const EffectSettings& settings, Done done,
                                                  std::vector<EffectType> types, const Clock& clock) {
    std::shared_ptr<EffectEngine> engine = startLater(settings, std::move(done), std::move(types), clock);
    engine->beginPreparing();
    return engine;
}

std::shared_ptr<EffectEngine> EffectEngine::startLater(const EffectSettings& settings, Done done,
                                                       std::vector<EffectType> types, const Clock& clock) {
    std::shared_ptr<EffectEngine> engine(new EffectEngine(settings, clock));
    engine->waiting_ = Waiting{std::move(types), std::move(done)};
    return engine;
}

void EffectEngine::beginPreparing() {
    if (!waiting_) return;
    Waiting waiting = std::move(*waiting_);
    waiting_.reset();
    // The worker only borrows the engine: its destructor stops and joins the worker first.
    worker_ =
        std::thread([e = this, types = std::move(waiting.types), done = std::move(waiting.done)]() mutable {
            std::string reason;
            std::vector<Launch::Step> steps;
            const bool ok = e->prepare(std::move(types), reason, steps);
            // The launch record is the main thread's.
            MainQueue::post([steps = std::move(steps)]() mutable {
                for (Launch::Step& step : steps) Launch::shared().addStep(std::move(step.name), step.seconds);
            });
            if (done) done(ok ? std::string() : reason);
        });
}

EffectEngine::EffectEngine(const EffectSettings& settings, const Clock& clock) : clock_(&clock) {
    start_ = clock.mediaTime();
    settings_.effects = withFiniteNumbers(settings);
}

bool EffectEngine::prepare(std::vector<EffectType> types, std::string& reason,
                           std::vector<Launch::Step>& steps) {
    auto gpu = GpuContext::create();
    if (!gpu) {
        reason = gpu.error().message();
        state_ = State::failed;
        return false;
    }
    gpu_ = std::move(*gpu);
    if (!build(std::move(types), reason, steps)) {
        gpu_->release();
        state_ = State::failed;
        return false;
    }
    const std::string& renderer = gpu_->renderer();
    if (softwareRenderer(renderer)) {
        {
            std::lock_guard lock(lock_);
            workingSide_ = kSoftwareWorkingSide;
            tiledBlur_ = false;
        }
        if (Log::enabled())
            Log::print("effects: working size at most " + std::to_string(kSoftwareWorkingSide) +
                       " px (software renderer " + renderer + ")");
    } else if (Log::enabled()) {
        Log::print("effects: working size of the frame (renderer " + renderer + ")");
    }
    // The processing queue takes the context on its first frame after this.
    gpu_->release();
    state_ = State::ready;
    return true;
}

bool EffectEngine::ready() const { return state_ == State::ready; }

bool EffectEngine::build(std::vector<EffectType> types, std::string& reason,
                         std::vector<Launch::Step>& steps) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = std::max(maxSize, 1);
    glGenBuffers(1, &uniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(EffectUniforms), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &listBuffer_);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, listBuffer_);
    glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof(Vec4), nullptr, GL_DYNAMIC_DRAW);
    glGenFramebuffers(1, &framebuffer_);

    // Every program in kind order, then the engine's own.
    std::sort(types.begin(), types.end(),
              [](const EffectType& a, const EffectType& b) { return a.kind < b.kind; });
    std::vector<std::pair<std::string, std::string>> sources;
    for (const EffectType& type : types) {
        for (const KernelText& k : type.kernels)
            sources.emplace_back(k.name, effectKernelSource(type.shader + "\n" + k.text));
    }
    sources.emplace_back("levelLog", std::string(effectPrelude()) + std::string(kLevelLog));
    sources.emplace_back("autoLevel", std::string(effectPrelude()) + std::string(kAutoLevel));
    // The helper variants the effects use are built now; any other on its first use.
    for (TextureFormat f : kHelperFormats) {
        lazy_[helperName("scale", f)] = std::string(effectPrelude()) + withImageFormat(kScale, f);
        lazy_[helperName("mean", f)] = std::string(effectPrelude()) + withImageFormat(kMean, f);
        lazy_[helperName("blur", f)] = std::string(effectPrelude()) + withImageFormat(kBlur, f);
        lazy_[helperName("blurPaired", f)] = std::string(effectPrelude()) + withImageFormat(kBlurPaired, f);
        lazy_[helperName("reduce", f)] = std::string(effectPrelude()) + withImageFormat(kReduce, f);
    }
    for (const auto& [helper, format] : kLaunchHelpers) {
        const std::string name = helperName(helper, format);
        sources.emplace_back(name, lazy_.at(name));
        lazy_.erase(name);
    }

    const double compileStart = clock_->mediaTime();
    bool ok = true;
    for (const auto& [name, source] : sources) {
        if (stopping_) {
            reason = "the engine was closed while its kernels compiled";
            ok = false;
            break;
        }
        if (programs_.count(name)) {
            reason = "kernel " + name + " is defined twice";
            ok = false;
            break;
        }
        auto program = gpu_->compileCompute(source);
        if (!program) {
            reason = "kernel " + name + ": " + program.error().message();
            ok = false;
            break;
        }
        programs_[name] = Program{*program};
    }
    steps.push_back({"shaderCompile", clock_->mediaTime() - compileStart});

    // Mesa builds a kernel's machine code on its first dispatch: one empty dispatch each now,
    // so the first frame does not pay for it.
    const double warmStart = clock_->mediaTime();
    if (ok) {
        const EffectUniforms uniforms;
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer_);
        glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, listBuffer_);
        for (const auto& [name, program] : programs_) {
            glUseProgram(program.name);
            glDispatchCompute(1, 1, 1);
        }
        glUseProgram(0);
        glFinish();
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            reason = "the driver refused the kernels (GL error " + std::to_string(error) + ")";
            ok = false;
        }
    }
    steps.push_back({"pipelines", clock_->mediaTime() - warmStart});
    if (!ok) return false;
    for (EffectType& t : types) types_[t.kind] = std::move(t);
    return true;
}

EffectEngine::~EffectEngine() {
    stopping_ = true;
    if (worker_.joinable()) worker_.join();
    if (!gpu_) return;
    // GL objects can only go while the context is current here; when another thread still
    // holds it they go with the context.
    if (!makeCurrent()) return;
    effects_.clear();
    wideEffects_.clear();
    scratch_.release();
    input_ = Texture();
    wideInput_ = Texture();
    for (auto& [name, program] : programs_) glDeleteProgram(program.name);
    programs_.clear();
    if (uniformBuffer_) glDeleteBuffers(1, &uniformBuffer_);
    if (listBuffer_) glDeleteBuffers(1, &listBuffer_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (blurFramebuffer_) glDeleteFramebuffers(1, &blurFramebuffer_);
}

bool EffectEngine::makeCurrent() {
    return state_ == State::ready && gpu_ && (gpu_->isCurrent() || gpu_->makeCurrent());
}

const std::string& EffectEngine::renderer() const {
    static const std::string kNone;
    return ready() ? gpu_->renderer() : kNone;
}

bool EffectEngine::softwareRenderer(std::string_view renderer) { return GpuContext::softwareRenderer(renderer); }

std::shared_ptr<GpuContext> EffectEngine::context(const std::shared_ptr<EffectEngine>& engine) {
    if (!engine || !engine->ready()) return nullptr;
    return {engine, engine->gpu_.get()};
}

TextureSet::Size EffectEngine::workingSize(int width, int height, int longestSide) {
    const int longer = std::max(width, height);
    if (longestSide <= 0 || longer <= longestSide) return {width, height};
    const double s = static_cast<double>(longestSide) / longer;
    return {std::max(1, static_cast<int>(std::lround(width * s))),
            std::max(1, static_cast<int>(std::lround(height * s)))};
}

void EffectEngine::setWorkingSide(int longestSide) {
    std::lock_guard lock(lock_);
    workingSide_ = std::max(longestSide, 0);
}

int EffectEngine::workingSide() const {
    std::lock_guard lock(lock_);
    return workingSide_;
}

void EffectEngine::setSettings(const EffectSettings& effects, bool previewing, std::set<EffectKind> also) {
    Settings s{withFiniteNumbers(effects), previewing, std::move(also)};
    std::lock_guard lock(lock_);
    settings_ = std::move(s);
}

EffectEngine::Settings EffectEngine::settings() const {
    std::lock_guard lock(lock_);
    return settings_;
}

void EffectEngine::setWideFactor(double factor) {
    std::lock_guard lock(lock_);
    wideFactor_ = std::max(finiteOr(factor, 1.0), 1.0);
}

double EffectEngine::wideFactor() const {
    std::lock_guard lock(lock_);
    return wideFactor_;
}

std::vector<EffectKind> EffectEngine::liveEffects() const {
    std::vector<EffectKind> kinds;
    for (const auto& [k, e] : effects_) kinds.push_back(k);
    return kinds;
}

std::vector<EffectKind> EffectEngine::liveWideEffects() const {
    std::vector<EffectKind> kinds;
    for (const auto& [k, e] : wideEffects_) kinds.push_back(k);
    return kinds;
}

std::size_t EffectEngine::pooledBuffers(EffectKind kind) const {
    const auto found = pools_.find(kind);
    return found == pools_.end() ? 0 : found->second->bufferCount();
}

void EffectEngine::resetEffects() {
    effects_.clear();
    wideEffects_.clear();
}

const EffectEngine::Program* EffectEngine::program(std::string_view name) {
    if (const auto found = programs_.find(name); found != programs_.end()) return &found->second;
    const auto lazy = lazy_.find(name);
    if (lazy == lazy_.end()) return nullptr;
    auto compiled = gpu_->compileCompute(lazy->second);
    lazy_.erase(lazy);
    if (!compiled) return nullptr;
    return &(programs_[std::string(name)] = Program{*compiled});
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool EffectEngine::addKernel(const std::string& name, std::string_view text) {
    std::string source = effectKernelSource(text);
    if (const auto known = sources_.find(name); known != sources_.end()) return known->second == source;
    if (programs_.count(name) || lazy_.count(name)) return false;
    lazy_[name] = source;
    sources_[name] = std::move(source);
    return true;
}

bool EffectEngine::dispatch(std::string_view kernel, std::initializer_list<const Texture*> textures,
                            const EffectUniforms& uniforms, std::span<const Vec4> extra, int width,
                            int height) {
    const Program* p = program(kernel);
    if (!p || width < 1 || height < 1) return false;
    glUseProgram(p->name);
    GLuint unit = 0;
    for (const Texture* t : textures) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, t ? t->name() : 0);
        if (t && *t && t->format() != TextureFormat::depth32f)
            glBindImageTexture(unit, t->name(), 0, GL_FALSE, 0, GL_READ_WRITE, glInternalFormat(t->format()));
        ++unit;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    static const Vec4 kZero{};
    const std::span<const Vec4> list = extra.empty() ? std::span<const Vec4>(&kZero, 1) : extra;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, listBuffer_);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(list.size_bytes()), list.data(),
                 GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, listBuffer_);
    glDispatchCompute(static_cast<GLuint>((width + 15) / 16), static_cast<GLuint>((height + 15) / 16), 1);
    // GL tracks no hazards between dispatches: what one writes, the next may read.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    return true;
}

const Texture& EffectEngine::autoLevel(const Texture& source, TextureSet& textures, float strength) {
    Texture& small = textures.get("levelSmall", *this, 64, 36, TextureFormat::rgba16f);
    Texture& logs = textures.get("levelLog", *this, 64, 36, TextureFormat::r32f);
    Texture& average = textures.get("levelAverage", *this, 1, 1, TextureFormat::r32f);
    Texture& gain = textures.get("levelGain", *this, 1, 1, TextureFormat::r32f);
    scale(source, small);
    dispatch("levelLog", {&small, &logs}, EffectUniforms{}, {}, 64, 36);
    mean(logs, average);
    EffectUniforms u;
    u.p[0] = strength;
    dispatch("autoLevel", {&average, &gain}, u, {}, 1, 1);
    return gain;
}

void EffectEngine::scale(const Texture& from, const Texture& to) {
    dispatch(helperName("scale", to.format()), {&from, &to}, EffectUniforms{}, {}, to.width(), to.height());
}

void EffectEngine::mean(const Texture& from, const Texture& to) {
    dispatch(helperName("mean", to.format()), {&from, &to}, EffectUniforms{}, {}, 16, 16);
}

void EffectEngine::blur(const Texture& from, const Texture& to, float sigma) {
    sigma = std::max(std::isfinite(sigma) ? sigma : 0.25f, 0.25f);
    const int width = to.width();
    const int height = to.height();
    const bool tiled = tiledBlur();
    // A wide blur runs on a copy reduced 2 or 4 times, its sigma there at least 1.75 texels:
    // the error against a true Gaussian stays near 0.005 of a unit step, where a further
    // reduction nears 0.01. Shared-memory tiles reduce further when the taps would outrun
    // their apron.
    int factor = 1;
    const auto fits = [&](int f) { return width >= 4 * f && height >= 4 * f; };
    while (fits(2 * factor) && ((factor < kBlurMaxReduction && sigma / (2 * factor) >= kBlurReducedSigma) ||
                                (tiled && 3 * sigma / factor > kBlurApron)))
        factor *= 2;
    // The 1 3 3 1 reductions and the bilinear way up count towards the variance.
    double variance = static_cast<double>(sigma) * sigma;
    if (factor > 1)
        variance = (variance - (factor * factor - 1) / 4.0 - factor * factor / 6.0) / (factor * factor);
    const double small = std::sqrt(std::max(variance, 0.0625));
    const int radius = std::min(static_cast<int>(std::ceil(3 * small)), kBlurApron);
    std::vector<Vec4> weights;
    if (tiled) {
        weights.resize(static_cast<std::size_t>(radius) + 1);
        double total = 0;
        for (int i = 0; i <= radius; ++i) {
            weights[i][0] = static_cast<float>(std::exp(-0.5 * i * i / (small * small)));
            total += (i == 0 ? 1 : 2) * weights[i][0];
        }
        for (Vec4& w : weights) w[0] = static_cast<float>(w[0] / total);
    }

    const std::string kernel = helperName(tiled ? "blur" : "blurPaired", to.format());
    const auto along = [&](int axis) {
        EffectUniforms u;
        if (tiled)
            u.p = {static_cast<float>(radius), axis == 0 ? 1.0f : 0.0f, 0, 0};
        else
            u.p = {static_cast<float>(small), axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, 0};
        return u;
    };
    if (factor == 1) {
        const Texture& across = scratch(width, height, to.format());
        dispatch(kernel, {&from, &across}, along(0), weights, width, height);
        dispatch(kernel, {&across, &to}, along(1), weights, width, height);
        return;
    }
    // Each reduced copy keeps a margin of the clamped edge as wide as kBlurMargin texels of the
    // last one, so its blur sees the same edge as the full picture's and the way up never
    // clamps.
    const Texture* reduced = &from;
    int margin = 0;
    int coreWidth = width;
    int coreHeight = height;
    for (int f = 2; f <= factor; f *= 2) {
        const int next = kBlurMargin * factor / f;
        coreWidth = (coreWidth + 1) / 2;
        coreHeight = (coreHeight + 1) / 2;
        const Texture& half = scratch(coreWidth + 2 * next, coreHeight + 2 * next, to.format(), "reduced");
        EffectUniforms shift;
        shift.p[0] = static_cast<float>(margin - 2 * next);
        dispatch(helperName("reduce", to.format()), {reduced, &half}, shift, {}, half.width(), half.height());
        reduced = &half;
        margin = next;
    }
    const int w = reduced->width();
    const int h = reduced->height();
    const Texture& across = scratch(w, h, to.format());
    dispatch(kernel, {reduced, &across}, along(0), weights, w, h);
    dispatch(kernel, {&across, reduced}, along(1), weights, w, h);
    // The way up is a linear blit: on a software renderer the rasteriser's copy beats a
    // kernel's stores. The reduced copy's core lies over the whole picture (an overhang where
    // a size does not divide is clipped). The two go on framebuffers of their own: one holding
    // both would be clipped to the smaller.
    if (!blurFramebuffer_) glGenFramebuffers(1, &blurFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, blurFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, reduced->name(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to.name(), 0);
    glBlitFramebuffer(margin, margin, margin + coreWidth, margin + coreHeight, 0, 0, coreWidth * factor,
                      coreHeight * factor, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void EffectEngine::setTiledBlur(bool tiled) {
    std::lock_guard lock(lock_);
    tiledBlur_ = tiled;
}

bool EffectEngine::tiledBlur() const {
    std::lock_guard lock(lock_);
    return tiledBlur_;
}

void EffectEngine::clear(const Texture& texture) {
    if (!texture || texture.format() == TextureFormat::depth32f) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(), 0);
    const GLfloat zero[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, zero);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

const Texture& EffectEngine::scratch(int width, int height, TextureFormat format, std::string_view use) {
    return scratch_.get(std::string(use) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                            imageFormatName(format),
                        *this, width, height, format);
}

// ---------------------------------------------------------------------------------------------
// One frame

const Texture* EffectEngine::takeFrame(const Frame& frame) {
    if (!frame) return nullptr;
    const PixelBuffer* b = frame.pixelBuffer.get();
    const TextureSet::Size size = workingSize(b->width(), b->height(), workingSide());
    if (size.width != b->width() || size.height != b->height()) {
        // Averaging areas on the CPU costs less than a pass over the whole frame on a
        // software renderer, and only the smaller picture crosses over.
        if (!working_ || working_->width() != size.width || working_->height() != size.height)
            working_ = PixelBuffer::create(size.width, size.height);
        if (!working_) return nullptr;
        if (2 * size.width == b->width() && 2 * size.height == b->height()) {
            halve(*b, *working_);
        } else {
            const auto kit = VisionKit::open();
            if (!kit) return nullptr;
            // Only read through: the cast does not lead to a write.
            const VisionKit::Picture from{const_cast<std::uint8_t*>(b->data()), b->width(), b->height(),
                                          b->bytesPerRow()};
            const VisionKit::Picture to{working_->data(), size.width, size.height, working_->bytesPerRow()};
            (*kit)->resize(from, to, 4, VisionResize::area);
        }
        b = working_.get();
    }
    if (!input_ || input_.width() != size.width || input_.height() != size.height) {
        input_ = Texture(size.width, size.height, TextureFormat::rgba8);
        if (!input_) return nullptr;
        // The bytes go in as they lie (B, G, R, A), the driver's plain copy; sampling swaps
        // red and blue back.
        glBindTexture(GL_TEXTURE_2D, input_.name());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(b->bytesPerRow() / 4));
    glBindTexture(GL_TEXTURE_2D, input_.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b->width(), b->height(), GL_RGBA, GL_UNSIGNED_BYTE, b->data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR ? &input_ : nullptr;
}

void EffectEngine::readBack(const Texture& texture, PixelBuffer& buffer) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(buffer.bytesPerRow() / 4));
    glBindTexture(GL_TEXTURE_2D, texture.name());
    // The texture's bytes as they lie: outputs were stored blue first.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void EffectEngine::preparePools(std::map<EffectKind, std::unique_ptr<PixelBufferPool>>& pools,
                                TextureSet::Size& poolSize, int width, int height, bool wideOnly) {
    const TextureSet::Size size{width, height};
    if (size == poolSize && !pools.empty()) return;
    poolSize = size;
    pools.clear();
    for (EffectKind kind : kAllEffectKinds) {
        if (wideOnly && !patterned().count(kind)) continue;
        pools[kind] = std::make_unique<PixelBufferPool>(width, height, ColorSpace::srgb, std::nullopt);
    }
}

void EffectEngine::renderPass(const std::vector<EffectKind>& kinds, const Texture& source, const Frame& frame,
                              const Settings& settings, double time, const EffectPass& shape,
                              std::map<EffectKind, std::unique_ptr<FrameEffect>>& effects,
                              std::map<EffectKind, std::unique_ptr<PixelBufferPool>>& pools,
                              std::map<EffectKind, Frame>& out) {
    const Texture& destination = scratch(source.width(), source.height(), TextureFormat::rgba8);
    for (EffectKind kind : kinds) {
        const auto pool = pools.find(kind);
        if (pool == pools.end()) continue;
        PixelBufferRef buffer = pool->second->take();
        if (!buffer || !destination) continue;
        buffer->setColorSpace(frame.pixelBuffer->colorSpace());
        std::unique_ptr<FrameEffect>& effect = effects[kind];
        if (!effect) effect = types_.at(kind).make();
        const EffectPass pass{*this,       source,      frame,         destination,  settings.effects,
                              time,        frameIndex_, shape.regions, shape.points, shape.faces,
                              shape.parts, shape.motion};
        // An effect that wrote nothing is left out, so nobody shows a stale buffer.
        if (!effect->encode(pass)) continue;
        readBack(destination, *buffer);
        out[kind] = Frame(std::move(buffer));
    }
}

void EffectEngine::render(const Frame& frame, const std::vector<Rect>& regions,
                          const std::vector<Rect>& points, const std::vector<Rect>& faces,
                          const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts,
                          const std::vector<Rect>& motion, SerialQueue&, Completion completion) {
    // Until the kernels are ready frames pass without effects; a chosen effect starts with the
    // first frame after.
    if (!ready()) {
        completion(EffectOutput{});
        return;
    }
    Settings settings;
    double factor = 1;
    {
        std::lock_guard lock(lock_);
        settings = settings_;
        factor = wideFactor_;
    }
    std::vector<EffectKind> active;
    for (EffectKind kind : settings.effects.active(settings.previewing)) active.push_back(kind);
    for (EffectKind kind : settings.also) active.push_back(kind);
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
    // Kinds whose effect is not built render nothing.
    std::erase_if(active, [&](EffectKind k) { return !types_.count(k); });

    const double t0 = clock_->mediaTime();
    const Texture* input = active.empty() || !frame || !makeCurrent() ? nullptr : takeFrame(frame);
    if (!input) {
        completion(EffectOutput{});
        return;
    }
    // Pools, outputs and the wide pass follow the working picture; windows show unit
    // rectangles of it, so a smaller picture changes their detail, not their place.
    // Scratch textures are kept by size: a new working or wide size leaves the old ones unused.
    const std::array<int, 3> scratchFor{input->width(), input->height(),
                                        static_cast<int>(std::lround(input->width() * factor))};
    if (scratchFor != scratchFor_) {
        scratch_.release();
        scratchFor_ = scratchFor;
    }
    preparePools(pools_, poolSize_, input->width(), input->height(), false);
    for (auto& [kind, pool] : pools_)
        pool->trim(std::binary_search(active.begin(), active.end(), kind) ? kSpareBuffers : 0);
    ++frameIndex_;
    const double time = std::max(t0 - start_, 0.0);
    const Texture none;
    const EffectPass shape{*this,  input_, frame, none,  settings.effects, time, frameIndex_, regions,
                           points, faces,  parts, motion};

    EffectOutput output;
    renderPass(active, input_, frame, settings, time, shape, effects_, pools_, output.frames);
    std::erase_if(effects_, [&](const auto& e) {
        return std::find(active.begin(), active.end(), e.first) == active.end();
    });

    std::vector<EffectKind> wide;
    if (factor > 1.01) {
        for (EffectKind kind : active)
            if (patterned().count(kind)) wide.push_back(kind);
    }
    if (!wide.empty()) {
        const int W = static_cast<int>(std::lround(input->width() * factor));
        const int H = input->height();
        const int limit = std::min(maxTextureSize_, PixelBuffer::kMaxSide);
        if (W <= limit) {
            preparePools(widePools_, widePoolSize_, W, H, true);
            for (auto& [kind, pool] : widePools_)
                pool->trim(std::find(wide.begin(), wide.end(), kind) != wide.end() ? kSpareBuffers : 0);
            if (!wideInput_ || wideInput_.width() != W || wideInput_.height() != H)
                wideInput_ = Texture(W, H, TextureFormat::rgba8);
            if (wideInput_) {
                scale(input_, wideInput_);
                renderPass(wide, wideInput_, frame, settings, time, shape, wideEffects_, widePools_,
                           output.wide);
            }
        } else {
            wide.clear();
        }
    }
    std::erase_if(wideEffects_,
                  [&](const auto& e) { return std::find(wide.begin(), wide.end(), e.first) == wide.end(); });
    if (wide.empty()) {
        wideInput_ = Texture();
        widePools_.clear();
        widePoolSize_ = {};
    }

    // The overlays draw on the read-back pictures, after all of the frame's GPU work.
    for (auto& [kind, out] : output.frames) {
        if (const auto e = effects_.find(kind); e != effects_.end()) e->second->overlay(*out.pixelBuffer);
    }
    for (auto& [kind, out] : output.wide) {
        if (const auto e = wideEffects_.find(kind); e != wideEffects_.end())
            e->second->overlay(*out.pixelBuffer);
    }
    output.milliseconds = (clock_->mediaTime() - t0) * 1000.0;
    completion(std::move(output));
}

}  // namespace orvane
