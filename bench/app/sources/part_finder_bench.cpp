#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/sources/half_frame_pool.h"
#include "app/sources/part_detector.h"
#include "app/sources/test_pattern_source.h"
#include "tests/app/sources/painted_face.h"

#include "gui_application.h"

namespace orvane {
namespace {

PartDetector::Settings withoutModels() {
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.models = [](VisionModel) { return std::optional<VisionModelFiles>(); };
    return settings;
}

// Three faces: one just above the smallest wanted size (a twelfth of the height), two larger.
void paintFaces(PixelBuffer& pixels) {
    const double w = pixels.width(), h = pixels.height();
    testing::paintFace(pixels, 0.25 * w, 0.35 * h, h / 15);
    testing::paintFace(pixels, 0.55 * w, 0.55 * h, h / 6);
    testing::paintFace(pixels, 0.8 * w, 0.4 * h, h / 3);
}

// One run of the part finder as the default look starts it (faces, no parts), with OpenCV's
// threads bounded as in the application. Time is wall time; CPU counts every thread of the
// process. The aim is a run under 10 ms.
void run(benchmark::State& state, const PixelBuffer& picture) {
    PartDetector detector(withoutModels());
    const std::size_t faces = detector.detect(picture, true, {}).faces.size();
    if (faces != 3) {
        state.SkipWithError(("found " + std::to_string(faces) + " faces of 3").c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(detector.detect(picture, true, {}));
}

// The half frame of the test picture (1920 × 1080), as `--source test` hands it to the finder.
void BM_PartFinderRunTestPicture(benchmark::State& state) {
    ensureGuiApplication();
    const PixelBufferRef full = PixelBuffer::create(TestPatternSource::kWidth, TestPatternSource::kHeight);
    TestPatternSource::draw(*full, 49, false);
    HalfFramePool halves;
    const Frame half = halves.halve(Frame(full));
    paintFaces(*half.pixelBuffer);
    run(state, *half.pixelBuffer);
}

// The half frame of a camera of the given size, a textured picture.
void BM_PartFinderRunCamera(benchmark::State& state) {
    const auto picture =
        testing::texturedPicture(static_cast<int>(state.range(0)) / 2, static_cast<int>(state.range(1)) / 2);
    paintFaces(*picture);
    run(state, *picture);
}

}  // namespace

BENCHMARK(BM_PartFinderRunTestPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PartFinderRunCamera)
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace orvane
