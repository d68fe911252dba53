#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "app/effects/texture_set.h"
#include "bench_support.h"
#include "platform/gpu/gl.h"

// The engine's Gaussian blur (both its ways: shared-memory tiles and paired bilinear taps,
// each with the reduced pass for wide sigmas) against OpenCV's at the same size and sigma, and
// the kernel it replaced (paired taps at full size, weights worked out per pixel) as the
// earlier figure.

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

constexpr std::string_view kEarlierBlur = R"(
layout(binding = 0) uniform sampler2D from;
layout(rgba8, binding = 1) writeonly uniform image2D to;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(to);
    if (outside(gid, size)) return;
    float sigma = max(u.p.x, 0.0001);
    int radius = int(ceil(3.0 * sigma));
    vec2 step = u.p.yz / vec2(size);
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float k = -0.5 / (sigma * sigma);
    vec4 sum = textureLod(from, uv, 0.0);
    float total = 1.0;
    for (int i = 1; i <= radius; i += 2) {
        float w1 = exp(k * float(i * i));
        float w2 = i + 1 <= radius ? exp(k * float((i + 1) * (i + 1))) : 0.0;
        float w = w1 + w2;
        float offset = (float(i) * w1 + float(i + 1) * w2) / w;
        sum += (textureLod(from, uv + step * offset, 0.0) + textureLod(from, uv - step * offset, 0.0)) * w;
        total += 2.0 * w;
    }
    imageStore(to, gid, sum / total);
}
)";

struct Textures {
    TextureSet set;
    const Texture* from = nullptr;
    const Texture* to = nullptr;
};

// The test picture in an rgba8 texture, and a target of its size; null when either failed.
Textures* textures(benchmark::State& state) {
    EffectEngine* e = bench::engine();
    if (!e) {
        state.SkipWithError("no OpenGL 4.3");
        return nullptr;
    }
    const Frame& frame = bench::picture(kWidth, kHeight);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return nullptr;
    }
    static Textures t;
    if (!t.from) {
        e->setWorkingSide(0);
        t.from = e->takeFrame(frame);
        t.to = &t.set.get("to", *e, kWidth, kHeight, TextureFormat::rgba8);
    }
    if (!t.from || !*t.to) {
        state.SkipWithError("the driver refused the textures");
        return nullptr;
    }
    return &t;
}

void BM_BlurEngine(benchmark::State& state, float sigma, bool tiles) {
    Textures* t = textures(state);
    if (!t) return;
    EffectEngine& e = *bench::engine();
    const bool was = e.tiledBlur();
    e.setTiledBlur(tiles);
    for (auto _ : state) {
        e.blur(*t->from, *t->to, sigma);
        glFinish();
    }
    e.setTiledBlur(was);
}

void BM_BlurEarlier(benchmark::State& state, float sigma) {
    Textures* t = textures(state);
    if (!t) return;
    EffectEngine& e = *bench::engine();
    e.addKernel("bench.earlierBlur", kEarlierBlur);
    const Texture& across = t->set.get("across", e, kWidth, kHeight, TextureFormat::rgba8);
    EffectUniforms u;
    for (auto _ : state) {
        u.p = {sigma, 1, 0, 0};
        bool ok = e.dispatch("bench.earlierBlur", {t->from, &across}, u, {}, kWidth, kHeight);
        u.p = {sigma, 0, 1, 0};
        ok = ok && e.dispatch("bench.earlierBlur", {&across, t->to}, u, {}, kWidth, kHeight);
        glFinish();
        if (!ok) {
            state.SkipWithError("the kernel did not build");
            return;
        }
    }
}

// The peer: the same picture's bytes, four 8-bit channels, OpenCV's own kernel size.
void BM_BlurOpenCV(benchmark::State& state, float sigma) {
    const Frame& frame = bench::picture(kWidth, kHeight);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    const PixelBuffer& b = *frame.pixelBuffer;
    const cv::Mat from(b.height(), b.width(), CV_8UC4, const_cast<std::uint8_t*>(b.data()), b.bytesPerRow());
    cv::Mat to(b.height(), b.width(), CV_8UC4);
    for (auto _ : state) {
        cv::GaussianBlur(from, to, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(to.data);
    }
}

const bool registered = [] {
    for (const float sigma : {7.0f, 14.0f}) {
        const std::string tail = "/1920x1080/sigma:" + std::to_string(static_cast<int>(sigma));
        for (const bool tiles : {false, true})
            benchmark::RegisterBenchmark(
                ((tiles ? "BM_Blur/engine_tiles" : "BM_Blur/engine_pairs") + tail).c_str(), BM_BlurEngine,
                sigma, tiles)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Blur/earlier" + tail).c_str(), BM_BlurEarlier, sigma)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Blur/opencv" + tail).c_str(), BM_BlurOpenCV, sigma)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace orvane
