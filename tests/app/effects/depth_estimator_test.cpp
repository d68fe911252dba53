/*
 * Tests the depth estimator from its pure parts, the rate choice and the percentile read, up to a
 * whole estimator running a tiny ONNX model on its own worker. The fixture supplies the model
 * file, a fake clock and a counter of model lookups. A test submits frames, drains the worker and
 * only then reads the latest estimate, since results appear on another thread. Where messages
 * matter, stdout is captured from before the estimator exists until the worker is drained.
 */
#include "app/effects/depth_estimator.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/sources/vision_services.h"
#include "platform/clock/fake_clock.h"
#include "platform/log/log.h"
#include "tests/app/effects/depth_test_support.h"
#include "tests/app/effects/effect_fixture.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using testing::drain;
using testing::eventually;

// Estimates carry half floats as raw 16-bit patterns. The values the percentile test uses, such as
// 1, 3 and 100, are exact in half precision, so it can compare with equality.
std::uint16_t half(float v) { return cv::float16_t(v).bits(); }

TEST(DepthEstimatorRate, ConfiguredRateWinsAndBadValuesMeanTheDefault) {
    struct Case {
        std::optional<std::string_view> variable;
        bool slowNets;
        double rate;
    };
    // Text counts only when all of it is a positive finite number; otherwise slowNets decides
    // between 20 and 60. A leading space is enough to reject " 5", so it gives 60, not 5.
    const Case cases[] = {
        {std::nullopt, false, 60}, {std::nullopt, true, 20}, {"5", false, 5},   {"5", true, 5},
        {"2.5", false, 2.5},       {"0", false, 60},         {"-3", true, 20},  {"fast", false, 60},
        {"nan", false, 60},        {"inf", false, 60},       {" 5", false, 60}, {"", true, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DepthEstimator::maximumRate(positiveRate(c.variable), c.slowNets), c.rate)
            << (c.variable ? std::string(*c.variable) : "unset") << " slowNets=" << c.slowNets;
    }
}

TEST(DepthEstimatorRead, PercentilesComeFromEveryThirtySeventhValue) {
    // 518 × 392 values give 5,488 samples: `far` is sample 54 and `near` sample 5,433 of the
    // sorted samples. The samples are laid out in falling order so that only a sort finds them.
    const int width = 518;
    const int height = 392;
    // The filler of 100 is above every sample, so reading an index that is not a multiple of 37
    // would push the near percentile up.
    std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height, half(100));
    std::vector<float> sorted;
    // The 54 zeros take places 0 to 53, the 1 place 54, the twos 55 to 5,432, the 3 place 5,433
    // and the fours the rest. Being off by one place gives 0, 2 or 4 instead of 1 or 3.
    sorted.insert(sorted.end(), 54, 0.0f);
    sorted.push_back(1.0f);
    sorted.insert(sorted.end(), 5433 - 55, 2.0f);
    sorted.push_back(3.0f);
    sorted.insert(sorted.end(), 5488 - 5434, 4.0f);
    ASSERT_EQ(sorted.size(), 5488u);
    for (std::size_t j = 0; j < sorted.size(); ++j) values[j * 37] = half(sorted[sorted.size() - 1 - j]);

    const auto e = DepthEstimator::Estimate::read(width, height, values);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->far, 1.0f);
    EXPECT_EQ(e->near, 3.0f);
    EXPECT_EQ(e->width, width);
    EXPECT_EQ(e->values.size(), values.size());

    // 370 values are 10 samples: too few. 371 make the eleventh (index 370).
    EXPECT_FALSE(DepthEstimator::Estimate::read(37, 10, std::vector<std::uint16_t>(370, half(1))));
    EXPECT_TRUE(DepthEstimator::Estimate::read(371, 1, std::vector<std::uint16_t>(371, half(1))));
    // 20 × 20 needs 400 values. 399 would still give 11 samples, so it is the size mismatch that
    // refuses this one.
    EXPECT_FALSE(DepthEstimator::Estimate::read(20, 20, std::vector<std::uint16_t>(399, half(1))));
}

class DepthEstimatorModel : public ::testing::Test {
protected:
    void SetUp() override {
        Log::enable();
        model = testing::writeTinyDepthModel(folder.path());
    }

    // Both callbacks keep their own copies of file and rate, but the first also writes the
    // fixture's counter, so the estimator must not outlive the fixture.
    std::unique_ptr<DepthEstimator> make(std::optional<std::filesystem::path> file, double rate = 60) {
        return std::make_unique<DepthEstimator>(
            [this, file] {
                ++located;
                return file;
            },
            [rate] { return rate; }, clock, testing::tinyDepthFormat());
    }

    tiny_onnx::ScratchFolder folder;
    std::filesystem::path model;
    FakeClock clock{3.0};
    // Atomic because tests poll it while the worker may be looking the model up.
    std::atomic<int> located{0};
};

