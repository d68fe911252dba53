#include "app/recording/coverage_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/recording/mask_key.h"
#include "tests/app/recording/record_gpu.h"

namespace orvane {
namespace {

constexpr int W = 64;
constexpr int H = 36;

// Coverage at pixel (x, y) counted from the bottom row, as the shapes are.
int at(const std::vector<std::uint8_t>& mask, int x, int y) {
    return mask[static_cast<std::size_t>(H - 1 - y) * W + x];
}

TEST(CoverageRendererTest, DrawsNothingForNoShapes) {
    EffectEngine* engine = testing::recordEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3";
    CoverageRenderer renderer(*engine);
    // A first draw with shapes, so the empty one must really clear.
    ASSERT_NE(renderer.draw({{Rect(0, 0, W, H), 0, 1}}, W, H), nullptr);
    const Texture* mask = renderer.draw({}, W, H);
    ASSERT_NE(mask, nullptr);
    for (std::uint8_t v : testing::readMask(*mask)) ASSERT_EQ(v, 0);
}

TEST(CoverageRendererTest, RoundedWindowsAddUpLikePaintAndMatchTheProcessorMask) {
    EffectEngine* engine = testing::recordEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3";
    const std::vector<CoverageRenderer::Shape> shapes{
        {Rect(4, 4, 30, 20), 8, 0.5f},     // rounded, half opaque
        {Rect(26, 10, 30, 22), 11, 0.5f},  // a stadium overlapping the first
        {Rect(50, 2, 10, 6), 0, 1.0f},     // sharp and opaque
    };
    CoverageRenderer renderer(*engine);
    const Texture* texture = renderer.draw(shapes, W, H);
    ASSERT_NE(texture, nullptr);
    const std::vector<std::uint8_t> mask = testing::readMask(*texture);

    struct Probe {
        int x, y, value;
    };
    for (const Probe& p : {Probe{10, 14, 128},  // first window alone
                           Probe{30, 17, 191},  // both halves: 0.5 + 0.5 × 0.5
                           Probe{55, 5, 255},   // opaque inside
                           Probe{50, 2, 255},   // a sharp corner pixel stays full
                           Probe{49, 5, 0},     // the pixel just outside an edge
                           Probe{4, 4, 0},      // beyond the rounded corner
                           Probe{62, 34, 0}}) {
        EXPECT_NEAR(at(mask, p.x, p.y), p.value, 1) << p.x << "," << p.y;
    }

    // The processor draws the same windows with its own anti-aliasing: equal away from the
    // curved edges, close on them.
    MaskKey::Geometry identity{Rect(0, 0, W, H), Rect(0, 0, W, H), W, H};
    std::vector<WindowMap::Entry> entries;
    for (const auto& s : shapes) entries.push_back({s.rect, s.alpha, s.radius});
    const std::vector<std::uint8_t> reference = MaskKey({1, 1, 1}, identity, nullptr).draw(entries);
    ASSERT_EQ(reference.size(), mask.size());
    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const int d = std::abs(int(mask[i]) - int(reference[i]));
        total += d;
        worst = std::max(worst, d);
    }
    EXPECT_LT(total / mask.size(), 1.0);
    EXPECT_LE(worst, 48);
}

}  // namespace
}  // namespace orvane
