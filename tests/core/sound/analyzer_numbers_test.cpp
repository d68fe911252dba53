#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/sound/sound_analyzer.h"

using namespace orvane;

namespace {

// Per bin 1 … 511 of a Hann-windowed 1024-sample window, in double by the direct sum: the
// power scaled so that a full-scale sine peaks at 1.
std::vector<double> powers(const std::vector<float>& x, size_t from) {
    const size_t n = 1024;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n));
    std::vector<double> p(n / 2, 0.0);
    for (size_t k = 1; k < n / 2; ++k) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double a = -2 * std::numbers::pi * static_cast<double>((i * k) % n) / n;
            re += w[i] * std::cos(a);
            im += w[i] * std::sin(a);
        }
        p[k] = (re * re + im * im) * 4 / (512.0 * 512.0);
    }
    return p;
}

}  // namespace

// The flux (mean rise of log(1 + 1000·magnitude) over the bins) and the flatness (geometric
// over arithmetic mean of the powers from 100 Hz to 8 kHz) against the plain formulas, over
// loud and quiet mixes where every bin's log and the product of many small powers matter.
TEST(SoundAnalyzer, FluxAndFlatnessFollowTheirFormulas) {
    for (const double amplitude : {0.5, 1e-3}) {
        std::vector<float> x(1536);
        std::uint32_t seed = 5;
        for (size_t i = 0; i < x.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed) / 4294967296.0 * 2 - 1;
            const double t = static_cast<double>(i) / 48000;
            const double tone = i >= 1024 ? std::sin(2 * std::numbers::pi * 440 * t) : 0.0;
            x[i] = static_cast<float>(amplitude * (0.3 * noise + tone));
        }
        SoundAnalyzer analyzer;
        const auto blocks = analyzer.feed(x, 48000);
        ASSERT_EQ(blocks.size(), 3u);

        const auto before = powers(x, 0);
        const auto now = powers(x, 512);
        double rises = 0;
        for (size_t k = 1; k < 512; ++k)
            rises += std::max(
                std::log(1 + 1000 * std::sqrt(now[k])) - std::log(1 + 1000 * std::sqrt(before[k])), 0.0);
        EXPECT_NEAR(blocks[2].flux, rises / 512, 1e-5 * rises / 512) << amplitude;

        // 100 Hz … 8 kHz at 46.875 Hz a bin: bins 2 … 170.
        double logs = 0, sum = 0;
        for (size_t k = 2; k <= 170; ++k) {
            logs += std::log(now[k] + 1e-12);
            sum += now[k] + 1e-12;
        }
        const double flatness = std::exp(logs / 169) / (sum / 169);
        EXPECT_NEAR(blocks[2].flatness, flatness, 1e-4 * flatness) << amplitude;
    }
}
