#include "app/effects/cctv_overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>

#include "app/effects/text_lines.h"
#include "core/window/cctv_field.h"
#include "platform/pixels/pixel_buffer.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using Colour = std::array<std::uint8_t, 3>;

Colour overlayBytesOf(std::array<float, 3> c) {
    const auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {b(c[0]), b(c[1]), b(c[2])};
}

Colour at(const PixelBuffer& b, int x, int y) {
    const auto p = pixelAt(b, x, y);
    return {p[0], p[1], p[2]};
}

// Pixels in the rectangle that are not the black background.
int lit(const PixelBuffer& b, double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(std::ceil(y0))); y < std::min(b.height(), static_cast<int>(y1));
         ++y) {
        for (int x = std::max(0, static_cast<int>(std::ceil(x0)));
             x < std::min(b.width(), static_cast<int>(x1)); ++x) {
            const Colour c = at(b, x, y);
            n += c[0] > 40 || c[1] > 40 || c[2] > 40;
        }
    }
    return n;
}

CCTV::Track track(CCTV::Kind kind, std::string name, std::int64_t id, Rect rect, double confidence = 0.9) {
    return {kind, std::move(name), id, rect, confidence};
}

// 640 × 360 black; the unit is 1/3, so text at three times its size keeps the given pixel
// sizes and box lines are 1 pixel.
class CCTVOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }

    void SetUp() override {
        frame.settings.header = false;
        frame.settings.crosses = false;
        frame.settings.errorText = false;
        frame.settings.tags = 0;
        frame.settings.textSize = 3;
        frame.frame = 42;
    }

    PixelBufferRef draw() {
        PixelBufferRef b = PixelBuffer::create(kW, kH);
        CCTVOverlay::draw(*b, frame, lines);
        return b;
    }

    // The label font's line height (mono, 15 at a 1080 picture).
    double labelHeight() const {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(15);
        const QFontMetricsF m(f);
        return m.ascent() + m.descent();
    }

    static constexpr int kW = 640;
    static constexpr int kH = 360;
    static constexpr double kUnit = 1.0 / 3.0;
    CCTVFrame frame;
    TextLines lines;
    const Colour lilac = overlayBytesOf(rgb(CCTVTrackingSettings::Palette::lilac));
};

TEST_F(CCTVOverlayTest, BoxesAndLabelsTakeTheirPlacesLargestFirst) {
    // Pixel boxes: subject (64, 144)-(384, 324), head (96, 151)-(288, 260), ear (110, 155)-(150, 185).
    const CCTV::Track subject = track(CCTV::Kind::subject, "subject", 1, Rect(0.1, 0.4, 0.5, 0.5));
    const CCTV::Track head = track(CCTV::Kind::head, "head", 1, Rect(0.15, 0.42, 0.3, 0.3));
    const CCTV::Track ear =
        track(CCTV::Kind::ear, "ear_L", 1, Rect(110.0 / kW, 155.0 / kH, 40.0 / kW, 30.0 / kH));
    frame.tracks = {head, subject};
    const PixelBufferRef b = draw();
    const double h = labelHeight();
    const double u = kUnit;

    // The box lines, 1 pixel wide on the integral rectangles.
    EXPECT_EQ(at(*b, 64, 250), lilac);
    EXPECT_EQ(at(*b, 383, 250), lilac);
    EXPECT_EQ(at(*b, 200, 323), lilac);
    EXPECT_EQ(at(*b, 96, 240), lilac);
    EXPECT_EQ(at(*b, 65, 250), (Colour{0, 0, 0}));

    // The subject's label above its box; the head's place above is taken by it, so the
    // head's label goes inside the top of its box.
    EXPECT_GT(lit(*b, 66, 144.5 - h - 3 * u + 2, 120, 143), 20);
    const double headInside = 151.5 + 4 * u;
    EXPECT_GT(lit(*b, 98, headInside + 2, 140, headInside + h - 2), 20);

    // Both of the ear's places are taken (above by the labels over it, inside by the head's
    // label): it adds its box and nothing else.
    frame.tracks = {head, subject, ear};
    const PixelBufferRef withEar = draw();
    int changed = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (at(*b, x, y) == at(*withEar, x, y)) continue;
            ++changed;
            const bool edge = ((x == 110 || x == 149) && y >= 155 && y < 185) ||
                              ((y == 155 || y == 184) && x >= 110 && x < 150);
            EXPECT_TRUE(edge) << "pixel " << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(CCTVOverlayTest, ABoxAtTheTopGetsItsLabelInsideAndTagsFollowTheShare) {
    frame.settings.palette = CCTVTrackingSettings::Palette::white;
    frame.tracks = {track(CCTV::Kind::object, "cup", 3, Rect(0.1, 0.0, 0.6, 0.5))};
    const double top = 0.5 + 4 * kUnit;
    const double h = labelHeight();

    frame.settings.tags = 1;
    PixelBufferRef b = draw();
    int white = 0, dark = 0;
    for (int y = static_cast<int>(top) + 1; y < static_cast<int>(top + h) - 1; ++y) {
        for (int x = 66; x < 150; ++x) {
            const Colour c = at(*b, x, y);
            white += c == Colour{255, 255, 255};
            dark += c[0] < 40 && c[1] < 40 && c[2] < 40 && c != Colour{0, 0, 0};
        }
    }
    EXPECT_GT(white, 500);  // the tag
    EXPECT_GT(dark, 30);    // near-black text on it

    frame.settings.tags = 0;
    b = draw();
    int untagged = 0;
    for (int y = static_cast<int>(top) + 1; y < static_cast<int>(top + h) - 1; ++y)
        for (int x = 66; x < 150; ++x) untagged += at(*b, x, y) == Colour{255, 255, 255};
    EXPECT_GT(untagged, 0);  // white text, no tag
    EXPECT_GT(white, 3 * untagged);
}

TEST_F(CCTVOverlayTest, HeaderAndCrosses) {
    frame.settings.header = true;
    frame.settings.crosses = true;
    frame.keypoints = {Point{0.5, 0.75}};
    frame.tracks = {track(CCTV::Kind::hand, "hand_L", 1, Rect(0.8, 0.6, 0.1, 0.2))};
    const PixelBufferRef b = draw();
    const double u = kUnit;

    // The bar above the centre text, white at 0.9 (1 pixel high, across two rows here).
    int bar = 0;
    for (int y = 5; y < 9; ++y) {
        const Colour c = at(*b, 320, y);
        EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]);
        EXPECT_LE(c[0], 231);
        bar += c[0];
    }
    EXPECT_NEAR(bar, 230, 4);
    // "CCTV" from 10 % of the width, the date ending at 90 %.
    EXPECT_GT(lit(*b, 64, 34 * u, 90, 34 * u + 12), 10);
    EXPECT_GT(lit(*b, 520, 34 * u, 576, 34 * u + 12), 10);
    EXPECT_EQ(lit(*b, 578, 0, 640, 30), 0);

    // Red crosses on the key point and on the hand's centre, arms of 9u; the 1-pixel lines
    // lie on pixel edges, so they show over two rows or columns.
    const auto red = [&](int x, int y) {
        const Colour c = at(*b, x, y);
        return c[0] > 100 && c[1] < c[0] / 3 && c[2] < c[0] / 3;
    };
    EXPECT_TRUE(red(322, 270) || red(322, 269));
    EXPECT_TRUE(red(320, 268) || red(319, 268));
    EXPECT_FALSE(red(325, 270) || red(325, 269));  // beyond the arm
    EXPECT_EQ(lit(*b, 324, 262, 330, 268), 0);     // between the arms
    EXPECT_TRUE(red(546, 252) || red(546, 251));
}

