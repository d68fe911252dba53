/*
 * Times face detection, face and body detection, and background masking on generated pictures,
 * with a callback that supplies no model files. Each benchmark builds its detector or segmenter
 * and its pictures before the timed loop, so their cost stays out of the figures. Detection gets
 * the same picture on every call, while masking alternates between two.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "app/sources/part_detector.h"
#include "app/sources/person_masker.h"

using namespace orvane;

namespace {

using Kind = WindowLifecycle::Kind;

// A textured half-size frame (960 × 540), what the part finder sees; with `shift` a light
// square moves, for the background mask.
PixelBufferRef halfFrame(int shift) {
    auto buffer = PixelBuffer::create(960, 540);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) {
            // Pixels of the square draw no noise. Each row it crosses still uses as many draws at
            // shift 0 as at 120, so with the fixed seed the noise outside x 200 to 469 is the same
            // in both pictures.
            const bool square = x >= 200 + shift && x < 350 + shift && y >= 150 && y < 300;
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(square ? 220 : x / 5 + noise(random));
            p[1] = static_cast<std::uint8_t>(square ? 220 : y / 3 + noise(random));
            p[2] = static_cast<std::uint8_t>(square ? 220 : 60 + noise(random));
            p[3] = 255;
        }
    return buffer;
}

PartDetector::Settings withoutModels() {
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.models = [](VisionModel) { return std::optional<VisionModelFiles>(); };
    return settings;
}

void detect(benchmark::State& state, bool faces, std::set<Kind> parts) {
    PartDetector detector(withoutModels());
    const auto picture = halfFrame(0);
    for (auto _ : state) benchmark::DoNotOptimize(detector.detect(*picture, faces, parts));
}

void BM_DetectFaces(benchmark::State& state) { detect(state, true, {}); }
void BM_DetectFacesAndPeople(benchmark::State& state) { detect(state, true, {Kind::body}); }

void BM_BackgroundMask(benchmark::State& state) {
    PersonSegmenter segmenter([](VisionModel) { return std::optional<VisionModelFiles>(); });
    // Shift 120 moves the square from x 200–349 to 320–469, so the two positions overlap by 30
    // columns.
    const PixelBufferRef frames[] = {halfFrame(0), halfFrame(120)};
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(segmenter.segment(*frames[i++ % 2]));
}

}  // namespace

BENCHMARK(BM_DetectFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFacesAndPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundMask)->Unit(benchmark::kMillisecond);
