#include "core/sound/pitch_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace orvane;

namespace {

std::vector<float> halfSine(double hz, double rate, size_t n) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) x[k] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * k / rate));
    return x;
}

}  // namespace

TEST(PitchFinder, FindsASine) {
    for (double hz : {110.0, 220.0, 440.0, 880.0}) {
        auto p = PitchFinder::find(halfSine(hz, 24000, 512), 24000, 80, 1000, 0.15);
        ASSERT_TRUE(p) << hz;
        EXPECT_NEAR(p->frequency, hz, hz * 0.003) << hz;
        EXPECT_GT(p->clarity, 0.95);
    }
}

TEST(PitchFinder, NoPitchWithoutAPeriodOrRoom) {
    std::vector<float> zeros(512, 0.0f);
    EXPECT_FALSE(PitchFinder::find(zeros, 24000, 80, 1000, 0.15));
    // maxLag 300 needs more than 301 samples.
    EXPECT_FALSE(PitchFinder::find(halfSine(220, 24000, 300), 24000, 80, 1000, 0.15));

    std::vector<float> noise(512);
    std::uint32_t s = 12345;
    for (auto& v : noise) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    auto p = PitchFinder::find(noise, 24000, 80, 1000, 0.15);
    if (p) {
        EXPECT_LT(p->clarity, 0.9);
    }

    // Bounds that give no lag range never reach an integer conversion.
    const auto x = halfSine(220, 24000, 512);
    for (auto [lo, hi] : {std::pair{0.0, 1000.0},
                          {-80.0, 1000.0},
                          {1000.0, 80.0},
                          {NAN, 1000.0},
                          {80.0, std::numeric_limits<double>::infinity()},
                          {80.0, 48000.0}})
        EXPECT_FALSE(PitchFinder::find(x, 24000, lo, hi, 0.15)) << lo << " " << hi;
    EXPECT_FALSE(PitchFinder::find(x, 0, 80, 1000, 0.15));
}

TEST(PitchFinder, NoteNames) {
    struct Case {
        double hz;
        const char* name;
    };
    const Case cases[] = {
        {440, "A4"},
        {261.63, "C4"},
        {27.5, "A0"},
        {466.16, "A#4"},
        {0, "—"},
        {-5, "—"},
        {NAN, "—"},
        // MIDI 0 and below: the names keep counting down instead of indexing out of the list.
        {8.1758, "C-1"},
        {7.7169, "B-2"},
        {4.0879, "C-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(PitchFinder::note(c.hz), c.name) << c.hz;
    EXPECT_FALSE(PitchFinder::note(std::numeric_limits<double>::infinity()).empty());
    EXPECT_FALSE(PitchFinder::note(1e-300).empty());
}

// A tone just above the highest pitch dips below the shortest lag: the search starts on the
// dip's rising side, and the parabola through the three lags there still finds its bottom,
// more than one lag below.
TEST(PitchFinder, RefinementFollowsTheParabolaPastTheNextLag) {
    const double hz = 24000 / 22.5;
    auto p = PitchFinder::find(halfSine(hz, 24000, 512), 24000, 80, 1000, 0.15);
    ASSERT_TRUE(p);
    EXPECT_GT(p->frequency, 24000 / 23.0);
    EXPECT_NEAR(p->frequency, hz, hz * 0.01);
}
