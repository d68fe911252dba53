/*
 * Turns regular load reports into changes of a window limit. Slow reports in a row make check
 * return a lower step, healthy ones in a row make recover return a higher one, and reports between
 * the two thresholds break both runs. The two methods share the healthy count and the raise mark,
 * through which a cut after a raise lengthens the next wait.
 */
#include "core/window/load_governor.h"

#include <algorithm>

namespace orvane {

std::optional<int> LoadGovernor::check(double fps, double latencyMs, int count, std::optional<int> live,
                                       bool hot) {
    // A stage far from full is not slowed down by its windows.
    if (live && *live < 0.6 * count) {
        slowSeconds_ = 0;
        return std::nullopt;
    }
    const bool slow = fps < minimumFps_ || latencyMs > maximumLatencyMs_ || hot;
    if (!slow) {
        slowSeconds_ = 0;
        return std::nullopt;
    }
    ++slowSeconds_;
    healthySeconds_ = 0;
    // One slow report may be a blip; act from the second in a row.
    if (slowSeconds_ <= 1) return std::nullopt;
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        if (*it < count) {
            slowSeconds_ = 0;
            // Doubles once per raise, however many cuts follow it: 20, 40, 80, 160, then 300.
            if (raisedSinceCut_) recoveryDelay_ = std::min(2 * recoveryDelay_, kMaximumRecoveryDelay);
            raisedSinceCut_ = false;
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<int> LoadGovernor::recover(double fps, double latencyMs, int cap, int limit, bool hot) {
    const bool healthy = fps >= minimumFps_ + 15 && latencyMs < maximumLatencyMs_ / 3 && !hot;
    healthySeconds_ = healthy ? healthySeconds_ + 1 : 0;
    if (healthySeconds_ < recoveryDelay_) return std::nullopt;
    healthySeconds_ = 0;
    raisedSinceCut_ = true;
    int next = limit;
    // With steps 4, 8 and 16, cap 8 and limit 12, the step found is 16 and the result 12.
    for (int step : steps_) {
        if (step > cap) {
            next = step;
            break;
        }
    }
    return std::min(next, limit);
}

}  // namespace orvane
