/*
 * Checks the timing behind the kit's animations and the switch that turns them off. AnimatedValue
 * is given a target, a start time and a spring, an ease or nothing, and is then asked for its
 * value at any time in seconds; since the test supplies the clock, nothing waits. ReducedMotion is
 * tested first on its parsing and its override, then on the real reading, which happens once a
 * process. For that, a parent test puts a fake settings tool on the path and starts a child
 * process that runs the second test.
 */
#include "app/ui/kit/motion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/app/model/temp_folder.h"
#include "tests/support/app_process.h"

namespace orvane {
namespace {

TEST(MotionTest, SpringsStartWhereTheyAreAndSettleOnTheTarget) {
    struct Case {
        Spring spring;
        double settledBy;  // seconds after which the value is within 0.5 % of the way
    };
    // The cases cover damping below 1, where the spring overshoots, at 1, and above 1, where it
    // creeps in slowly and needs the longest time.
    for (const Case& c : {Case{{0.28, 0.86}, 0.45}, Case{{0.42, 0.86}, 0.65}, Case{{0.45, 0.72}, 0.9},
                          Case{{0.3, 1.0}, 0.6}, Case{{0.3, 1.5}, 1.5}}) {
        AnimatedValue v(0);
        v.set(10, 100, c.spring);
        EXPECT_DOUBLE_EQ(v.value(100), 0);
        EXPECT_TRUE(v.moving(100.01));
        EXPECT_NEAR(v.value(100 + c.settledBy), 10, 0.05)
            << c.spring.response << " " << c.spring.dampingFraction;
        EXPECT_FALSE(v.moving(100 + 5));
        EXPECT_DOUBLE_EQ(v.value(100 + 5), v.value(100 + 5));
    }
}

TEST(MotionTest, AnUnderdampedSpringOvershootsOnlyALittle) {
    AnimatedValue v(0);
    v.set(1, 0, Spring{0.28, 0.86});
    double peak = 0;
    // Sampled every millisecond. By the standard formula a damping ratio of 0.86 overshoots by
    // about 0.5 %, a peak near 1.005, which lies between the two bounds.
    for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, v.value(t));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.01);
}

TEST(MotionTest, ARetargetKeepsPositionAndSpeed) {
    AnimatedValue v(0);
    v.set(1, 0, Spring{});
    const double before = v.value(0.1);
    // The speed just before the retarget, from the last millisecond. It is compared below with the
    // first millisecond after it, with some tolerance because the new spring starts to change the
    // speed at once.
    const double slope = (v.value(0.1) - v.value(0.099)) / 0.001;
    v.set(0, 0.1, Spring{});
    EXPECT_NEAR(v.value(0.1), before, 1e-9);
    EXPECT_NEAR((v.value(0.101) - v.value(0.1)) / 0.001, slope, std::abs(slope) * 0.05 + 0.05);
}

TEST(MotionTest, EasesAndJumps) {
    struct Case {
        Ease::Curve curve;
        double half;
    };
    // `half` is the share of the way covered at half time. For easeOut that is 1 - 0.5² = 0.75, so
    // the value at 1.1 is 1.5 on the way to 2.
    for (const Case& c : {Case{Ease::Curve::linear, 0.5}, Case{Ease::Curve::easeOut, 0.75},
                          Case{Ease::Curve::easeInOut, 0.5}}) {
        AnimatedValue v(0);
        v.set(2, 1, Ease{0.2, c.curve});
        EXPECT_DOUBLE_EQ(v.value(1), 0);
        EXPECT_NEAR(v.value(1.1), 2 * c.half, 1e-9);
        EXPECT_TRUE(v.moving(1.19));
        EXPECT_DOUBLE_EQ(v.value(1.25), 2);
        EXPECT_FALSE(v.moving(1.25));
    }
    AnimatedValue jump(0);
    jump.set(3, 0, std::nullopt);
    EXPECT_DOUBLE_EQ(jump.value(0), 3);
    EXPECT_FALSE(jump.moving(0));
    EXPECT_DOUBLE_EQ(easeAt(Ease{0, Ease::Curve::linear}, 0), 1);  // no duration: done at once
}

TEST(MotionTest, ReducedMotionFollowsGnomesAnimationSwitch) {
    EXPECT_TRUE(ReducedMotion::fromGnomeSetting("false\n"));
    EXPECT_FALSE(ReducedMotion::fromGnomeSetting("true\n"));
    EXPECT_FALSE(ReducedMotion::fromGnomeSetting(""));
    EXPECT_FALSE(ReducedMotion::fromGnomeSetting("No such key “enable-animations”"));
    // The override holds for the whole process, so it is cleared at the end and later tests do not
    // inherit it.
    ReducedMotion::setForTesting(true);
    EXPECT_TRUE(ReducedMotion::isOn());
    ReducedMotion::setForTesting(false);
    EXPECT_FALSE(ReducedMotion::isOn());
    ReducedMotion::setForTesting(std::nullopt);
}


constexpr const char* kReadingChild = "ORVANE_REDUCED_MOTION_CHILD";
constexpr const char* kReadingExpected = "ORVANE_REDUCED_MOTION_EXPECTED";

// The setting is read once a process, by the settings tool found on the path: each case runs
// in a child of its own.
TEST(ReducedMotionReading, FollowsTheSettingsToolAndFallsBackToFullMotion) {
    if (std::getenv(kReadingChild)) GTEST_SKIP() << "the reading itself runs in the child";
    struct Case {
        const char* tool;  // the fake tool's shell lines; none: no tool on the path
        bool reduced;
    };
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Only a tool that prints false and succeeds reduces motion; a failing, hanging or absent one
    // leaves full motion. The sleep has an absolute path because the folder with the fake tool is
    // all that PATH holds.
    for (const Case& c : {Case{"echo false", true}, Case{"echo true", false}, Case{"echo false; exit 1", false},
                          Case{"exec /bin/sleep 30", false}, Case{nullptr, false}}) {
        testing::TempFolder folder;
        if (c.tool) {
            const auto tool = folder.path() / "gsettings";
            std::ofstream(tool) << "#!/bin/sh\n" << c.tool << "\n";
            ::chmod(tool.c_str(), 0755);
        }
        ::setenv("PATH", folder.path().c_str(), 1);
        ::setenv(kReadingExpected, c.reduced ? "1" : "0", 1);
        const auto [status, output] = testing::runTestChild("ReducedMotionReadingChild.*", kReadingChild);
        ::setenv("PATH", path.c_str(), 1);
        ::unsetenv(kReadingExpected);
        EXPECT_EQ(status, 0) << (c.tool ? c.tool : "no tool") << "\n" << output;
        // An exit status of 0 is not enough: a run in which the child test was skipped also ends
        // with 0, but reports no passed test.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

TEST(ReducedMotionReadingChild, AnswersAsTheToolSays) {
    if (!std::getenv(kReadingChild)) GTEST_SKIP() << "runs in the child of ReducedMotionReading";
    ReducedMotion::startReading();
    EXPECT_EQ(ReducedMotion::isOn(), std::string(std::getenv(kReadingExpected)) == "1");
}

}  // namespace
}  // namespace orvane
