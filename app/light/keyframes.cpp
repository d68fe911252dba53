/*
 * Works out keyframed values and fades at a given time, holding the end values outside their run.
 */
#include "app/light/keyframes.h"

#include <algorithm>

namespace orvane {

double Keyframes::valueAt(double now) const {
    if (values.empty()) return 0;
    if (duration <= 0 || now >= begin + duration) return values.back();
    if (now <= begin) return values.front();
    const double f = (now - begin) / duration;
    const std::size_t n = std::min(values.size(), keyTimes.size());
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double t0 = keyTimes[i], t1 = keyTimes[i + 1];
        // The first span that ends at or after f holds it: with key times 0, 0.146 and 1, f =
        // 0.146 still belongs to the first span.
        if (f > t1) continue;
        const double span = t1 - t0;
        const double p = span > 0 ? (f - t0) / span : 1;
        const TimingCurve curve = i < curves.size() ? curves[i] : TimingCurve::linear();
        return values[i] + (values[i + 1] - values[i]) * curve.value(p);
    }
    return values[n - 1];
}

double Fade::valueAt(double now) const {
    if (duration <= 0 || now >= begin + duration) return to;
    if (now <= begin) return from;
    return from + (to - from) * curve.value((now - begin) / duration);
}

}  // namespace orvane