TEST_F(CCTVOverlayTest, CoveringBlocksMatchTheFieldAndAJumpFrameDrawsNone) {
    frame.settings.blockSize = 45;  // 15-pixel cells, 5-pixel fine cells
    frame.settings.displaced = 0.2;
    frame.settings.errorText = true;
    CCTV::Patch cover;
    cover.rect = Rect(0.25, 0.25, 0.5, 0.5);
    cover.seed = 0x5A5A5u;
    cover.density = 0.7;
    cover.covers = true;
    cover.lines = {"ERR 0x0042"};
    cover.textAt = Point{0.5, 0.5};
    frame.patches = {cover};

    PixelBufferRef b = draw();
    const float cellsX = 320.0f / 15.0f, cellsY = 180.0f / 15.0f;
    int flat = 0;
    for (int k = 0; k < 36; ++k) {
        for (int l = 0; l < 64; ++l) {
            // Fine cell centres away from the error text.
            const int x = 160 + l * 5 + 2, y = 90 + k * 5 + 2;
            if (x >= 310 && y >= 170 && y < 200) continue;
            const bool shown = CCTV::Field::filled(l, k, cellsX, cellsY, cover.seed, 0.7f) &&
                               !CCTV::Field::misplaced(l, k, cover.seed, 0.2f);
            flat += shown;
            EXPECT_EQ(at(*b, x, y), (shown ? lilac : Colour{0, 0, 0})) << "fine cell " << l << "," << k;
        }
    }
    EXPECT_GT(flat, 100);
    // Its error text on top, near-black on the light blocks.
    int text = 0;
    for (int y = 180; y < 194; ++y) {
        for (int x = 320; x < 390; ++x) {
            const Colour c = at(*b, x, y);
            text += c != lilac && c != Colour{0, 0, 0};
        }
    }
    EXPECT_GT(text, 20);

    frame.slipping = 1;
    b = draw();
    EXPECT_EQ(lit(*b, 0, 0, kW, kH), 0);
}

TEST(CCTVOverlayLabel, TextsByStyleAndKind) {
    using L = CCTVTrackingSettings::Labels;
    const CCTV::Track subject = track(CCTV::Kind::subject, "subject", 3, Rect(), 1.5);
    const CCTV::Track hand = track(CCTV::Kind::hand, "hand_L", 2, Rect(), 1.5);
    const CCTV::Track cup = track(CCTV::Kind::object, "cup", 12, Rect(), 1.5);
    const CCTV::Track eye = track(CCTV::Kind::eye, "eye_L", 1, Rect(), 0.1);
    const std::vector<CCTV::Track> alone = {hand};
    const std::vector<CCTV::Track> withSubject = {subject, hand};
    struct Case {
        CCTV::Track track;
        std::uint64_t hash;
        const std::vector<CCTV::Track>& tracks;
        L labels;
        std::string text;
    };
    const Case cases[] = {
        {subject, 0, withSubject, L::caps, "SUBJECT [ID: 7250] 99.9%"},
        {hand, 0, alone, L::caps, "HAND-L [ID: 9412-H2] 99.9%"},  // no subject: n = 1
        {hand, 0, withSubject, L::caps, "HAND-L [ID: 7250-H2] 99.9%"},
        {subject, 0, withSubject, L::snake, "subject_track (id:03) conf:1.00"},
        {cup, 0, alone, L::snake, "cup_track (id:12) conf:1.00"},
        {eye, 5, alone, L::snake, "[eye_L]"},
        {eye, 6, alone, L::snake, "[eye_L] conf:0.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCTVOverlay::label(c.track, c.hash, c.tracks, 42, c.labels), c.text) << c.text;

    EXPECT_EQ(CCTVOverlay::hash(""), 14695981039346656037ull);
    EXPECT_EQ(CCTVOverlay::hash("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace orvane
