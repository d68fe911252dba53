#include "app/effects/crt_effect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "app/model/optimization_settings.h"
#include "app/sources/test_pattern_source.h"
#include "tests/app/effects/effect_fixture.h"
#include "tests/support/frame_picture.h"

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

// The screen look against the filter it describes, worked out here from the signal: the
// beam's three lines (3, 5 and 3 texels across at the sharpness), the bloom's five (5, 7, 7, 7
// and 5 texels at -1.5 across, -2 down, 0.15 of it), then the halo: the drawn screen brought to
// a quarter, blurred with sigma 7 and added at 1.2 × glow. A picture of 2 × 2 blocks on 90
// lines makes a 160 × 90 signal of exactly those blocks, in linear light.
TEST_F(CRTEffectTest, ScreenLookIsTheBeamAndBloomFilterWithItsHalo) {
    constexpr int kSignalW = kTubeWidth / 2;
    constexpr int kSignalH = kTubeHeight / 2;
    std::vector<TubeRgb> signal(static_cast<std::size_t>(kSignalW) * kSignalH);
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    std::vector<std::array<std::uint8_t, 3>> blocks(signal.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = {next(), next(), next()};
        for (int k = 0; k < 3; ++k) signal[i][k] = toLinear(blocks[i][k] / 255.0);
    }
    const PixelBufferRef picture = fx::picture(kTubeWidth, kTubeHeight, [&](int x, int y) {
        return blocks[static_cast<std::size_t>(y / 2) * kSignalW + x / 2];
    });

    EffectSettings s = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::color);
    CRTSettings& c = s.crt;
    c.lines = kSignalH;
    c.brightness = 0.5;  // the picture and its ghost add up: one picture's worth
    c.mask = Mask::off;
    c.sharpness = 0;  // the softest beam: its outer taps weigh most
    c.scanlines = 0.3;
    const double sharp = -1 - 5 * c.sharpness;
    const double hard = -2 - 14 * c.scanlines;

    const auto gaus = [](double x, double scale) { return std::exp2(scale * x * x); };
    const auto fetch = [&](int x, int y) {
        return x < 0 || y < 0 || x >= kSignalW || y >= kSignalH
                   ? TubeRgb{0, 0, 0}
                   : signal[static_cast<std::size_t>(y) * kSignalW + x];
    };
    std::vector<TubeRgb> screen(static_cast<std::size_t>(kTubeWidth) * kTubeHeight);
    for (int y = 0; y < kTubeHeight; ++y) {
        for (int x = 0; x < kTubeWidth; ++x) {
            const double ax = (x + 0.5) / kTubeWidth * kSignalW;
            const double ay = (y + 0.5) / kTubeHeight * kSignalH;
            const int cx = static_cast<int>(std::floor(ax));
            const int cy = static_cast<int>(std::floor(ay));
            const double dx = -(ax - cx - 0.5);
            const double dy = -(ay - cy - 0.5);
            const auto horz = [&](int row, int taps, double scale) {
                TubeRgb sum{};
                double total = 0;
                for (int i = -taps / 2; i <= taps / 2; ++i) {
                    const double w = gaus(dx + i, scale);
                    const TubeRgb t = fetch(cx + i, cy + row);
                    for (int k = 0; k < 3; ++k) sum[k] += t[k] * w;
                    total += w;
                }
                for (double& v : sum) v /= total;
                return sum;
            };
            TubeRgb& out = screen[static_cast<std::size_t>(y) * kTubeWidth + x];
            for (int row = -1; row <= 1; ++row) {
                const TubeRgb h = horz(row, row == 0 ? 5 : 3, sharp);
                for (int k = 0; k < 3; ++k) out[k] += h[k] * gaus(dy + row, hard);
            }
            for (int row = -2; row <= 2; ++row) {
                const TubeRgb h = horz(row, std::abs(row) == 2 ? 5 : 7, -1.5);
                for (int k = 0; k < 3; ++k) out[k] += 0.15 * h[k] * gaus(dy + row, -2.0);
            }
        }
    }

    CRTEffect::setScreenWay(CRTEffect::ScreenWay::exact);
    fx::sharedEngine()->resetEffects();
    const PixelBufferRef plain = render(picture, s);
    ASSERT_NE(plain, nullptr);
    const auto drawn = [&](int x, int y) {
        const TubeRgb& v = screen[static_cast<std::size_t>(y) * kTubeWidth + x];
        return TubeRgb{toByte(v[0]), toByte(v[1]), toByte(v[2])};
    };
    // Two squares cover the whole picture.
    expectBlock(*plain, 0, 0, kTubeHeight, drawn, 1.5);
    expectBlock(*plain, kTubeWidth - kTubeHeight, 0, kTubeHeight, drawn, 1.5);

    // The halo: a bilinear quarter of the screen (the middle two of each four pixels), a
    // Gaussian with clamped edges, read back bilinearly.
    constexpr int kGlowW = kTubeWidth / 4;
    constexpr int kGlowH = kTubeHeight / 4;
    const auto at = [](const std::vector<TubeRgb>& v, int w, int h, int x, int y) {
        return v[static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    };
    std::vector<TubeRgb> glow(static_cast<std::size_t>(kGlowW) * kGlowH);
    for (int y = 0; y < kGlowH; ++y)
        for (int x = 0; x < kGlowW; ++x)
            for (int j = 1; j <= 2; ++j)
                for (int i = 1; i <= 2; ++i)
                    for (int k = 0; k < 3; ++k)
                        glow[static_cast<std::size_t>(y) * kGlowW + x][k] +=
                            at(screen, kTubeWidth, kTubeHeight, 4 * x + i, 4 * y + j)[k] / 4;
    constexpr double kSigma = 7;
    constexpr int kReach = 24;
    std::vector<double> kernel;
    double total = 0;
    for (int i = -kReach; i <= kReach; ++i) total += kernel.emplace_back(std::exp(-0.5 * i * i / (kSigma * kSigma)));
    for (double& w : kernel) w /= total;
    std::vector<TubeRgb> across(glow.size());
    std::vector<TubeRgb> halo(glow.size());
    for (int y = 0; y < kGlowH; ++y)
        for (int x = 0; x < kGlowW; ++x)
            for (int i = -kReach; i <= kReach; ++i)
                for (int k = 0; k < 3; ++k)
                    across[static_cast<std::size_t>(y) * kGlowW + x][k] +=
                        kernel[i + kReach] * at(glow, kGlowW, kGlowH, x + i, y)[k];
    for (int y = 0; y < kGlowH; ++y)
        for (int x = 0; x < kGlowW; ++x)
            for (int i = -kReach; i <= kReach; ++i)
                for (int k = 0; k < 3; ++k)
                    halo[static_cast<std::size_t>(y) * kGlowW + x][k] +=
                        kernel[i + kReach] * at(across, kGlowW, kGlowH, x, y + i)[k];

    c.glow = 0.5;
    fx::sharedEngine()->resetEffects();
    const PixelBufferRef glowing = render(picture, s);
    CRTEffect::setScreenWay(CRTEffect::ScreenWay::automatic);
    ASSERT_NE(glowing, nullptr);
    const auto withHalo = [&](int x, int y) {
        const double gx = (x + 0.5) / 4 - 0.5;
        const double gy = (y + 0.5) / 4 - 0.5;
        const int x0 = static_cast<int>(std::floor(gx));
        const int y0 = static_cast<int>(std::floor(gy));
        const double fx0 = gx - x0;
        const double fy0 = gy - y0;
        TubeRgb want{};
        for (int k = 0; k < 3; ++k) {
            const double h = (at(halo, kGlowW, kGlowH, x0, y0)[k] * (1 - fx0) +
                              at(halo, kGlowW, kGlowH, x0 + 1, y0)[k] * fx0) * (1 - fy0) +
                             (at(halo, kGlowW, kGlowH, x0, y0 + 1)[k] * (1 - fx0) +
                              at(halo, kGlowW, kGlowH, x0 + 1, y0 + 1)[k] * fx0) * fy0;
            want[k] = toByte(screen[static_cast<std::size_t>(y) * kTubeWidth + x][k] + h * 1.2 * c.glow);
        }
        return want;
    };
    expectBlock(*glowing, 0, 0, kTubeHeight, withHalo, 2.5);
    expectBlock(*glowing, kTubeWidth - kTubeHeight, 0, kTubeHeight, withHalo, 2.5);
}

