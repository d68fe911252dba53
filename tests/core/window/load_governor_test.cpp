/*
 * Drives LoadGovernor through its two sides: check lowers the window cap when the machine is slow,
 * and recover raises it again after a long healthy run. Both return a new cap only when it should
 * change, and the caller passes the current cap in on every call. The governor keeps the run
 * lengths and the recovery delay between calls, so the order of calls matters.
 */
#include "core/window/load_governor.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The shell's window governor.
LoadGovernor windows() { return LoadGovernor(40, 150, {25, 50, 100, 150, 200, 300, 400, 500, 750, 1000}); }

// Healthy recovery checks until one gives a cap, counting them.
int checksToRaise(LoadGovernor& g, int cap, int limit, std::optional<int>* result = nullptr) {
    // The bound has to stay above the longest recovery delay, 300 checks, or a late raise would be
    // reported as -1.
    for (int n = 1; n < 1000; ++n) {
        if (auto r = g.recover(60, 10, cap, limit, false)) {
            if (result) *result = r;
            return n;
        }
    }
    return -1;
}

// Needs a count above the lowest step and no slow check pending, or the first check would already
// cut.
void cut(LoadGovernor& g, int count) {
    EXPECT_FALSE(g.check(10, 10, count, std::nullopt, false));
    EXPECT_TRUE(g.check(10, 10, count, std::nullopt, false));
}

}  // namespace

TEST(LoadGovernor, SecondSlowCheckInARowCutsToTheNextLowerStep) {
    auto g = windows();
    EXPECT_FALSE(g.check(10, 10, 100, 100, false));
    EXPECT_EQ(g.check(10, 10, 100, 100, false), 50);
    EXPECT_FALSE(g.check(10, 10, 50, std::nullopt, false));
    EXPECT_EQ(g.check(10, 10, 50, std::nullopt, false), 25);
    // 25 is the lowest step, so slow checks have nothing left to cut to.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(g.check(10, 10, 25, std::nullopt, false));

    // A limit between steps goes to the largest step below it.
    auto h = windows();
    h.check(39, 10, 120, std::nullopt, false);
    EXPECT_EQ(h.check(39, 10, 120, std::nullopt, false), 100);
}

TEST(LoadGovernor, SlowMeansLowRateHighLatencyOrHeat) {
    // The boundary values 40 fps and 150 latency are not slow; only going past them is.
    const struct {
        double fps;
        double latency;
        bool hot;
        bool slow;
    } cases[] = {
        {39.9, 10, false, true}, {40, 10, false, false}, {60, 150.1, false, true},
        {60, 150, false, false}, {60, 10, true, true},
    };
    for (const auto& c : cases) {
        auto g = windows();
        g.check(c.fps, c.latency, 100, std::nullopt, c.hot);
        // Two equal checks on a fresh governor give a cut exactly when the readings count as slow.
        EXPECT_EQ(g.check(c.fps, c.latency, 100, std::nullopt, c.hot).has_value(), c.slow) << c.fps;
    }
}

TEST(LoadGovernor, HealthyCheckOrASparseStageBreaksTheSlowRun) {
    auto g = windows();
    EXPECT_FALSE(g.check(10, 10, 100, 100, false));
    EXPECT_FALSE(g.check(10, 10, 100, 40, false)) << "40 live of 100 is not full enough";
    EXPECT_FALSE(g.check(10, 10, 100, 100, false)) << "the run starts again";
    // The check before this one was the first of a new run, so this is the second, and 60 live of
    // 100 is full enough.
    EXPECT_EQ(g.check(10, 10, 100, 60, false), 50);

    EXPECT_FALSE(g.check(10, 10, 50, std::nullopt, false));
    EXPECT_FALSE(g.check(60, 10, 50, std::nullopt, false));
    EXPECT_FALSE(g.check(10, 10, 50, std::nullopt, false));
}

TEST(LoadGovernor, RecoverRaisesAfterAHealthySpellUpToTheUserLimit) {
    auto g = windows();
    std::optional<int> raised;
    EXPECT_EQ(checksToRaise(g, 300, 350, &raised), 20);
    EXPECT_EQ(raised, 350) << "400 is above the user's limit";
    EXPECT_EQ(checksToRaise(g, 50, 1000, &raised), 20);
    EXPECT_EQ(raised, 100);

    // Healthy needs minimum + 15 fps, under a third of the latency, and a cool machine.
    auto h = windows();
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(h.recover(60, 10, 50, 1000, false));
    // 50 fps is above the minimum of 40 and so not slow, yet it falls short of the 55 that
    // recovery needs.
    EXPECT_FALSE(h.recover(50, 10, 50, 1000, false));
    EXPECT_EQ(checksToRaise(h, 50, 1000), 20) << "one unhealthy check starts the run again";
    for (int i = 0; i < 19; ++i) h.recover(60, 10, 50, 1000, false);
    // A third of 150 is 50, and exactly 50 is already too much.
    EXPECT_FALSE(h.recover(60, 50, 50, 1000, false));
    for (int i = 0; i < 19; ++i) h.recover(60, 10, 50, 1000, false);
    EXPECT_FALSE(h.recover(60, 10, 50, 1000, true));
}

TEST(LoadGovernor, RecoveryDelayDoublesOnlyForCutsAfterARaise) {
    auto g = windows();
    EXPECT_EQ(g.recoveryDelay(), 20);
    cut(g, 100);
    EXPECT_EQ(g.recoveryDelay(), 20) << "no raise since the last cut";
    cut(g, 50);
    EXPECT_EQ(g.recoveryDelay(), 20);

    // Each raise that is cut again makes the next raise wait twice as long, up to 300 checks.
    int previous = 20;
    // The raise takes the cap from 25 to 50 and the cut takes it back. The delay after 160 would
    // be 320, so it stops at 300.
    for (int delay : {40, 80, 160, 300, 300}) {
        EXPECT_EQ(checksToRaise(g, 25, 1000), previous);
        cut(g, 50);
        EXPECT_EQ(g.recoveryDelay(), delay);
        previous = delay;
    }
}
