#pragma once

#include <vector>

#include "core/window/blob_scene.h"

namespace orvane::blobtest {

// Small interest points on a grid 0.09 apart, so every blob keeps its own box.
inline std::vector<Rect> gridPoints(int n) {
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) out.emplace_back(0.05 + (i % 10) * 0.09, 0.05 + (i / 10) * 0.15, 0.01, 0.01);
    return out;
}

// Steps a scene with fixed inputs at a fixed frame interval (a power of two, so times add up
// exactly).
struct Runner {
    explicit Runner(BlobScene::Settings settings = BlobScene::Settings()) : scene(std::move(settings)) {}

    BlobScene::Frame step(const BlobSound& sound) {
        time = next;
        next += dt;
        return scene.update(time, faces, parts, motion, points, sound);
    }

    BlobScene scene;
    double dt = 1.0 / 16;
    double time = 0;
    double next = 0;
    std::vector<Rect> faces;
    BlobScene::Parts parts;
    std::vector<Rect> motion;
    std::vector<Rect> points;
};

inline BlobScene::Settings noPatches() {
    BlobScene::Settings s;
    s.patches = {};
    return s;
}

}  // namespace orvane::blobtest
