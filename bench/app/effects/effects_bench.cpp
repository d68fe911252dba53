#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "app/effects/crt_effect.h"
#include "app/effects/effect_engine.h"
#include "bench_support.h"
#include "platform/dispatch/serial_queue.h"

// One frame of each effect through the whole engine: upload, the effect's passes, read-back
// and overlay. llvmpipe runs the kernels on the CPU, so LP_NUM_THREADS and taskset decide how
// many cores it gets. The time is the frame's on a busy machine; "cpu_ms" is the processor time
// of all the process's threads a frame, what the frame costs whatever else runs.

namespace orvane {
namespace {

// Regions as the motion pipeline hands them over: a few boxes and a face.
const std::vector<Rect>& regions() {
    static const std::vector<Rect> r{{0.1, 0.2, 0.2, 0.3}, {0.5, 0.4, 0.15, 0.2}, {0.4, 0.15, 0.12, 0.2}};
    return r;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void renderFrames(benchmark::State& state, EffectSettings settings, bool previewing,
                  std::pair<int, int> size) {
    EffectEngine* e = bench::engine();
    if (!e) {
        state.SkipWithError("no OpenGL 4.3");
        return;
    }
    const Frame& frame = bench::picture(size.first, size.second);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    e->setSettings(settings, previewing, {});
    e->setWideFactor(1);
    e->resetEffects();
    static SerialQueue unused("orvane.effects.bench");
    std::size_t rendered = 0;
    // Two frames first: textures, pools and the kernels' first-use costs are not what a
    // running effect pays.
    for (int i = 0; i < 2; ++i)
        e->render(frame, regions(), {}, regions(), {}, regions(), unused, [](EffectOutput) {});
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        e->render(frame, regions(), {}, regions(), {}, regions(), unused,
                  [&](EffectOutput o) { rendered = o.frames.size(); });
    }
    state.counters["cpu_ms"] =
        (processCpuMs() - cpuStart) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (rendered == 0) state.SkipWithError("the engine rendered nothing");
    state.counters["kinds"] = static_cast<double>(rendered);
}

void BM_Effect(benchmark::State& state, EffectKind kind, std::pair<int, int> size) {
    EffectSettings s;
    s.effect = std::string(toString(kind));
    renderFrames(state, s, true, size);
}

// The tube's screen look both ways: as its filter has it, and the software renderers' cheaper
// way, with the one the engine takes on this renderer marked.
void BM_CRTScreen(benchmark::State& state, CRTEffect::ScreenWay way, std::pair<int, int> size) {
    if (EffectEngine* e = bench::engine()) {
        const bool lean = way == CRTEffect::ScreenWay::lean;
        if (CRTEffect::leanScreen(*e) == lean) state.SetLabel("the engine's way here");
    }
    CRTEffect::setScreenWay(way);
    EffectSettings s;
    s.effect = "crt";
    renderFrames(state, s, true, size);
    CRTEffect::setScreenWay(CRTEffect::ScreenWay::automatic);
}

// `--mix`: every built effect dealt to windows at once.
void BM_Mix(benchmark::State& state, std::pair<int, int> size) {
    EffectSettings s;
    s.mixEnabled = true;
    renderFrames(state, s, false, size);
}

constexpr std::pair<int, int> kSizes[] = {{640, 360}, {1920, 1080}};

std::string sizeName(std::pair<int, int> size) {
    return std::to_string(size.first) + "x" + std::to_string(size.second);
}

const bool effectBenchesRegistered = [] {
    for (const EffectType& t : builtInEffectTypes()) {
        for (const auto& size : kSizes)
            benchmark::RegisterBenchmark(
                ("BM_Effect/" + std::string(toString(t.kind)) + "/" + sizeName(size)).c_str(), BM_Effect,
                t.kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    for (const auto& size : kSizes) {
        for (const auto& [way, name] : {std::pair{CRTEffect::ScreenWay::exact, "exact"},
                                        std::pair{CRTEffect::ScreenWay::lean, "lean"}})
            benchmark::RegisterBenchmark(("BM_CRTScreen/" + std::string(name) + "/" + sizeName(size)).c_str(),
                                         BM_CRTScreen, way, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    for (const auto& size : kSizes)
        benchmark::RegisterBenchmark(("BM_Mix/" + sizeName(size)).c_str(), BM_Mix, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvane
