#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "app/effects/texture_set.h"
#include "bench_support.h"
#include "platform/gpu/gl.h"

// The engine's Gaussian blur (both its ways: shared-memory tiles and paired bilinear taps,
// each with the reduced pass for wide sigmas) against OpenCV's at the same size and sigma.

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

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
        benchmark::RegisterBenchmark(("BM_Blur/opencv" + tail).c_str(), BM_BlurOpenCV, sigma)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace orvane
