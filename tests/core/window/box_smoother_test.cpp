/*
 * Runs boxes through a smoother that keeps tracks per kind and filters a matched box over time.
 * The tests tell a fresh track from a matched one by the output: a fresh track returns its box bit
 * for bit, a matched one returns a damped box. Times are passed in by hand, and every call also
 * refreshes or creates tracks, so the order of calls within a test is part of the setup.
 */
#include "core/window/box_smoother.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

namespace {

void expectBoxNear(const Rect& a, const Rect& b, double tolerance) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tolerance);
    EXPECT_NEAR(a.origin.y, b.origin.y, tolerance);
    EXPECT_NEAR(a.size.width, b.size.width, tolerance);
    EXPECT_NEAR(a.size.height, b.size.height, tolerance);
}

}  // namespace

TEST(BoxSmoother, FirstCallPassesThroughAndSteadyBoxStaysPut) {
    BoxSmoother smoother;
    const Rect box[] = {Rect(0.3, 0.4, 0.2, 0.1)};
    auto out = smoother.smooth(box, "face", 10.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], box[0]);
    out = smoother.smooth(box, "face", 10.0 + 1.0 / 30);
    ASSERT_EQ(out.size(), 1u);
    // The second call goes through the filter arithmetic, so even a still box is compared with a
    // tolerance and not exactly.
    expectBoxNear(out[0], box[0], 1e-12);
}

TEST(BoxSmoother, JumpIsDampedAndFollowsOneEuroStep) {
    BoxSmoother smoother;
    const Rect start[] = {Rect(0.4, 0.4, 0.2, 0.2)};
    smoother.smooth(start, "face", 0.0);
    const Rect moved[] = {Rect(0.45, 0.4, 0.2, 0.2)};
    const double t = 0.1;
    const auto out = smoother.smooth(moved, "face", t);

    // One hand-worked step of the centre-x filter: sample 0.55 after 0.5.
    const double pi = 3.14159265358979323846;
    // Smoothing factor for the speed at a cutoff of 1 Hz: 1 / (1 + 0.159 / 0.1), about 0.386.
    const double aD = 1 / (1 + (1 / (2 * pi * 1.0)) / t);
    // The speed estimate starts at zero, so the first step keeps just this share of the raw speed:
    // 0.5 × 0.386 = 0.193.
    const double speed = (0.05 / t) * aD;
    // Faster movement raises the cutoff and so lessens the lag: 0.5 + 10 × 0.193 = 2.43. That
    // makes a about 0.604 and the centre about 0.5302.
    const double cutoff = 0.5 + 10 * speed;
    const double a = 1 / (1 + (1 / (2 * pi * cutoff)) / t);
    const double cx = 0.5 + 0.05 * a;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].midX(), cx, 1e-12);
    EXPECT_LT(out[0].midX(), 0.55);
    // Middle y and width did not change in the input, so the jump in x must not leak into them.
    EXPECT_NEAR(out[0].midY(), 0.5, 1e-12);
    EXPECT_NEAR(out[0].width(), 0.2, 1e-12);
}

TEST(BoxSmoother, SameTimeUsesMinimumStep) {
    BoxSmoother smoother;
    const Rect start[] = {Rect(0.4, 0.4, 0.2, 0.2)};
    smoother.smooth(start, "eye", 1.0);
    const Rect moved[] = {Rect(0.41, 0.4, 0.2, 0.2)};
    // The elapsed time is zero, which would break the division by t; with a minimum step the
    // result stays finite and moves part of the way.
    const auto out = smoother.smooth(moved, "eye", 1.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::isfinite(out[0].origin.x));
    EXPECT_GT(out[0].midX(), 0.5);
    EXPECT_LT(out[0].midX(), 0.51);
}

TEST(BoxSmoother, FarBoxStartsNewTrackAndUnmatchedTracksAreKeptForMemory) {
    BoxSmoother smoother;
    const Rect a[] = {Rect(0.1, 0.1, 0.1, 0.1)};
    smoother.smooth(a, "hand", 0.0);
    // 0.5 away from the track, more than the box's 0.1 side: raw, and a second track.
    const Rect far[] = {Rect(0.6, 0.1, 0.1, 0.1)};
    EXPECT_EQ(smoother.smooth(far, "hand", 0.1)[0], far[0]);
    // The first track was kept though unmatched, so a nudged box near it is smoothed.
    const Rect near[] = {Rect(0.12, 0.1, 0.1, 0.1)};
    // At 0.2 s the first track is still within the 0.5 s memory and its centre is 0.02 away. Had
    // it been dropped, the box would come back raw.
    EXPECT_NE(smoother.smooth(near, "hand", 0.2)[0], near[0]);
}

TEST(BoxSmoother, ForgottenTrackAndOtherKindsAndResetStartFresh) {
    BoxSmoother smoother;
    const Rect a[] = {Rect(0.1, 0.1, 0.1, 0.1)};
    const Rect nudged[] = {Rect(0.12, 0.1, 0.1, 0.1)};
    // The times 0.0 and 0.5 used for this track are exact in binary, so their difference is
    // exactly the memory. The call at 0.5 also refreshes the track, which makes the one at 1.01
    // come 0.51 s after it.
    smoother.smooth(a, "face", 0.0);
    // Kinds keep separate tracks.
    EXPECT_EQ(smoother.smooth(nudged, "eye", 0.1)[0], nudged[0]);
    // Exactly at the memory the track is still alive.
    EXPECT_NE(smoother.smooth(nudged, "face", 0.5)[0], nudged[0]);
    // More than 0.5 s later it is forgotten.
    EXPECT_EQ(smoother.smooth(nudged, "face", 1.01)[0], nudged[0]);
    // The call at 1.01 left a live track 0.02 away from the next box, so that box comes back raw
    // only because of the reset.
    smoother.reset();
    EXPECT_EQ(smoother.smooth(a, "face", 1.02)[0], a[0]);
    EXPECT_TRUE(smoother.smooth({}, "face", 1.03).empty());
}