// The rolling bar moves on smoothly where the engine's clock passes the kernels' restarts.
TEST_F(CRTEffectTest, RollingBarHasNoSeamWhereTheClockRestarts) {
    EffectSettings s = stillTube(CRTSettings::Mode::screen, CRTSettings::Palette::color);
    s.crt.roll = 1;
    s.crt.mask = Mask::off;
    const PixelBufferRef picture = fx::solidPicture(kTubeWidth, kTubeHeight, 200, 200, 200);
    for (const double restart : {50.0, 4096.0, 8192.0}) {
        SCOPED_TRACE(restart);
        const PixelBufferRef before = fx::renderEffect(EffectKind::crt, picture, s, restart - 0.01);
        const PixelBufferRef after = fx::renderEffect(EffectKind::crt, picture, s, restart + 0.01);
        ASSERT_TRUE(before && after);
        int largest = 0;
        for (int y = 0; y < kTubeHeight; ++y)
            largest = std::max(largest, std::abs(fx::pixelAt(*before, 160, y)[1] - fx::pixelAt(*after, 160, y)[1]));
        EXPECT_LE(largest, 4);
    }
    // The bar is there: a quarter of the roll period later it lies elsewhere.
    const PixelBufferRef now = fx::renderEffect(EffectKind::crt, picture, s, 100);
    const PixelBufferRef later = fx::renderEffect(EffectKind::crt, picture, s, 100 + 25.0 / 6);
    ASSERT_TRUE(now && later);
    int largest = 0;
    for (int y = 0; y < kTubeHeight; ++y)
        largest = std::max(largest, std::abs(fx::pixelAt(*now, 160, y)[1] - fx::pixelAt(*later, 160, y)[1]));
    EXPECT_GT(largest, 20);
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

// More lines than the picture has rows are still drawn: the strokes come closer together.
TEST_F(CRTEffectTest, LinesBeyondThePictureRowsStillCount) {
    EffectSettings s = stillTube(CRTSettings::Mode::rutt, CRTSettings::Palette::green);
    s.crt.ruttLift = 0;
    const PixelBufferRef picture = fx::solidPicture(kTubeWidth, kTubeHeight, 100, 100, 100);
    s.crt.lines = kTubeHeight;
    const PixelBufferRef asMany = render(picture, s);
    s.crt.lines = 2 * kTubeHeight;
    const PixelBufferRef twice = render(picture, s);
    ASSERT_TRUE(asMany && twice);
    int largest = 0;
    for (int y = 0; y < kTubeHeight; ++y)
        largest =
            std::max(largest, std::abs(fx::pixelAt(*asMany, 150, y)[1] - fx::pixelAt(*twice, 150, y)[1]));
    EXPECT_GT(largest, 20);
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

// The software renderers' cheaper screen look stays within 35 dB PSNR of the filter's own, on
// the test picture and on a decoded frame of a camera photograph made into a short H.264 clip,
// at the size the benchmark holds it to (640 × 360) with the default look, less the faults
// that differ frame by frame.
TEST_F(CRTEffectTest, LeanScreenLookStaysCloseToTheFiltersOwn) {
    constexpr int kW = 640;
    constexpr int kH = 360;
    fx::ensureGuiApplication();
    std::vector<std::pair<std::string, PixelBufferRef>> pictures;
    // The test picture is drawn at its own size, then brought down three times by the mean.
    const PixelBufferRef full = PixelBuffer::create(3 * kW, 3 * kH);
    ASSERT_TRUE(full && TestPatternSource::draw(*full, 120, false));
    PixelBufferRef pattern = PixelBuffer::create(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) sum += full->row(3 * y + j)[4 * (3 * x + i) + k];
                pattern->row(y)[4 * x + k] = static_cast<std::uint8_t>((sum + 4) / 9);
            }
    pictures.emplace_back("test picture", pattern);

    namespace fs = std::filesystem;
    const fs::path photo = "/usr/share/doc/libdlib19.1/examples/faces/2008_001322.jpg";
    ASSERT_TRUE(fs::exists(photo)) << "the camera photograph comes with libdlib19.1 (scripts/install-deps)";
    const fs::path folder = fs::temp_directory_path() / ("orvane-crt-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string clip = (folder / "photo.mp4").string();
    const std::string raw = (folder / "frame.bgra").string();
    const std::string size = std::to_string(kW) + ":" + std::to_string(kH);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -loop 1 -i " + photo.string() + " -t 0.5 -vf scale=" +
                           size + ",setsar=1 -c:v libx264 -pix_fmt yuv420p " + clip)
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -i " + clip + " -frames:v 1 -f rawvideo -pix_fmt bgra " + raw)
                              .c_str()),
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(folder);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kW) * kH * 4);
    PixelBufferRef frame = PixelBuffer::create(kW, kH);
    for (int y = 0; y < kH; ++y)
        std::memcpy(frame->row(y), bytes.data() + static_cast<std::size_t>(y) * kW * 4, kW * 4);
    pictures.emplace_back("video frame", frame);

    EffectSettings s;
    s.effect = "crt";
    s.crt.jitter = 0;
    s.crt.snow = 0;
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        PixelBufferRef out[2];
        for (const CRTEffect::ScreenWay way : {CRTEffect::ScreenWay::exact, CRTEffect::ScreenWay::lean}) {
            CRTEffect::setScreenWay(way);
            fx::sharedEngine()->resetEffects();
            out[way == CRTEffect::ScreenWay::lean] = fx::renderEffect(EffectKind::crt, picture, s, 2.0);
        }
        CRTEffect::setScreenWay(CRTEffect::ScreenWay::automatic);
        ASSERT_TRUE(out[0] && out[1]);
        double squares = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto a = fx::pixelAt(*out[0], x, y);
                const auto b = fx::pixelAt(*out[1], x, y);
                for (int k = 0; k < 3; ++k) squares += (a[k] - b[k]) * (a[k] - b[k]);
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / (3.0 * kW * kH), 1e-12));
        std::printf("%s: %.1f dB\n", name.c_str(), psnr);
        EXPECT_GE(psnr, 35.0);
    }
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
        {320, 180, 10, 16384, {106, 60}},        // at least 60 lines
        {36, 64, 60, 16384, {80, 60}},           // at least 80 columns
        {320, 180, 400, 16384, {711, 400}},      // more lines than the picture has rows
        {320, 180, 1e12, 4096, {4096, 4096}},    // never past the device
        {320, 180, 5000.9, 4096, {4096, 4096}},  // both sides clamped, not only the lines
        {180, 320, 5000.9, 4096, {2812, 4096}},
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
