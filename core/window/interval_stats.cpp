#include "core/window/interval_stats.h"

#include <algorithm>

namespace orvane {

std::optional<IntervalStats::Summary> IntervalStats::record(double time, double work, double period) {
    const std::optional<double> previous = lastTick_;
    if (previous && time - *previous > 1.5 * expectedInterval_) ++hitches_;
    lastTick_ = time;

    if (!windowStart_) {
        windowStart_ = time;
        return std::nullopt;
    }

    ++ticks_;
    workTotal_ += work;
    workMax_ = std::max(workMax_, work);

    // A tick back in time closes nothing, and a period of no length is never closed, so the
    // rate below never divides by zero even with a period of 0 or less.
    const double elapsed = time - *windowStart_;
    if (time < *previous || !(elapsed > 0) || !(elapsed >= period)) return std::nullopt;

    Summary summary;
    summary.ticksPerSecond = ticks_ / elapsed;
    summary.averageWorkMs = workTotal_ / ticks_ * 1000;
    summary.maxWorkMs = workMax_ * 1000;
    summary.hitches = hitches_;

    windowStart_ = time;
    ticks_ = 0;
    workTotal_ = 0;
    workMax_ = 0;
    hitches_ = 0;
    return summary;
}

}  // namespace orvane
