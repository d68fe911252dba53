#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace orvane {

// The one way stored or computed doubles become integers: truncates toward zero like a
// plain conversion, but NaN gives `nanValue` and anything past the type's range gives its
// nearest end, so outside numbers never reach undefined behaviour.
template <std::integral I>
constexpr I saturatingCast(double v, I nanValue = 0) {
    if (std::isnan(v)) return nanValue;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // max() of a 64-bit type is not representable; 2^63 (or 2^64) is the first value past it.
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hiExclusive) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Rounds half away from zero, then saturates.
template <std::integral I>
constexpr I saturatingRound(double v, I nanValue = 0) {
    return saturatingCast<I>(std::round(v), nanValue);
}

template <std::integral I>
constexpr I saturatingFloor(double v, I nanValue = 0) {
    return saturatingCast<I>(std::floor(v), nanValue);
}

template <std::integral I>
constexpr I saturatingCeil(double v, I nanValue = 0) {
    return saturatingCast<I>(std::ceil(v), nanValue);
}

// An integer into a narrower integer type, clamped to that type's range.
template <std::integral To, std::integral From>
constexpr To saturatingNarrow(From v) {
    if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// Floored modulo: the result has the sign of `m` (for m > 0 always 0..m-1).
template <std::integral I>
constexpr I floorMod(I a, I m) {
    I r = a % m;
    return (r != 0 && ((r < 0) != (m < 0))) ? r + m : r;
}

}  // namespace orvane
