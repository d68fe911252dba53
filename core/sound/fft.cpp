#include "core/sound/fft.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "core/sound/wide_clones.h"

namespace orvane {

namespace {

// Four or eight floats the compiler keeps in vector registers. They go by reference: by
// value the eight would be passed differently in the AVX copy.
using F4 = float __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));

template <class V>
void load(V& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

template <class V>
void store(float* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// (a, b) → (a + w·b, a − w·b) on neighbouring points.
template <class V>
void butterfly(V& ar, V& ai, V& br, V& bi, const V& wr, const V& wi) {
    const V tr = br * wr - bi * wi;
    const V ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar += tr;
    ai += ti;
}

// Stages h and 2h at once over blocks of 4h: the same butterflies in the same order, with
// half the trips through memory. `tw` points at each stage's twiddles at offset h − 1.
template <class V>
[[gnu::always_inline]] inline void twoStages(float* zr, float* zi, std::size_t m, std::size_t h,
                                             const float* twRe, const float* twIm) {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    const float* wr1 = twRe + (h - 1);
    const float* wi1 = twIm + (h - 1);
    const float* wr2 = twRe + (2 * h - 1);
    const float* wi2 = twIm + (2 * h - 1);
    for (std::size_t start = 0; start < m; start += 4 * h) {
        float* r = zr + start;
        float* i = zi + start;
        for (std::size_t j = 0; j < h; j += lanes) {
            V ar, ai, br, bi, cr, ci, dr, di, w1r, w1i, w2r, w2i, w3r, w3i;
            load(ar, r + j);
            load(ai, i + j);
            load(br, r + j + h);
            load(bi, i + j + h);
            load(cr, r + j + 2 * h);
            load(ci, i + j + 2 * h);
            load(dr, r + j + 3 * h);
            load(di, i + j + 3 * h);
            load(w1r, wr1 + j);
            load(w1i, wi1 + j);
            load(w2r, wr2 + j);
            load(w2i, wi2 + j);
            load(w3r, wr2 + j + h);
            load(w3i, wi2 + j + h);
            butterfly(ar, ai, br, bi, w1r, w1i);
            butterfly(cr, ci, dr, di, w1r, w1i);
            butterfly(ar, ai, cr, ci, w2r, w2i);
            butterfly(br, bi, dr, di, w3r, w3i);
            store(r + j, ar);
            store(i + j, ai);
            store(r + j + h, br);
            store(i + j + h, bi);
            store(r + j + 2 * h, cr);
            store(i + j + 2 * h, ci);
            store(r + j + 3 * h, dr);
            store(i + j + 3 * h, di);
        }
    }
}

template <class V>
[[gnu::always_inline]] inline void oneStage(float* zr, float* zi, std::size_t m, std::size_t h,
                                            const float* twRe, const float* twIm) {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    const float* wr = twRe + (h - 1);
    const float* wi = twIm + (h - 1);
    for (std::size_t start = 0; start < m; start += 2 * h) {
        float* r = zr + start;
        float* i = zi + start;
        for (std::size_t j = 0; j < h; j += lanes) {
            V ar, ai, br, bi, w1r, w1i;
            load(ar, r + j);
            load(ai, i + j);
            load(br, r + j + h);
            load(bi, i + j + h);
            load(w1r, wr + j);
            load(w1i, wi + j);
            butterfly(ar, ai, br, bi, w1r, w1i);
            store(r + j, ar);
            store(i + j, ai);
            store(r + j + h, br);
            store(i + j + h, bi);
        }
    }
}

// The first two stages need no twiddles (1 and −i); they run as one radix-4 pass while the
// samples are gathered into bit-reversed order. Point p = 4g + q of that order is sample
// pair rev(p) = r + {0, m/2, m/4, 3m/4}[q], where r = rev(4g): four from the four quarters.
void firstStages(const float* in, float* zr, float* zi, std::size_t r, std::size_t m) {
    const std::size_t r0 = 2 * r, r1 = 2 * (r + m / 2), r2 = 2 * (r + m / 4), r3 = 2 * (r + 3 * m / 4);
    const float b0r = in[r0] + in[r1], b0i = in[r0 + 1] + in[r1 + 1];
    const float b1r = in[r0] - in[r1], b1i = in[r0 + 1] - in[r1 + 1];
    const float b2r = in[r2] + in[r3], b2i = in[r2 + 1] + in[r3 + 1];
    const float b3r = in[r2] - in[r3], b3i = in[r2 + 1] - in[r3 + 1];
    zr[0] = b0r + b2r;
    zi[0] = b0i + b2i;
    zr[2] = b0r - b2r;
    zi[2] = b0i - b2i;
    // b3 · (−i) = (b3i, −b3r)
    zr[1] = b1r + b3i;
    zi[1] = b1i - b3r;
    zr[3] = b1r - b3i;
    zi[3] = b1i + b3r;
}

// The same for four neighbouring r at once, read in order from each quarter; the four
// results of each r land together at 4g, so the blocks are turned over (4 × 4) to store.
// rev(4g) = r and g = rev(4r) (reversal is its own inverse).
void firstStagesFour(const float* in, float* zr, float* zi, const std::size_t* rev, std::size_t m) {
    auto pairs = [in](std::size_t r, F4& re, F4& im) {
        F4 lo, hi;
        load(lo, in + 2 * r);
        load(hi, in + 2 * r + 4);
        re = F4{lo[0], lo[2], hi[0], hi[2]};
        im = F4{lo[1], lo[3], hi[1], hi[3]};
    };
    auto storeTurned = [](float* z, const std::size_t* at, const F4& c0, const F4& c1, const F4& c2,
                          const F4& c3) {
        for (int l = 0; l < 4; ++l) store(z + at[l], F4{c0[l], c1[l], c2[l], c3[l]});
    };
    for (std::size_t r = 0; r < m / 4; r += 4) {
        F4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
        pairs(r, a0r, a0i);
        pairs(r + m / 2, a1r, a1i);
        pairs(r + m / 4, a2r, a2i);
        pairs(r + 3 * m / 4, a3r, a3i);
        const F4 b0r = a0r + a1r, b0i = a0i + a1i;
        const F4 b1r = a0r - a1r, b1i = a0i - a1i;
        const F4 b2r = a2r + a3r, b2i = a2i + a3i;
        const F4 b3r = a2r - a3r, b3i = a2i - a3i;
        const std::size_t at[4] = {4 * rev[4 * r], 4 * rev[4 * (r + 1)], 4 * rev[4 * (r + 2)],
                                   4 * rev[4 * (r + 3)]};
        storeTurned(zr, at, b0r + b2r, b1r + b3i, b0r - b2r, b1r - b3i);
        storeTurned(zi, at, b0i + b2i, b1i - b3r, b0i - b2i, b1i + b3r);
    }
}

// Every stage from h = 4 on, after the first two; eight points at a time where the stage
// is wide enough. The stages are inlined so that the AVX copy gets AVX code.
ORVANE_WIDE_CLONES
void laterStages(float* zr, float* zi, std::size_t m, const float* twRe, const float* twIm) {
    std::size_t h = 4;
    for (; 4 * h <= m; h *= 4) {
        if (h >= 8)
            twoStages<F8>(zr, zi, m, h, twRe, twIm);
        else
            twoStages<F4>(zr, zi, m, h, twRe, twIm);
    }
    if (h < m) {
        if (h >= 8)
            oneStage<F8>(zr, zi, m, h, twRe, twIm);
        else
            oneStage<F4>(zr, zi, m, h, twRe, twIm);
    }
}

}  // namespace

RealFft::RealFft(std::size_t n) : n_(n), half_(n / 2) {
    if (n < 4 || (n & (n - 1)) != 0) throw std::invalid_argument("RealFft size must be a power of two ≥ 4");
    int bits = 0;
    while ((std::size_t{1} << bits) < half_) ++bits;
    reversed_.resize(half_);
    for (std::size_t i = 0; i < half_; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
        reversed_[i] = r;
    }
    const double tau = 2 * std::numbers::pi;
    // Stage by stage, so that the butterflies of one stage read their twiddles in a row.
    for (std::size_t h = 1; h < half_; h <<= 1) {
        for (std::size_t j = 0; j < h; ++j) {
            const double a = -tau * static_cast<double>(j) / static_cast<double>(2 * h);
            twiddleRe_.push_back(static_cast<float>(std::cos(a)));
            twiddleIm_.push_back(static_cast<float>(std::sin(a)));
        }
    }
    for (std::size_t k = 0; k < half_; ++k) {
        const double a = -tau * static_cast<double>(k) / static_cast<double>(n_);
        splitRe_.push_back(static_cast<float>(std::cos(a)));
        splitIm_.push_back(static_cast<float>(std::sin(a)));
    }
    workRe_.resize(half_);
    workIm_.resize(half_);
}

void RealFft::transform(std::span<const float> input, std::span<float> real, std::span<float> imag) {
    if (input.size() != n_ || real.size() != half_ || imag.size() != half_)
        throw std::invalid_argument("RealFft buffer sizes do not match");
    const std::size_t m = half_;
    float* zr = workRe_.data();
    float* zi = workIm_.data();
    const float* in = input.data();
    if (m == 2) {
        zr[0] = in[0] + in[2];
        zi[0] = in[1] + in[3];
        zr[1] = in[0] - in[2];
        zi[1] = in[1] - in[3];
    } else if (m < 16) {
        for (std::size_t p = 0; p < m; p += 4) firstStages(in, zr + p, zi + p, reversed_[p], m);
    } else {
        firstStagesFour(in, zr, zi, reversed_.data(), m);
    }
    laterStages(zr, zi, m, twiddleRe_.data(), twiddleIm_.data());
    // Z = E + iO, where E and O are the transforms of the even and odd samples; split them
    // apart by symmetry and join as X[k] = E[k] + e^(−2πik/n)·O[k]. Four bins at a time,
    // reading Z[m − k] backwards.
    real[0] = zr[0] + zi[0];
    imag[0] = zr[0] - zi[0];
    std::size_t k = 1;
    for (; k + 4 <= m; k += 4) {
        F4 ar, ai, rr, ri, wr, wi;
        load(ar, zr + k);
        load(ai, zi + k);
        load(rr, zr + m - k - 3);
        load(ri, zi + m - k - 3);
        load(wr, splitRe_.data() + k);
        load(wi, splitIm_.data() + k);
        const F4 br = {rr[3], rr[2], rr[1], rr[0]};
        const F4 bi = -F4{ri[3], ri[2], ri[1], ri[0]};  // conj(Z[m − k])
        const F4 er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        // O = (Z[k] − conj(Z[m − k])) / 2i
        const F4 dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const F4 orr = di, oi = -dr;
        store(real.data() + k, F4(er + orr * wr - oi * wi));
        store(imag.data() + k, F4(ei + orr * wi + oi * wr));
    }
    for (; k < m; ++k) {
        const float ar = zr[k], ai = zi[k];
        const float br = zr[m - k], bi = -zi[m - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float orr = di, oi = -dr;
        const float wr = splitRe_[k], wi = splitIm_[k];
        real[k] = er + orr * wr - oi * wi;
        imag[k] = ei + orr * wi + oi * wr;
    }
}

}  // namespace orvane
