#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/sources/half_frame_pool.h"
#include "app/sources/part_detector.h"
#include "app/sources/test_pattern_source.h"
#include "app/sources/vision_kit.h"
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

// The half frames the finder gets from `--source test` at 15 runs a second: every second
// picture of the moving test pattern, here with three faces painted in.
std::vector<PixelBufferRef> testPictureHalves(int count) {
    ensureGuiApplication();
    // The half copies come once the vision module is open.
    (void)VisionKit::open();
    HalfFramePool halves;
    std::vector<PixelBufferRef> pictures;
    for (int i = 0; i < count; ++i) {
        const PixelBufferRef full =
            PixelBuffer::create(TestPatternSource::kWidth, TestPatternSource::kHeight);
        TestPatternSource::draw(*full, 49 + 2 * i, false);
        const Frame half = halves.halve(Frame(full));
        const PixelBufferRef copy =
            PixelBuffer::create(half.pixelBuffer->width(), half.pixelBuffer->height());
        for (int y = 0; y < copy->height(); ++y)
            std::copy_n(half.pixelBuffer->row(y), 4 * copy->width(), copy->row(y));
        paintFaces(*copy);
        pictures.push_back(copy);
    }
    return pictures;
}

// `picture` made brighter by more than the detector's change threshold everywhere, so that
// every run on alternating copies searches the whole picture.
PixelBufferRef brightened(const PixelBuffer& picture) {
    const PixelBufferRef out = PixelBuffer::create(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* from = picture.row(y);
        std::uint8_t* to = out->row(y);
        for (int x = 0; x < 4 * picture.width(); ++x)
            to[x] = (x % 4 == 3) ? from[x] : static_cast<std::uint8_t>(std::min(255, from[x] + 40));
    }
    return out;
}

// Runs of the part finder as the default look starts them (faces, no parts) on the pictures
// in turn, with OpenCV's threads bounded as in the application. Time is wall time; CPU counts
// every thread of the process. The aim is a run under 10 ms. On the 8-core 2.1 GHz development
// machine: the test picture 4.3 ms (8.3 ms CPU), a whole search 10.6 ms (20 ms CPU), a still
// camera picture about 1 ms (2 ms CPU).
void run(benchmark::State& state, const std::vector<PixelBufferRef>& pictures) {
    PartDetector detector(withoutModels());
    // Twice round, so that the searches kept between runs are checked too.
    for (int round = 0; round < 2; ++round)
        for (const PixelBufferRef& picture : pictures) {
            const std::size_t faces = detector.detect(*picture, true, {}).faces.size();
            if (faces != 3) {
                state.SkipWithError(("found " + std::to_string(faces) + " faces of 3").c_str());
                return;
            }
        }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector.detect(*pictures[next], true, {}));
        next = (next + 1) % pictures.size();
    }
}

// The moving test picture, as the program sees it.
void BM_PartFinderRunTestPicture(benchmark::State& state) { run(state, testPictureHalves(16)); }

// The test picture changing everywhere between runs, as when the camera moves: the whole
// picture is searched on every run.
void BM_PartFinderRunWholeSearch(benchmark::State& state) {
    const PixelBufferRef picture = testPictureHalves(1).front();
    run(state, {picture, brightened(*picture)});
}

// The half frame of a camera of the given size on a still scene, a textured picture.
void BM_PartFinderRunCamera(benchmark::State& state) {
    const auto picture =
        testing::texturedPicture(static_cast<int>(state.range(0)) / 2, static_cast<int>(state.range(1)) / 2);
    paintFaces(*picture);
    run(state, {picture});
}

}  // namespace

BENCHMARK(BM_PartFinderRunTestPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PartFinderRunWholeSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PartFinderRunCamera)
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace orvane
