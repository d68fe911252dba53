#include "app/effects/crt_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/model/optimization_settings.h"
#include "tests/app/effects/effect_fixture.h"

using namespace orvane;
namespace fx = orvane::testing;

namespace {

using fx::smoothstep;
using fx::toLinear;
using fx::toSrgbFromZero;

using TubeRgb = std::array<double, 3>;
using Mask = CRTSettings::Mask;

constexpr int kTubeWidth = 320;
constexpr int kTubeHeight = 180;

double toByte(double linear) { return toSrgbFromZero(std::clamp(linear, 0.0, 1.0)) * 255; }
double tubeLuma(const TubeRgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// A still tube: no transmission faults, no exposure correction, glow, persistence, rim or
// curvature; 60 lines, so a line is three output rows of the 320 × 180 picture.
EffectSettings stillTube(CRTSettings::Mode mode, CRTSettings::Palette palette) {
    EffectSettings s;
    s.effect = "crt";
    CRTSettings& c = s.crt;
    c.mode = mode;
    c.palette = palette;
    c.lines = 60;
    c.exposure = 0;
    c.brightness = 1;
    c.contrast = 1;
    c.jitter = 0;
    c.ghost = 0;
    c.snow = 0;
    c.roll = 0;
    c.glow = 0;
    c.persistence = 0;
    c.edge = 0;
    c.curvature = 0;
    return s;
}

class CRTEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fx::sharedEngine() == nullptr) GTEST_SKIP() << "no OpenGL 4.3 here";
        fx::sharedEngine()->resetEffects();
    }

    PixelBufferRef render(const PixelBufferRef& picture, const EffectSettings& s) {
        PixelBufferRef out = fx::renderEffect(EffectKind::crt, picture, s);
        EXPECT_NE(out, nullptr);
        return out;
    }

    // Output pixels against `expected(x, y)` over a block away from the signal's border.
    template <class F>
    void expectBlock(const PixelBuffer& out, int x0, int y0, int side, F expected, double tolerance = 2.0) {
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = x0; x < x0 + side; ++x) {
                const TubeRgb want = expected(x, y);
                const auto got = fx::pixelAt(out, x, y);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(got[k], want[k], tolerance) << "pixel " << x << "," << y << " channel " << k;
                ASSERT_EQ(got[3], 255);
            }
        }
    }
};

// The shadow mask as the pattern of phosphors it describes, from integer pixel positions
// (mask scale 1): {lit channel, row factor is light}.
TubeRgb maskAt(Mask mask, int x, int y, double dark, double light) {
    int channel = 0;
    double row = 1;
    switch (mask) {
        case Mask::off:
            return {1, 1, 1};
        case Mask::grille:
            channel = x % 3;
            break;
        case Mask::slot: {
            channel = x % 3;
            const int odd = x % 6 < 3 ? 1 : 0;
            row = (y + odd) % 2 == 0 ? dark : light;
            break;
        }
        case Mask::stretched:
            channel = (x + 3 * y + 2) % 6 / 2;
            break;
        case Mask::dots:
            channel = (x + 3 * (y / 2)) % 6 / 2;
            break;
    }
    TubeRgb m{dark, dark, dark};
    m[channel] = light;
    for (double& v : m) v *= row;
    return m;
}

