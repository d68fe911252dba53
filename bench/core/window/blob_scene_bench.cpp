/*
 * Times one update of a blob scene under two scene settings, and the linking of points into a web
 * on its own. stepScene prepares fixed boxes, then feeds them to one long-lived scene with a clock
 * and sound that move on, so any state the scene keeps carries over between iterations. The graph
 * benchmark links the same 20 points each time.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/window/blob_demo.h"
#include "core/window/blob_scene.h"

using namespace orvane;

namespace {

// One frame at the input caps: 2 faces, parts, 16 motion boxes and 60 points, in the
// constellation scene (the web topology) and the data scene (meters and heads-up lines).
void stepScene(benchmark::State& state, BlobScene::Scene which) {
    BlobScene::Settings settings;
    settings.scene = which;
    settings.density = 20;
    BlobScene scene(settings);
    std::vector<Rect> faces = {Rect(0.2, 0.2, 0.2, 0.3), Rect(0.6, 0.2, 0.2, 0.3)};
    BlobScene::Parts parts = {
        {WindowLifecycle::Kind::eye, {Rect(0.25, 0.3, 0.04, 0.02), Rect(0.32, 0.3, 0.04, 0.02)}},
        {WindowLifecycle::Kind::mouth, {Rect(0.27, 0.42, 0.08, 0.04)}},
        {WindowLifecycle::Kind::hand, {Rect(0.1, 0.7, 0.1, 0.1)}}};
    std::vector<Rect> motion, points;
    for (int i = 0; i < 16; ++i) motion.emplace_back(0.05 * i, 0.6, 0.05, 0.08);
    // Lays out ten columns and six rows; the integer division picks the row, so i = 37 gives
    // column 7, row 3, at (0.68, 0.5).
    for (int i = 0; i < 60; ++i)
        points.emplace_back(0.05 + (i % 10) * 0.09, 0.05 + (i / 10) * 0.15, 0.01, 0.01);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        auto frame = scene.update(t, faces, parts, motion, points, BlobDemo::sound(t, 128));
        benchmark::DoNotOptimize(frame);
    }
}

void BM_BlobSceneConstellation(benchmark::State& state) { stepScene(state, BlobScene::Scene::constellation); }
void BM_BlobSceneData(benchmark::State& state) { stepScene(state, BlobScene::Scene::data); }

void BM_BlobGraphWeb(benchmark::State& state) {
    std::vector<Point> points;
    for (int i = 0; i < 20; ++i)
        points.push_back({0.5 + 0.4 * std::cos(i * 2.4), 0.5 + 0.3 * std::sin(i * 1.7)});
    for (auto _ : state) benchmark::DoNotOptimize(BlobGraph::links(points, BlobGraph::Topology::web));
}

}  // namespace

BENCHMARK(BM_BlobSceneConstellation);
BENCHMARK(BM_BlobSceneData);
BENCHMARK(BM_BlobGraphWeb);
