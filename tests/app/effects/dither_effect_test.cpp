/*
 * Checks the dither effect by rendering small pictures through the shared OpenGL engine and
 * comparing the pixels with the same thresholds worked out on the CPU. The helpers rebuild the
 * Bayer matrix, the hash noise and the two inks of a palette, so an expected pixel follows from
 * its position and grey level. Most tests reset the effects before each render so that nothing
 * carries over; the noise test renders one running effect several times, because it looks for
 * change between frames. Without OpenGL 4.3 the fixture skips them all.
 */
#include "app/effects/dither_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/app/effects/effect_fixture.h"

using namespace orvane;
namespace fx = orvane::testing;

namespace {

using fx::toLinear;
using fx::toSrgbFromZero;

using InkRgb = std::array<int, 3>;
using Pattern = DitherSettings::Pattern;
using DitherPalette = DitherSettings::Palette;

// The 8 × 8 Bayer matrix built the textbook way, independently of the shader's table.
std::array<std::array<int, 8>, 8> bayer() {
    std::array<std::array<int, 8>, 8> m{};
    // Each pass doubles the filled square from n to 2n: a value v becomes 4v in place, 4v + 2 to
    // the right, 4v + 3 below and 4v + 1 on the diagonal. The cell at row 0, column 1 goes 2, 8,
    // 32 and the one at row 1, column 0 goes 3, 12, 48.
    for (int n = 1; n < 8; n *= 2) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const int v = 4 * m[y][x];
                m[y][x] = v;
                m[y][x + n] = v + 2;
                m[y + n][x] = v + 3;
                m[y + n][x + n] = v + 1;
            }
        }
    }
    return m;
}

InkRgb inkRgbAt(const PixelBuffer& b, int x, int y) {
    const auto p = fx::pixelAt(b, x, y);
    return {p[0], p[1], p[2]};
}

// One step of tolerance per channel allows for rounding the ink colours to bytes.
bool nearInk(const InkRgb& a, const InkRgb& b, int tolerance = 1) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
}

// The inks as bytes, dark then light.
std::array<InkRgb, 2> inksOf(DitherPalette palette) {
    switch (palette) {
        case DitherPalette::amber:
            return {InkRgb{31, 13, 0}, InkRgb{255, 184, 51}};
        case DitherPalette::green:
            return {InkRgb{41, 51, 41}, InkRgb{184, 204, 179}};
        case DitherPalette::bw:
            break;
    }
    return {InkRgb{0, 0, 0}, InkRgb{255, 255, 255}};
}

EffectSettings ditherSettings(Pattern pattern, double dotSize, double contrast, double exposure = 0,
                              DitherPalette palette = DitherPalette::bw) {
    EffectSettings s;
    s.effect = "dither";
    s.dither.pattern = pattern;
    s.dither.dotSize = dotSize;
    s.dither.contrast = contrast;
    s.dither.exposure = exposure;
    s.dither.palette = palette;
    return s;
}

// A picture with detail in every pixel, so a block of one colour comes from the effect.
PixelBufferRef busyDitherPicture(int w, int h) {
    return fx::picture(w, h, [](int x, int y) {
        // Neighbours differ strongly: v is 37 at (1, 0), 91 at (0, 1) and 129 at (1, 1). Green
        // runs against red and blue.
        const auto v = static_cast<std::uint8_t>((x * 37 + y * 91 + (x * y) % 53) % 256);
        return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(255 - v), v};
    });
}

// The CPU side of the kernel's maths.
std::uint32_t pcgX(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The sums rely on 32-bit unsigned wrap-around. In the mixing lines each sum uses values the
    // lines before have just changed, so their order matters. The last mix stops at x because only
    // x is returned.
    x = x * 1664525u + 1013904223u;
    y = y * 1664525u + 1013904223u;
    z = z * 1664525u + 1013904223u;
    x += y * z;
    y += z * x;
    z += x * y;
    x ^= x >> 16u;
    y ^= y >> 16u;
    z ^= z >> 16u;
    x += y * z;
    return x;
}

double rand01(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // Dividing by 2^32 − 1 puts the result in 0 to 1 with both ends possible.
    return static_cast<double>(pcgX(x, y, salt)) / 4294967295.0;
}

class DitherEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test bodies from running, so they can use sharedEngine() without
        // checking it.
        if (fx::sharedEngine() == nullptr) GTEST_SKIP() << "no OpenGL 4.3 here";
        fx::sharedEngine()->resetEffects();
    }

    PixelBufferRef render(const PixelBufferRef& picture, const EffectSettings& s, double time = 0) {
        PixelBufferRef out = fx::renderEffect(EffectKind::dither, picture, s, time);
        // A failed expectation here does not stop the caller, so tests assert the result again
        // before reading pixels.
        EXPECT_NE(out, nullptr);
        return out;
    }
};

