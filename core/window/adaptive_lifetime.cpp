#include "core/window/adaptive_lifetime.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void AdaptiveLifetime::record(int births, double seconds) {
    if (!(seconds > 0)) return;
    const double rate = births / seconds;
    // A smoothing of no number counts as the smallest one rather than poisoning the rate.
    const double timeConstant = smoothing > 0.000001 ? smoothing : 0.000001;
    const double weight = std::min(seconds / timeConstant, 1.0);
    activity_ += weight * (rate - activity_);
}

double AdaptiveLifetime::multiplier() const {
    if (!(strength > 0) || !(busyRate > 0)) return 1;
    const double t = activity_ / busyRate;
    const double exponent = t > 0 ? 2 * std::min(t, 1.0) : 0;
    return (1 + strength) * std::pow(1 / (1 + strength), exponent);
}

}  // namespace orvane
