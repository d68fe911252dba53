/*
 * Checks the datamosh2 effect by rendering frames through the shared engine and comparing pixels
 * and texture bytes with values worked out on the CPU. Flat pictures go through a small model of
 * the decoder, whose history output is fed into the next frame just as the effect keeps its own
 * between renders. Moving noise checks the dragging instead, with the residual switched off. That
 * state lives in the shared engine, so frames must be rendered in time order, and the effects are
 * reset between cases that need a fresh key frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

constexpr int kMosh2Width = 160;
constexpr int kMosh2Height = 96;

using MoshRgb = std::array<double, 3>;

// The codec's colour space, as the kernel has it.
MoshRgb toYcc(MoshRgb c) {
    // Chroma is a scaled distance from luma, so a grey gives zero in both: scaling chroma changes
    // the saturation and leaves the brightness alone.
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    return {y, (c[2] - y) * 0.565, (c[0] - y) * 0.713};
}
MoshRgb fromYcc(MoshRgb v) {
    return {v[0] + 1.403 * v[2], v[0] - 0.344 * v[1] - 0.714 * v[2], v[0] + 1.770 * v[1]};
}
MoshRgb clamped(MoshRgb c) {
    // Mixing in luma and chroma can leave the displayable range, so each channel is cut to 0..1
    // after converting back.
    for (double& v : c) v = std::clamp(v, 0.0, 1.0);
    return c;
}
double roundHalfAway(double v) { return std::copysign(std::floor(std::abs(v) + 0.5), v); }

// The two differ only by saturation, which must not feed back into the next frame.
struct Decoded {
    MoshRgb history;
    MoshRgb shown;
};

// One frame of the decoder over flat pictures (no motion, so no intra blocks and the block
// mean is the residual itself): what the history keeps and what is shown.
Decoded decodeFlat(MoshRgb now, MoshRgb clean, MoshRgb moshed, const Datamosh2Settings& s, double dt) {
    MoshRgb residual;
    // The change is measured from the previous clean picture, not from the moshed one, so whatever
    // is already wrong in the history is carried along instead of corrected.
    const MoshRgb a = toYcc(now), b = toYcc(clean);
    for (int c = 0; c < 3; ++c) residual[c] = a[c] - b[c];
    const double step = 0.01 + (0.16 - 0.01) * s.quantize;
    // Luma is left exact here and only chroma is rounded, in steps three times as wide. At
    // quantize 1 the step is 0.16, so going from (200, 60, 40) to (40, 140, 210) turns a blue
    // residual of about 0.336 into 0.48.
    for (int c = 1; c < 3; ++c) {
        const double q = roundHalfAway(residual[c] / (3 * step)) * 3 * step;
        // Quantize also blends between the exact and the rounded value. At 0.5 the chroma step is
        // 0.255, so 0.336 rounds to 0.255 and ends halfway, near 0.295.
        residual[c] += (q - residual[c]) * s.quantize;
    }
    const double scale[3] = {s.detail, s.colour, s.colour};
    MoshRgb decoded = toYcc(moshed);
    for (int c = 0; c < 3; ++c) decoded[c] += residual[c] * scale[c];
    // The exponent makes the pull depend on elapsed time, not on the number of frames: anchor 0.5
    // gives 0.5 over 1/30 s and 0.75 over 1/15 s.
    const double pull = s.anchor <= 0 ? 0 : 1 - std::pow(1 - std::min(s.anchor, 1.0), dt * 30);
    // Only luma is pulled to the camera; the chroma stays as decoded.
    decoded[0] += (a[0] - decoded[0]) * pull;
    const MoshRgb colour = clamped(fromYcc(decoded));
    MoshRgb shown = toYcc(colour);
    shown[1] *= s.saturation;
    shown[2] *= s.saturation;
    return {colour, clamped(fromYcc(shown))};
}

MoshRgb unit(std::array<std::uint8_t, 3> c) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; }
// Expects channels within 0..1, since a larger or negative value would not fit the byte. It rounds
// to nearest, so unit and bytes give back the same colour.
std::array<std::uint8_t, 3> bytes(MoshRgb c) {
    return {static_cast<std::uint8_t>(std::lround(c[0] * 255)),
            static_cast<std::uint8_t>(std::lround(c[1] * 255)),
            static_cast<std::uint8_t>(std::lround(c[2] * 255))};
}

// Plain decoding: no quantisation, no held motion, no intra blocks, no pull, no saturation.
EffectSettings plainMosh2() {
    EffectSettings settings;
    Datamosh2Settings& d = settings.datamosh2;
    d.strength = 1;
    d.bloom = 0;
    d.detail = 1;
    d.colour = 1;
    d.quantize = 0;
    d.intra = 0;
    d.keyframe = 0;
    d.saturation = 1;
    d.anchor = 0;
    return settings;
}

PixelBufferRef renderMosh2(const PixelBufferRef& picture, const EffectSettings& settings, double time) {
    PixelBufferRef out = renderEffect(EffectKind::datamosh2, picture, settings, time);
    // This does not stop the caller, so each test still asserts on the result before reading
    // pixels.
    EXPECT_TRUE(out);
    return out;
}

// An exact match, alpha included, over the size of the first picture; the second must be at least
// as large.
bool samePicture(const PixelBuffer& a, const PixelBuffer& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (pixelAt(a, x, y) != pixelAt(b, x, y)) return false;
    return true;
}

TEST(Datamosh2Effect, KeyFramesAtTheStartAndAfterASizeChangeAndTheHistorySize) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    EffectSettings settings = plainMosh2();
    // Without any residual a decoded frame cannot reach the camera's colours, so an output equal
    // to the input proves a key frame.
    settings.datamosh2.detail = 0;
    settings.datamosh2.colour = 0;
    const std::array<std::uint8_t, 3> p = {200, 60, 40};
    const std::array<std::uint8_t, 3> q = {40, 140, 210};
    // Lumas at a quarter, motion and two held motions at a texel per 16 × 16 block, and two
    // moshed and two clean pictures.
    auto bytesFor = [](int w, int h, int historyPixel) {
        // At 160 × 96 with 8-byte history pixels this is 3840 + 1440 + 491520 = 496800 bytes.
        // Block counts round up: a height of 72 needs 5 rows.
        return std::int64_t{2} * (w / 4) * (h / 4) * 2 + 3 * ((w + 15) / 16) * ((h + 15) / 16) * 8 +
               4 * std::int64_t{w} * h * historyPixel;
    };
    for (const bool eightBit : {false, true}) {
        SCOPED_TRACE(eightBit ? "8-bit history" : "half-float history");
        History8 history8(eightBit);
        const int historyPixel = eightBit ? 4 : 8;
        const std::int64_t before =
            testing::texturesBeforeEffect(EffectKind::datamosh2, {{kMosh2Width, kMosh2Height}, {128, 72}});

        const PixelBufferRef first = testing::solidPicture(kMosh2Width, kMosh2Height, p[0], p[1], p[2]);
        PixelBufferRef out = renderMosh2(first, settings, 0);
        ASSERT_TRUE(out);
        EXPECT_TRUE(samePicture(*out, *first));
        EXPECT_EQ(testing::texturesBesideScratch() - before,
                  bytesFor(kMosh2Width, kMosh2Height, historyPixel));

        // No residual applied: the decoder keeps its old picture.
        out = renderMosh2(testing::solidPicture(kMosh2Width, kMosh2Height, q[0], q[1], q[2]), settings, 0.1);
        ASSERT_TRUE(out);
        EXPECT_LE(colourDistance(pixelAt(*out, 80, 50), p), 2);

        const PixelBufferRef smaller = testing::solidPicture(128, 72, q[0], q[1], q[2]);
        out = renderMosh2(smaller, settings, 0.2);
        ASSERT_TRUE(out);
        EXPECT_TRUE(samePicture(*out, *smaller));
        EXPECT_EQ(testing::texturesBesideScratch() - before, bytesFor(128, 72, historyPixel));
    }
    sharedEngine()->resetEffects();
}

TEST(Datamosh2Effect, ResidualQuantisationAnchorAndSaturationFollowTheCodec) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const std::array<std::uint8_t, 3> p = {200, 60, 40};
    const std::array<std::uint8_t, 3> q = {40, 140, 210};
    struct Case {
        const char* name;
        Datamosh2Settings settings;
        // Saturation on the third frame, when the history has kept its colours.
        double thirdSaturation;
    };
    // Every case starts from plain decoding and changes only the settings it is about.
    auto with = [](auto set) {
        Datamosh2Settings d = plainMosh2().datamosh2;
        set(d);
        return d;
    };
    const std::vector<Case> cases = {
        {"quantize 0: the exact residual, so the camera", with([](auto&) {}), 1},
        {"quantize 1: steps of 0.16 and 0.48", with([](auto& d) { d.quantize = 1; }), 1},
        {"no residual: the old picture stays", with([](auto& d) { d.detail = d.colour = 0; }), 1},
        {"anchor 1: the camera's brightness, the old colours", with([](auto& d) {
             d.detail = d.colour = 0;
             d.anchor = 1;
         }),
         1},
        {"anchor 0.5 with coarse colour", with([](auto& d) {
             d.colour = 0.5;
             d.quantize = 0.5;
             d.anchor = 0.5;
         }),
         1.5},
        {"saturation 0: grey on screen, colours in the history", with([](auto& d) { d.saturation = 0; }), 1},
    };
    const PixelBufferRef first = testing::solidPicture(kMosh2Width, kMosh2Height, p[0], p[1], p[2]);
    const PixelBufferRef second = testing::solidPicture(kMosh2Width, kMosh2Height, q[0], q[1], q[2]);
    const double dt = 1.0 / 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the history of the previous case would carry over and the first frame
        // would not be a key frame.
        sharedEngine()->resetEffects();
        EffectSettings settings;
        settings.datamosh2 = c.settings;
        ASSERT_TRUE(renderMosh2(first, settings, 0));

        // The key frame left both the clean and the moshed picture at the first colour.
        const Decoded two = decodeFlat(unit(q), unit(p), unit(p), c.settings, dt);
        PixelBufferRef out = renderMosh2(second, settings, dt);
        ASSERT_TRUE(out);
        for (const auto& [x, y] : {std::array{0, 0}, std::array{80, 50}, std::array{159, 95}})
            EXPECT_LE(colourDistance(pixelAt(*out, x, y), bytes(two.shown)), 2)
                << "frame 2 at " << x << "," << y;

        settings.datamosh2.saturation = c.thirdSaturation;
        Datamosh2Settings third = c.settings;
        third.saturation = c.thirdSaturation;
        // The camera has not changed since frame 2, so the residual is zero and only the anchor
        // still alters the history. Passing the history rather than the shown colour is what
        // proves that saturation 0 lost nothing.
        const Decoded three = decodeFlat(unit(q), unit(q), two.history, third, dt);
        out = renderMosh2(second, settings, 2 * dt);
        ASSERT_TRUE(out);
        EXPECT_LE(colourDistance(pixelAt(*out, 80, 50), bytes(three.shown)), 2) << "frame 3";
    }
}

TEST(Datamosh2Effect, TheCorruptedPictureIsDraggedByTheMotionAndTheHeldMotion) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    struct Case {
        const char* name;
        double strength;
        double bloom;
    };
    // The camera moves 4 pixels right. The held motion eases 12 % of the way towards it, from 0.
    for (const Case c : {Case{"twice the motion", 2, 0}, Case{"the held motion only", 0, 1}}) {
        SCOPED_TRACE(c.name);
        sharedEngine()->resetEffects();
        EffectSettings settings = plainMosh2();
        Datamosh2Settings& d = settings.datamosh2;
        d.strength = c.strength;
        d.bloom = c.bloom;
        // No residual, so only the dragged old picture shows.
        d.detail = d.colour = 0;
        ASSERT_TRUE(renderMosh2(movedNoise(kMosh2Width, kMosh2Height, 0), settings, 0));
        PixelBufferRef out = renderMosh2(movedNoise(kMosh2Width, kMosh2Height, 4), settings, 1.0 / 30);
        ASSERT_TRUE(out);
        // The picture moves right, so each pixel reads from its left: 8 pixels away in the first
        // case, 0.48 in the second.
        const double drag = -4 * c.strength - 4 * 0.12 * c.bloom;
        int wrong = 0;
        for (int y = 0; y < kMosh2Height; ++y) {
            // The first block column is left out because new content enters at that edge and has
            // no earlier position to be found at.
            for (int x = 16; x < kMosh2Width; ++x) {
                // Linear between the two pixels either side of x + drag.
                const double at = x + drag;
                const int left = static_cast<int>(std::floor(at));
                // In the held motion case, x = 20 reads at 19.52: pixel 19 with 0.52 of the way to
                // pixel 20. A whole offset gives weight 0.
                const double w = at - left;
                const MoshRgb a = unit(noiseAt(left, y)), b = unit(noiseAt(left + 1, y));
                MoshRgb expected;
                for (int k = 0; k < 3; ++k) expected[k] = a[k] + (b[k] - a[k]) * w;
                // Misses are counted and checked once, so a failure gives one number instead of a
                // message per pixel.
                wrong += colourDistance(pixelAt(*out, x, y), bytes(expected)) > 2;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace orvane
