/*
 * Draws the camera frame as grey depth from whichever estimate is newest, which usually belongs to
 * an earlier frame. encode() offers the frame to the estimator, uploads the latest map if its
 * version is new, lets the near/far range follow it, and runs one kernel that enlarges, normalises
 * and smooths it. Two swapped textures carry the smoothed values from frame to frame. report()
 * runs with each encoded frame and sums up timings about once a second.
 */
#include "app/effects/depth_effect.h"

#include <string>

#include "app/effects/depth_estimator.h"
#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "core/base/format.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// With near 8 and far 2 a depth of 5 becomes 0.5, and a contrast of 2 makes that 0.25. Zero skips
// pow(), which GLSL leaves undefined there for exponents of 0 or less. Smoothing works in full on
// changes below 0.04 and not at all above 0.15: at 0.8, a step from 0.50 to 0.52 shows as 0.504.
// The history is stored before the picture's brightness is mixed in, so that shading does not feed
// back.
constexpr const char* kDepthMapKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D depth;
layout(binding = 2) uniform sampler2D previous;
layout(r16f, binding = 3) writeonly uniform image2D next;
layout(rgba8, binding = 4) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec3 colour = texture(source, uv).rgb;

    float value = 0.18;
    if (u.q.z > 0.5) {
        // The coarse map follows the picture's edges: each of the 3 × 3 depth texels around
        // the pixel counts as much as its camera colour matches the pixel's.
        vec2 cells = vec2(textureSize(depth, 0));
        vec2 at = uv * cells;
        vec2 base = floor(at);
        float sum = 0.0;
        float weights = 0.0;
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                vec2 centre = base + vec2(i, j) + 0.5;
                vec2 st = centre / cells;
                vec3 difference = texture(source, st).rgb - colour;
                vec2 offset = at - centre;
                float w = exp(-dot(difference, difference) * u.q.w - dot(offset, offset) * 0.8);
                sum += texture(depth, st).r * w;
                weights += w;
            }
        }
        float d = weights > 1e-5 ? sum / weights : texture(depth, uv).r;
        value = clamp((d - u.q.y) / max(1e-4, u.q.x - u.q.y), 0.0, 1.0);
        value = value > 0.0 ? pow(value, u.p.x) : 0.0;
        if (u.p.w > 0.5) value = 1.0 - value;
    }

    // Small changes are the network's jitter and are smoothed; large ones are real motion.
    float before = texture(previous, uv).r;
    float settle = u.p.y * (1.0 - smoothstep(0.04, 0.15, abs(value - before)));
    float eased = mix(value, before, settle);
    imageStore(next, gid, vec4(eased));

    float shown = mix(eased, eased * (0.6 + 0.8 * luma(colour)), u.p.z);
    imageStore(destination, gid, vec4(vec3(clamp(shown, 0.0, 1.0)), 1.0));
}
)";

}  // namespace

DepthEffect::DepthEffect(DepthEstimator& estimator) : estimator_(estimator) {}

bool DepthEffect::encode(const EffectPass& pass) {
    const DepthSettings& s = pass.settings.depth;
    EffectEngine& engine = pass.engine;
    const int w = pass.source.width();
    const int h = pass.source.height();
    textures_.follow(w, h);

    estimator_.submit(pass.buffer);
    const std::shared_ptr<const DepthEstimator::Estimate> latest = estimator_.latest();
    // Guards against a second upload and also sets the pace of the range: it eases once per new
    // estimate, however many frames are drawn between two of them.
    if (latest && latest->version != shownVersion_) {
        shownVersion_ = latest->version;
        // The version is already marked as shown, so a failed upload is not tried again. The flat
        // grey returns until a later estimate arrives.
        if (!latest->texture(depthTexture_)) depthTexture_ = Texture();
        // Eases over about five estimates; jumps at once from an inverted or empty range.
        const float k = far_ < near_ ? 0.2f : 1.0f;
        // The factor was chosen once, before either end moves, so both take the same share. From
        // the initial 1, estimates with a near value of 6 give 2, then 2.8.
        near_ += (latest->near - near_) * k;
        far_ += (latest->far - far_) * k;
    }
    report(engine.clock().mediaTime());

    using F = TextureFormat;
    const Texture* history[2] = {&textures_.get("historyA", engine, w, h, F::r16f),
                                 &textures_.get("historyB", engine, w, h, F::r16f)};
    // Fills the depth binding until there is a map. The kernel does not read it then, as q.z is 0.
    const Texture& empty = textures_.get("empty", engine, 1, 1, F::r16f);
    if (!*history[0] || !*history[1] || !empty) return false;
    const Texture& previous = *history[historyIndex_];
    const Texture& next = *history[1 - historyIndex_];
    historyIndex_ = 1 - historyIndex_;

    const bool hasDepth = static_cast<bool>(depthTexture_);
    EffectUniforms uniforms;
    uniforms.p = {uniformFloat(s.contrast), uniformFloat(s.smoothing), uniformFloat(s.detail),
                  s.invert ? 1.0f : 0.0f};
    // The edge weight multiplies the squared colour difference. With edges at 1, a difference of
    // 0.2 in each channel gives exp(−0.12 × 60), under 0.001, so that depth texel hardly counts.
    // At 0 only distance matters.
    uniforms.q = {near_, far_, hasDepth ? 1.0f : 0.0f, uniformFloat(s.edges * 60)};
    return engine.dispatch(
        "depthMap", {&pass.source, hasDepth ? &depthTexture_ : &empty, &previous, &next, &pass.destination},
        uniforms, {}, pass.destination.width(), pass.destination.height());
}

void DepthEffect::report(double now) {
    // The first call only starts the interval, so no line appears before a second has passed.
    if (!lastReport_) lastReport_ = now;
    if (const auto latest = estimator_.latest()) {
        // Measured on the estimator's clock, which its worker also uses, since `now` comes from
        // the engine's clock and serves only to time the reports.
        ageTotal_ += estimator_.clock().mediaTime() - latest->captured;
        ++ageFrames_;
    }
    if (now - *lastReport_ < 1.0) return;
    // Taken even with logging off, because taking resets the counters; otherwise the first line
    // after switching it on would cover a far longer span.
    const DepthEstimator::Counters counters = estimator_.takeCounters();
    if (Log::enabled()) {
        // The mean per estimate in milliseconds: 20 estimates in 0.5 seconds give 25. Without
        // estimates it is 0 rather than a division by zero.
        const double inference =
            counters.estimates > 0 ? counters.inferenceSeconds / counters.estimates * 1000 : 0;
        const double age = ageFrames_ > 0 ? ageTotal_ / ageFrames_ * 1000 : 0;
        Log::print("depth: " + std::to_string(counters.estimates) +
                   "/s inference=" + formatFixed(inference, 1) + "ms age=" + formatFixed(age, 0) + "ms");
    }
    lastReport_ = now;
    ageTotal_ = 0;
    ageFrames_ = 0;
}

// The factory keeps a reference, so the estimator must outlive this entry as well as the effects
// made from it.
EffectType depthEffectType(DepthEstimator& estimator) {
    return {EffectKind::depth, "", {{"depthMap", kDepthMapKernel}}, [&estimator] {
                return std::make_unique<DepthEffect>(estimator);
            }};
}

// The shared estimator is made when the first depth effect is, not with the catalogue.
EffectType depthEffectType() {
    return {EffectKind::depth, "", {{"depthMap", kDepthMapKernel}}, [] {
                return std::make_unique<DepthEffect>(DepthEstimator::shared());
            }};
}

}  // namespace orvane