TEST_F(DepthEstimatorModel, LoadsTheModelAndMapsTheNewestFrameRowsTopDown) {
    const std::array<std::uint8_t, 3> dark{0, 0, 0};
    const std::array<std::uint8_t, 3> orange{255, 128, 0};
    // The picture is twice the model's 32 × 24 input each way, so the colour edge lands at row 12
    // of the map, well away from the probed rows 0 and 23. A map stored bottom-up would swap the
    // two colours.
    const auto picture = testing::picture(64, 48, [&](int, int y) { return y < 24 ? dark : orange; });

    ::testing::internal::CaptureStdout();
    auto estimator = make(model);
    estimator->submit(Frame(picture));
    drain(*estimator);
    const std::string out = ::testing::internal::GetCapturedStdout();

    const auto e = estimator->latest();
    ASSERT_TRUE(e);
    EXPECT_NE(out.find("depth model loaded\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("unavailable"), std::string::npos) << out;
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->captured, 3.0);
    ASSERT_EQ(e->width, 32);
    ASSERT_EQ(e->height, 24);
    const auto at = [&](int x, int y) {
        return static_cast<float>(cv::float16_t::fromBits(e->values[static_cast<std::size_t>(y) * 32 + x]));
    };
    // Normalised per channel as the model was trained: mean and deviation of each of R, G, B.
    EXPECT_NEAR(at(5, 0), testing::tinyDepthOf(dark), 0.01);
    EXPECT_NEAR(at(20, 23), testing::tinyDepthOf(orange), 0.01);
    EXPECT_NEAR(e->far, testing::tinyDepthOf(dark), 0.01);
    EXPECT_NEAR(e->near, testing::tinyDepthOf(orange), 0.01);

    const DepthEstimator::Counters counters = estimator->takeCounters();
    EXPECT_EQ(counters.estimates, 1);
    EXPECT_EQ(estimator->takeCounters().estimates, 0) << "taking the counters starts them again";
}

TEST_F(DepthEstimatorModel, StartsNoMoreRunsFromIdleThanTheRateAllows) {
    auto estimator = make(model, 5);
    const auto picture = testing::solidPicture(64, 48, 90, 90, 90);
    estimator->submit(Frame(picture));
    drain(*estimator);
    ASSERT_TRUE(estimator->latest());

    // A fifth of a second has not passed: the frame waits, nothing runs.
    clock.setMediaTime(3.1);
    estimator->submit(Frame(picture));
    // The fake clock stands still during this real pause, which gives a run started too early time
    // to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(estimator->latest()->version, 1);

    // Due again: this frame runs, and the one that waited runs right after it.
    clock.setMediaTime(3.25);
    estimator->submit(Frame(picture));
    drain(*estimator);
    // Versions count up as estimates finish: 1 from 3.0 s, 2 from 3.25 s, 3 from the frame that
    // waited. The latest one therefore carries the older capture time, 3.1.
    EXPECT_EQ(estimator->latest()->version, 3);
    EXPECT_EQ(estimator->latest()->captured, 3.1);
}

TEST_F(DepthEstimatorModel, WithoutAnInstalledModelThereIsNoEstimateAndNoMessage) {
    ::testing::internal::CaptureStdout();
    auto estimator = make(std::nullopt);
    estimator->submit(Frame(testing::solidPicture(64, 48, 90, 90, 90)));
    drain(*estimator);
    clock.advance(1);
    estimator->submit(Frame(testing::solidPicture(64, 48, 90, 90, 90)));
    drain(*estimator);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(located, 2) << "a model installed later is found";
    EXPECT_FALSE(estimator->latest());
    EXPECT_EQ(estimator->takeCounters().estimates, 0);
    EXPECT_EQ(out.find("depth"), std::string::npos) << out;
}

TEST_F(DepthEstimatorModel, ABrokenModelIsReportedOnceAndNeverTriedAgain) {
    const std::filesystem::path broken = folder.path() / "broken.onnx";
    tiny_onnx::write(broken, "not a model at all");
    ::testing::internal::CaptureStdout();
    auto estimator = make(broken);
    estimator->prepare();
    ASSERT_TRUE(eventually([&] { return located == 1; }));
    estimator->submit(Frame(testing::solidPicture(64, 48, 90, 90, 90)));
    drain(*estimator);
    estimator->prepare();
    drain(*estimator);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(located, 1);
    EXPECT_FALSE(estimator->loaded());
    EXPECT_FALSE(estimator->latest());
    const std::string head = "depth model unavailable: ";
    const std::size_t first = out.find(head);
    ASSERT_NE(first, std::string::npos) << out;
    // With no reason given, the line break would sit exactly at first + head.size().
    EXPECT_GT(out.find('\n', first), first + head.size()) << "the reason follows";
    EXPECT_EQ(out.find(head, first + 1), std::string::npos) << out;
}

TEST_F(DepthEstimatorModel, PrepareLoadsOnceAndAgainAfterAnUnload) {
    auto estimator = make(model);
    estimator->prepare();
    estimator->prepare();
    ASSERT_TRUE(eventually([&] { return estimator->loaded(); }));
    EXPECT_EQ(located, 1);

    estimator->unload();
    // Loading and unloading both finish in the background, so the test polls loaded() rather than
    // reading it once.
    ASSERT_TRUE(eventually([&] { return !estimator->loaded(); }));
    estimator->prepare();
    ASSERT_TRUE(eventually([&] { return estimator->loaded(); }));
    EXPECT_EQ(located, 2);
}

}  // namespace
}  // namespace orvane
