#include "app/effects/depth_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/effects/depth_estimator.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/log.h"
#include "tests/app/effects/depth_test_support.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;

// An engine with only the depth effect, over an estimator of its own whose clock is the
// engine's. Estimates are made between frames (`estimate`), so each frame sees a known one.
class DepthEffectRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        estimator = std::make_unique<DepthEstimator>(
            [this]() -> std::optional<std::filesystem::path> {
                if (!withModel) return std::nullopt;
                return testing::writeTinyDepthModel(folder.path());
            },
            // Once in two seconds: frames the effect offers between the test's estimates wait.
            [] { return 0.5; }, clock, testing::tinyDepthFormat());
        std::string reason;
        engine = EffectEngine::make(EffectSettings(), reason, {depthEffectType(*estimator)}, clock);
        ASSERT_TRUE(engine) << reason;
        engine->makeCurrent();
    }
    void TearDown() override {
        engine.reset();
        estimator.reset();
        testing::sharedEngine();
    }

    // One estimate of `picture`, finished before the next frame; a second later each time.
    void estimate(const PixelBufferRef& picture) {
        clock.advance(10);
        estimator->submit(Frame(picture));
        testing::drain(*estimator);
    }

    PixelBufferRef render(const PixelBufferRef& picture, DepthSettings depth) {
        clock.advance(0.25);
        EffectSettings s;
        s.effect = "depth";
        s.depth = depth;
        engine->setSettings(s, true, {});
        PixelBufferRef out;
        engine->render(Frame(picture), {}, {}, {}, {}, {}, queue, [&](EffectOutput o) {
            if (auto f = o.frames.find(EffectKind::depth); f != o.frames.end()) out = f->second.pixelBuffer;
        });
        return out;
    }

    bool withModel = true;
    tiny_onnx::ScratchFolder folder;
    FakeClock clock;
    SerialQueue queue{"orvane.effects.depth"};
    std::unique_ptr<DepthEstimator> estimator;
    std::shared_ptr<EffectEngine> engine;
};

TEST_F(DepthEffectRig, WithoutAModelShowsFlatGreyLitByDetail) {
    withModel = false;
    const auto picture = testing::rampPicture(96, 36);
    DepthSettings depth;
    depth.detail = 0;
    for (int frame = 0; frame < 2; ++frame) {
        const auto out = render(picture, depth);
        ASSERT_TRUE(out);
        for (int x : {0, 40, 95}) {
            const auto px = pixelAt(*out, x, 10);
            EXPECT_NEAR(px[0], 46, 1) << x;  // 0.18
            EXPECT_EQ(px[0], px[1]);
            EXPECT_EQ(px[1], px[2]);
            EXPECT_EQ(px[3], 255);
        }
    }
    EXPECT_FALSE(estimator->latest());

    depth.detail = 1;
    const auto out = render(picture, depth);
    ASSERT_TRUE(out);
    for (int x : {0, 40, 95}) {
        const double l = pixelAt(*picture, x, 10)[0] / 255.0;
        EXPECT_NEAR(pixelAt(*out, x, 10)[0], 0.18 * (0.6 + 0.8 * l) * 255, 1.5) << x;
    }
}

// Three upright bands, dark, grey and light: the model's map has three levels, the dark band
// the farthest.
PixelBufferRef bands() {
    return testing::picture(96, 36, [](int x, int) -> std::array<std::uint8_t, 3> {
        if (x < 32) return {0, 0, 0};
        if (x < 64) return {128, 128, 128};
        return {255, 255, 255};
    });
}

TEST_F(DepthEffectRig, NormalisesToTheFollowedRangeAndCalmsOnlySmallChanges) {
    const float far = testing::tinyDepthOf({0, 0, 0});
    const float middle = testing::tinyDepthOf({128, 128, 128});
    const float near = testing::tinyDepthOf({255, 255, 255});
    DepthSettings depth;
    depth.contrast = 1.2;
    depth.smoothing = 0.5;
    depth.detail = 0;

    // The effect starts from the range (1, 0) and eases a fifth of the way per estimate.
    float followedNear = 1;
    float followedFar = 0;
    double shown = 0;  // the history at the middle band
    const auto picture = bands();
    for (int step = 0; step < 3; ++step) {
        estimate(picture);
        const auto out = render(picture, depth);
        ASSERT_TRUE(out);
        followedNear += (near - followedNear) * 0.2f;
        followedFar += (far - followedFar) * 0.2f;
        const double value =
            std::pow(std::clamp((middle - followedFar) / (followedNear - followedFar), 0.0f, 1.0f), 1.2);
        const double difference = std::abs(value - shown);
        const double t = std::clamp((difference - 0.04) / 0.11, 0.0, 1.0);
        const double settle = depth.smoothing * (1 - t * t * (3 - 2 * t));
        shown = value + (shown - value) * settle;
        if (step == 0) {
            EXPECT_GT(difference, 0.15) << "the first frame shows at once";
        } else {
            EXPECT_LT(difference, 0.15) << "the later steps are small enough to be calmed";
        }
        EXPECT_NEAR(pixelAt(*out, 48, 18)[0], shown * 255, 2.0) << "step " << step;
        // Nearer than the followed range is white, farther is black.
        EXPECT_EQ(pixelAt(*out, 10, 18)[0], 0) << "step " << step;
        EXPECT_EQ(pixelAt(*out, 85, 18)[0], 255) << "step " << step;
    }

    // Inverted, the nearest band turns black; a jump that large shows at once.
    depth.invert = true;
    const auto out = render(picture, depth);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixelAt(*out, 10, 18)[0], 255);
    EXPECT_EQ(pixelAt(*out, 85, 18)[0], 0);
}

TEST_F(DepthEffectRig, WithoutSmoothingEachNewMapShowsAtOnce) {
    const float far = testing::tinyDepthOf({0, 0, 0});
    const float middle = testing::tinyDepthOf({128, 128, 128});
    const float near = testing::tinyDepthOf({255, 255, 255});
    DepthSettings depth;
    depth.contrast = 1;
    depth.smoothing = 0;
    float followedNear = 1;
    float followedFar = 0;
    for (int step = 0; step < 2; ++step) {
        estimate(bands());
        const auto out = render(bands(), depth);
        ASSERT_TRUE(out);
        followedNear += (near - followedNear) * 0.2f;
        followedFar += (far - followedFar) * 0.2f;
        EXPECT_NEAR(pixelAt(*out, 48, 18)[0], (middle - followedFar) / (followedNear - followedFar) * 255,
                    2.0);
    }
}

TEST_F(DepthEffectRig, ReportsOnceASecond) {
    Log::enable();
    estimate(bands());  // made at 10 s
    ::testing::internal::CaptureStdout();
    // Frames at 10.25 (the effect's first: its second starts), 10.5, 10.75, 11.0 and 11.25 s,
    // which closes the second: the estimate's mean age over the five is 0.75 s.
    for (int i = 0; i < 6; ++i) render(bands(), {});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "depth: 1/s inference=0.0ms age=750ms\n");
}

TEST(DepthEffectCatalogue, TheBuiltInDepthKindRenders) {
    if (!testing::sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const auto out = testing::renderEffect(EffectKind::depth, testing::rampPicture(64, 36), EffectSettings());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 64);
}

}  // namespace
}  // namespace orvane
