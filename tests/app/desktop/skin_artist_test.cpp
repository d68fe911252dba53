/*
 * Checks the pictures that `drawSkinArt` makes for a window skin at a screen scale: frame, title
 * bar, buttons, sheet of titles and shadow. The tests sample single pixels at places where one
 * part meets the next, and compare sizes in points with image sizes in pixels. Fractions such as
 * `frameCenter` are relative to the whole image. The application is set up before any drawing, and
 * the last test installs the drawing function before it asks `SkinArt::make` for the same art.
 */
#include "app/desktop/skin_artist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "desktop_application.h"

namespace orvane {
namespace {

// The pixel's colour (not premultiplied) as 0xAARRGGBB.
QRgb artPixel(const QImage& image, int x, int y) { return qUnpremultiply(image.pixel(x, y)); }

// Within a few steps of #RRGGBB, opaque.
::testing::AssertionResult near(const QImage& image, int x, int y, QRgb rgb, int tolerance = 6) {
    const QRgb v = artPixel(image, x, y);
    // Opacity must be exact, so a see-through pixel fails even when its colour fits; the tolerance
    // applies to each colour channel on its own.
    const bool ok = qAlpha(v) == 255 && std::abs(qRed(v) - qRed(rgb)) <= tolerance &&
                    std::abs(qGreen(v) - qGreen(rgb)) <= tolerance &&
                    std::abs(qBlue(v) - qBlue(rgb)) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << std::hex << v << ", not ~" << rgb;
}

TEST(SkinArt, ClassicIsDrawnInHardPixelsAtAnyScale) {
    testing::desktopApplication();
    for (double screenScale : {1.0, 2.0}) {
        SCOPED_TRACE(screenScale);
        const SkinArt art = drawSkinArt(WindowSkin::ninetyEight(), screenScale);
        // The art stays at scale 1 on a screen of scale 2, so every size and position below holds
        // for both rounds.
        EXPECT_EQ(art.scale, 1);

        // Frame: outer ring light top-left, dark bottom-right, corners of the ring dark.
        ASSERT_EQ(art.frame.size(), QSize(9, 9));
        // The centre is the single pixel at column 4, row 4 of 9, which leaves four border pixels
        // on each side.
        EXPECT_EQ(art.frameCenter, Rect(4.0 / 9, 4.0 / 9, 1.0 / 9, 1.0 / 9));
        EXPECT_TRUE(near(art.frame, 0, 0, 0xDFDFDF));
        EXPECT_TRUE(near(art.frame, 4, 0, 0xDFDFDF));
        EXPECT_TRUE(near(art.frame, 0, 4, 0xDFDFDF));
        EXPECT_TRUE(near(art.frame, 8, 0, 0x0A0A0A)) << "top-right corner stays dark";
        EXPECT_TRUE(near(art.frame, 0, 8, 0x0A0A0A)) << "bottom-left corner stays dark";
        EXPECT_TRUE(near(art.frame, 8, 4, 0x0A0A0A));
        EXPECT_TRUE(near(art.frame, 4, 8, 0x0A0A0A));
        EXPECT_TRUE(near(art.frame, 1, 4, 0xFFFFFF));
        EXPECT_TRUE(near(art.frame, 7, 4, 0x808080));
        EXPECT_TRUE(near(art.frame, 4, 4, 0xC0C0C0));

        // Title bar: grey gradient from left to right.
        ASSERT_TRUE(art.bar);
        EXPECT_EQ(art.bar->size(), QSize(64, 18));
        EXPECT_TRUE(near(*art.bar, 0, 9, 0x808080, 3));
        EXPECT_TRUE(near(*art.bar, 63, 9, 0xB5B5B5, 3));

        // Buttons 16 + 0 + 16 + 2 + 16: minimise and maximise touch, a gap before close.
        EXPECT_EQ(art.buttonsSize, (Size{50, 14}));
        ASSERT_EQ(art.buttons.size(), QSize(50, 14));
        EXPECT_TRUE(near(art.buttons, 0, 0, 0xFFFFFF));
        EXPECT_TRUE(near(art.buttons, 15, 13, 0x0A0A0A));
        EXPECT_TRUE(near(art.buttons, 16, 0, 0xFFFFFF)) << "the second button starts at once";
        EXPECT_EQ(qAlpha(artPixel(art.buttons, 32, 7)), 0) << "gap before close";
        // The close button starts at column 34 = 16 + 16 + 2.
        EXPECT_TRUE(near(art.buttons, 34 + 4, 3, 0x000000)) << "close cross";
        EXPECT_TRUE(near(art.buttons, 4, 9, 0x000000)) << "minimise bar";
        EXPECT_TRUE(near(art.buttons, 8, 6, 0xC0C0C0));

        // Titles: bold pixel text, one empty row above; "motion#1" is 51 wide, "motion#100" 65.
        EXPECT_EQ(art.titles.size(), QSize(536, 176));
        EXPECT_EQ(art.titleCell, (Size{67, 11}));
        ASSERT_EQ(art.titleWidths.size(), 128u);
        // Widths are stored from index 0 for number 1, so index 99 belongs to "motion#100" and
        // index 127 to "motion#128", which is just as wide.
        EXPECT_EQ(art.titleWidths[0], 51);
        EXPECT_EQ(art.titleWidths[99], 65);
        EXPECT_EQ(art.titleWidths[127], 65);
        for (int x = 0; x < 7; ++x) EXPECT_TRUE(near(art.titles, x, 3, 0xC0C0C0)) << x;
        EXPECT_EQ(qAlpha(artPixel(art.titles, 7, 3)), 0) << "bold m is 8 wide with its last column empty";
        for (int x = 0; x < 67; ++x) EXPECT_EQ(qAlpha(artPixel(art.titles, x, 0)), 0) << x;
        EXPECT_TRUE(near(art.titles, 17, 1, 0xC0C0C0)) << "the top of a smeared t";
        EXPECT_FALSE(art.shadow);
        EXPECT_EQ(art.columns, 8);
        EXPECT_EQ(art.rows, 16);
    }
}

TEST(SkinArt, LunaChromeAtTwoTimes) {
    testing::desktopApplication();
    const SkinArt art = drawSkinArt(WindowSkin::twoThousandOne(), 2);
    EXPECT_EQ(art.scale, 2);
    ASSERT_EQ(art.frame.size(), QSize(42, 74));
    // The image is 21 × 37 points. 10/21 of 42 pixels is column 20 and 4/37 of 74 is row 8, and
    // the centre is one pixel there, not one point.
    EXPECT_EQ(art.frameCenter, Rect(10.0 / 21, 4.0 / 37, 1.0 / 42, 1.0 / 74));
    EXPECT_FALSE(art.bar);
    // Three one-point bevel rings: light on the top and left, dark on the right and bottom.
    EXPECT_TRUE(near(art.frame, 21, 0, 0x5B72C8));
    // A one-point ring is two pixels thick here, so rows 0, 2 and 4 fall in three different rings;
    // rows 73 and 71 do the same from below.
    EXPECT_TRUE(near(art.frame, 21, 2, 0xDDE6FC));
    EXPECT_TRUE(near(art.frame, 21, 4, 0xB0C2F2));
    EXPECT_TRUE(near(art.frame, 0, 50, 0x5B72C8));
    EXPECT_TRUE(near(art.frame, 41, 50, 0x3A4C9A));
    EXPECT_TRUE(near(art.frame, 41, 40, 0x3A4C9A));
    EXPECT_TRUE(near(art.frame, 21, 73, 0x3A4C9A));
    EXPECT_TRUE(near(art.frame, 21, 71, 0x566CBC));
    EXPECT_EQ(qAlpha(artPixel(art.frame, 0, 0)), 0) << "rounded upper corner";
    EXPECT_EQ(qAlpha(artPixel(art.frame, 0, 73)), 255) << "square lower corner";
    // The title bar's gradient, then the face, then the transparent picture row.
    EXPECT_TRUE(near(art.frame, 21, 30, 0x96ACEA, 10));
    EXPECT_TRUE(near(art.frame, 21, 62, 0x6F87D2));
    EXPECT_TRUE(near(art.frame, 21, 66, 0x8BA2E3));
    // The picture row is one point high, so it covers both pixel rows 64 and 65, between the
    // samples of the face at 62 and 66.
    EXPECT_EQ(qAlpha(artPixel(art.frame, 21, 64)), 0);
    EXPECT_EQ(qAlpha(artPixel(art.frame, 21, 65)), 0);

    EXPECT_EQ(art.buttonsSize, (Size{67, 21}));
    ASSERT_EQ(art.buttons.size(), QSize(134, 42));
    // Three buttons of 21 points with gaps of 2 make the 67 points. The close button thus starts
    // at point 46, pixel 92, and both samples lie 6 pixels inside their button. The first gap
    // covers pixels 42 to 45.
    const QRgb minimise = artPixel(art.buttons, 6, 12), close = artPixel(art.buttons, 98, 12);
    EXPECT_GT(qBlue(minimise), qRed(minimise));
    EXPECT_GT(qRed(close), qBlue(close)) << "the close button is red";
    EXPECT_EQ(qAlpha(artPixel(art.buttons, 43, 20)), 0) << "gap between buttons";
    EXPECT_TRUE(near(art.buttons, 113, 21, 0xFFFFFF, 40)) << "the close cross at its centre";
    EXPECT_FALSE(art.shadow);
}

TEST(SkinArt, GlassChromeButtonsAndShadowAtTwoTimes) {
    testing::desktopApplication();
    const SkinArt art = drawSkinArt(WindowSkin::glass(), 2);
    ASSERT_EQ(art.frame.size(), QSize(38, 78));
    // On 19 × 39 points, 9/19 of 38 pixels is column 18 and 7/39 of 78 is row 14.
    EXPECT_EQ(art.frameCenter, Rect(9.0 / 19, 7.0 / 39, 1.0 / 38, 1.0 / 78));
    // The picture row is clear and outlined; the rest is a see-through tinted sheet.
    EXPECT_EQ(qAlpha(artPixel(art.frame, 19, 62)), 0);
    EXPECT_EQ(qAlpha(artPixel(art.frame, 19, 63)), 0);
    // Row 61 is the outline just above the clear row, so it must be denser than the plain sheet at
    // row 70.
    EXPECT_GT(qAlpha(artPixel(art.frame, 19, 61)), qAlpha(artPixel(art.frame, 19, 70)));
    const QRgb bar = artPixel(art.frame, 19, 20), face = artPixel(art.frame, 19, 70);
    EXPECT_GT(qAlpha(bar), 150);
    EXPECT_LT(qAlpha(bar), 255);
    EXPECT_GT(qBlue(bar), qRed(bar));
    EXPECT_GT(qAlpha(face), 50);
    EXPECT_LT(qAlpha(face), 140);
    EXPECT_LT(qAlpha(artPixel(art.frame, 0, 0)), 30) << "rounded upper corner";
    EXPECT_GT(qAlpha(artPixel(art.frame, 0, 77)), qAlpha(face)) << "dark edge line";

    EXPECT_EQ(art.buttonsSize, (Size{93, 18}));
    ASSERT_EQ(art.buttons.size(), QSize(186, 36));
    EXPECT_GT(qAlpha(artPixel(art.buttons, 50, 2)), 0) << "one plate without gaps";
    EXPECT_LT(qAlpha(artPixel(art.buttons, 0, 35)), qAlpha(artPixel(art.buttons, 0, 2)))
        << "rounded lower corner";

    ASSERT_TRUE(art.shadow);
    const QImage& sh = art.shadow->image;
    ASSERT_EQ(sh.size(), QSize(176, 176));
    // 24 points are 48 pixels at two times, so the rim sampled at column 47 lies just outside the
    // body.
    EXPECT_EQ(art.shadow->top, 24);
    EXPECT_EQ(art.shadow->scale, 0);
    EXPECT_EQ(art.shadow->center, Rect(0.5, 0.5, 1.0 / 176, 1.0 / 176));
    EXPECT_EQ(qAlpha(artPixel(sh, 88, 88)), 0) << "the body is cut out";
    EXPECT_EQ(qAlpha(artPixel(sh, 47, 88)), 255) << "a one-point rim around the body";
    EXPECT_GT(qAlpha(artPixel(sh, 88, 134)), 40) << "shadow below";
    // 42 and 134 are both 46 pixels from the centre at 88, so a shadow without an offset would
    // give equal values on both sides and fail these two checks.
    EXPECT_GT(qAlpha(artPixel(sh, 88, 134)), qAlpha(artPixel(sh, 88, 42))) << "the shadow falls downward";
    EXPECT_GT(qAlpha(artPixel(sh, 134, 88)), qAlpha(artPixel(sh, 42, 88))) << "and to the right";
}

TEST(SkinArt, VectorTitlesFillTheirCells) {
    testing::desktopApplication();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const SkinArt art = drawSkinArt(WindowSkin::glass(), scale);
        // Pad 10 around a 12-point title: cells 37 points high.
        EXPECT_EQ(art.titleCell.height, 37);
        // The cell is cut to whole pixels before it is multiplied by the 8 columns, so each title
        // starts on a pixel edge.
        EXPECT_EQ(art.titles.width(), static_cast<int>(scale * art.titleCell.width) * 8);
        EXPECT_EQ(art.titles.height(), static_cast<int>(scale * 37) * 16);
        ASSERT_EQ(art.titleWidths.size(), 128u);
        EXPECT_GT(art.titleWidths[99], art.titleWidths[0]);
        // Without the pad of 10 on both sides, the text's own width must be a whole number of
        // points.
        EXPECT_EQ(art.titleWidths[0] - 20, std::ceil(art.titleWidths[0] - 20));
        // Dark text inside the first cell, a white glow around it, nothing in the corner.
        const int cw = static_cast<int>(scale * art.titleCell.width), ch = static_cast<int>(scale * 37);
        int dark = 0, glow = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const QRgb v = artPixel(art.titles, x, y);
                if (qAlpha(v) > 150 && qRed(v) < 90) ++dark;
                // `artPixel` undoes the premultiplied alpha, so even a faint white pixel reads as
                // white and counts as glow.
                if (qAlpha(v) > 0 && qRed(v) > 200) ++glow;
            }
        // The inked area grows with the square of the scale: more than 10 pixels at scale 1, more
        // than 40 at 2.
        EXPECT_GT(dark, 10 * scale * scale);
        EXPECT_GT(glow, dark);
        EXPECT_EQ(qAlpha(artPixel(art.titles, 0, 0)), 0);
    }
    // The last title sits in the bottom-right cell that `titleRect` names for it.
    const SkinArt art = drawSkinArt(WindowSkin::twoThousandOne(), 1);
    // Numbers repeat after the 128 cells, so 129 shares the cell of 1 and 0 takes that of 128. The
    // rectangles count upwards from the bottom: the first title, in the top row of the image, has
    // y = 15/16, and the last one has y = 0.
    EXPECT_EQ(art.titleRect(1, 1e6), art.titleRect(129, 1e6));
    EXPECT_EQ(art.titleRect(1, 1e6), Rect(0, 15.0 / 16, 1.0 / 8, 1.0 / 16));
    EXPECT_EQ(art.titleRect(0, 1e6), Rect(7.0 / 8, 0, 1.0 / 8, 1.0 / 16));
    const int cw = static_cast<int>(art.titleCell.width), ch = static_cast<int>(art.titleCell.height);
    int inked = 0;
    // Image rows count from the top, so the cell with y = 0 is row 15 here, in column 7.
    for (int y = 15 * ch; y < 16 * ch; ++y)
        for (int x = 7 * cw; x < 8 * cw; ++x) inked += qAlpha(artPixel(art.titles, x, y)) > 128;
    EXPECT_GT(inked, 20);
}

TEST(SkinArt, InstalledMakerDrawsForTheStage) {
    testing::desktopApplication();
    // This has to come before `SkinArt::make`, which is expected to give the same frame size as
    // the direct call for glass at two times.
    installSkinArt();
    const auto art = SkinArt::make(WindowSkin::glass(), 2);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->skin, WindowSkin::glass());
    EXPECT_EQ(art->frame.size(), QSize(38, 78));
}

}  // namespace
}  // namespace orvane