TEST_F(DitherEffectTest, WritesOnlyThePalettesTwoInks) {
    const PixelBufferRef ramp = fx::rampPicture(96, 54);
    for (DitherPalette palette : {DitherPalette::bw, DitherPalette::amber, DitherPalette::green}) {
        for (Pattern pattern : {Pattern::grid, Pattern::halftone, Pattern::noise}) {
            SCOPED_TRACE(std::string(toString(palette)) + " " + std::string(toString(pattern)));
            fx::sharedEngine()->resetEffects();
            const PixelBufferRef out = render(ramp, ditherSettings(pattern, 1, 1.2, 1.0, palette));
            ASSERT_NE(out, nullptr);
            const auto inks = inksOf(palette);
            int counts[2] = {0, 0};
            for (int y = 0; y < out->height(); ++y) {
                for (int x = 0; x < out->width(); ++x) {
                    const InkRgb c = inkRgbAt(*out, x, y);
                    ASSERT_TRUE(nearInk(c, inks[0]) || nearInk(c, inks[1])) << x << "," << y;
                    ++counts[nearInk(c, inks[1]) ? 1 : 0];
                    ASSERT_EQ(fx::pixelAt(*out, x, y)[3], 255);
                }
            }
            // Both inks must turn up, or an output of one flat ink would pass.
            EXPECT_GT(counts[0], 0);
            EXPECT_GT(counts[1], 0);
        }
    }
}

