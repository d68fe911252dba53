#include <benchmark/benchmark.h>

#include <vector>

#include "core/base/split_mix64.h"
#include "core/window/window_lifecycle.h"

using namespace orvane;

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr int kDetections = 60;
constexpr int kScenes = 64;

// Frames of motion boxes on a 1440 × 900 stage that drift a little from frame to frame, so
// some are covered by young windows and some are born.
std::vector<std::vector<Rect>> scenes() {
    SplitMix64 random(0x5EED);
    std::vector<Rect> base;
    for (int i = 0; i < kDetections; ++i) {
        const double w = 20 + 180 * random.uniform(), h = 20 + 180 * random.uniform();
        base.emplace_back(random.uniform() * (1440 - w), random.uniform() * (900 - h), w, h);
    }
    std::vector<std::vector<Rect>> out;
    for (int f = 0; f < kScenes; ++f) {
        std::vector<Rect> frame;
        for (const Rect& r : base) frame.push_back(r.offsetBy(f * 3.0, f * 2.0));
        out.push_back(std::move(frame));
    }
    return out;
}

// One frame of the window director and the display tick: spawn over the frame's detections,
// then advance. Lives are long so the list stays at the hard limit of 110 windows.
void run(benchmark::State& state, WindowLifecycle::Settings settings) {
    settings.lifetime = 2.0;
    WindowLifecycle model(settings);
    const auto frames = scenes();
    double now = 0;
    long frame = 0;
    const auto step = [&] {
        now += kFrame;
        const auto& detections = frames[frame++ % kScenes];
        auto changes = model.spawn(WindowLifecycle::Kind::motion, detections, now);
        auto removed = model.advance(now);
        benchmark::DoNotOptimize(changes);
        benchmark::DoNotOptimize(removed);
    };
    for (int i = 0; i < 600; ++i) step();

    double windows = 0;
    for (auto _ : state) {
        step();
        windows += static_cast<double>(model.windows().size());
    }
    state.counters["windows"] = benchmark::Counter(windows, benchmark::Counter::kAvgIterations);
}

void BM_LifecycleFrame(benchmark::State& state) { run(state, WindowLifecycle::Settings{}); }

// Worst case: a full bank of 15 births every frame.
void BM_LifecycleFrameFullBank(benchmark::State& state) {
    WindowLifecycle::Settings settings;
    settings.maxSpawnsPerSecond = 900;  // 15 a frame at 60 frames per second
    run(state, settings);
}

}  // namespace

BENCHMARK(BM_LifecycleFrame);
BENCHMARK(BM_LifecycleFrameFullBank);
