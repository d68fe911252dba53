#pragma once

#include <vector>

#include "platform/layers/layer_tree.h"

namespace orvane {

// A keyframed value over time: `values` at `keyTimes` (fractions of `duration`, from 0 to 1),
// each span eased by its own curve. Played once from `begin` (media seconds).
struct Keyframes {
    std::vector<double> values;
    std::vector<double> keyTimes;
    // One per span; missing curves are linear.
    std::vector<TimingCurve> curves;
    double duration = 0;
    double begin = 0;

    // The value at `now`; the first value before the begin and the last after the end.
    double valueAt(double now) const;
    bool finished(double now) const { return now >= begin + duration; }
};

// A fade of one value from `from` to `to` over `duration` with ease-in-ease-out.
struct Fade {
    double from = 0;
    double to = 0;
    double begin = 0;
    double duration = 0;
    TimingCurve curve = TimingCurve::easeInOut();

    double valueAt(double now) const;
    bool finished(double now) const { return now >= begin + duration; }
};

}  // namespace orvane
