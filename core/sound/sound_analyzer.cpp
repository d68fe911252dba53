#include "core/sound/sound_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/base/numeric.h"
#include "core/sound/harmony.h"
#include "core/sound/pitch_finder.h"
#include "core/sound/wide_clones.h"

namespace orvane {

namespace {

constexpr int kBins = SoundAnalyzer::kWindow / 2;  // 512 packed bins
constexpr double kTiny = 1e-12;
// The packed transform is taken at twice the plain DFT, so its powers carry a factor of 4;
// over 512² this puts a full-scale sine at the Hann window's peak bin at 0 dB.
constexpr float kPowerScale = 4.0f / (512.0f * 512.0f);

struct Bins {
    long lo = 1;
    long hi = 0;
    bool empty() const { return hi < lo; }
};

Bins binsOf(FrequencyRange range, double binWidth) {
    Bins bins;
    bins.lo = std::max(saturatingCast<long>(range.lower / binWidth), 1L);
    bins.hi = std::min(saturatingCast<long>(range.upper / binWidth), long{kBins - 1});
    return bins;
}

std::vector<float> hann(int n) {
    std::vector<float> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    return w;
}

// Copies the run into the ring at `at`, wrapping; returns the next write position.
int writeRing(std::vector<float>& ring, int at, std::span<const float> run) {
    // A run longer than the ring leaves only its newest samples.
    if (run.size() > ring.size()) {
        const size_t skip = run.size() - ring.size();
        at = static_cast<int>((static_cast<size_t>(at) + skip) % ring.size());
        run = run.subspan(skip);
    }
    const size_t first = std::min(run.size(), ring.size() - static_cast<size_t>(at));
    std::copy_n(run.begin(), first, ring.begin() + at);
    std::copy(run.begin() + static_cast<std::ptrdiff_t>(first), run.end(), ring.begin());
    return static_cast<int>((static_cast<size_t>(at) + run.size()) % ring.size());
}

// The ring in time order: its write position holds the oldest sample.
void unroll(const std::vector<float>& ring, int at, std::vector<float>& out) {
    const auto split = ring.begin() + at;
    std::copy(ring.begin(), split, std::copy(split, ring.end(), out.begin()));
}

// Sum over k = lo … hi in four running sums, so that the adds need not wait on each other.
double sumOf(const std::vector<float>& values, long lo, long hi) {
    std::array<double, 4> lanes{};
    long k = lo;
    for (; k + 4 <= hi + 1; k += 4)
        for (size_t j = 0; j < 4; ++j) lanes[j] += values[static_cast<size_t>(k) + j];
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k <= hi; ++k) sum += values[static_cast<size_t>(k)];
    return sum;
}

// Natural log of a finite x ≥ 1 in a form the compiler can run four or eight at a time:
// x = m·2^e with m in [√½, √2), and a polynomial in m − 1 (as the classic single-precision
// library log, within about one unit in the last place).
inline float logAtLeastOne(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Integer steps only, so the loop stays free of branches: adding the distance between
    // the bit patterns of 1 and √½ makes the exponent field that of m in [√½, √2).
    bits += 0x3f800000u - 0x3f3504f3u;
    const float e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    bits = (bits & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy(&m, &bits, sizeof m);
    m -= 1.0f;
    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return m + y + 0.693359375f * e;
}

// log(1 + 1000·√p) for every power: the log magnitudes the flux compares.
ORVANE_WIDE_CLONES
void logMagnitudes(const std::vector<float>& power, std::vector<float>& out) {
    const size_t n = power.size();
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4) _mm_storeu_ps(out.data() + k, _mm_sqrt_ps(_mm_loadu_ps(power.data() + k)));
#endif
    for (; k < n; ++k) out[k] = std::sqrt(power[k]);
    std::uint32_t unusual = 0;  // an exponent of all ones: infinity or not a number
    for (k = 0; k < n; ++k) {
        const float x = 1.0f + 1000.0f * out[k];
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        unusual |= (bits & 0x7f800000u) == 0x7f800000u;
        out[k] = logAtLeastOne(x);
    }
    if (unusual)
        for (k = 0; k < n; ++k) out[k] = std::log(1.0f + 1000.0f * std::sqrt(power[k]));
}

}  // namespace

