#include "app/collage/collage_trail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using CollageTrail::Grid;

TEST(CollageTrail, GridCountsSquareCellsAndClampsItsInputs) {
    struct Case {
        std::int64_t width, height;
        double divisor;
        Grid grid;
    };
    const Case cases[] = {
        {1920, 1080, 20, {96, 54}}, {1920, 1080, 0.5, {1920, 1080}},  // a divisor below 1 counts as 1
        {0, 0, 20, {54, 54}},                                         // a width or height of 0 counts as 1
        {1920, 1080, 5000, {2, 1}},                                   // still one row
        {64, 36, 8, {240, 135}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollageTrail::grid(c.width, c.height, c.divisor), c.grid)
            << c.width << "x" << c.height << " / " << c.divisor;
    }
}

TEST(CollageTrail, CellsRunFromTheBottomLeftAlongRowsUpward) {
    const Grid g{4, 3};
    EXPECT_EQ(g.cell(0), (std::pair<std::int64_t, std::int64_t>{0, 2}));
    EXPECT_EQ(g.cell(5), (std::pair<std::int64_t, std::int64_t>{1, 1}));
    EXPECT_EQ(g.cell(11), (std::pair<std::int64_t, std::int64_t>{3, 0}));
    EXPECT_EQ(g.centre(1, 1), (std::pair<double, double>{0.375, 0.5}));
    EXPECT_EQ(g.count(), 12);
}

TEST(CollageTrail, StepsPaceTheTrailAtSixtyASecondAndDropABacklog) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, inf, nan}) {
        EXPECT_EQ(CollageTrail::steps(bad, 0.25, 4), (CollageTrail::Steps{0, 0.25})) << bad;
    }
    EXPECT_EQ(CollageTrail::steps(0.1, 0, 4), (CollageTrail::Steps{4, 0}));
    EXPECT_EQ(CollageTrail::steps(1.0, 0.5, 4), (CollageTrail::Steps{4, 0}));
    const CollageTrail::Steps s = CollageTrail::steps(1.5 / 60, 0.25, 4);
    EXPECT_EQ(s.steps, 1);
    EXPECT_NEAR(s.carry, 0.75, 1e-12);
}

TEST(CollageTrail, DepthCutIsTheTenthPercentileLessTheMargin) {
    std::vector<float> forty(40, 0.5f);
    EXPECT_FALSE(CollageTrail::depthCut(forty, 0.1f));
    std::vector<float> values;
    for (int i = 41; i >= 1; --i) values.push_back(static_cast<float>(i) / 100);
    // 41 values: index 4 of the sorted list, the fifth smallest.
    ASSERT_TRUE(CollageTrail::depthCut(values, 0.01f));
    EXPECT_FLOAT_EQ(*CollageTrail::depthCut(values, 0.01f), 0.05f - 0.01f);
}

TEST(CollageTrail, DistanceScaleAndCeiling) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CollageTrail::distanceScale(0.005, 1, 0.25, 0.4, 2), 1);
    EXPECT_EQ(CollageTrail::distanceScale(0.5, nan, 0.25, 0.4, 2), 1);
    EXPECT_DOUBLE_EQ(CollageTrail::distanceScale(1.0, 1, 0.25, 0.1, 5), 2);
    EXPECT_DOUBLE_EQ(CollageTrail::distanceScale(1.0, 3, 0.25, 0.1, 5), 2);  // strength counts as 1
    EXPECT_DOUBLE_EQ(CollageTrail::distanceScale(1.0, 1, 0.25, 0.4, 1.5), 1.5);
    EXPECT_DOUBLE_EQ(CollageTrail::distanceScale(0.01, 1, 0.25, 0.4, 2), 0.4);
    EXPECT_DOUBLE_EQ(CollageTrail::ceiling(0.5), 2);
    EXPECT_EQ(CollageTrail::ceiling(1.0), 999.9999999999991);
    EXPECT_EQ(CollageTrail::ceiling(0.9995), 999.9999999999991);
    EXPECT_DOUBLE_EQ(CollageTrail::side(0.09, 2, 1080), 194.4);
    EXPECT_EQ(CollageTrail::side(0.09, -2, 1080), 0);
}

