/*
 * Checks what a look hands to the motion detector and the window model, and the shape of its
 * encoded default form. A look keeps wide numbers without limiting them; detector() and
 * windowSettings() turn them into narrower settings, so extreme and NaN input must still give
 * defined results. Kind names are likewise kept as free strings and become enum values only when a
 * set of kinds is asked for.
 */
#include "app/model/motion_settings.h"
#include "core/base/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using namespace orvane;

namespace {

TEST(MotionSettings, DefaultDetector) {
    const MotionDetector::Settings d = MotionSettings().detector();
    EXPECT_EQ(d.threshold, 23);
    EXPECT_EQ(d.dilation, 1);
    EXPECT_EQ(d.minimumPixels, 12);
    EXPECT_EQ(d.maximumSize, 1.0);
    EXPECT_EQ(d.maximumChangedShare, 0.6);
}

// The threshold falls as sensitivity rises, from 80 at 0 to 5 at 100, and stays within 4 and 80
// beyond that; NaN gives 80. The minimum size is cut towards zero (12.9 to 12, -3.5 to -3), held
// at the int limits, and NaN gives 0. A plain cast of such doubles to int would be undefined
// behaviour.
TEST(MotionSettings, DetectorFromAbsurdNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double sensitivity, minimumSize;
        int threshold, minimumPixels;
    } cases[] = {
        {0, 12.9, 80, 12},
        {100, -3.5, 5, -3},
        {200, 1e300, 4, std::numeric_limits<int>::max()},
        {-50, -1e300, 80, std::numeric_limits<int>::min()},
        {1e308, inf, 4, std::numeric_limits<int>::max()},
        {std::nan(""), std::nan(""), 80, 0},
    };
    for (const Case& c : cases) {
        MotionSettings look;
        look.sensitivity = c.sensitivity;
        look.minimumSize = c.minimumSize;
        const MotionDetector::Settings d = look.detector();
        EXPECT_EQ(d.threshold, c.threshold) << c.sensitivity;
        EXPECT_EQ(d.minimumPixels, c.minimumPixels) << c.minimumSize;
    }
}

// The maximum window size reaches the detector only while splitting is on. Otherwise the limit
// stays at 1.0, whatever the look holds.
TEST(MotionSettings, SplittingLargeAreasSetsTheMaximumSize) {
    MotionSettings look;
    look.maxWindowSize = 0.2;
    EXPECT_EQ(look.detector().maximumSize, 1.0);
    look.splitLarge = true;
    EXPECT_EQ(look.detector().maximumSize, 0.2);
}

TEST(MotionSettings, WindowModelSettings) {
    const MotionSettings look;
    const WindowLifecycle::Settings s = look.windowSettings();
    // 0.62 is 4 × 0.15 + 0.02: a trail of four respawn intervals plus a small constant, which is
    // what remains when both factors are zero in the next test.
    EXPECT_DOUBLE_EQ(s.lifetime, 0.62);
    EXPECT_EQ(s.fade, 0.25);
    EXPECT_EQ(s.refreshAge, 0.15);
    EXPECT_EQ(s.coverOverlap, 0.2);
    EXPECT_EQ(s.maxWindows, 100);
    // The spawn rate is the window limit divided by the lifetime, enough to replace a full set
    // within one lifetime: 100 / 0.62 is about 161.
    EXPECT_DOUBLE_EQ(s.maxSpawnsPerSecond, 100 / 0.62);
    EXPECT_TRUE(s.freezeCovered);
    EXPECT_EQ(s.evictionFade, WindowLifecycle::Settings().evictionFade);

    // The argument takes the place of the look's own window limit, in the rate as well: 620 / 0.62
    // = 1000. With 25 the division gives only about 40, and the rate is held at its lower bound of
    // 150.
    EXPECT_DOUBLE_EQ(look.windowSettings(620).maxSpawnsPerSecond, 1000.0);
    EXPECT_EQ(look.windowSettings(25).maxWindows, 25);
    EXPECT_EQ(look.windowSettings(25).maxSpawnsPerSecond, 150.0);
}