// On a flat picture the beam is flat across and shaped only by the distance to the nearest
// line centre: the Gaussian scanlines plus the softer bloom, times the mask.
TEST_F(CRTEffectTest, ScreenLookDrawsScanlinesThroughEachMask) {
    const std::array<int, 3> source = {180, 110, 50};
    const PixelBufferRef picture = fx::solidPicture(kTubeWidth, kTubeHeight, source[0], source[1], source[2]);
    for (Mask mask : {Mask::off, Mask::slot, Mask::grille, Mask::stretched, Mask::dots}) {
        SCOPED_TRACE(std::string(toString(mask)));
        fx::sharedEngine()->resetEffects();
        EffectSettings s = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::color);
        CRTSettings& c = s.crt;
        c.brightness = 0.5;  // the picture and its ghost add up: one picture's worth
        c.mask = mask;
        c.maskScale = 1;
        c.maskStrength = 0.8;
        c.scanlines = 0.7;
        const PixelBufferRef out = render(picture, s);
        ASSERT_NE(out, nullptr);

        const double hard = -2 - 14 * c.scanlines;
        const double dark = 1 - 0.85 * c.maskStrength;
        const double light = 1 + 0.5 * c.maskStrength;
        expectBlock(*out, 150, 84, 12, [&](int x, int y) {
            const double along = (y + 0.5) / kTubeHeight * 60;
            const double d = -(along - std::floor(along) - 0.5);
            double beam = 0;
            for (int row = -1; row <= 1; ++row) beam += std::exp2(hard * (d + row) * (d + row));
            for (int row = -2; row <= 2; ++row) beam += 0.15 * std::exp2(-2.0 * (d + row) * (d + row));
            const TubeRgb m = maskAt(mask, x, y, dark, light);
            TubeRgb want{};
            for (int k = 0; k < 3; ++k) want[k] = toByte(toLinear(source[k] / 255.0) * beam * m[k]);
            return want;
        });

        // The line centre is the brightest of its three rows.
        if (mask == Mask::off) {
            const int centre = fx::pixelAt(*out, 150, 85)[1];
            EXPECT_GT(centre, fx::pixelAt(*out, 150, 84)[1] + 20);
            EXPECT_GT(centre, fx::pixelAt(*out, 150, 86)[1] + 20);
        }
    }
}

// Rutt/Etra through the phosphor gradient: every line is the flat signal lifted by its
// brightness, a thin Gaussian stroke, every third column dimmer.
TEST_F(CRTEffectTest, RuttLookLiftsGradientLinesByBrightness) {
    const int grey = 100;
    EffectSettings s = stillTube(CRTSettings::Mode::rutt, CRTSettings::Palette::green);
    s.crt.ruttLift = 0.5;
    const PixelBufferRef out = render(fx::solidPicture(kTubeWidth, kTubeHeight, grey, grey, grey), s);
    ASSERT_NE(out, nullptr);

    // The signal: picture plus ghost, sRGB luminance through the background cut and the
    // gradient, back in linear light.
    const std::array<TubeRgb, 4> stops = {TubeRgb{0.0, 0.03, 0.02}, TubeRgb{0.05, 0.35, 0.2},
                                          TubeRgb{0.3, 0.85, 0.55}, TubeRgb{0.85, 1.0, 0.9}};
    const double value =
        smoothstep(0.06, 1, std::clamp(toSrgbFromZero(2 * toLinear(grey / 255.0)), 0.0, 1.0));
    const double at = value * 3;
    const int stop = std::min(static_cast<int>(at), 2);
    TubeRgb signal{};
    for (int k = 0; k < 3; ++k)
        signal[k] = toLinear(stops[stop][k] + (stops[stop + 1][k] - stops[stop][k]) * (at - stop));
    const double l = tubeLuma(signal);

    // 60 lines: 20 strokes 9 rows apart, lifted by up to 9 × 0.5 × 6 rows. (The strokes are
    // thin, so a larger lift makes the flanks too sensitive to the half-float signal.)
    const double spacing = 9;
    const double lift = spacing * s.crt.ruttLift * 6;
    const double thickness = std::max(spacing * 0.12, 1.0);
    const auto expected = [&](int x, int y) {
        double sum = 0;
        for (int k = 0; k < 20; ++k) {
            const double d = (y + 0.5 - ((k + 0.5) * spacing - l * lift)) / thickness;
            sum += std::exp2(-2 * d * d) * (0.4 + 1.6 * l);
        }
        if (x % 3 == 2) sum *= 0.65;
        TubeRgb want{};
        for (int k = 0; k < 3; ++k) want[k] = toByte(signal[k] * sum);
        return want;
    };
    expectBlock(*out, 150, 80, 18, expected);

    // Each stroke's centre sits l × lift rows above its line's centre.
    const int stroke = static_cast<int>(std::lround(9 * 10 + 4.5 - l * lift - 0.5));
    EXPECT_GT(fx::pixelAt(*out, 150, stroke)[1], fx::pixelAt(*out, 150, stroke + 3)[1] + 30);
}

