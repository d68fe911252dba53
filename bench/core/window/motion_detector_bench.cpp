/*
 * Times motion detection on a synthetic 160 × 90 greyscale film. busyScene draws all 120 frames
 * from a fixed seed before timing starts, and runDetector passes them in turn to one detector that
 * lives as long as the loop. The two benchmarks share that path and differ in dilation and maximum
 * size. Pixels are stored row by row, so (x, y) sits at y * W + x.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/window/motion_detector.h"
#include "core/base/split_mix64.h"

using namespace orvane;

namespace {

constexpr int W = 160;
constexpr int H = 90;

// A busy scene: a textured background with sensor noise and a slow exposure drift, crossed
// by a dozen textured objects of mixed sizes moving on their own paths.
std::vector<std::vector<std::uint8_t>> busyScene(int frames) {
    SplitMix64 random(7);
    std::vector<std::uint8_t> background(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            background[y * W + x] =
                static_cast<std::uint8_t>(90 + 40 * std::sin(x * 0.21) * std::cos(y * 0.17));

    struct Mover {
        double x, y, vx, vy, w, h;
        int tone;
    };
    std::vector<Mover> movers;
    for (int i = 0; i < 12; ++i) {
        // With uniform() in 0…1, speeds reach 3 pixels a frame across and 2 down, sizes run from 4
        // to 30 by 4 to 24, and tone from −80 to 79.
        movers.push_back({random.uniform() * W, random.uniform() * H, (random.uniform() - 0.5) * 6,
                          (random.uniform() - 0.5) * 4, 4 + random.uniform() * 26, 4 + random.uniform() * 20,
                          static_cast<int>(random.uniform() * 160) - 80});
    }

    std::vector<std::vector<std::uint8_t>> out;
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint8_t> g(W * H);
        const int drift = static_cast<int>(6 * std::sin(f * 0.05));
        for (int i = 0; i < W * H; ++i) {
            const int noise = static_cast<int>(random.next() % 9) - 4;
            g[i] = static_cast<std::uint8_t>(std::clamp(background[i] + drift + noise, 0, 255));
        }
        for (Mover& m : movers) {
            // fmod keeps the sign of its argument, so W is added first: x = 1 with vx = −3 becomes
            // 158 and not −2.
            m.x = std::fmod(m.x + m.vx + W, W);
            m.y = std::fmod(m.y + m.vy + H, H);
            // The start is never negative, so only the right and bottom ends need clipping; the
            // part past an edge is not drawn on the other side.
            for (int y = static_cast<int>(m.y); y < std::min(H, static_cast<int>(m.y + m.h)); ++y)
                for (int x = static_cast<int>(m.x); x < std::min(W, static_cast<int>(m.x + m.w)); ++x) {
                    const int v = 128 + m.tone + ((x + y) % 5) * 6;
                    g[y * W + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
        }
        out.push_back(std::move(g));
    }
    return out;
}

void runDetector(benchmark::State& state, MotionDetector::Settings settings) {
    const auto frames = busyScene(120);
    MotionDetector detector(W, H, settings);
    std::size_t i = 0;
    std::size_t boxes = 0, calls = 0;
    for (auto _ : state) {
        auto result = detector.detect(frames[i]);
        boxes += result.size();
        ++calls;
        benchmark::DoNotOptimize(result);
        // After frame 119 the film starts again, so one step in 120 is a jump cut.
        i = (i + 1) % frames.size();
    }
    state.counters["boxes/frame"] = static_cast<double>(boxes) / static_cast<double>(calls);
}

// The look's default detector settings.
void BM_MotionDetectorBusyScene(benchmark::State& state) {
    runDetector(state, {.threshold = 23, .dilation = 1, .minimumPixels = 12, .maximumSize = 1.0});
}
BENCHMARK(BM_MotionDetectorBusyScene)->Unit(benchmark::kMicrosecond);

// Splitting large areas, which searches big regions again level by level.
void BM_MotionDetectorBusySceneSplitting(benchmark::State& state) {
    runDetector(state, {.threshold = 23, .dilation = 2, .minimumPixels = 12, .maximumSize = 0.2});
}
BENCHMARK(BM_MotionDetectorBusySceneSplitting)->Unit(benchmark::kMicrosecond);

}  // namespace
