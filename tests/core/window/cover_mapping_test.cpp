/*
 * Checks how a picture is laid over a screen area: whether it fills it, at what scale, and how
 * rectangles convert both ways. Image rectangles are fractions of the picture with y running down,
 * screen rectangles are in points with y running up. The constructor settles fit and scale, and
 * the conversions build on these, so the tests first pin the scale and then the mapping.
 */
#include "core/window/cover_mapping.h"

#include <gtest/gtest.h>

using namespace orvane;
using Fit = CoverMapping::Fit;

namespace {

// The tolerance is wider than in tests on unit coordinates because these values run to 1600 points
// and carry larger rounding errors.
void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}  // namespace

TEST(CoverMapping, FillsAndScale) {
    const Rect wide(0, 0, 1440, 900);
    // Filling takes the larger of the two side ratios and showing whole the smaller. For 1280 ×
    // 720 on 1440 × 900 these are 1.25 and 1.125. The quotient is the larger aspect ratio over the
    // smaller, here 1.78 / 1.6.
    const struct {
        Rect screen;
        Size image;
        Fit fit;
        bool fills;
        double scale;
    } cases[] = {
        // Close shapes: quotient 1.11.
        {wide, {1280, 720}, Fit::auto_, true, 1.25},
        // A portrait camera: quotient 2.84, shown whole.
        {wide, {720, 1280}, Fit::auto_, false, 900.0 / 1280},
        // 4:3 on 16:9 is a quotient of exactly 1.3333, below 1.34.
        {Rect(0, 0, 1920, 1080), {1024, 768}, Fit::auto_, true, 1920.0 / 1024},
        // 1.35 on 1.0 is past the bound.
        {Rect(0, 0, 1000, 1000), {1350, 1000}, Fit::auto_, false, 1000.0 / 1350},
        {wide, {1280, 720}, Fit::whole, false, 1.125},
        {wide, {720, 1280}, Fit::fill, true, 2},
        // Degenerate sizes count as filling, at scale 1.
        {wide, {0, 0}, Fit::auto_, true, 1},
        {wide, {-5, 10}, Fit::whole, false, 1},
        {Rect(0, 0, 1440, 0), {1280, 720}, Fit::auto_, true, 1.125},
        {Rect(0, 0, 0, 900), {1280, 720}, Fit::auto_, false, 0},
    };
    for (const auto& c : cases) {
        const CoverMapping m(c.screen, c.image, c.fit);
        EXPECT_EQ(m.fills(), c.fills) << c.image.width << "x" << c.image.height;
        EXPECT_DOUBLE_EQ(m.scale(), c.scale) << c.image.width << "x" << c.image.height;
    }
}

TEST(CoverMapping, FillCropsAndWholeLeavesBars) {
    const CoverMapping filled(Rect(0, 0, 1440, 900), {1280, 720}, Fit::auto_);
    // The drawn picture is 1600 × 900: 80 points cropped on each side.
    expectRectNear(filled.screenRect(Rect(0, 0, 1, 1)), Rect(-80, 0, 1600, 900));
    // pictureRect() gives the part that is visible on the screen, so the cropped 80 points do not
    // show up here as they do in screenRect().
    EXPECT_EQ(filled.pictureRect(), Rect(0, 0, 1440, 900));

    // The scale is 900 / 1280, so the picture is 506.25 wide and the remaining 933.75 points are
    // split into two bars of 466.875.
    const CoverMapping portrait(Rect(0, 0, 1440, 900), {720, 1280}, Fit::auto_);
    expectRectNear(portrait.pictureRect(), Rect(466.875, 0, 506.25, 900));
    expectRectNear(portrait.imageRect(portrait.pictureRect()), Rect(0, 0, 1, 1));
}

TEST(CoverMapping, PictureTopLeftMapsToScreenBottomLeftAndBack) {
    for (Fit fit : CoverMapping::allFits) {
        // An origin other than zero shows that the screen's offset is added on the way out and
        // taken off on the way back.
        const CoverMapping m(Rect(100, 200, 1440, 900), {1280, 720}, fit);
        const Rect image(0.25, 0.1, 0.5, 0.2);
        const Rect screen = m.screenRect(image);
        expectRectNear(m.imageRect(screen), image);
        // The numbers below hold for a filling scale of 1.25, which auto also picks here: x is 100
        // - 80 + 0.25 × 1600 = 420 and y is 830. The round trip above has to hold for each fit.
        if (fit != Fit::whole) {
            // y flips: a box near the picture's top lands near the screen's top.
            expectRectNear(screen, Rect(100 - 80 + 400, 200 + 900 - 90 - 180, 800, 180));
        }
    }
    // Negative sizes are read standardised.
    const CoverMapping m(Rect(0, 0, 1440, 900), {1280, 720}, Fit::fill);
    // A width of -0.5 from 0.75 covers 0.25 to 0.75, and a height of -0.2 from 0.3 covers 0.1 to
    // 0.3, so both arguments mean the same area.
    expectRectNear(m.screenRect(Rect(0.75, 0.3, -0.5, -0.2)), m.screenRect(Rect(0.25, 0.1, 0.5, 0.2)));
}

TEST(CoverMapping, DegeneratePictureGivesZeroImageRect) {
    const Rect r(10, 10, 100, 100);
    // Going back to the image divides by the drawn size, so a picture without area has no inverse
    // and gives the zero rectangle.
    EXPECT_EQ(CoverMapping(Rect(0, 0, 1440, 900), {0, 0}, Fit::auto_).imageRect(r), Rect::zero());
    EXPECT_EQ(CoverMapping(Rect(0, 0, 1440, 900), {1280, -1}, Fit::fill).imageRect(r), Rect::zero());
    // A screen without size draws nothing, which has no inverse either.
    EXPECT_EQ(CoverMapping(Rect(0, 0, 0, 0), {1280, 720}, Fit::whole).imageRect(r), Rect::zero());
}

TEST(CoverMapping, FitStrings) {
    for (Fit f : CoverMapping::allFits) EXPECT_EQ(parseChoice<Fit>(toString(f)), f);
    // The enumerator needs its underscore because auto is a keyword; the stored text does without
    // it.
    EXPECT_EQ(toString(Fit::auto_), "auto");
    EXPECT_FALSE(parseChoice<Fit>("Auto"));
    EXPECT_FALSE(parseChoice<Fit>("cover"));
}
