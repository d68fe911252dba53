#include "core/sound/pitch_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/base/numeric.h"

namespace orvane {

std::optional<PitchFinder::Pitch> PitchFinder::find(std::span<const float> x, double sampleRate,
                                                    double lowest, double highest, double threshold) {
    const bool bounded = std::isfinite(sampleRate) && std::isfinite(lowest) && std::isfinite(highest) &&
                         lowest > 0 && lowest < highest && highest <= sampleRate;
    if (!bounded) return std::nullopt;
    const long long n = static_cast<long long>(x.size());
    const long long maxLag = saturatingCast<long long>(sampleRate / lowest);
    const long long minLag = std::max<long long>(saturatingCast<long long>(sampleRate / highest), 2);
    const long long w = n - maxLag;
    if (w < minLag || maxLag + 1 >= n) return std::nullopt;

    float energy = 0;
    for (long long k = 0; k < w; ++k) energy += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
    if (!(energy / static_cast<float>(w) > 1e-7f)) return std::nullopt;

    std::vector<double> s(static_cast<size_t>(maxLag) + 1, 1.0);
    double total = 0;
    const float* p = x.data();
    for (long long tau = 1; tau <= maxLag; ++tau) {
        // Eight running sums the compiler can keep in one vector register; one serial sum
        // would make this loop most of the sound analysis.
        std::array<float, 8> lanes{};
        long long k = 0;
        for (; k + 8 <= w; k += 8) {
            for (int j = 0; j < 8; ++j) {
                const float diff = p[k + j] - p[k + j + tau];
                lanes[static_cast<size_t>(j)] += diff * diff;
            }
        }
        float d =
            ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        for (; k < w; ++k) {
            const float diff = p[k] - p[k + tau];
            d += diff * diff;
        }
        total += d;
        s[static_cast<size_t>(tau)] = total > 0 ? static_cast<double>(tau) * d / total : 1.0;
    }

    long long tau = minLag;
    while (tau <= maxLag && !(s[static_cast<size_t>(tau)] < threshold)) ++tau;
    if (tau > maxLag) return std::nullopt;
    while (tau + 1 <= maxLag && s[static_cast<size_t>(tau + 1)] < s[static_cast<size_t>(tau)]) ++tau;

    double lag = static_cast<double>(tau);
    if (tau >= 2 && tau < maxLag) {
        const double a = s[static_cast<size_t>(tau - 1)], b = s[static_cast<size_t>(tau)],
                     c = s[static_cast<size_t>(tau + 1)];
        const double e = a + c - 2 * b;
        // A dip that is not a true minimum (the search may start on a falling slope) can put
        // the vertex far away; it never moves the lag past a neighbour.
        if (e > 0) lag = static_cast<double>(tau) + std::clamp(0.5 * (a - c) / e, -1.0, 1.0);
    }
    const double clarity = std::clamp(1.0 - s[static_cast<size_t>(tau)], 0.0, 1.0);
    return Pitch{sampleRate / lag, clarity};
}

std::string PitchFinder::note(double frequency) {
    if (!(frequency > 0)) return "—";
    static constexpr std::array<std::string_view, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};
    const long long m = saturatingRound<long long>(12.0 * std::log2(frequency / 440.0) + 69.0);
    // Floored, so notes below C-1 keep their names and octaves count down past zero.
    const long long pc = floorMod<long long>(m, 12);
    const long long octave = (m - pc) / 12 - 1;
    return std::string(kNames[static_cast<size_t>(pc)]) + std::to_string(octave);
}

}  // namespace orvane
