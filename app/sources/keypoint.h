#pragma once

#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// A point a network located, normalised to the picture (origin top-left).
struct Keypoint {
    Point point;
    float confidence = 0;
    bool operator==(const Keypoint&) const = default;
};

// One thing a key-point network found: its box (normalised, origin top-left), its score
// and its points in the model's order.
struct KeypointDetection {
    Rect box;
    float score = 0;
    std::vector<Keypoint> points;
    bool operator==(const KeypointDetection&) const = default;
};

}  // namespace orvane