using CollageLife::Cell;
using CollageLife::Timing;

TEST(CollageLife, ACellIsBornGrowsHoldsAndShrinksOut) {
    const Timing t{0.1, 0.2, 0.4, 10, 0.3};
    // Exactly 1.25 × dust is born and grows a quarter of its peak in 0.025 s.
    Cell c = CollageLife::step({}, -12.5, true, 0.025, t);
    EXPECT_EQ(c, (Cell{3.125, 0.2, -1, 12.5}));
    // Between dust and 1.25 × dust nothing is born.
    EXPECT_EQ(CollageLife::step({}, 11, true, 0.025, t), (Cell{0, 0, 1, 0}));
    // Not winning: nothing is born.
    EXPECT_EQ(CollageLife::step({}, 50, false, 0.025, t), (Cell{0, 0, 1, 0}));
    // Asked again with a side between dust and the peak: peak kept, hold renewed.
    c = CollageLife::step({12.5, 0.05, 1, 20}, 11, true, 0.1, t);
    EXPECT_EQ(c, (Cell{20, 0.2, 1, 20}));
    // Not asked: the hold counts down, then it shrinks by peak × elapsed / disappear.
    c = CollageLife::step({20, 0.2, 1, 20}, 0, false, 0.1, t);
    EXPECT_EQ(c.shown, 20);
    EXPECT_NEAR(c.hold, 0.1, 1e-12);
    c = CollageLife::step({20, 0.05, 1, 20}, 0, false, 0.1, t);
    EXPECT_EQ(c, (Cell{15, 0, 1, 20}));
    // Below dust it is gone at once, its turn kept.
    EXPECT_EQ(CollageLife::step({12, 0, -1, 20}, 0, false, 0.1, t), (Cell{0, 0, -1, 0}));
}

TEST(CollageLife, ZeroTimesActAtOnce) {
    const Timing instant{0, 0.1, 0, 10, 0.3};
    EXPECT_EQ(CollageLife::step({}, 40, true, 0.016, instant), (Cell{40, 0.1, 1, 40}));
    // The hold ends in this step, and with disappear 0 it vanishes in the same step.
    EXPECT_EQ(CollageLife::step({40, 0.01, 1, 40}, 0, false, 0.016, instant), (Cell{0, 0, 1, 0}));
}

TEST(CollageLife, SpecksAreBornRenewedAndVanishWhenTheirHoldEnds) {
    const Timing t{0.1, 0.2, 0.4, 10, 0.3};
    EXPECT_EQ(CollageLife::step({}, -4, true, 0.1, t), (Cell{4, 0.3, -1, 4}));
    EXPECT_EQ(CollageLife::step({}, 0.3, true, 0.1, t), (Cell{0, 0, 1, 0}));  // below invisible
    // Renewed without a dark step, turn kept.
    EXPECT_EQ(CollageLife::step({4, 0.1, -1, 4}, 6, true, 0.1, t), (Cell{6, 0.3, -1, 6}));
    // A hold that reaches 0 exactly ends the speck.
    EXPECT_EQ(CollageLife::step({4, 0.25, 1, 4}, 0, false, 0.25, t), (Cell{0, 0, 1, 0}));
    const Cell counting = CollageLife::step({4, 0.25, 1, 4}, 0, false, 0.125, t);
    EXPECT_EQ(counting, (Cell{4, 0.125, 1, 4}));
    // A speck asked for at picture size is born again from nothing.
    EXPECT_EQ(CollageLife::step({4, 0.25, 1, 4}, 20, true, 0.05, t), (Cell{10, 0.2, 1, 20}));
}

}  // namespace
}  // namespace orvane
