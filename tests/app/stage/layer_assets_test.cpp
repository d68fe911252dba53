/*
 * Checks the pictures and numbers windows are drawn with: the stretchable shadow and its smaller
 * cuts, the atlas of title texts, the separator, the sheet piece, and build(), which takes them
 * from a loaded look or makes them itself. Pictures are measured in pixels and layout in points,
 * so most expected sizes are a point value times the scale. The last test blends the built-in
 * title ink over the built-in bar and requires enough contrast in both themes.
 */
#include "app/stage/layer_assets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/stage/emulated_window.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

TEST(LayerAssets, BuiltInShadowAndItsCuts) {
    testing::stageApplication();
    const LayerShadow shadow = LayerAssets::makeShadow(2, 16);
    // At scale 2 this is 160 points: an inset of 48 on each side of a body of 64. The centre that
    // stretches is a single pixel, 1/320.
    EXPECT_EQ(shadow.image.width(), 320);
    EXPECT_EQ(shadow.image.height(), 320);
    EXPECT_EQ(shadow.insets, (std::array<double, 4>{48, 48, 48, 48}));
    EXPECT_EQ(shadow.center, Rect(0.5, 0.5, 1.0 / 320, 1.0 / 320));
    EXPECT_EQ(qAlpha(shadow.image.pixel(160, 160)), 0) << "the body is cut out";
    // The body reaches 64 pixels from the middle, so this samples 6 pixels beyond its lower edge.
    EXPECT_GT(qAlpha(shadow.image.pixel(160, 160 + 64 + 6)), 40) << "shadow below the body";
    EXPECT_GT(qAlpha(shadow.image.pixel(160, 160 + 64 + 6)), qAlpha(shadow.image.pixel(160, 160 - 64 - 6)))
        << "the shadow falls downward";

    // Each cut takes pixels out of the middle so that smaller windows can use the shadow. The last
    // has corners of (48 + 16) * 2 = 128 pixels, inset plus radius, and one pixel to stretch: 2 *
    // 128 + 1 = 257.
    const auto cuts = shadow.cuts(16);
    ASSERT_EQ(cuts.size(), 4u);
    EXPECT_EQ(cuts[0].image.width(), 320);
    EXPECT_EQ(cuts[1].image.width(), 305);
    EXPECT_EQ(cuts[2].image.width(), 273);
    EXPECT_EQ(cuts[3].image.width(), 257);
    EXPECT_EQ(cuts[3].image.height(), 257);
    EXPECT_EQ(cuts[3].center, Rect(128.0 / 257, 128.0 / 257, 1.0 / 257, 1.0 / 257));
    EXPECT_EQ(cuts[3].insets, shadow.insets);
    // The corner parts are the old picture's corners.
    EXPECT_EQ(cuts[3].image.pixel(10, 10), shadow.image.pixel(10, 10));
    // Counted from the far edge: 257 - 250 and 320 - 313 are both 7.
    EXPECT_EQ(cuts[3].image.pixel(250, 250), shadow.image.pixel(313, 313));

    LayerAssets a;
    a.roundShadows = cuts;
    a.roundShadow = shadow;
    EXPECT_EQ(a.shadow(true, Size{100, 100}).image.width(), 320);
    // Less the insets, the cuts hold bodies of 64, 56.5, 40.5 and 32.5 points. A window of 50 is
    // too small for the first two and gets the third, 273 pixels wide.
    EXPECT_EQ(a.shadow(true, Size{50, 50}).image.width(), 273);
    EXPECT_EQ(a.shadow(true, Size{20, 20}).image.width(), 257) << "too small for all: the last";
}

