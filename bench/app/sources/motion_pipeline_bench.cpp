#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "app/sources/cpu_luma_reducer.h"
#include "app/sources/frame.h"
#include "app/sources/motion_pipeline.h"
#include "platform/gpu/gpu_context.h"

using namespace orvane;

namespace {

// A textured 1920 × 1080 picture with a light square that moves between the two frames, so
// the detector finds real motion every frame.
Frame movingSquareFrame(int shift) {
    auto buffer = PixelBuffer::create(1920, 1080);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const bool square = x >= 400 + shift && x < 700 + shift && y >= 300 && y < 600;
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(square ? 220 : x / 10 + noise(random));
            p[1] = static_cast<std::uint8_t>(square ? 220 : y / 6 + noise(random));
            p[2] = static_cast<std::uint8_t>(square ? 220 : 60 + noise(random));
            p[3] = 255;
        }
    return Frame(buffer);
}

const std::array<Frame, 2>& frames() {
    static const std::array<Frame, 2> pair = {movingSquareFrame(0), movingSquareFrame(240)};
    return pair;
}

void runPipeline(benchmark::State& state, std::shared_ptr<GpuContext> gpu) {
    MotionPipeline pipeline(MotionDetector::Settings{}, gpu);
    const auto& pair = frames();
    std::size_t boxes = 0;
    int i = 0;
    for (auto _ : state) {
        auto result = pipeline.process(pair[static_cast<std::size_t>(i++ & 1)]);
        boxes += result.boxes.size();
        benchmark::DoNotOptimize(result);
    }
    if (gpu && !pipeline.usesGpu()) state.SkipWithError("the GPU pass could not be set up");
    state.counters["boxes/frame"] = benchmark::Counter(static_cast<double>(boxes) / static_cast<double>(i));
}

// Luma reduction and motion detection of one frame on the CPU (the path of ORVANE_CPU_REDUCE=1
// and of machines without OpenGL 4.3). Target: under 2 ms on one core.
void BM_MotionPipelineCpu(benchmark::State& state) { runPipeline(state, nullptr); }

// The same through the GL compute pass (llvmpipe on machines without a GPU).
void BM_MotionPipelineGpu(benchmark::State& state) {
    auto created = GpuContext::create();
    if (!created) {
        state.SkipWithError(created.error().message().c_str());
        return;
    }
    runPipeline(state, std::shared_ptr<GpuContext>(std::move(created).value()));
}

// The CPU reduction alone.
void BM_CpuLumaReduction(benchmark::State& state) {
    CpuLumaReducer reducer;
    std::array<std::uint8_t, 160 * 90> grid{};
    const Frame& frame = frames()[0];
    for (auto _ : state) {
        reducer.reduce(*frame.pixelBuffer, grid, 160, 90);
        benchmark::DoNotOptimize(grid);
    }
}

}  // namespace

BENCHMARK(BM_MotionPipelineCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotionPipelineGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuLumaReduction)->Unit(benchmark::kMillisecond);