SoundAnalyzer::SoundAnalyzer()
    : taper_(hann(kWindow)),
      longTaper_(hann(kLongWindow)),
      recent_(kWindow, 0.0f),
      long_(kLongWindow, 0.0f),
      windowed_(kWindow),
      previous_(kBins, 0.0f),
      logs_(kBins),
      rises_(kBins, 0.0f),
      real_(kBins),
      imaginary_(kBins),
      power_(kBins),
      halfRate_(kBins),
      longWindowed_(kLongWindow),
      longReal_(kLongWindow / 2),
      longImaginary_(kLongWindow / 2),
      magnitudes_(kLongWindow / 2) {
    bands_.fill(-120);
}

std::vector<SoundReactor::Block> SoundAnalyzer::feed(std::span<const float> samples, double sampleRate) {
    std::vector<SoundReactor::Block> blocks;
    size_t at = 0;
    while (at < samples.size()) {
        const size_t c = std::min(samples.size() - at, static_cast<size_t>(kHop - waiting_));
        const auto run = samples.subspan(at, c);
        recentAt_ = writeRing(recent_, recentAt_, run);
        if (findsChroma) longAt_ = writeRing(long_, longAt_, run);
        at += c;
        waiting_ += static_cast<int>(c);
        if (waiting_ < kHop) break;
        waiting_ = 0;
        auto block = measure(sampleRate);
        ++hopsSinceChroma_;
        if (findsChroma && hopsSinceChroma_ >= kChromaHops) {
            hopsSinceChroma_ = 0;
            block.chroma = longChroma(sampleRate);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

SoundReactor::Block SoundAnalyzer::measure(double rate) {
    const double b = rate / kWindow;
    SoundReactor::Block block;

    unroll(recent_, recentAt_, windowed_);
    std::array<double, 4> squareLanes{};
    for (size_t i = kHop; i < kWindow; i += 4)
        for (size_t j = 0; j < 4; ++j)
            squareLanes[j] += static_cast<double>(windowed_[i + j]) * windowed_[i + j];
    const double squares = (squareLanes[0] + squareLanes[1]) + (squareLanes[2] + squareLanes[3]);
    for (size_t j = 0; j < kBins; ++j) halfRate_[j] = (windowed_[2 * j] + windowed_[2 * j + 1]) / 2;
    for (size_t i = 0; i < kWindow; ++i) windowed_[i] *= taper_[i];
    const double rms = std::sqrt(squares / kHop);

    dft_.transform(windowed_, real_, imaginary_);
    // Bin 0 packs DC and Nyquist; neither is wanted.
    real_[0] = 0;
    imaginary_[0] = 0;
    for (size_t k = 0; k < kBins; ++k)
        power_[k] = (real_[k] * real_[k] + imaginary_[k] * imaginary_[k]) * kPowerScale;

    const FrequencyRange ranges[4] = {bandRange(SoundBand::bass, customRange),
                                      bandRange(SoundBand::voice, customRange),
                                      bandRange(SoundBand::high, customRange), customRange};
    std::array<Bins, 4> bandBins;
    for (size_t i = 0; i < 4; ++i) bandBins[i] = binsOf(ranges[i], b);

    // Flux counts only rises of the log magnitudes.
    logMagnitudes(power_, logs_);
    for (size_t k = 1; k < kBins; ++k) {
        const float d = logs_[k] - previous_[k];
        rises_[k] = d > 0 ? d : 0.0f;
        previous_[k] = logs_[k];
    }
    block.flux = sumOf(rises_, 1, kBins - 1) / kBins;
    for (size_t i = 0; i < 4; ++i) {
        const Bins& bins = bandBins[i];
        block.bandFlux[kAllSoundBands[i]] =
            bins.empty() ? 0.0 : sumOf(rises_, bins.lo, bins.hi) / static_cast<double>(bins.hi - bins.lo + 1);
    }

    const bool rebuild = centresRate_ != rate;
    if (rebuild) centres_.assign(kSpectrumBandCount, 0.0);
    const auto& edges = spectrumEdges();
    long first = 1;  // the first bin not yet taken
    for (size_t k = 0; k < kSpectrumBandCount; ++k) {
        const long lo = std::max(saturatingCast<long>(edges[k] / b), first);
        long hi = std::max(saturatingCast<long>(edges[k + 1] / b), lo);
        if (hi > kBins - 2) {
            if (lo > kBins - 1) {
                bands_[k] = -120;
                continue;
            }
            hi = kBins - 1;
        }
        bands_[k] = 10 * std::log10(sumOf(power_, lo, hi) + kTiny);
        if (rebuild) centres_[k] = b * std::sqrt(static_cast<double>(lo) * static_cast<double>(hi));
        first = hi + 1;
    }
    if (rebuild) {
        for (auto& c : centres_)
            if (c == 0) c = 1e9;  // a band with no bins
        centresRate_ = rate;
    }

    const Bins shape = binsOf({100, 8000}, b);
    if (!shape.empty()) {
        // The sum of logs as the log of one product, kept in range by taking its exponent
        // out every eight bins (a power is a float, so eight of them fit in a double).
        double sum = 0, weighted = 0, product = 1;
        long exponents = 0;
        for (long k = shape.lo; k <= shape.hi; ++k) {
            const double p = power_[static_cast<size_t>(k)] + kTiny;
            sum += p;
            weighted += b * static_cast<double>(k) * p;
            product *= p;
            if ((k - shape.lo) % 8 == 7) {
                int e = 0;
                product = std::frexp(product, &e);
                exponents += e;
            }
        }
        const double logs = std::log(product) + static_cast<double>(exponents) * std::numbers::ln2;
        if (sum > 1e-9) {
            const double n = static_cast<double>(shape.hi - shape.lo + 1);
            block.centroid = weighted / sum;
            block.flatness = std::min(std::exp(logs / n) / (sum / n), 1.0);
        }
    }

    if (findsPitch) {
        // Searched at half the rate: half the work for the lags that matter below 1 kHz.
        if (auto pitch = PitchFinder::find(halfRate_, rate / 2, 80, 1000, 0.15)) {
            block.pitch = pitch->frequency;
            block.clarity = pitch->clarity;
        }
    }

    std::array<double, 4> levels;
    for (size_t i = 0; i < 4; ++i) {
        const Bins& bins = bandBins[i];
        levels[i] = bins.empty() ? -120.0 : 10 * std::log10(sumOf(power_, bins.lo, bins.hi) + kTiny);
    }

    block.decibels = 20 * std::log10(rms + 1e-9);
    block.bass = levels[0];
    block.voice = levels[1];
    block.high = levels[2];
    block.custom = levels[3];
    block.seconds = kHop / rate;
    block.spectrum.assign(bands_.begin(), bands_.end());
    block.spectrumCentres = centres_;
    return block;
}

std::vector<double> SoundAnalyzer::longChroma(double rate) {
    unroll(long_, longAt_, longWindowed_);
    for (size_t i = 0; i < kLongWindow; ++i) longWindowed_[i] *= longTaper_[i];
    longDft_.transform(longWindowed_, longReal_, longImaginary_);
    longReal_[0] = 0;
    longImaginary_[0] = 0;
    // The chroma reads no bin above 4 kHz and its neighbour; the rest need no magnitude.
    const double binWidth = rate / kLongWindow;
    const size_t used = std::min(magnitudes_.size(),
                                 std::min(saturatingCast<size_t>(4000.0 / binWidth), magnitudes_.size()) + 2);
    for (size_t k = 0; k < used; ++k)
        magnitudes_[k] = 2 * std::sqrt(longReal_[k] * longReal_[k] + longImaginary_[k] * longImaginary_[k]);
    const auto chroma = Harmony::chroma(std::span<const float>(magnitudes_).first(used), binWidth);
    return {chroma.begin(), chroma.end()};
}

}  // namespace orvane