TEST(MotionSettings, WindowModelSettingsFromAbsurdNumbers) {
    MotionSettings look;
    look.motionRespawn = 0;
    look.motionTrail = 0;
    look.echo = false;
    EXPECT_DOUBLE_EQ(look.windowSettings().maxSpawnsPerSecond, 100 / 0.02);
    EXPECT_FALSE(look.windowSettings().freezeCovered);

    // A negative interval gives a negative lifetime, -1 × 4 + 0.02, and the rate must end at the
    // lower bound of 150, not below zero.
    look.motionRespawn = -1;
    look.motionTrail = 4;
    EXPECT_EQ(look.windowSettings().maxSpawnsPerSecond, 150.0);

    // This product overflows to infinity, so the division gives 0 and the lower bound applies
    // again.
    look.motionRespawn = 1e308;
    look.motionTrail = std::numeric_limits<int>::max();
    EXPECT_EQ(look.windowSettings().maxSpawnsPerSecond, 150.0);

    // A negative window limit becomes 0, while values too wide for an int stop at its limits. The
    // merge distance below is not raised to 0: it goes down to the lowest int.
    EXPECT_EQ(look.windowSettings(-5).maxWindows, 0);
    look.maxWindows = 1'000'000'000'000;
    EXPECT_EQ(look.windowSettings().maxWindows, std::numeric_limits<int>::max());
    look.merge = -1'000'000'000'000;
    EXPECT_EQ(look.detector().dilation, std::numeric_limits<int>::min());
}

TEST(MotionSettings, KindSetsDropUnknownNames) {
    MotionSettings look;
    EXPECT_EQ(look.stretchKinds().size(), 13u);
    EXPECT_TRUE(look.partKinds().empty());
    // Names match exactly, including case, so "Eye" is dropped along with "wing". The strings
    // themselves stay in the look; only the derived set leaves them out.
    look.stretchTargets = {"eye", "Eye", "wing"};
    look.parts = {"hand", "body", "tail"};
    EXPECT_EQ(look.stretchKinds(), std::set<WindowLifecycle::Kind>{WindowLifecycle::Kind::eye});
    EXPECT_EQ(look.partKinds(),
              (std::set<WindowLifecycle::Kind>{WindowLifecycle::Kind::hand, WindowLifecycle::Kind::body}));
}

// The sizes pin the number of stored keys, so adding or removing a field has to be matched here.
// Decode requires the keys, which leaves older saved looks to the merging of defaults on load.
TEST(MotionSettings, EncodedDefaultLook) {
    const Json j = MotionSettings().encode();
    EXPECT_EQ(j.size(), 32u);
    EXPECT_EQ(j.at("parts"), Json::array());
    EXPECT_EQ(j.at("stretchTargets").size(), 13u);
    EXPECT_EQ(j.at("stretchStyle"), "wide");
    EXPECT_EQ(j.at("windowTitles"), "brand");
    EXPECT_EQ(j.at("effects").size(), 23u);
    EXPECT_EQ(j.at("effects").at("crtGuest").size(), 22u);
    EXPECT_EQ(j.at("effects").at("collage").size(), 35u);
    EXPECT_EQ(j.at("sound").size(), 16u);
    EXPECT_EQ(j.at("sound").at("roles").at("effects").at("voice"), "");
}

// The order of insertion must not matter, while a change deep inside the effects must still make
// two looks differ.
TEST(MotionSettings, SetsCompareAsSets) {
    MotionSettings a, b;
    a.parts = {"eye", "mouth"};
    b.parts.insert("mouth");
    b.parts.insert("eye");
    EXPECT_EQ(a, b);
    b.effects.crtGuest.noise = 0.1;
    EXPECT_NE(a, b);
}

}  // namespace
