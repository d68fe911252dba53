/*
 * Feeds hand-made tick times to IntervalStats and checks the summary it returns when a period
 * ends. Each call passes the time, the work done in seconds and the period length; the first tick
 * opens a period, and the tick that closes one also opens the next. That shared tick counts only
 * towards the period it closes.
 */
#include "core/window/interval_stats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

TEST(IntervalStats, SummarisesOnePeriodOfSteadyTicks) {
    IntervalStats stats(1.0 / 64);
    std::optional<IntervalStats::Summary> summary;
    for (int i = 0; i <= 64; ++i) {
        const double work = i == 10 ? 0.005 : 0.001;
        // Multiples of 1/64 are exact in binary, so the last tick lands on 1.0 without rounding.
        summary = stats.record(i / 64.0, work, 1);
        if (i < 64) {
            ASSERT_FALSE(summary) << i;
        }
    }
    ASSERT_TRUE(summary);
    EXPECT_DOUBLE_EQ(summary->ticksPerSecond, 64);
    // There are 65 calls but 64 counted ticks, because the opening tick's work is left out.
    EXPECT_DOUBLE_EQ(summary->averageWorkMs, (63 * 1.0 + 5.0) / 64);
    EXPECT_DOUBLE_EQ(summary->maxWorkMs, 5);
    EXPECT_EQ(summary->hitches, 0);

    // The closing tick opened the next period.
    EXPECT_FALSE(stats.record(1.5, 0.002, 1));
    summary = stats.record(2, 0.004, 1);
    ASSERT_TRUE(summary);
    EXPECT_DOUBLE_EQ(summary->ticksPerSecond, 2);
    EXPECT_DOUBLE_EQ(summary->averageWorkMs, 3);
    EXPECT_EQ(summary->hitches, 2) << "both long gaps, the one before the closing tick included";
}

TEST(IntervalStats, HitchIsAGapOverOneAndAHalfIntervals) {
    // The limit is 1.5 / 60 = 0.025 seconds, so gaps of 0.02 pass and 0.03 does not.
    IntervalStats stats(1.0 / 60);
    EXPECT_FALSE(stats.record(0, 0, 1)) << "the first tick only opens the period";
    stats.record(0.02, 0, 1);
    stats.record(0.05, 0, 1);  // gap 0.03
    stats.record(0.07, 0, 1);  // gap 0.02
    const auto summary = stats.record(1.0, 0, 1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->hitches, 2) << "0.03 and the last 0.93";
}

TEST(IntervalStats, BackwardTicksAndEmptyPeriodsCloseNothing) {
    IntervalStats stats(1.0 / 60);
    stats.record(10, 0, 1);
    stats.record(9, 0, 1);  // back in time: no hitch, no close
    const auto summary = stats.record(11, 0, 1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->hitches, 1) << "only the gap from 9 to 11";
    // The ticks at 9 and 11 both count, over the one second since the period opened at 10.
    EXPECT_DOUBLE_EQ(summary->ticksPerSecond, 2);

    // A period of no length never closes on a tick of no length.
    IntervalStats zero(1.0 / 60);
    zero.record(0, 0, 0);
    EXPECT_FALSE(zero.record(0, 0, 0));
    const auto s = zero.record(0.5, 0, 0);
    ASSERT_TRUE(s);
    EXPECT_TRUE(std::isfinite(s->ticksPerSecond));
    // Two ticks after the opening one, over 0.5 seconds.
    EXPECT_DOUBLE_EQ(s->ticksPerSecond, 4);
}
