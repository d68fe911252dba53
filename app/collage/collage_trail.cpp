/*
 * Sizes the grid, paces and scales the trail, and advances single cells through their life, all as
 * arithmetic on the arguments with no state kept between calls. The caller must therefore pass the
 * returned carry into the next call of steps, and the returned Cell into the next step for that
 * same cell.
 */
#include "app/collage/collage_trail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

namespace CollageTrail {

Grid grid(std::int64_t width, std::int64_t height, double divisor) {
    // std::round rounds halves away from zero.
    const double rows = std::max(1.0, std::round(referenceHeight / std::max(divisor, 1.0)));
    const double aspect = static_cast<double>(std::max<std::int64_t>(width, 1)) /
                          static_cast<double>(std::max<std::int64_t>(height, 1));
    const double columns = std::max(1.0, std::round(aspect * rows));
    return {static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows)};
}

double side(double size, double scale, std::int64_t height) {
    return std::max(scale, 0.0) * size * static_cast<double>(height);
}

Steps steps(double elapsed, double carry, std::int64_t limit) {
    if (!std::isfinite(elapsed) || !(elapsed > 0)) return {0, carry};
    const double b = elapsed * referenceRate + carry;
    // With a limit of 4, 4.9 due steps give 4 and carry 0.9, while 5 or more give 4 and lose the
    // rest.
    if (b >= static_cast<double>(limit) + 1) return {limit, 0};
    const double whole = std::floor(b);
    return {static_cast<std::int64_t>(whole), b - whole};
}

std::optional<float> depthCut(std::span<const float> depths, float margin) {
    if (depths.size() <= 40) return std::nullopt;
    std::vector<float> sorted(depths.begin(), depths.end());
    const std::size_t at = sorted.size() / 10;
    // Only the element at this index needs its sorted place; for 41 values that is index 4, the
    // fifth smallest.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
    return sorted[at] - margin;
}

double distanceScale(double share, double strength, double reference, double lower, double upper) {
    if (!(share > 0.005) || !(strength > 0)) return 1;
    // The root turns an area ratio into a length ratio: four times the reference share doubles the
    // size at strength 1.
    double e = std::pow(std::sqrt(share / reference), std::min(strength, 1.0));
    if (e < lower) e = lower;
    if (e > upper) e = upper;
    return e;
}

// The level settles where x = opacity * x + 1, so 0.9 gives 10; the cap keeps the result near 1000
// at most.
double ceiling(double opacity) { return 1 / std::max(1 - std::min(opacity, 0.999), 0.001); }

}  // namespace CollageTrail

namespace CollageLife {

namespace {

Cell grow(Cell c, double elapsed, const Timing& t) {
    c.shown = t.appear > 0 ? std::min(c.peak, c.shown + c.peak * elapsed / t.appear) : c.peak;
    return c;
}

Cell born(Cell c, double s, double sign, double elapsed, const Timing& t) {
    c.peak = s;
    c.turn = sign;
    c.hold = t.hold;
    c.shown = 0;
    return grow(c, elapsed, t);
}

}  // namespace

Cell step(Cell c, double side, bool wins, double elapsed, const Timing& t) {
    const double s = std::abs(side);
    const double sign = side < 0 ? -1 : 1;
    // With dust 4 a birth needs side 5; a claim of 4.5 starts nothing but still sustains a living
    // picture below.
    const bool picture = wins && s >= birth * t.dust;
    const bool speck = wins && s >= invisible && s < t.dust;
    if (!(c.shown > 0)) {
        if (picture) return born(c, s, sign, elapsed, t);
        if (speck) return {s, t.speck, sign, s};
        return {0, 0, c.turn, 0};
    }
    // A peak under dust marks a speck, which keeps its size until its hold runs out.
    if (c.peak < t.dust) {
        if (picture) return born(c, s, sign, elapsed, t);
        if (speck) return {s, t.speck, c.turn, s};
        if (c.hold - elapsed > 0) {
            c.hold -= elapsed;
            return c;
        }
        return {0, 0, c.turn, 0};
    }
    if (wins && s >= t.dust) {
        c.peak = std::max(c.peak, s);
        c.hold = t.hold;
        return grow(c, elapsed, t);
    }
    // Growth continues during the hold; shrinking starts only once it is used up.
    c.hold = std::max(c.hold - elapsed, 0.0);
    if (c.hold > 0) return grow(c, elapsed, t);
    c.shown = t.disappear > 0 ? c.shown - c.peak * elapsed / t.disappear : 0;
    if (c.shown < std::max(t.dust, invisible)) return {0, 0, c.turn, 0};
    return c;
}

}  // namespace CollageLife

}  // namespace orvane
