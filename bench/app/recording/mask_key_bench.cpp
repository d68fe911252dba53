// Keying cost per frame of a keyed take: 1920 x 1080 and 1080 x 1920 frames with three
// windows, un-mixed by the kernel on the engine's context (llvmpipe on machines without a
// GPU) and by the processor path. The time per iteration is the time per frame;
// a keyed take at 30 frames a second has 33 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/recording/mask_key.h"
#include "platform/clock/fake_clock.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {
namespace {

EffectEngine* engine() {
    static FakeClock clock;
    static const std::shared_ptr<EffectEngine> e = [] {
        std::string reason;
        return EffectEngine::make(EffectSettings(), reason, {}, clock);
    }();
    if (e) e->makeCurrent();
    return e.get();
}

void keyFrames(benchmark::State& state, bool gpu, int w, int h) {
    EffectEngine* e = gpu ? engine() : nullptr;
    if (gpu && !e) {
        state.SkipWithError("no OpenGL 4.3");
        return;
    }
    const MaskKey::Geometry g{Rect(0, 0, w / 2.0, h / 2.0), Rect(0, 0, w / 2.0, h / 2.0), w, h};
    const std::vector<WindowMap::Entry> windows{{Rect(40, 40, 400, 300), 1, 16},
                                                {Rect(300, 200, 300, 200), 0.8f, 16},
                                                {Rect(100, 350, 200, 80), 1, 0}};
    PixelBufferRef frame = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = frame->row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(200 + (x + y) % 20);
            p[1] = 210;
            p[2] = static_cast<std::uint8_t>(x % 256);
            p[3] = 255;
        }
    PixelBufferRef out = PixelBuffer::create(w, h);
    MaskKey key({0.8f, 0.82f, 0.86f}, g, e);
    for (auto _ : state) {
        key.key(*frame, windows, *out, 25);
        benchmark::DoNotOptimize(out->data());
    }
    if (gpu && !key.keyedOnGpu()) state.SkipWithError("the kernel did not run");
}

const bool maskKeyBenchesRegistered = [] {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1080, 1920}})
        for (const bool gpu : {true, false}) {
            const std::string name = std::string("BM_MaskKey/") + (gpu ? "gpu/" : "processor/") +
                                     std::to_string(w) + "x" + std::to_string(h);
            benchmark::RegisterBenchmark(
                name.c_str(), [gpu, w, h](benchmark::State& state) { keyFrames(state, gpu, w, h); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

}  // namespace
}  // namespace orvane
