#include "app/sources/welcome_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>

#include "app/sources/part_detector.h"
#include "app/sources/scene_reader.h"
#include "core/window/cctv_tracker.h"
#include "tests/support/eventually.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

// The tour's example has someone in it for the looks that follow people: the program's own
// face finder, fed the clip's pictures one after another as the surveillance look feeds it,
// finds the drawn face in each, with the eyes, nose and mouth that look marks.
TEST(WelcomeExample, TheFaceFinderFindsThePersonThroughoutTheClip) {
    testing::ensureOffscreenGui("orvane_app_sources_tests");
    WelcomeExample example;
    PartDetector detector;
    const std::set<WindowLifecycle::Kind> parts = SceneReader::partsFor({});
    const auto frame = PixelBuffer::create(WelcomeExample::kWidth, WelcomeExample::kHeight);
    ASSERT_TRUE(frame);
    // The face comes at once; its parts once the landmark model is read.
    ASSERT_TRUE(example.draw(*frame, 0));
    ASSERT_EQ(detector.detect(*frame, true, parts).faces.size(), 1u);
    ASSERT_TRUE(testing::eventually(
        [&] { return detector.detect(*frame, true, parts).parts.contains(WindowLifecycle::Kind::eye); },
        std::chrono::seconds(30)));
    for (int i = 0; i < WelcomeExample::kFrames; i += 3) {
        SCOPED_TRACE(::testing::Message() << "picture " << i);
        ASSERT_TRUE(example.draw(*frame, i));
        const PartDetector::Found found = detector.detect(*frame, true, parts);
        ASSERT_EQ(found.faces.size(), 1u);
        const Rect drawn = WelcomeExample::face(i);
        EXPECT_TRUE(drawn.contains(found.faces[0].center()));
        EXPECT_TRUE(found.faces[0].contains(drawn.center()));

        std::set<std::string> names;
        for (const CCTV::Thing& thing : CCTV::describe(found.faces, found.parts, {}))
            names.insert(thing.name);
        EXPECT_EQ(names,
                  (std::set<std::string>{"subject", "head", "face", "eye_L", "eye_R", "nose", "mouth"}));
    }
    // The person moves, and the clip's last picture runs into its first as smoothly as any two
    // neighbours do, so the looping example does not jump.
    const auto step = [](int a, int b) {
        const Point p = WelcomeExample::face(a).center(), q = WelcomeExample::face(b).center();
        return std::hypot(p.x - q.x, p.y - q.y);
    };
    double largest = 0;
    for (int i = 1; i < WelcomeExample::kFrames; ++i) largest = std::max(largest, step(i - 1, i));
    EXPECT_GT(step(0, WelcomeExample::kFrames / 4), 0.03);
    EXPECT_LE(step(WelcomeExample::kFrames - 1, 0), largest);

    EXPECT_FALSE(example.draw(*PixelBuffer::create(640, 360), 0)) << "only the clip's own size";
}

}  // namespace
}  // namespace orvane
