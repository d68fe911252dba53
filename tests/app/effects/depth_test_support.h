#pragma once

#include <array>
#include <cstdint>
#include <future>

#include "app/effects/depth_estimator.h"
#include "tests/app/sources/tiny_onnx.h"

namespace orvane::testing {

// A stand-in depth model: the mean of the normalised RGB planes at 32 × 24, so its map is
// known from the picture.
inline DepthModelFormat tinyDepthFormat() {
    DepthModelFormat format;
    format.input = {32, 24};
    return format;
}

inline std::filesystem::path writeTinyDepthModel(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "depth.onnx";
    tiny_onnx::write(file, tiny_onnx::channelMeanModel(24, 32));
    return file;
}

// What the stand-in model gives for a picture of one colour.
inline float tinyDepthOf(std::array<std::uint8_t, 3> rgb) {
    const DepthModelFormat f;
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (rgb[c] / 255.0 - f.mean[c]) / f.deviation[c];
    return static_cast<float>(sum / 3);
}

// Returns once every run queued on the estimator's worker so far, and any waiting frame that
// run starts at its end, has finished.
inline void drain(DepthEstimator& estimator) {
    for (int i = 0; i < 2; ++i) {
        std::promise<void> done;
        estimator.worker().perform([&done] { done.set_value(); });
        done.get_future().wait();
    }
}

}  // namespace orvane::testing
