/*
 * Adds up the cost of each frame delivery and, when a period closes, turns the sums into rates
 * over the elapsed seconds and averages per delivery. Closing also clears the sums and restarts
 * the period at the given time, so both calls need the same clock, in seconds.
 */
#include "app/shell/telemetry.h"

#include <algorithm>

namespace orvane {

void Telemetry::record(const FrameDelivery::Delivery& delivery, double now) {
    frames += 1;
    regions += static_cast<std::int64_t>(delivery.motion.boxes.size());
    detectMs += delivery.motion.milliseconds;
    faceMs += delivery.motion.faceMilliseconds;
    if (delivery.effects) effectMs += delivery.effects->milliseconds;
    if (delivery.effects && !delivery.effects->frames.empty()) effectFrames += 1;
    latencyMs += (now - delivery.arrived) * 1000.0;
    faces = static_cast<std::int64_t>(delivery.motion.faces.size());
}

Telemetry::Second Telemetry::take(double now) {
    Second s;
    // The floor keeps the rates finite when two reports share one time.
    s.seconds = std::max(now - start, 0.001);
    s.fps = static_cast<double>(frames) / s.seconds;
    s.regionsPerSecond = static_cast<double>(regions) / s.seconds;
    s.effectsPerSecond = static_cast<double>(effectFrames) / s.seconds;
    // A period with no deliveries averages over one, giving 0.
    const double n = frames > 1 ? static_cast<double>(frames) : 1.0;
    s.detectMs = detectMs / n;
    s.faceMs = faceMs / n;
    // Divided by all deliveries, not only those with effects: 8 ms in one of 4 frames gives 2.
    s.effectMs = effectMs / n;
    s.latencyMs = latencyMs / n;
    s.faces = faces;
    frames = 0;
    regions = 0;
    detectMs = 0;
    faceMs = 0;
    effectMs = 0;
    effectFrames = 0;
    latencyMs = 0;
    start = now;
    return s;
}

}  // namespace orvane
