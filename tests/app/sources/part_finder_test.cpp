/*
 * Drives a PartFinder on a fake clock with a scripted detector, so that both the passing of time
 * and the length of a detection are under the test's control. A test sets targets, submits a frame
 * and then polls with eventually(), because a detection ends some time after submit() returns.
 * Holding the detector keeps one detection open while the test moves the clock or resets the
 * finder. The last test feeds the finder through a MotionPipeline instead of by hand.
 */
#include "app/sources/part_finder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/sources/motion_pipeline.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;
using Found = PartDetector::Found;

using orvane::testing::eventually;

// A detector that answers from a script and can be held inside a detection.
class ScriptedDetector {
public:
    // The returned function keeps a pointer to this object, so the detector has to outlive the
    // finder. The tests declare it first, since locals are destroyed in reverse order.
    PartFinder::Detect detect() {
        return [this](const PixelBuffer&, bool faces, const std::set<Kind>& parts) {
            std::unique_lock lock(mutex_);
            asked_.push_back({faces, parts});
            ++started_;
            changed_.notify_all();
            // Waiting gives up the mutex, so started(), answer() and hold() still work from the
            // test's thread while a detection is held.
            changed_.wait(lock, [&] { return !held_; });
            // Read after the hold ends and copied rather than moved out: the same answer serves
            // every later run until answer() replaces it.
            Found found = next_;
            return found;
        };
    }
    void answer(Found found) {
        std::lock_guard lock(mutex_);
        next_ = std::move(found);
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        held_ = on;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Found next_;
    bool held_ = false;
    int started_ = 0;
    std::vector<std::pair<bool, std::set<Kind>>> asked_;
};

Frame smallFrame() { return Frame(PixelBuffer::create(8, 6)); }

// The eye sits 0.05 right of the face's left edge: faceAt(0.40) puts it at 0.45, with a width of
// 0.04.
Found faceAt(double x) {
    Found found;
    found.faces = {Rect(x, 0.2, 0.2, 0.3)};
    found.parts[Kind::eye] = {Rect(x + 0.05, 0.3, 0.04, 0.02)};
    return found;
}

TEST(PartFinder, StartsAtMostFifteenTimesASecondAndNeverWhileDetecting) {
    ScriptedDetector detector;
    FakeClock clock(100.0);
    PartFinder finder(detector.detect(), clock);
    EXPECT_FALSE(finder.wantsFrame());  // nothing wanted yet
    finder.setTargets(true, {});
    ASSERT_TRUE(finder.wantsFrame());

    detector.hold(true);
    finder.submit(smallFrame());
    ASSERT_TRUE(eventually([&] { return detector.started() == 1; }));
    clock.advance(1.0);
    EXPECT_FALSE(finder.wantsFrame());  // busy, however late it is
    detector.hold(false);
    ASSERT_TRUE(eventually([&] { return finder.runs() == 1; }));
    // The interval counts from the start of a run. Counted from its end, no time would have passed
    // yet and this would be false.
    EXPECT_TRUE(finder.wantsFrame());  // the run began 1 s ago

    finder.submit(smallFrame());
    ASSERT_TRUE(eventually([&] { return finder.runs() == 2; }));
    // Fifteen starts a second are about 0.0667 s apart: 0.06 s is too soon, 0.067 s is just
    // enough.
    clock.advance(0.06);
    EXPECT_FALSE(finder.wantsFrame());
    clock.advance(0.007);
    EXPECT_TRUE(finder.wantsFrame());

    finder.setTargets(false, {});
    EXPECT_FALSE(finder.wantsFrame());
}

TEST(PartFinder, HandsOverTheNewestResultAndTheDetectionTime) {
    ScriptedDetector detector;
    FakeClock clock(5.0);
    PartFinder finder(detector.detect(), clock);
    finder.setSmoothing(false);
    finder.setTargets(true, {Kind::eye});
    detector.answer(faceAt(0.4));
    detector.hold(true);
    finder.submit(smallFrame());
    ASSERT_TRUE(eventually([&] { return detector.started() == 1; }));
    clock.advance(0.02);  // the detection takes 20 ms
    detector.hold(false);
    ASSERT_TRUE(eventually([&] { return finder.runs() == 1; }));

    const PartFinding::Latest latest = finder.takeLatest();
    EXPECT_EQ(latest.faces, faceAt(0.4).faces);  // unsmoothed: exactly the detector's boxes
    EXPECT_EQ(latest.parts, faceAt(0.4).parts);
    EXPECT_NEAR(latest.seconds, 0.02, 1e-9);
    // The detection time is handed over once, then reads as zero, while the boxes stay.
    EXPECT_EQ(finder.takeLatest().seconds, 0.0);
    EXPECT_EQ(finder.takeLatest().faces, faceAt(0.4).faces);  // kept until replaced

    finder.setTargets(false, {});
    EXPECT_EQ(finder.takeLatest(), PartFinding::Latest{});
}

TEST(PartFinder, ADetectionRunningThroughAResetIsCountedButNotStored) {
    ScriptedDetector detector;
    FakeClock clock(1.0);
    PartFinder finder(detector.detect(), clock);
    finder.setTargets(true, {});
    detector.answer(faceAt(0.1));
    detector.hold(true);
    finder.submit(smallFrame());
    ASSERT_TRUE(eventually([&] { return detector.started() == 1; }));
    // The reset falls inside the held detection, whose answer is not empty, so an empty found()
    // below shows that the late result was dropped.
    finder.reset();
    detector.hold(false);
    ASSERT_TRUE(eventually([&] { return finder.runs() == 1; }));
    EXPECT_EQ(finder.found(), Found{});
}

TEST(PartFinder, SmoothsBoxesPerKindUntilSmoothingIsTurnedOff) {
    ScriptedDetector detector;
    FakeClock clock(1.0);
    PartFinder finder(detector.detect(), clock);
    finder.setTargets(true, {Kind::eye});
    const auto runWith = [&](const Found& found) {
        detector.answer(found);
        const std::int64_t before = finder.runs();
        // 0.1 s is more than the 1/15 s between starts, so the next frame is not too early.
        clock.advance(0.1);
        finder.submit(smallFrame());
        ASSERT_TRUE(eventually([&] { return finder.runs() == before + 1; }));
    };

    runWith(faceAt(0.40));
    // The eye goes from 0.45 to 0.47, half its width of 0.04. The smoothed edges must then lie
    // short of the new position.
    runWith(faceAt(0.42));  // the eye moves less than its width: the same track
    const Found smoothed = finder.found();
    ASSERT_EQ(smoothed.faces.size(), 1u);
    EXPECT_GT(smoothed.faces[0].minX(), 0.40);
    EXPECT_LT(smoothed.faces[0].minX(), 0.42);
    ASSERT_EQ(smoothed.parts.at(Kind::eye).size(), 1u);
    EXPECT_LT(smoothed.parts.at(Kind::eye)[0].minX(), 0.47);

    finder.setSmoothing(false);
    runWith(faceAt(0.60));
    EXPECT_EQ(finder.found(), faceAt(0.60));
    // Tracks were forgotten: smoothing again starts from the next box as it is.
    finder.setSmoothing(true);
    runWith(faceAt(0.70));
    EXPECT_EQ(finder.found().faces, faceAt(0.70).faces);
}

TEST(PartFinder, FeedsTheMotionPipelineFromHalfSizeFrames) {
    std::mutex mutex;
    std::vector<std::pair<int, int>> sizes;
    auto finder = std::make_shared<PartFinder>([&](const PixelBuffer& pixels, bool, const std::set<Kind>&) {
        // The lock guards sizes, which a detection may be filling while the test reads it below.
        std::lock_guard lock(mutex);
        sizes.emplace_back(pixels.width(), pixels.height());
        return faceAt(0.3);
    });
    finder->setSmoothing(false);
    finder->setTargets(true, {Kind::eye});
    MotionPipeline pipeline(MotionDetector::Settings{}, nullptr, finder);
    const Frame frame(PixelBuffer::create(64, 36));
    // process() can return before a detection ends, so the same frame is offered again until the
    // faces turn up.
    ASSERT_TRUE(eventually([&] { return pipeline.process(frame).faces == faceAt(0.3).faces; }));
    EXPECT_EQ(pipeline.process(frame).parts, faceAt(0.3).parts);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), (std::pair<int, int>{32, 18}));
}

}  // namespace
}  // namespace orvane