// With no contrast every cell sits at mid-grey, so the grid lights exactly the cells whose
// Bayer threshold is below one half, whatever the picture.
TEST_F(DitherEffectTest, ContrastZeroGivesTheHalfLitBayerGrid) {
    const auto m = bayer();
    ASSERT_EQ(m[0][1], 32);  // the textbook matrix: first row 0, 32, 8 …, first column 0, 48, 12 …
    ASSERT_EQ(m[1][0], 48);
    ASSERT_EQ(m[7][7], 21);
    for (double dotSize : {1.0, 4.0}) {
        SCOPED_TRACE(dotSize);
        fx::sharedEngine()->resetEffects();
        const PixelBufferRef out =
            render(busyDitherPicture(96, 72), ditherSettings(Pattern::grid, dotSize, 0));
        ASSERT_NE(out, nullptr);
        const int d = static_cast<int>(dotSize);
        for (int y = 0; y < out->height(); ++y) {
            for (int x = 0; x < out->width(); ++x) {
                // The threshold of a cell is (m + 0.5) / 64: 31 gives 0.492, below mid-grey, and
                // 32 gives 0.508, above it. So 32 of the 64 cells light.
                const bool lit = m[(y / d) % 8][(x / d) % 8] < 32;
                ASSERT_EQ(inkRgbAt(*out, x, y), lit ? (InkRgb{255, 255, 255}) : (InkRgb{0, 0, 0}))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(DitherEffectTest, DotSizeMakesBlocksOfOneColour) {
    const PixelBufferRef picture = busyDitherPicture(96, 72);
    // Halftone is left out because its shape is worked out per pixel, not per dot, so its blocks
    // are not uniform.
    for (Pattern pattern : {Pattern::grid, Pattern::noise}) {
        for (int dot : {3, 4}) {
            SCOPED_TRACE(std::string(toString(pattern)) + " " + std::to_string(dot));
            fx::sharedEngine()->resetEffects();
            const PixelBufferRef out = render(picture, ditherSettings(pattern, dot, 1.2));
            ASSERT_NE(out, nullptr);
            int blocksWithBothInks = 0;
            for (int y = 0; y < out->height(); ++y) {
                for (int x = 0; x < out->width(); ++x) {
                    // Each pixel is compared with the top-left one of its block: with dot 3, x = 7
                    // looks at x = 6.
                    ASSERT_EQ(inkRgbAt(*out, x, y), inkRgbAt(*out, x - x % dot, y - y % dot))
                        << x << "," << y;
                }
            }
            // Neighbouring blocks still differ: the picture is not one flat colour.
            for (int x = dot; x < out->width(); x += dot) {
                if (inkRgbAt(*out, x, 0) != inkRgbAt(*out, x - dot, 0)) ++blocksWithBothInks;
            }
            EXPECT_GT(blocksWithBothInks, 0);
        }
    }
    // A dot size of 0 or below is one pixel.
    for (double dot : {0.0, -2.0}) {
        fx::sharedEngine()->resetEffects();
        const PixelBufferRef small = render(picture, ditherSettings(Pattern::grid, dot, 1.2));
        fx::sharedEngine()->resetEffects();
        const PixelBufferRef one = render(picture, ditherSettings(Pattern::grid, 1, 1.2));
        ASSERT_NE(small, nullptr);
        ASSERT_NE(one, nullptr);
        for (int y = 0; y < one->height(); ++y) {
            for (int x = 0; x < one->width(); ++x)
                ASSERT_EQ(inkRgbAt(*small, x, y), inkRgbAt(*one, x, y)) << dot;
        }
    }
}

// Each pattern against its maths on flat greys (exposure 0 keeps the gain at 1); pixels whose
// level lies within float noise of their threshold may go either way.
TEST_F(DitherEffectTest, PatternsFollowTheirThresholds) {
    const auto m = bayer();
    constexpr double kMargin = 2e-3;
    constexpr int kDot = 2;
    for (Pattern pattern : {Pattern::grid, Pattern::halftone, Pattern::noise}) {
        for (int grey : {40, 128, 160, 200}) {
            SCOPED_TRACE(std::string(toString(pattern)) + " " + std::to_string(grey));
            fx::sharedEngine()->resetEffects();
            const auto g = static_cast<std::uint8_t>(grey);
            const PixelBufferRef out =
                render(fx::solidPicture(80, 48, g, g, g), ditherSettings(pattern, kDot, 1.2));
            ASSERT_NE(out, nullptr);
            const double level = toSrgbFromZero(toLinear(grey / 255.0));
            // Contrast stretches the level around one half and clamps the result: a level of 0.627
            // becomes 0.127 × 1.2 + 0.5, about 0.653, while 0.5 stays where it is.
            const double l = std::clamp((level - 0.5) * 1.2 + 0.5, 0.0, 1.0);
            int lit = 0;
            for (int y = 0; y < out->height(); ++y) {
                for (int x = 0; x < out->width(); ++x) {
                    const int cx = x / kDot;
                    const int cy = y / kDot;
                    double margin = 0;
                    if (pattern == Pattern::grid) {
                        // The half step centres the 64 thresholds between 1/128 and 127/128, so
                        // level 0 lights no cell and level 1 lights all.
                        margin = l - (m[cy % 8][cx % 8] + 0.5) / 64.0;
                    } else if (pattern == Pattern::noise) {
                        margin =
                            l - rand01(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), 0);
                    } else {
                        // The halftone grid is 8 pixels wide here (4 dots of 2) and turned by 45
                        // degrees. The distance from the cell's centre is scaled so that a corner
                        // is 1, and a pixel lights when it lies farther out than 1 − l: dark dots
                        // on a light ground that shrink as l grows.
                        const double qx = x / (kDot * 4.0);
                        const double qy = y / (kDot * 4.0);
                        const double rx = (qx + qy) * 0.7071;
                        const double ry = (qy - qx) * 0.7071;
                        const double fx0 = rx - std::floor(rx) - 0.5;
                        const double fy0 = ry - std::floor(ry) - 0.5;
                        margin = std::hypot(fx0, fy0) * 1.4142 - (1.0 - l);
                    }
                    const bool isLit = inkRgbAt(*out, x, y) == InkRgb{255, 255, 255};
                    // Counted before the margin check, so the share below covers every pixel.
                    lit += isLit ? 1 : 0;
                    if (std::abs(margin) < kMargin) continue;
                    ASSERT_EQ(isLit, margin > 0) << x << "," << y << " margin " << margin;
                }
            }
            // Brighter greys light more dots.
            const double share = static_cast<double>(lit) / (out->width() * out->height());
            // Halftone needs more room because its lit area is not proportional to l: at l = 0.653
            // the dark disc has radius 0.347 / 1.4142 = 0.245 and covers about 0.19 of the cell,
            // leaving 0.81 lit.
            EXPECT_NEAR(share, l, pattern == Pattern::halftone ? 0.25 : 0.15);
        }
    }
}

TEST_F(DitherEffectTest, NoiseStaysStillFromFrameToFrame) {
    const PixelBufferRef picture = busyDitherPicture(64, 36);
    const EffectSettings s = ditherSettings(Pattern::noise, 1, 1.2);
    // No reset separates this render from the later ones, so a pattern that depended on the time
    // or on a running frame count would show up.
    const PixelBufferRef first = render(picture, s, 0.0);
    ASSERT_NE(first, nullptr);
    std::vector<InkRgb> firstPixels;
    for (int y = 0; y < first->height(); ++y) {
        for (int x = 0; x < first->width(); ++x) firstPixels.push_back(inkRgbAt(*first, x, y));
    }
    for (double time : {0.5, 7.25}) {
        const PixelBufferRef later = render(picture, s, time);
        ASSERT_NE(later, nullptr);
        std::size_t i = 0;
        for (int y = 0; y < later->height(); ++y) {
            for (int x = 0; x < later->width(); ++x)
                ASSERT_EQ(inkRgbAt(*later, x, y), firstPixels[i++]) << x << "," << y;
        }
    }
}

}  // namespace
