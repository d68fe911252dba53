/*
 * Checks how a recorded event rate is smoothed and turned into a lifetime multiplier. Calls to
 * record update the activity, and multiplier reads it together with strength and busyRate, so
 * quiet times lengthen lifetimes and busy ones shorten them.
 */
#include "core/window/adaptive_lifetime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

TEST(AdaptiveLifetime, MultiplierFollowsTheSmoothedRate) {
    const struct {
        double strength;
        double busyRate;
        double activity;
        double multiplier;
    } cases[] = {
        {1, 100, 0, 2},      {1, 100, 25, std::sqrt(2.0)},
        {1, 100, 50, 1},     {1, 100, 100, 0.5},
        {1, 100, 400, 0.5},  {0, 100, 0, 1},
        {0, 100, 100, 1},    {-1, 100, 0, 1},
        {1, 0, 0, 1},        {3, 100, 0, 4},
        {3, 100, 100, 0.25},
    };
    for (const auto& c : cases) {
        AdaptiveLifetime a;
        a.strength = c.strength;
        a.busyRate = c.busyRate;
        a.record(static_cast<int>(c.activity), 1);  // covers the smoothing: the rate at once
        EXPECT_EQ(a.activity(), c.activity);
        EXPECT_NEAR(a.multiplier(), c.multiplier, 1e-12) << c.strength << " " << c.activity;
    }
}

TEST(AdaptiveLifetime, RecordSmoothsByTheTimeCovered) {
    AdaptiveLifetime a;
    // The weight is the covered time over a smoothing of 0.5 s, at most 1: 0.1 / 0.5 = 0.2, and
    // 0.2 * 30 = 6.
    a.record(3, 0.1);  // rate 30, weight 0.2
    EXPECT_NEAR(a.activity(), 6, 1e-12);
    a.record(3, 1);
    EXPECT_EQ(a.activity(), 3);
    a.record(100, 0);
    a.record(100, -1);
    a.record(100, std::nan(""));
    EXPECT_EQ(a.activity(), 3);

    // No smoothing at all takes the newest rate; a smoothing of no number does too.
    a.smoothing = 0;
    a.record(5, 0.5);
    EXPECT_EQ(a.activity(), 10);
    a.smoothing = std::nan("");
    a.record(1, 0.5);
    EXPECT_EQ(a.activity(), 2);
}
