/*
 * Estimates the current chord and key from twelve pitch-class strengths. chroma() derives these
 * from a magnitude spectrum without touching stored state, and feed() blends a twelve-value chroma
 * into a chord average and a key average, each with its own memory. The chord average is compared
 * with 24 triads on each accepted block, the key average with 24 rotated profiles once enough
 * sound has been heard. Rejected input clears the chord but leaves the averages and the key as
 * they were.
 */
#include "core/sound/harmony.h"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.h"

namespace orvane {

namespace {

// Krumhansl–Kessler probe-tone profiles, indexed by the interval above the tonic.
constexpr Harmony::Chroma kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                           2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Harmony::Chroma kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                           2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// floorMod keeps negative numbers in 0 to 11 (-1 becomes 11), where % would give an invalid array
// index.
int pitchClass(int n) { return floorMod(n, 12); }

Harmony::Chroma chordTemplate(const Harmony::Chord& c) {
    Harmony::Chroma t{};
    for (int n : c.notes()) t[static_cast<size_t>(n)] = 1;
    return t;
}

// Ignores the overall scale of either vector; an all-zero one gives 0 instead of a division by
// zero.
double cosine(const Harmony::Chroma& u, const Harmony::Chroma& v) {
    double dot = 0, uu = 0, vv = 0;
    for (size_t i = 0; i < 12; ++i) {
        dot += u[i] * v[i];
        uu += u[i] * u[i];
        vv += v[i] * v[i];
    }
    const double p = uu * vv;
    return p > 0 ? dot / std::sqrt(p) : 0;
}

// Subtracting the means first makes this a Pearson correlation, so a level shared by all twelve
// classes drops out and only the shape counts.
double correlation(const Harmony::Chroma& u, const Harmony::Chroma& v) {
    double mu = 0, mv = 0;
    for (size_t i = 0; i < 12; ++i) {
        mu += u[i];
        mv += v[i];
    }
    mu /= 12;
    mv /= 12;
    Harmony::Chroma a{}, b{};
    for (size_t i = 0; i < 12; ++i) {
        a[i] = u[i] - mu;
        b[i] = v[i] - mv;
    }
    return cosine(a, b);
}

}  // namespace

const std::array<std::string_view, 12>& Harmony::names() {
    static constexpr std::array<std::string_view, 12> kNames = {"C",  "C♯", "D",  "E♭", "E",  "F",
                                                                "F♯", "G",  "A♭", "A",  "B♭", "B"};
    return kNames;
}

std::string Harmony::Chord::name() const {
    std::string s(names()[static_cast<size_t>(pitchClass(root))]);
    if (minor) s += "m";
    return s;
}

// Root 9 in minor gives 9, 0 and 4, that is A, C and E. The results lie in 0 to 11, as
// chordTemplate() needs for indexing.
std::array<int, 3> Harmony::Chord::notes() const {
    const int r = pitchClass(root);
    return {r, (r + (minor ? 3 : 4)) % 12, (r + 7) % 12};
}

std::string Harmony::Key::name() const {
    std::string s(names()[static_cast<size_t>(pitchClass(tonic))]);
    s += minor ? " минор" : " мажор";
    return s;
}

void Harmony::feed(std::span<const double> chroma, double seconds, bool sounding) {
    double largest = 0;
    // Tracked separately because std::max(largest, c) keeps largest when c is NaN, so the maximum
    // alone would not reveal it.
    bool finite = true;
    if (chroma.size() == 12)
        for (double c : chroma) {
            largest = std::max(largest, c);
            finite = finite && std::isfinite(c);
        }
    // A chroma with a non-finite value would poison the smoothed chromas for good.
    if (chroma.size() != 12 || !sounding || !finite || !(largest > 0)) {
        chord_.reset();
        chordConfidence_ = 0;
        return;
    }
    // Outside time values must not poison the smoothed chromas.
    const double dt = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    // The share of the way the average moves toward the new block: 0.1 s with a memory of 0.5 s
    // gives 0.2. The cap at 1 prevents overshoot after a long block, and a memory of 0 or less
    // simply takes the new value.
    const double a = settings.chordMemory > 0 ? std::min(dt / settings.chordMemory, 1.0) : 1.0;
    const double b = settings.keyMemory > 0 ? std::min(dt / settings.keyMemory, 1.0) : 1.0;
    for (size_t i = 0; i < 12; ++i) {
        // Dividing by the largest value gives quiet and loud blocks equal weight in the averages.
        const double x = chroma[i] / largest;
        chroma_[i] += a * (x - chroma_[i]);
        longChroma_[i] += b * (x - longChroma_[i]);
    }
    heard_ += dt;

    // Candidates run root 0…11, major before minor; a strict comparison keeps the earlier one
    // on ties, as a stable sort would.
    double best = -1, second = -1;
    Chord bestChord;
    for (int root = 0; root < 12; ++root) {
        for (bool minor : {false, true}) {
            const Chord c{root, minor};
            const double fit = cosine(chroma_, chordTemplate(c));
            if (fit > best) {
                // The old best becomes the runner-up, which the margin test below relies on.
                second = best;
                best = fit;
                bestChord = c;
            } else if (fit > second) {
                second = fit;
            }
        }
    }
    chordConfidence_ = best;
    // A close runner-up means an ambiguous chord: C and E alone fit C major and A minor equally at
    // about 0.82, leaving a margin of 0. The confidence is kept even when the chord is rejected.
    if (best >= settings.chordFit && best - second >= settings.chordMargin)
        chord_ = bestChord;
    else
        chord_.reset();

    if (heard_ >= settings.keyHeard) {
        // Below the lowest possible correlation of -1, so the first candidate is accepted.
        double bestScore = -2;
        Key bestKey;
        for (int t = 0; t < 12; ++t) {
            for (bool minor : {false, true}) {
                const Chroma& profile = minor ? kMinorProfile : kMajorProfile;
                Chroma rotated{};
                // Moves the profile's tonic weight to class t: with t = 2, class 2 reads entry 0
                // and class 0 reads entry 10.
                for (int k = 0; k < 12; ++k)
                    rotated[static_cast<size_t>(k)] = profile[static_cast<size_t>(pitchClass(k - t))];
                const double score = correlation(longChroma_, rotated);
                if (score > bestScore) {
                    bestScore = score;
                    bestKey = Key{t, minor};
                }
            }
        }
        key_ = bestKey;
        keyConfidence_ = bestScore;
    }
}

Harmony::Chroma Harmony::chroma(std::span<const float> magnitudes, double binWidth) {
    Chroma out{};
    if (!(binWidth > 0) || !std::isfinite(binWidth)) return out;
    const long long lo = std::max<long long>(saturatingCast<long long>(65.0 / binWidth), 2);
    // Stopping at size - 2 keeps i + 1 in range. The size is made signed first, so an empty
    // spectrum gives -2 and returns below instead of wrapping round.
    const long long hi = std::min<long long>(static_cast<long long>(magnitudes.size()) - 2,
                                             saturatingCast<long long>(4000.0 / binWidth));
    if (lo >= hi) return out;
    for (long long i = lo; i <= hi; ++i) {
        const double a = magnitudes[static_cast<size_t>(i - 1)];
        const double b = magnitudes[static_cast<size_t>(i)];
        const double c = magnitudes[static_cast<size_t>(i + 1)];
        // Two equal neighbouring bins at a peak count once, at the first of them. A NaN among the
        // three also fails the test.
        if (!(a < b && b >= c)) continue;
        const double den = a - 2 * b + c;
        // Vertex of the parabola through the three bins: 1, 3, 2 gives den = -3 and delta = 1/6, a
        // shift toward the larger neighbour.
        const double delta = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
        const double f = binWidth * (static_cast<double>(i) + delta);
        // Semitone number with 440 Hz at 69; 69 modulo 12 is 9, the index of A in names().
        const long long n = saturatingRound<long long>(12.0 * std::log2(f / 440.0) + 69.0);
        out[static_cast<size_t>(floorMod<long long>(n, 12))] += b * b;
    }
    return out;
}

}  // namespace orvane
