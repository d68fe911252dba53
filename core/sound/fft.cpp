#include "core/sound/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvane {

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
    for (std::size_t i = 0; i < m; ++i) {
        zr[reversed_[i]] = input[2 * i];
        zi[reversed_[i]] = input[2 * i + 1];
    }
    for (std::size_t h = 1; h < m; h <<= 1) {
        const float* __restrict wr = twiddleRe_.data() + (h - 1);
        const float* __restrict wi = twiddleIm_.data() + (h - 1);
        for (std::size_t start = 0; start < m; start += 2 * h) {
            float* __restrict ar = zr + start;
            float* __restrict ai = zi + start;
            float* __restrict br = zr + start + h;
            float* __restrict bi = zi + start + h;
#pragma GCC ivdep
            for (std::size_t j = 0; j < h; ++j) {
                const float tr = br[j] * wr[j] - bi[j] * wi[j];
                const float ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
    // Z = E + iO, where E and O are the transforms of the even and odd samples; split them
    // apart by symmetry and join as X[k] = E[k] + e^(−2πik/n)·O[k].
    real[0] = zr[0] + zi[0];
    imag[0] = zr[0] - zi[0];
    for (std::size_t k = 1; k < m; ++k) {
        const float ar = zr[k], ai = zi[k];
        const float br = zr[m - k], bi = -zi[m - k];  // conj(Z[m − k])
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        // O = (Z[k] − conj(Z[m − k])) / 2i
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float orr = di, oi = -dr;
        const float wr = splitRe_[k], wi = splitIm_[k];
        real[k] = er + orr * wr - oi * wi;
        imag[k] = ei + orr * wi + oi * wr;
    }
}

}  // namespace orvane