TEST(LayerAssets, AtlasCellsTitlesAndFitting) {
    testing::stageApplication();
    const LayerAtlas atlas = LayerAssets::makeAtlas(2, 0.153, 0.26, LayerShape::macOS26(), 1, 28);
    // Seven prefixes from "m" to "motion#", nine with one digit, and three for 10 to 12, since no
    // title goes past 128.
    EXPECT_EQ(LayerAtlas::shortenedTitles().size(), 19u);
    EXPECT_EQ(LayerAtlas::shortenedTitles().front(), "m\u2026");
    EXPECT_EQ(LayerAtlas::shortenedTitles().back(), "motion#12\u2026");
    // 128 full titles and 19 shortened ones make 147 cells; at 8 to a row that takes 19 rows.
    EXPECT_EQ(atlas.rows, 19);
    EXPECT_EQ(atlas.titles.width(), 8 * 180);
    EXPECT_EQ(atlas.titles.height(), 19 * 32);
    EXPECT_EQ(atlas.lights.width(), 152);
    EXPECT_EQ(atlas.lights.height(), 56);
    // Pixel 28 is point 14 at scale 2.
    EXPECT_GT(qAlpha(atlas.lights.pixel(28, 28)), 0) << "first light at (14, 14) points";
    ASSERT_EQ(atlas.titleWidths.size(), 128u);
    EXPECT_EQ(atlas.cut.size(), 19u);
    // Shortened cells follow the 128 full ones, shortest first; "motion#1…" comes after the seven
    // prefixes.
    EXPECT_EQ(atlas.cut.at("motion#1\u2026").first, 128 + 7);

    // Index 9 is column 1, row 1. Rows are counted from the top but y from the bottom, hence 1 -
    // 2/19. A title 45 points wide fills half of a 90 point cell.
    EXPECT_EQ(atlas.cell(9, 45), Rect(1.0 / 8, 1 - 2.0 / 19, 0.5 / 8, 1.0 / 19));
    const auto whole = atlas.fitting(3, 1000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, 2);
    EXPECT_EQ(atlas.fitting(129, 1000)->first, 0) << "129 wraps to the title of 1";
    // Zero wraps backwards to the last title, so the index stays in range.
    EXPECT_EQ(atlas.fitting(0, 1000)->first, 127);
    const double m = atlas.cut.at("m\u2026").second;
    EXPECT_FALSE(atlas.fitting(5, m - 1)) << "narrower than m…";
    // Too narrow for "motion#5": the longest shortened form that fits.
    const double room = atlas.titleWidths[4] - 1;
    const auto shortened = atlas.fitting(5, room);
    ASSERT_TRUE(shortened);
    EXPECT_GE(shortened->first, 128);
    EXPECT_LE(shortened->second, room);
    const std::string full = "motion#5";
    // Cells of longer prefixes have higher indexes, so no prefix that fits may have a higher one
    // than the chosen cell. at() also throws if a prefix was never drawn.
    for (std::size_t k = 1; k < full.size(); ++k) {
        const auto& cell = atlas.cut.at(full.substr(0, k) + "\u2026");
        if (cell.second <= room) {
            EXPECT_LE(cell.first, shortened->first) << k << ": the longest that fits";
        }
    }
}

TEST(LayerAssets, SeparatorAndSheetPiece) {
    testing::stageApplication();
    LayerShape empty = LayerShape::macOS26Glass();
    const QImage none = LayerAssets::makeSeparator(1, empty);
    // A shape without a separator still gets a 1 by 1 transparent picture, not a null one.
    ASSERT_EQ(none.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 0);
    const QImage two = LayerAssets::makeSeparator(2, LayerShape::macOS26());
    ASSERT_EQ(two.size(), QSize(1, 2));
    EXPECT_EQ(qAlpha(two.pixel(0, 0)), 255);
    // The line is solid in the first pixel row and a quarter strong in the second.
    EXPECT_EQ(qAlpha(two.pixel(0, 1)), 64);

    const auto piece = sheetPiece(2);
    ASSERT_TRUE(piece);
    // 2 * 28 + 1: soft corners of 14 points at scale 2 round one pixel that stretches. The picture
    // has one byte per pixel, full in the middle and zero at the edge.
    EXPECT_EQ(piece->image.width(), 57);
    EXPECT_EQ(piece->center, Rect(28.0 / 57, 28.0 / 57, 1.0 / 57, 1.0 / 57));
    EXPECT_EQ(piece->image.constScanLine(28)[28], 255);
    EXPECT_EQ(piece->image.constScanLine(0)[28], 0);
    EXPECT_FALSE(sheetPiece(0)) << "no soft edge at scale 0";
}

