#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/effects/texture_set.h"
#include "tests/app/effects/effect_fixture.h"
#include "tests/app/effects/mosh_test_support.h"

namespace orvane {
namespace {

using testing::colourDistance;
using testing::History8;
using testing::movedNoise;
using testing::noiseAt;
using testing::pixelAt;
using testing::renderEffect;
using testing::sharedEngine;

constexpr int kMoshWidth = 160;
constexpr int kMoshHeight = 96;

// Nothing refreshed, lost or bled through: only the history moving with the camera.
EffectSettings onlyHistory() {
    EffectSettings settings;
    DatamoshSettings& d = settings.datamosh;
    d.strength = 1;
    d.refresh = 0;
    d.keyframe = 0;
    d.glitch = 0;
    d.bleed = 0;
    return settings;
}

PixelBufferRef renderMosh(const PixelBufferRef& picture, const EffectSettings& settings, double time) {
    PixelBufferRef out = renderEffect(EffectKind::datamosh, picture, settings, time);
    EXPECT_TRUE(out);
    return out;
}

TEST(DatamoshEffect, KeyFrameThenTheOldPictureMovesWithTheCamera) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    for (const bool eightBit : {false, true}) {
        SCOPED_TRACE(eightBit ? "8-bit history" : "half-float history");
        History8 history8(eightBit);
        sharedEngine()->resetEffects();
        EffectSettings settings = onlyHistory();
        // Twice the measured motion, so the smear differs from the new camera frame.
        settings.datamosh.strength = 2;

        const PixelBufferRef first = movedNoise(kMoshWidth, kMoshHeight, 0);
        PixelBufferRef out = renderMosh(first, settings, 0);
        ASSERT_TRUE(out);
        int off = 0;
        for (int y = 0; y < kMoshHeight; ++y)
            for (int x = 0; x < kMoshWidth; ++x) off += pixelAt(*out, x, y) != pixelAt(*first, x, y);
        EXPECT_EQ(off, 0) << "the first frame shows the picture";

        // The camera moved 4 pixels right: each block came from 4 pixels to its left, and the
        // history is dragged twice that. The first block column sees new content at the edge.
        out = renderMosh(movedNoise(kMoshWidth, kMoshHeight, 4), settings, 1.0 / 30);
        ASSERT_TRUE(out);
        int wrong = 0;
        for (int y = 0; y < kMoshHeight; ++y)
            for (int x = 16; x < kMoshWidth; ++x)
                wrong += colourDistance(pixelAt(*out, x, y), noiseAt(x - 8, y)) > 1;
        EXPECT_EQ(wrong, 0);

        // A still camera keeps a still history.
        const PixelBufferRef moved = out;
        out = renderMosh(movedNoise(kMoshWidth, kMoshHeight, 4), settings, 2.0 / 30);
        ASSERT_TRUE(out);
        int changed = 0;
        for (int y = 0; y < kMoshHeight; ++y)
            for (int x = 0; x < kMoshWidth; ++x) changed += pixelAt(*out, x, y) != pixelAt(*moved, x, y);
        EXPECT_EQ(changed, 0);
    }
}

TEST(DatamoshEffect, KeyFramesRefreshAndBleedBringTheCameraBack) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const PixelBufferRef red = testing::solidPicture(kMoshWidth, kMoshHeight, 220, 30, 20);
    const PixelBufferRef blue = testing::solidPicture(kMoshWidth, kMoshHeight, 20, 40, 230);
    struct Case {
        const char* name;
        std::function<void(DatamoshSettings&)> set;
        int frames;
        // The share of blue in the picture of frame n (1 is the key frame on red).
        std::function<double(int)> blue;
    };
    const std::vector<Case> cases = {
        {"keyframe 0: never after the first", [](DatamoshSettings&) {}, 40, [](int) { return 0.0; }},
        // 0.125 s a frame: 2 s have passed on frame 18.
        {"keyframe 2: about every 2 s", [](DatamoshSettings& d) { d.keyframe = 2; }, 18,
         [](int n) { return n >= 18 ? 1.0 : 0.0; }},
        {"refresh 1: every block every frame", [](DatamoshSettings& d) { d.refresh = 1; }, 3,
         [](int) { return 1.0; }},
        {"bleed 1: the camera", [](DatamoshSettings& d) { d.bleed = 1; }, 3, [](int) { return 1.0; }},
        {"bleed 0.5: half of it a frame", [](DatamoshSettings& d) { d.bleed = 0.5; }, 3,
         [](int n) { return 1.0 - std::pow(0.5, n - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sharedEngine()->resetEffects();
        EffectSettings settings = onlyHistory();
        c.set(settings.datamosh);
        ASSERT_TRUE(renderMosh(red, settings, 0));
        for (int n = 2; n <= c.frames; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            PixelBufferRef out = renderMosh(blue, settings, 0.125 * (n - 1));
            ASSERT_TRUE(out);
            const double share = c.blue(n);
            const std::array<std::uint8_t, 3> expected = {
                static_cast<std::uint8_t>(std::lround(220 + (20 - 220) * share)),
                static_cast<std::uint8_t>(std::lround(30 + (40 - 30) * share)),
                static_cast<std::uint8_t>(std::lround(20 + (230 - 20) * share))};
            for (const auto& [x, y] : {std::array{0, 0}, std::array{80, 50}, std::array{159, 95}})
                EXPECT_LE(colourDistance(pixelAt(*out, x, y), expected), 2) << x << "," << y;
        }
    }
}

TEST(DatamoshEffect, RefreshedAndLostBlocksFollowTheBlockGridOnlyWhereThingsMove) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    sharedEngine()->resetEffects();
    EffectSettings settings = onlyHistory();
    DatamoshSettings& d = settings.datamosh;
    d.blockSize = 8;
    d.refresh = 0.9;
    d.glitch = 15;
    ASSERT_TRUE(renderMosh(movedNoise(kMoshWidth, kMoshHeight, 0), settings, 0));
    // The left 96 pixels move 8 to the right, the rest stands still; 0.2 s later.
    constexpr int kUntil = 96;
    PixelBufferRef out = renderMosh(movedNoise(kMoshWidth, kMoshHeight, 8, kUntil), settings, 0.2);
    ASSERT_TRUE(out);
    const auto frame = static_cast<std::uint32_t>(sharedEngine()->frameIndex() % 1'000'000u);

    // Chances per frame: refresh 0.9 a second over 0.2 s; lost blocks 0.04 × glitch where the
    // offset is 8 pixels.
    const float refresh = 1.0f - std::pow(0.1f, 0.2f);
    const float t = (8.0f - 2.0f) / 10.0f;
    const float lost = 15.0f * 0.04f * t * t * (3.0f - 2.0f * t);
    int refreshed = 0, lostBlocks = 0, dragged = 0, wrong = 0;
    for (int y = 0; y < kMoshHeight; ++y) {
        for (int x = 16; x < kMoshWidth; ++x) {
            const std::array<std::uint8_t, 4> got = pixelAt(*out, x, y);
            if (x >= kUntil) {
                // A still wall stays clean: history and camera agree, and nothing is lost.
                wrong += colourDistance(got, noiseAt(x, y)) > 1;
                continue;
            }
            const std::uint32_t bx = x / 8, by = y / 8;
            const float roll = testing::gpuRand(bx, by, frame);
            if (std::abs(roll - refresh) < 1e-4f || std::abs(roll - refresh - lost) < 1e-4f) continue;
            std::array<std::uint8_t, 3> expected;
            if (roll < refresh) {
                expected = noiseAt(x - 8, y);
                ++refreshed;
            } else if (roll < refresh + lost) {
                const int jx = static_cast<int>(testing::gpuRand(bx, by, frame + 1) * 7) - 3;
                const int jy = static_cast<int>(testing::gpuRand(bx, by, frame + 2) * 7) - 3;
                const int insideY = testing::gpuRand(bx, by, frame + 3) < 0.5f ? 0 : y % 8;
                expected =
                    testing::noiseClamped(kMoshWidth, kMoshHeight, (static_cast<int>(bx) + jx) * 8 + x % 8,
                                          (static_cast<int>(by) + jy) * 8 + insideY);
                ++lostBlocks;
            } else {
                expected = noiseAt(x - 8, y);
                ++dragged;
            }
            wrong += colourDistance(got, expected) > 1;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The camera and the dragged history agree here, so what shows a refresh is the count.
    EXPECT_GT(refreshed, 0);
    EXPECT_GT(lostBlocks, 8 * 8 * 5);
    EXPECT_GT(dragged, 0);
}

TEST(DatamoshEffect, HistoryIsHalfFloatOrEightBitAndASwitchStartsFromAKeyFrame) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const PixelBufferRef red = testing::solidPicture(kMoshWidth, kMoshHeight, 220, 30, 20);
    const PixelBufferRef blue = testing::solidPicture(kMoshWidth, kMoshHeight, 20, 40, 230);
    const EffectSettings settings = onlyHistory();
    const std::int64_t before =
        testing::texturesBeforeEffect(EffectKind::datamosh, {{kMoshWidth, kMoshHeight}});
    // Two quarter-size r16f lumas and one rgba16f texel per 16 × 16 block besides the history.
    const std::int64_t search = 2 * 40 * 24 * 2 + 10 * 6 * 8;
    {
        History8 history8(false);
        ASSERT_TRUE(renderMosh(red, settings, 0));
        EXPECT_EQ(testing::texturesBesideScratch() - before, search + 2 * kMoshWidth * kMoshHeight * 8);
    }
    {
        History8 history8(true);
        PixelBufferRef out = renderMosh(blue, settings, 0.1);
        ASSERT_TRUE(out);
        EXPECT_EQ(testing::texturesBesideScratch() - before, search + 2 * kMoshWidth * kMoshHeight * 4);
        // The history was remade empty, so this frame starts again from the camera.
        EXPECT_LE(colourDistance(pixelAt(*out, 80, 50), {20, 40, 230}), 1);
    }
    sharedEngine()->resetEffects();
    EXPECT_EQ(testing::texturesBesideScratch(), before);
}

}  // namespace
}  // namespace orvane
