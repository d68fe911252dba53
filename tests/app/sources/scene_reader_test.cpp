/*
 * Checks how frames become published scenes and how raw network output becomes named objects. A
 * reader is built on fake detectors that record their calls and is then fed through submit. A
 * reading need not be finished when submit returns, so the test polls latest for the next version
 * before it looks at what the fakes recorded. The decoding tests run no network: they fill
 * matrices by hand in the layouts decodeObjects accepts and check threshold, overlap and scaling.
 * The last test gives a detector no model, then a broken one.
 */
#include "app/sources/scene_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/vision/vision_net.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sources/tiny_onnx.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;

using orvane::testing::eventually;

// A given rate wins even with the flag set. Without one, the flag chooses 12 over 30.
TEST(SceneReaderRate, EnvironmentThenSlowNetsThenThirty) {
    EXPECT_EQ(SceneReader::maximumRate(7.5, true), 7.5);
    EXPECT_EQ(SceneReader::maximumRate(std::nullopt, true), 12);
    EXPECT_EQ(SceneReader::maximumRate(std::nullopt, false), 30);
}

TEST(SceneReader, PartsFollowWhatIsWanted) {
    EXPECT_EQ(SceneReader::partsFor({.objects = true, .face = true, .body = false, .hands = false}),
              (std::set<Kind>{Kind::eye, Kind::nose, Kind::mouth}));
    EXPECT_EQ(SceneReader::partsFor({.objects = false, .face = false, .body = true, .hands = true}),
              (std::set<Kind>{Kind::torso, Kind::arm, Kind::leg, Kind::foot, Kind::hand}));
    EXPECT_TRUE(SceneReader::partsFor({false, false, false, false}).empty());
}

// The mutex guards partCalls, while the two counters are atomic because the test polls or reads
// them without it. The canned results are written by the test while no reading is under way.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<bool, std::set<Kind>>> partCalls;
    std::atomic<int> objectCalls = 0;
    std::atomic<int> unloads = 0;
    PartDetector::Found found;
    std::vector<CCTV::Object> objects;
};

// The callbacks keep a reference to the recorder, so it must outlive the reader. The test declares
// it first, which destroys it last.
std::unique_ptr<SceneReader> makeReader(Recorder& r, const Clock& clock) {
    return std::make_unique<SceneReader>(
        [&r](const PixelBuffer&, bool faces, const std::set<Kind>& parts) {
            std::lock_guard lock(r.mutex);
            r.partCalls.push_back({faces, parts});
            return r.found;
        },
        SceneReader::Objects{[&r](const PixelBuffer&) {
                                 ++r.objectCalls;
                                 return r.objects;
                             },
                             [&r] { ++r.unloads; }},
        [] { return 1e9; }, clock);
}

TEST(SceneReader, EachReadingPublishesTheNextVersionFromWhatIsWanted) {
    Recorder recorder;
    recorder.found.faces = {Rect(0.4, 0.2, 0.2, 0.3)};
    recorder.found.keypoints = {{0.5, 0.3}};
    recorder.objects = {{"person", Rect(0.3, 0.1, 0.4, 0.9), 0.9}, {"cup", Rect(0.1, 0.7, 0.1, 0.1), 0.5}};
    FakeClock clock(3.0);
    auto reader = makeReader(recorder, clock);
    EXPECT_EQ(reader->latest(), SceneReader::Scene{});

    reader->submit(Frame(PixelBuffer::create(8, 8)));
    ASSERT_TRUE(eventually([&] { return reader->latest().version == 1; }));
    const SceneReader::Scene scene = reader->latest();
    EXPECT_EQ(scene.things, CCTV::describe(recorder.found.faces, {}, recorder.objects));
    EXPECT_EQ(scene.keypoints, recorder.found.keypoints);
    {
        std::lock_guard lock(recorder.mutex);
        ASSERT_EQ(recorder.partCalls.size(), 1u);
        EXPECT_TRUE(recorder.partCalls[0].first);
        // No wishes were set yet, so this also pins the reader's defaults to those of an empty
        // argument.
        EXPECT_EQ(recorder.partCalls[0].second, SceneReader::partsFor({}));
    }

    // Nothing wanted: no objects asked for, no faces or parts, yet a new (empty) scene.
    reader->setWanted({false, false, false, false});
    // Writing without the lock works because version 1 is already out and no other frame has been
    // submitted.
    recorder.found = {};
    clock.advance(1.0);
    reader->submit(Frame(PixelBuffer::create(8, 8)));
    ASSERT_TRUE(eventually([&] { return reader->latest().version == 2; }));
    EXPECT_TRUE(reader->latest().things.empty());
    // The one call came from the first frame. The part detector, in contrast, is still called,
    // with false and an empty set.
    EXPECT_EQ(recorder.objectCalls, 1);
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.partCalls.back(), (std::pair<bool, std::set<Kind>>{false, {}}));
    }
    // Taking the counters also clears them, so the second call gets the defaults.
    EXPECT_EQ(reader->takeCounters(), (SceneReader::Counters{2, 0.0}));
    EXPECT_EQ(reader->takeCounters(), SceneReader::Counters{});

    // Unloading is awaited like a reading, and it leaves the last published scene in place.
    reader->unload();
    ASSERT_TRUE(eventually([&] { return recorder.unloads == 1; }));
    EXPECT_EQ(reader->latest().version, 2);
}

