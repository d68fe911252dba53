#include "core/sound/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace orvane;

// Every size the transform special-cases (the smallest, the first with a radix-4 pass) and the
// two the analyzer uses, against a direct sum in double.
TEST(RealFft, MatchesTheDirectSumAtEverySize) {
    for (const size_t n : {size_t{4}, size_t{8}, size_t{16}, size_t{1024}, size_t{8192}}) {
        std::vector<float> x(n);
        std::uint32_t seed = 99;
        double energy = 0;
        for (auto& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<double>(seed) / 4294967296.0 * 2 - 1);
            energy += static_cast<double>(v) * v;
        }
        std::vector<double> cosines(n), sines(n);
        for (size_t j = 0; j < n; ++j) {
            const double a = -2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            cosines[j] = std::cos(a);
            sines[j] = std::sin(a);
        }
        RealFft fft(n);
        std::vector<float> re(n / 2), im(n / 2);
        fft.transform(x, re, im);

        // A bin's size is about the root of the energy; float rounding stays far below that.
        const double tolerance = 1e-5 * std::sqrt(energy);
        for (size_t k = 0; k <= n / 2; ++k) {
            double sr = 0, si = 0;
            for (size_t j = 0; j < n; ++j) {
                const size_t at = (j * k) % n;
                sr += x[j] * cosines[at];
                si += x[j] * sines[at];
            }
            if (k == 0) {
                EXPECT_NEAR(re[0], sr, tolerance) << n;
            } else if (k == n / 2) {
                EXPECT_NEAR(im[0], sr, tolerance) << n;
            } else {
                ASSERT_NEAR(re[k], sr, tolerance) << n << " bin " << k;
                ASSERT_NEAR(im[k], si, tolerance) << n << " bin " << k;
            }
        }
    }
}
