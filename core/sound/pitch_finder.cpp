#include "core/sound/pitch_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/numeric.h"
#include "core/sound/wide_clones.h"

namespace orvane {

namespace {

// Eight floats: one AVX register, or two SSE ones.
using F8 = float __attribute__((vector_size(32)));

// F8 goes by reference: by value it would be passed differently in the AVX copy.
void loadLanes(F8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// Σ (p[k] − p[k + τ])² for k < w, in eight running sums (lane j takes every k ≡ j mod 8)
// joined pairwise, then the rest one by one.
float difference(const F8& lanes, const float* p, long long from, long long w, long long tau) {
    float d =
        ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (long long k = from; k < w; ++k) {
        const float diff = p[k] - p[k + tau];
        d += diff * diff;
    }
    return d;
}

// s[τ] for τ = from … to: the difference of the first w samples against the samples τ
// later, over the mean of the differences up to τ; `total` carries the sum of the
// differences below `from`. Four lags share each pass over the samples: their sums do not
// wait on each other, and one serial sum per lag would make this loop most of the sound
// analysis.
ORVANE_WIDE_CLONES
void normalisedDifferences(const float* p, long long w, long long from, long long to, double& total,
                           double* s) {
    const long long whole = w / 8 * 8;
    auto settle = [&](long long tau, float d) {
        total += d;
        s[tau] = total > 0 ? static_cast<double>(tau) * d / total : 1.0;
    };
    long long tau = from;
    for (; tau + 3 <= to; tau += 4) {
        F8 a{}, b{}, c{}, e{};
        for (long long k = 0; k < whole; k += 8) {
            F8 x, ya, yb, yc, ye;
            loadLanes(x, p + k);
            loadLanes(ya, p + k + tau);
            loadLanes(yb, p + k + tau + 1);
            loadLanes(yc, p + k + tau + 2);
            loadLanes(ye, p + k + tau + 3);
            const F8 da = x - ya, db = x - yb, dc = x - yc, de = x - ye;
            a += da * da;
            b += db * db;
            c += dc * dc;
            e += de * de;
        }
        settle(tau, difference(a, p, whole, w, tau));
        settle(tau + 1, difference(b, p, whole, w, tau + 1));
        settle(tau + 2, difference(c, p, whole, w, tau + 2));
        settle(tau + 3, difference(e, p, whole, w, tau + 3));
    }
    for (; tau <= to; ++tau) {
        F8 a{};
        for (long long k = 0; k < whole; k += 8) {
            F8 x, y;
            loadLanes(x, p + k);
            loadLanes(y, p + k + tau);
            const F8 da = x - y;
            a += da * da;
        }
        settle(tau, difference(a, p, whole, w, tau));
    }
}

}  // namespace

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

    // The lags are worked out only as far as the search reads them: a clear pitch ends it
    // well before the longest lag. The buffer is kept per thread, as the analyzer asks
    // every hop.
    thread_local std::vector<double> s;
    if (s.size() < static_cast<size_t>(maxLag) + 1) s.resize(static_cast<size_t>(maxLag) + 1);
    double total = 0;
    long long ready = 0;  // s[1 … ready] are known
    auto at = [&](long long lag) {
        if (lag > ready) {
            const long long to = std::min(maxLag, std::max(lag, ready + 32));
            normalisedDifferences(x.data(), w, ready + 1, to, total, s.data());
            ready = to;
        }
        return s[static_cast<size_t>(lag)];
    };

    long long tau = minLag;
    while (tau <= maxLag && !(at(tau) < threshold)) ++tau;
    if (tau > maxLag) return std::nullopt;
    while (tau + 1 <= maxLag && at(tau + 1) < s[static_cast<size_t>(tau)]) ++tau;

    double lag = static_cast<double>(tau);
    if (tau >= 2 && tau < maxLag) {
        const double a = s[static_cast<size_t>(tau - 1)], b = s[static_cast<size_t>(tau)],
                     c = s[static_cast<size_t>(tau + 1)];
        const double e = a + c - 2 * b;
        if (e > 0) lag = static_cast<double>(tau) + 0.5 * (a - c) / e;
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