// Darknet output rows: [cx, cy, w, h, objectness, 80 scores already times objectness].
cv::Mat darknetRows(std::initializer_list<std::tuple<float, float, float, float, int, float>> rows) {
    // 85 columns are 4 for the box, 1 for objectness and 80 scores. The matrix starts at zero, so
    // a row scores for its one label only.
    cv::Mat m(static_cast<int>(rows.size()), 85, CV_32F, cv::Scalar(0));
    int r = 0;
    for (const auto& [cx, cy, w, h, label, score] : rows) {
        float* v = m.ptr<float>(r++);
        v[0] = cx, v[1] = cy, v[2] = w, v[3] = h, v[4] = score;
        v[5 + label] = score;
    }
    return m;
}

TEST(ObjectDetector, KeepsConfidentObjectsOncePerThingMostConfidentFirst) {
    const int person = 0, cup = 41, tv = 62;
    const std::vector<cv::Mat> outputs = {
        darknetRows({{0.5f, 0.5f, 0.4f, 0.8f, person, 0.7f},
                     {0.51f, 0.5f, 0.4f, 0.8f, person, 0.6f},  // the same person again
                     {0.2f, 0.8f, 0.1f, 0.1f, cup, 0.39f}}),   // not confident enough
        darknetRows({{0.2f, 0.8f, 0.1f, 0.1f, tv, 0.4f},       // the bar itself
                     {0.5f, 0.5f, 0.38f, 0.78f, cup, 0.9f}}),  // another label may overlap
    };
    // Five candidates leave three. The two persons share 0.39 of a joint width of 0.41, so the
    // weaker one goes, and the cup at 0.39 misses the bar of 0.4. The other cup overlaps the
    // person almost as much but has its own label.
    const auto objects = decodeObjects(outputs, {416, 416}, true);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].name, "cup");
    EXPECT_FLOAT_EQ(objects[0].confidence, 0.9f);
    EXPECT_EQ(objects[1].name, "person");
    // Centre 0.5 less half the width 0.4 gives 0.3. These boxes are already fractions, so 416 must
    // not divide them.
    EXPECT_NEAR(objects[1].rect.minX(), 0.3, 1e-6);
    EXPECT_NEAR(objects[1].rect.minY(), 0.1, 1e-6);
    EXPECT_NEAR(objects[1].rect.height(), 0.8, 1e-6);
    EXPECT_EQ(objects[2].name, "tvmonitor");
}

TEST(ObjectDetector, OnnxOutputsAreInInputPixelsAndMayLieOnTheirSide) {
    // Objectness 0.8 times the class score 0.6: 0.48.
    cv::Mat rows(1, 85, CV_32F, cv::Scalar(0));
    float* v = rows.ptr<float>(0);
    // Divided by the input size 416, the centre 208 becomes 0.5 and the width 104 becomes 0.25, so
    // the left edge is 0.5 - 0.125 = 0.375.
    v[0] = 208, v[1] = 104, v[2] = 104, v[3] = 52, v[4] = 0.8f, v[5 + 16] = 0.6f;
    const auto withObjectness = decodeObjects({rows}, {416, 416}, false);
    ASSERT_EQ(withObjectness.size(), 1u);
    EXPECT_EQ(withObjectness[0].name, "dog");
    EXPECT_NEAR(withObjectness[0].confidence, 0.48, 1e-6);
    EXPECT_NEAR(withObjectness[0].rect.minX(), 0.375, 1e-6);
    EXPECT_NEAR(withObjectness[0].rect.width(), 0.25, 1e-6);

    // [1, 84, N]: one candidate per column, no objectness.
    cv::Mat columns(84, 1, CV_32F, cv::Scalar(0));
    columns.at<float>(0) = 208, columns.at<float>(1) = 208, columns.at<float>(2) = 52,
    columns.at<float>(3) = 52;
    // Without an objectness entry the scores start at index 4, not 5, and the score counts as it
    // stands.
    columns.at<float>(4 + 39) = 0.5f;
    const auto sideways = decodeObjects({columns.reshape(1, {1, 84, 1})}, {416, 416}, false);
    ASSERT_EQ(sideways.size(), 1u);
    EXPECT_EQ(sideways[0].name, "bottle");
    EXPECT_FLOAT_EQ(sideways[0].confidence, 0.5f);

    // Seven columns fit neither the 85 nor the 84 layout, so the result is empty although each
    // value is 1.
    EXPECT_TRUE(decodeObjects({cv::Mat(3, 7, CV_32F, cv::Scalar(1))}, {416, 416}, false).empty());
}

TEST(ObjectDetector, NoModelOrABrokenOneFindsNothing) {
    int asked = 0;
    ObjectDetector missing([&](VisionModel model) {
        EXPECT_EQ(model, VisionModel::objects);
        ++asked;
        return std::optional<VisionModelFiles>();
    });
    const auto pixels = PixelBuffer::create(32, 32);
    EXPECT_TRUE(missing.detect(*pixels).empty());
    EXPECT_TRUE(missing.detect(*pixels).empty());
    EXPECT_EQ(asked, 2);  // asked again until installed

    // Both files exist but hold nonsense, so the failure comes from loading, not from looking them
    // up. It must end as an empty result, not as an exception.
    tiny_onnx::ScratchFolder folder;
    tiny_onnx::write(folder.path() / "yolov3.weights", "not weights");
    tiny_onnx::write(folder.path() / "yolov3.cfg", "[net]\nwidth=416\n[nonsense]\n");
    ObjectDetector broken([&](VisionModel) {
        return VisionModelFiles{folder.path() / "yolov3.weights", folder.path() / "yolov3.cfg"};
    });
    EXPECT_TRUE(broken.detect(*pixels).empty());
    EXPECT_FALSE(broken.loaded());
}

}  // namespace
}  // namespace orvane
