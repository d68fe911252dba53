/*
 * Renders the slice effect from synthetic pictures through OpenGL and judges the pixels that come
 * back. Each test skips when there is no shared engine, and asserts that its outputs exist before
 * reading them. Slab placement and timing are checked by comparing renders that differ in one
 * setting or in time, so no stored images are needed. The streak is instead checked against a CPU
 * model of the same sampling. Grain and subject sharpening are switched off wherever they would
 * blur such a comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using testing::renderEffect;
using testing::sharedEngine;

constexpr int kSliceWidth = 160;
constexpr int kSliceHeight = 90;

// Colourful, with detail in both directions so that streaks and shifted slabs show.
PixelBufferRef busySlicePicture(int width = kSliceWidth, int height = kSliceHeight) {
    // The casts wrap on larger pictures: at 320 × 180 green restarts from 0 at y = 128 and blue at
    // x = 256. Stripes are three pixels wide, so even a small sideways shift changes red strongly.
    return testing::picture(width, height, [](int x, int y) {
        const auto stripe = static_cast<std::uint8_t>((x / 3) % 2 ? 220 : 30);
        return std::array<std::uint8_t, 3>{stripe, static_cast<std::uint8_t>(y * 2),
                                           static_cast<std::uint8_t>(x)};
    });
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
    // The loops take their size from `a` alone, so `b` must be at least as large. There is no
    // tolerance: one differing step makes the pictures different.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (pixelAt(a, x, y) != pixelAt(b, x, y)) return false;
    return true;
}

// Pixels inside the unit rectangle whose colour moved by more than a few steps.
int changedIn(const PixelBuffer& a, const PixelBuffer& b, Rect area) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Pixels are tested by their centre, so pixel 0 of a 320 wide picture sits at 0.5 /
            // 320, not at the edge.
            if (!area.contains(Point{(x + 0.5) / a.width(), (y + 0.5) / a.height()})) continue;
            const auto p = pixelAt(a, x, y);
            const auto q = pixelAt(b, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - q[c]) > 6) {
                    // A pixel counts once however many channels moved, which keeps the result
                    // comparable with an area in pixels.
                    ++changed;
                    break;
                }
        }
    }
    return changed;
}

// Slabs only; no grain, no sharpened subject, so what differs from a slab-free render is slabs.
EffectSettings slabsOnly(double density, double focus) {
    // Everything not set here keeps its default, so a caller comparing two renders must pass the
    // same focus to both.
    EffectSettings settings;
    settings.slice.density = density;
    settings.slice.focus = focus;
    settings.slice.grain = 0;
    settings.slice.sharpSubject = 0;
    return settings;
}

TEST(SliceGlitchEffect, MonoIsGreyAndColourIsNot) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    for (const bool mono : {true, false}) {
        EffectSettings settings;
        settings.slice.mono = mono;
        settings.slice.density = 0.8;
        PixelBufferRef out =
            renderEffect(EffectKind::slice, busySlicePicture(), settings, 3.0, {Rect(0.2, 0.2, 0.5, 0.5)});
        ASSERT_TRUE(out) << "mono " << mono;
        int coloured = 0;
        for (int y = 0; y < out->height(); ++y) {
            for (int x = 0; x < out->width(); ++x) {
                const auto p = pixelAt(*out, x, y);
                EXPECT_EQ(p[3], 255);
                // Grey means three exactly equal channels; a single step of tint counts as
                // coloured.
                if (p[0] != p[1] || p[1] != p[2]) ++coloured;
            }
        }
        if (mono)
            EXPECT_EQ(coloured, 0);
        else
            EXPECT_GT(coloured, out->width() * out->height() / 2);
    }
}

TEST(SliceGlitchEffect, SlabsGatherWhereFocusSendsThem) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const Rect left(0.05, 0.1, 0.25, 0.4);
    const Rect farRight(0.65, 0.0, 0.35, 1.0);
    const Rect middle(0.4, 0.4, 0.2, 0.2);
    const Rect corner(0.0, 0.0, 0.08, 0.08);
    // The seventeenth region is the one expected to be ignored. Were it used, slabs would reach
    // the right side and the count outside would no longer be 0.
    std::vector<Rect> sixteenLeftThenRight(16, left);
    sixteenLeftThenRight.push_back(farRight);
    struct Case {
        const char* name;
        double focus;
        std::vector<Rect> regions;
        Rect inside;
        Rect outside;
        bool outsideUntouched;
    };
    const std::vector<Case> cases = {
        {"on the region", 1, {left}, left, farRight, true},
        {"only the first 16 regions", 1, sixteenLeftThenRight, left, farRight, true},
        {"no region: the middle", 1, {}, middle, corner, true},
        {"focus 0: everywhere", 0, {left}, left, farRight, false},
    };
    const PixelBufferRef picture = busySlicePicture(320, 180);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The baseline shares focus, time and regions with the second render; only density
        // differs, so the streaks cancel out.
        PixelBufferRef plain =
            renderEffect(EffectKind::slice, picture, slabsOnly(0, c.focus), 5.0, c.regions);
        PixelBufferRef slabs =
            renderEffect(EffectKind::slice, picture, slabsOnly(0.6, c.focus), 5.0, c.regions);
        ASSERT_TRUE(plain && slabs);
        const int inside = changedIn(*plain, *slabs, c.inside);
        const int outside = changedIn(*plain, *slabs, c.outside);
        // Unit area turned into pixels: the left region is 0.25 × 0.4 = 0.1 of 57600, so 5760
        // pixels, of which more than 864 must change.
        const double insideArea = c.inside.area() * 320 * 180;
        EXPECT_GT(inside, insideArea * 0.15);
        if (c.outsideUntouched)
            EXPECT_EQ(outside, 0);
        else
            EXPECT_GT(outside, c.outside.area() * 320 * 180 * 0.15);
    }
}

TEST(SliceGlitchEffect, LayoutFollowsTheStepOfTimeAndRate) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    // Every thin slab on, so nothing depends on the per-frame flicker; no grain.
    EffectSettings settings = slabsOnly(1, 0);
    settings.slice.rate = 0;
    const PixelBufferRef picture = busySlicePicture();
    PixelBufferRef reference = renderEffect(EffectKind::slice, picture, settings, 0.1);
    ASSERT_TRUE(reference);
    // A rate of 0 counts as half a step a second: step = floor(time × 0.5).
    struct Case {
        double time;
        bool same;
    };
    // With half a step a second, 0.1 and 1.9 both floor to step 0, while 2.1 gives 1 and 4.5 gives
    // 2. A time of -3.0 would floor to -2, yet must look like step 0: negative time is expected to
    // be held at the start.
    for (const Case c :
         {Case{0.1, true}, Case{1.9, true}, Case{-3.0, true}, Case{2.1, false}, Case{4.5, false}}) {
        SCOPED_TRACE(c.time);
        PixelBufferRef out = renderEffect(EffectKind::slice, picture, settings, c.time);
        ASSERT_TRUE(out);
        EXPECT_EQ(samePixels(*reference, *out), c.same);
    }
    // At 12 steps a second, 1.0 and 1.05 give 12 and 12.6, both step 12; 1.1 gives 13.2, the next
    // step.
    settings.slice.rate = 12;
    PixelBufferRef early = renderEffect(EffectKind::slice, picture, settings, 1.0);
    PixelBufferRef sameStep = renderEffect(EffectKind::slice, picture, settings, 1.05);
    PixelBufferRef nextStep = renderEffect(EffectKind::slice, picture, settings, 1.1);
    ASSERT_TRUE(early && sameStep && nextStep);
    EXPECT_TRUE(samePixels(*early, *sameStep));
    EXPECT_FALSE(samePixels(*early, *nextStep));
}

// Bilinear with clamped edges at a position in pixels, as the sampler reads.
std::array<double, 3> pictureBilinear(const PixelBuffer& picture, double px, double py) {
    // Pixel centres lie at halves, so position 0.5 must land exactly on pixel 0 with no share of
    // its neighbour.
    const double fx = px - 0.5;
    const double fy = py - 0.5;
    // A plain cast would round towards zero and give negative weights left of the first centre.
    // Position 0.2 gives fx = -0.3, x0 = -1 and ax = 0.7.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    auto at = [&](int x, int y, int c) {
        // Clamping each neighbour after the weights are known repeats the edge pixel outwards, so
        // taps beyond the picture still return a colour.
        x = std::clamp(x, 0, picture.width() - 1);
        y = std::clamp(y, 0, picture.height() - 1);
        return pixelAt(picture, x, y)[c] / 255.0;
    };
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const double top = at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax;
        const double bottom = at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax;
        out[c] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

TEST(SliceGlitchEffect, StreakMatchesTheReference) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    // With no slabs, no subject and no grain the output is the streaked picture.
    EffectSettings settings = slabsOnly(0, 0);
    settings.slice.mono = false;
    settings.slice.blur = 2;
    settings.slice.angle = 35;
    // Smooth ramps and a slow wave keep neighbouring pixels close, so a tiny error in tap position
    // costs little. The wave stays within 28 to 228 and never wraps.
    const PixelBufferRef picture = testing::picture(kSliceWidth, kSliceHeight, [](int x, int y) {
        return std::array<std::uint8_t, 3>{
            static_cast<std::uint8_t>(x * 255 / (kSliceWidth - 1)),
            static_cast<std::uint8_t>(y * 255 / (kSliceHeight - 1)),
            static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.2 + y * 0.1))};
    });
    PixelBufferRef out = renderEffect(EffectKind::slice, picture, settings, 1.0);
    ASSERT_TRUE(out);

    // Lengths scale with picture height against 1080 rows; here the unit is 90 / 1080, about
    // 0.083.
    const double unit = kSliceHeight / 1080.0;
    // Blur 2 reaches 2 × 70 × 0.083, about 11.7 pixels each way, split into 12 taps of about 0.97
    // pixels.
    const double tap = 2 * 70 * unit / 12;
    const double angle = 35 * std::numbers::pi / 180;
    const double stepX = std::cos(angle) * tap;
    const double stepY = std::sin(angle) * tap;
    // One byte of rounding on each side plus the sampler's fixed-point weights.
    constexpr double kTolerance = 2.5;
    // Only the streak at the middle pixel stays wholly inside the picture; the other four run past
    // an edge and exercise the clamping.
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{80, 45}, std::pair{159, 89}, std::pair{7, 80}, std::pair{150, 3}}) {
        std::array<double, 3> sum{};
        // Twenty-five equally weighted taps, centred on the pixel itself at i = 0, hence the
        // division by 25.
        for (int i = -12; i <= 12; ++i) {
            const auto s = pictureBilinear(*picture, x + 0.5 + stepX * i, y + 0.5 + stepY * i);
            for (int c = 0; c < 3; ++c) sum[c] += s[c] / 25;
        }
        const auto p = pixelAt(*out, x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], sum[c] * 255, kTolerance) << "pixel " << x << "," << y << " channel " << c;
    }
}

}  // namespace
}  // namespace orvane