// Curvature and the rim belong to the whole frame; a window's picture is flat.
TEST_F(CRTEffectTest, WindowScopeIsNeitherCurvedNorDarkenedAtTheRim) {
    const PixelBufferRef picture = fx::solidPicture(kTubeWidth, kTubeHeight, 200, 200, 200);
    EffectSettings bent = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::cyan);
    bent.crt.curvature = 0.6;
    bent.crt.edge = 0.5;

    bent.scope = EffectSettings::Scope::frame;
    const PixelBufferRef frame = fx::renderEffect(EffectKind::crt, picture, bent, 0, fx::EffectInputs{});
    fx::sharedEngine()->resetEffects();
    bent.scope = EffectSettings::Scope::window;
    const PixelBufferRef window = fx::renderEffect(EffectKind::crt, picture, bent, 0, fx::EffectInputs{});
    fx::sharedEngine()->resetEffects();
    EffectSettings flat = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::cyan);
    flat.scope = EffectSettings::Scope::frame;
    const PixelBufferRef plain = fx::renderEffect(EffectKind::crt, picture, flat, 0, fx::EffectInputs{});
    ASSERT_TRUE(frame && window && plain);

    // The frame's corner is bent off the tube; the window's is not.
    EXPECT_EQ(fx::pixelAt(*frame, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    for (int y = 0; y < kTubeHeight; y += 7) {
        for (int x = 0; x < kTubeWidth; x += 5)
            ASSERT_EQ(fx::pixelAt(*window, x, y), fx::pixelAt(*plain, x, y));
    }
}

// The history carries the last frame: after a lit frame, black shows it at the persistence,
// in the full history and in the halved one of the `history8` switch.
TEST_F(CRTEffectTest, PersistenceKeepsThePreviousFrameFading) {
    using Item = OptimizationSettings::Item;
    auto& switches = OptimizationSettings::processShared();
    const OptimizationSettings::Snapshot before = switches.read();
    EffectSettings s = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::color);
    s.crt.brightness = 0.5;
    s.crt.persistence = 0.5;
    s.crt.mask = Mask::off;
    for (bool history8 : {false, true}) {
        SCOPED_TRACE(history8 ? "history8" : "full history");
        switches.write({history8, {Item::history8}});
        fx::sharedEngine()->resetEffects();
        const PixelBufferRef lit = render(fx::solidPicture(kTubeWidth, kTubeHeight, 150, 150, 150), s);
        const PixelBufferRef after = render(fx::solidPicture(kTubeWidth, kTubeHeight, 0, 0, 0), s);
        ASSERT_TRUE(lit && after);
        expectBlock(*after, 150, 84, 6, [&](int x, int y) {
            const double was = toLinear(fx::pixelAt(*lit, x, y)[1] / 255.0);
            return TubeRgb{toByte(was * 0.5), toByte(was * 0.5), toByte(was * 0.5)};
        });
    }
    switches.write(before);
}

TEST(CRTEffectSizes, SignalFollowsTheLinesWithinItsBounds) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int width, height;
        double lines;
        int limit;
        TextureSet::Size want;
    };
    const Case cases[] = {
        {1920, 1080, 240, 16384, {426, 240}},
        {320, 180, 10, 16384, {106, 60}},          // at least 60 lines
        {36, 64, 60, 16384, {80, 60}},             // at least 80 columns
        {320, 180, 1e12, 4096, {320, 180}},        // never more lines than the picture has rows
        {320, 180, 5000.9, 4096, {320, 180}},      // both sides clamped, not only the lines
        {20000, 10000, 1e12, 4096, {4096, 4096}},  // nor past the device
        {320, 180, -1e300, 4096, {106, 60}},
        {320, 180, nan, 4096, {106, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines));
        const TextureSet::Size got = CRTEffect::signalSize(c.width, c.height, c.lines, c.limit);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

}  // namespace
