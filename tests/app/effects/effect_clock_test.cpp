/*
 * Feeds frame times that run through the 4,096 s restart to the mosh clock, the night light's fade
 * and the specimen seed, in order, and checks that each step follows from the one before with no
 * jump at the restart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "app/effects/datamosh_effect.h"
#include "app/effects/frame_effect.h"
#include "app/effects/night_vision_effect.h"
#include "app/effects/specimen_effect.h"

// The effects that count or schedule by the engine's clock, fed frames 1/30 s apart across
// the point (4,096 s) where the kernels' clock restarts: each keeps its step and its pace.

namespace orvane {
namespace {

constexpr double kRestart = EffectPass::kShaderTimeWrap;
constexpr double kFrame = 1.0 / 30;

std::vector<double> framesAcross(int count) {
    std::vector<double> t;
    // Integer division puts frame count / 2 on the restart itself: 60 frames run from 30 before it
    // to 29 after.
    for (int i = 0; i < count; ++i) t.push_back(kRestart - count / 2 * kFrame + i * kFrame);
    return t;
}

TEST(EffectClockAcrossTheKernelsRestart, MoshKeyFramesKeepTheirInterval) {
    MoshClock clock;
    std::vector<double> keyFrames;
    for (const double t : framesAcross(60)) {
        const MoshClock::Step step = clock.step(t, 0.25);
        if (!keyFrames.empty()) {
            EXPECT_NEAR(step.dt, kFrame, 1e-5) << t;
        }
        if (step.keyframe) keyFrames.push_back(t);
    }
    ASSERT_GE(keyFrames.size(), 6u);
    for (std::size_t i = 1; i < keyFrames.size(); ++i) EXPECT_NEAR(keyFrames[i] - keyFrames[i - 1], 9 * kFrame, 1e-6);
}

TEST(EffectClockAcrossTheKernelsRestart, NightLightFadesByTheFramesStep) {
    std::optional<double> last;
    const double oneFrame = NightVisionEffect::lightFade(0.0, kFrame, 0.5);
    for (const double t : framesAcross(10)) {
        if (last) {
            EXPECT_NEAR(NightVisionEffect::lightFade(last, t, 0.5), oneFrame, 1e-5) << t;
        }
        last = t;
    }
}

TEST(EffectClockAcrossTheKernelsRestart, SpecimenBoilCountsOn) {
    std::uint32_t previous = 0;
    for (const double t : framesAcross(30)) {
        const std::uint32_t seed = SpecimenEffect::seed(6, t);
        // Zero can stand for no frame yet because the seeds here lie near 6 × 4,096 = 24,576.
        if (previous != 0) {
            EXPECT_TRUE(seed == previous || seed == previous + 1) << t;
        }
        previous = seed;
    }
    // The last of the 30 frames is 14 past the restart: 24,576 + 2.8, so the seed is 24,578. A
    // seed taken from the restarted clock would be 2.
    EXPECT_EQ(previous, static_cast<std::uint32_t>(std::floor(6 * (kRestart + 14 * kFrame))));
}

}  // namespace
}  // namespace orvane
