#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "../sources/gui_application.h"
#include "app/effects/effect_engine.h"
#include "app/sources/test_pattern_source.h"
#include "platform/dispatch/serial_queue.h"

// One frame of each effect through the whole engine: upload, the effect's passes, read-back
// and overlay. llvmpipe runs the kernels on the CPU, so LP_NUM_THREADS and taskset decide how
// many cores it gets.

namespace orvane {
namespace {

EffectEngine* engine() {
    static const std::shared_ptr<EffectEngine> e = [] {
        ensureGuiApplication();
        std::string reason;
        auto made = EffectEngine::make(EffectSettings(), reason);
        if (made) made->makeCurrent();
        return made;
    }();
    return e.get();
}

const Frame& picture(int width, int height) {
    static std::map<std::pair<int, int>, Frame> pictures;
    Frame& f = pictures[{width, height}];
    if (!f) {
        ensureGuiApplication();
        f = Frame(PixelBuffer::create(width, height));
        TestPatternSource::draw(*f.pixelBuffer, 120, false);
    }
    return f;
}

// Regions as the motion pipeline hands them over: a few boxes and a face.
const std::vector<Rect>& regions() {
    static const std::vector<Rect> r{{0.1, 0.2, 0.2, 0.3}, {0.5, 0.4, 0.15, 0.2}, {0.4, 0.15, 0.12, 0.2}};
    return r;
}

void renderFrames(benchmark::State& state, EffectSettings settings, bool previewing) {
    EffectEngine* e = engine();
    if (!e) {
        state.SkipWithError("no OpenGL 4.3");
        return;
    }
    const Frame& frame = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    e->setSettings(settings, previewing, {});
    e->setWideFactor(1);
    e->resetEffects();
    static SerialQueue unused("orvane.effects.bench");
    std::size_t rendered = 0;
    // Two frames first: textures, pools and the kernels' first-use costs are not what a
    // running effect pays.
    for (int i = 0; i < 2; ++i)
        e->render(frame, regions(), {}, regions(), {}, regions(), unused, [](EffectOutput) {});
    for (auto _ : state) {
        e->render(frame, regions(), {}, regions(), {}, regions(), unused,
                  [&](EffectOutput o) { rendered = o.frames.size(); });
    }
    state.counters["kinds"] = static_cast<double>(rendered);
}

void BM_Effect(benchmark::State& state, EffectKind kind) {
    EffectSettings s;
    s.effect = std::string(toString(kind));
    renderFrames(state, s, true);
}

// `--mix`: every built effect dealt to windows at once.
void BM_Mix(benchmark::State& state) {
    EffectSettings s;
    s.mixEnabled = true;
    renderFrames(state, s, false);
}

const bool registered = [] {
    for (const EffectType& t : builtInEffectTypes()) {
        benchmark::RegisterBenchmark(("BM_Effect/" + std::string(toString(t.kind))).c_str(), BM_Effect,
                                     t.kind)
            ->Args({640, 360})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_Mix", BM_Mix)
        ->Args({640, 360})
        ->Args({1920, 1080})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvane
