#include "app/recording/mask_key.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/recording/record_gpu.h"

namespace orvane {
namespace {

using Colour = std::array<float, 3>;

TEST(MaskKeyTest, UnmixesAgainstTheLight) {
    const MaskKey::Light light{0.9f, 0.92f, 0.95f};
    const MaskKey::Light black{0, 0, 0};
    struct Case {
        const char* what;
        Colour c;
        float coverage;
        MaskKey::Light light;
        std::array<float, 4> expected;  // premultiplied
    };
    const Case cases[] = {
        {"bare backdrop", light, 0, light, {0, 0, 0, 0}},
        {"a shadow at half the light", {0.45f, 0.46f, 0.475f}, 0, light, {0, 0, 0, 0.5f}},
        {"a foreign colour", {1, 0, 0}, 0, light, {1, 0, 0, 1}},
        {"an opaque window", {0.2f, 0.4f, 0.6f}, 1, light, {0.2f, 0.4f, 0.6f, 1}},
        {"half a window over the light", light, 0.5f, light, {0.45f, 0.46f, 0.475f, 0.5f}},
        {"coverage at the threshold is outside", light, 0.004f, light, {0, 0, 0, 0}},
        {"just above it is inside", {1, 1, 1}, 0.0045f, light, {0.0045f, 0.0045f, 0.0045f, 0.0045f}},
        {"black light: black is the backdrop", {0, 0, 0}, 0, black, {0, 0, 0, 0}},
        {"black light: grey is foreign", {0.5f, 0.5f, 0.5f}, 0, black, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const Case& k : cases) {
        const auto got = MaskKey::unmix(k.c, k.coverage, k.light);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], k.expected[i], 1e-4) << k.what << " channel " << i;
    }
}

// A 64 × 36 take of a screen 128 × 72 points at half scale: a light backdrop, a window with a
// shadow beside it and a red sticker on the backdrop.
struct Scene {
    static constexpr int W = 64;
    static constexpr int H = 36;
    MaskKey::Light light{200 / 255.0f, 210 / 255.0f, 220 / 255.0f};
    MaskKey::Geometry geometry{Rect(0, 0, 128, 72), Rect(0, 0, 128, 72), W, H};
    // Points, bottom up: pixels (8, 8, 24, 16) of the frame.
    std::vector<WindowMap::Entry> windows{{Rect(16, 16, 48, 32), 1.0f, 16}, {Rect(80, 40, 24, 16), 0.6f, 0}};
    PixelBufferRef frame = testing::picture(W, H, [](int x, int y) {
        const int up = H - 1 - y;
        if (x >= 8 && x < 32 && up >= 8 && up < 24) return std::array<std::uint8_t, 3>{40, 90, 160};
        if (x >= 40 && x < 52 && up >= 20 && up < 28) return std::array<std::uint8_t, 3>{140, 144, 150};
        if (x >= 32 && x < 36 && up >= 4 && up < 20) return std::array<std::uint8_t, 3>{100, 105, 110};
        if (x >= 56 && up < 6) return std::array<std::uint8_t, 3>{230, 20, 20};
        return std::array<std::uint8_t, 3>{200, 210, 220};
    });
};

TEST(MaskKeyTest, KeysAFrameOnTheGpuAsThePixelMathsSays) {
    EffectEngine* engine = testing::recordEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3";
    Scene s;
    MaskKey gpu(s.light, s.geometry, engine);
    MaskKey cpu(s.light, s.geometry, nullptr);
    PixelBufferRef a = PixelBuffer::create(Scene::W, Scene::H);
    PixelBufferRef b = PixelBuffer::create(Scene::W, Scene::H);
    ASSERT_TRUE(gpu.key(*s.frame, s.windows, *a, 0));
    EXPECT_TRUE(gpu.keyedOnGpu());
    ASSERT_TRUE(cpu.key(*s.frame, s.windows, *b, 0));
    EXPECT_FALSE(cpu.keyedOnGpu());

    // Both follow the CPU reference; masks differ only in the anti-aliasing of round corners,
    // so pixels on a window's edge are left out. One 8-bit step of rounding is allowed.
    const std::vector<std::uint8_t> mask = cpu.draw(s.windows);
    int compared = 0;
    for (int y = 0; y < Scene::H; ++y) {
        for (int x = 0; x < Scene::W; ++x) {
            const std::uint8_t m = mask[y * Scene::W + x];
            if (m != 0 && m != 255 && m != 153) continue;
            const auto c = testing::rgbaAt(*s.frame, x, y);
            const auto want =
                MaskKey::unmix({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f}, m / 255.0f, s.light);
            const auto got = testing::rgbaAt(*a, x, y);
            const auto fallback = testing::rgbaAt(*b, x, y);
            for (int i = 0; i < 4; ++i) {
                ASSERT_NEAR(got[i], want[i] * 255, 1.01) << x << "," << y << " channel " << i;
                ASSERT_NEAR(fallback[i], want[i] * 255, 1.01) << x << "," << y << " channel " << i;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, Scene::W * Scene::H * 9 / 10);

    // Spot checks in plain words: the backdrop is clear, the window opaque as captured, the
    // shadow translucent black, the sticker opaque red.
    EXPECT_EQ(testing::rgbaAt(*a, 2, 2)[3], 0);
    EXPECT_EQ(testing::rgbaAt(*a, 20, Scene::H - 1 - 16), (std::array<std::uint8_t, 4>{40, 90, 160, 255}));
    EXPECT_NEAR(testing::rgbaAt(*a, 33, Scene::H - 1 - 10)[3], 255 * (1 - 0.5), 2);
    EXPECT_EQ(testing::rgbaAt(*a, 33, Scene::H - 1 - 10)[0], 0);
    EXPECT_EQ(testing::rgbaAt(*a, 60, Scene::H - 1 - 2), (std::array<std::uint8_t, 4>{230, 20, 20, 255}));
}

TEST(MaskKeyTest, ClearsTheTopRowsAndRefusesOtherSizes) {
    Scene s;
    EffectEngine* engine = testing::recordEngine();
    for (EffectEngine* e : {engine, static_cast<EffectEngine*>(nullptr)}) {
        MaskKey key(s.light, s.geometry, e);
        PixelBufferRef out = PixelBuffer::create(Scene::W, Scene::H);
        for (int clearTop : {0, 5, Scene::H}) {
            ASSERT_TRUE(key.key(*s.frame, s.windows, *out, clearTop));
            // Column 20 crosses the window: opaque wherever it is not cleared.
            for (int y = 0; y < Scene::H; ++y) {
                const bool inWindow = Scene::H - 1 - y >= 8 && Scene::H - 1 - y < 24;
                const int alpha = testing::rgbaAt(*out, 20, y)[3];
                if (y < clearTop) {
                    EXPECT_EQ(testing::rgbaAt(*out, 20, y), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << y;
                } else if (inWindow) {
                    EXPECT_EQ(alpha, 255) << y;
                }
            }
        }
        PixelBufferRef wrong = PixelBuffer::create(Scene::W, Scene::H + 1);
        EXPECT_FALSE(key.key(*s.frame, s.windows, *wrong, 0));
        if (!engine) break;
    }
}

TEST(MaskKeyTest, MeasuresTheLightBetweenTheWindows) {
    // 100 × 100 pixels at one pixel a point; with the top 90 rows skipped only the bottom row
    // of the grid (y = 97, 13 points at x = 2, 9, 17, … 89, 97) is read.
    const MaskKey::Geometry g{Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), 100, 100};
    const MaskKey::Light drawn{0.1f, 0.2f, 0.3f};
    auto frame = testing::picture(100, 100, [](int x, int) {
        if (x == 73) return std::array<std::uint8_t, 3>{40, 250, 70};
        if (x == 81) return std::array<std::uint8_t, 3>{10, 200, 50};
        if (x == 89) return std::array<std::uint8_t, 3>{20, 100, 60};
        if (x == 97) return std::array<std::uint8_t, 3>{30, 150, 40};
        return std::array<std::uint8_t, 3>{0, 0, 0};
    });
    // A window at the left whose 48-point margin ends at x = 68, 80 or 88 leaves four, three
    // or two points.
    auto leftWindow = [](double width) { return WindowMap::Entry{Rect(-100, -100, width, 150), 1, 0}; };
    auto bytes = [](int r, int g, int b) { return MaskKey::Light{r / 255.0f, g / 255.0f, b / 255.0f}; };

    // Channel by channel, each sorted on its own; an even count takes the upper middle.
    EXPECT_EQ(MaskKey::measure(*frame, {leftWindow(120)}, g, drawn, 90), bytes(30, 200, 60));
    EXPECT_EQ(MaskKey::measure(*frame, {leftWindow(132)}, g, drawn, 90), bytes(20, 150, 50));
    EXPECT_EQ(MaskKey::measure(*frame, {leftWindow(140)}, g, drawn, 90), drawn);
    // Every point in the menu rows, or every point near a window.
    EXPECT_EQ(MaskKey::measure(*frame, {}, g, drawn, 100), drawn);
    EXPECT_EQ(MaskKey::measure(*frame, {{Rect(0, 0, 100, 100), 1, 16}}, g, drawn, 0), drawn);
}

TEST(MaskKeyTest, MapsWindowFramesIntoOutputPixels) {
    // A second screen to the right, the capture a 400 × 300 point region 100 points in and 50
    // down, at 2 pixels a point.
    const MaskKey::Geometry g{Rect(1000, 0, 800, 600), Rect(100, 50, 400, 300), 800, 600};
    const WindowMap::Entry e{Rect(1200, 300, 100, 20), 1, 16};
    // Left 1200 − 1000 − 100 = 100 points; bottom 300 − (600 − 350) = 50 points.
    EXPECT_EQ(MaskKey::pixelRect(e, g), Rect(200, 100, 200, 40));
    EXPECT_EQ(MaskKey::pixelRadius(e, g), 20);  // 32 pixels, held to half the height
}

}  // namespace
}  // namespace orvane