TEST(LayerAssets, BuildUsesTheLookOrTheBuiltInValues) {
    testing::stageApplication();
    LayerAssets::Inputs in;
    in.scale = 1;
    in.dark = false;
    const LayerAssets builtIn = LayerAssets::build(in);
    EXPECT_FALSE(builtIn.calibrated);
    EXPECT_EQ(builtIn.shape, LayerShape::macOS26());
    EXPECT_EQ(builtIn.gray, (std::array<double, 3>{236, 236, 236})) << "a light bar in the light theme";
    EXPECT_EQ(builtIn.roundShadow.image.width(), 160);

    LoadedLook loaded;
    loaded.look.gray = {10, 20, 30};
    loaded.look.shadowInsets = {1, 2, 3, 4};
    loaded.look.shadowCenter = {0.5, 0.5, 0.1, 0.1};
    loaded.look.shape = LayerShape::macOS26Glass();
    loaded.shadow = QImage(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    loaded.shadow.fill(Qt::transparent);
    loaded.scale = 2;
    in.look = loaded;
    const LayerAssets measured = LayerAssets::build(in);
    EXPECT_TRUE(measured.calibrated);
    EXPECT_EQ(measured.gray, loaded.look.gray);
    EXPECT_EQ(measured.shape, LayerShape::macOS26Glass());
    // The look's shadow keeps the scale it was made at, 2, although the assets are built for 1;
    // otherwise it would be drawn twice too large.
    EXPECT_EQ(measured.roundShadow.scale, 2);
    EXPECT_EQ(measured.roundShadow.insets, (std::array<double, 4>{1, 2, 3, 4}));
}

// Relative luminance as in WCAG, from 0 for black to 1 for white, for channels of 0 to 255. The
// sRGB curve is undone first, because only linear light may be weighted and added.
double luminance(double r, double g, double b) {
    auto linear = [](double c) {
        c /= 255;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The order of arguments does not matter. Equal colours give 1 and black on white gives 1.05 /
// 0.05 = 21; the added 0.05 also keeps black from dividing by zero.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The built-in titles stand out clearly from the built-in bar in both themes.
TEST(LayerAssets, BuiltInTitlesAreLegibleOnTheirBar) {
    testing::stageApplication();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        LayerAssets::Inputs in;
        in.scale = 1;
        in.dark = dark;
        const LayerAssets a = LayerAssets::build(in);
        // The strongest ink pixel of the atlas.
        QRgb ink = 0;
        // Glyph edges are only partly covered, so the pixel with the highest alpha stands for the
        // true ink.
        for (int y = 0; y < a.atlas.titles.height(); ++y)
            for (int x = 0; x < a.atlas.titles.width(); ++x)
                if (qAlpha(a.atlas.titles.pixel(x, y)) > qAlpha(ink)) ink = a.atlas.titles.pixel(x, y);
        ASSERT_GT(qAlpha(ink), 0);
        // Atlas pixels are premultiplied; without undoing that, the blend below would apply alpha
        // twice.
        const QRgb colour = qUnpremultiply(ink);
        const double bar = luminance(a.gray[0], a.gray[1], a.gray[2]);
        const double alpha = qAlpha(ink) / 255.0;
        // Ordinary source-over: ink 0 at alpha 0.8 on grey 236 gives 47.2.
        auto over = [&](int c, double g) { return c * alpha + g * (1 - alpha); };
        const double text = luminance(over(qRed(colour), a.gray[0]), over(qGreen(colour), a.gray[1]),
                                      over(qBlue(colour), a.gray[2]));
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrast(text, bar), 4.5);
    }
}

}  // namespace
}  // namespace orvane
