#pragma once

#include <cstdint>

#include "app/sources/frame_delivery.h"

namespace orvane {

// Running sums of the frames delivered since the last report, turned into per-second figures
// once a second. Main thread only.
struct Telemetry {
    // One report period, averaged per delivered frame.
    struct Second {
        double fps = 0;
        double regionsPerSecond = 0;
        double detectMs = 0;
        double faceMs = 0;
        double effectMs = 0;
        // Deliveries that brought effect pictures, a second: how often an effect updates.
        double effectsPerSecond = 0;
        double latencyMs = 0;
        std::int64_t faces = 0;
        double seconds = 0;
        bool operator==(const Second&) const = default;
    };

    std::int64_t frames = 0;
    std::int64_t regions = 0;
    double detectMs = 0;
    double faceMs = 0;
    double effectMs = 0;
    std::int64_t effectFrames = 0;
    double latencyMs = 0;
    // Faces of the latest delivery, not a sum.
    std::int64_t faces = 0;
    // Media-clock seconds at which the period began.
    double start = 0;

    Telemetry() = default;
    explicit Telemetry(double start) : start(start) {}

    // One delivery, handed to the main thread at `now`.
    void record(const FrameDelivery::Delivery& delivery, double now);
    // Closes the period at `now` and opens the next one; `faces` carries over.
    Second take(double now);

    bool operator==(const Telemetry&) const = default;
};

}  // namespace orvane
