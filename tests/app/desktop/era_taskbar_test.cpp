#include "app/desktop/era_taskbar.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "tests/app/desktop/desktop_application.h"

namespace orvane {
namespace {

using Name = WindowSkin::Name;

constexpr QRgb kFace = 0xFFC0C0C0, kWhite = 0xFFFFFFFF, kGrey = 0xFF808080, kDark = 0xFF0A0A0A;
constexpr QRgb kNavy = 0xFF000080, kTeal = 0xFF008080, kBlack = 0xFF000000;

// The picture row of a one-point row at y (points from the bottom, scale 1).
int row(const QImage& image, double y) { return image.height() - 1 - static_cast<int>(y); }

QRgb at(const QImage& image, double x, double y) { return image.pixel(static_cast<int>(x), row(image, y)); }

class EraTaskbarTest : public ::testing::Test {
protected:
    void SetUp() override { testing::desktopApplication(); }
};

// How many buttons or slots a bar has, and how wide, by bar width and region shape.
TEST_F(EraTaskbarTest, TaskButtonsFollowTheFreeWidthAndTheRegionsShape) {
    struct Case {
        Name skin;
        double width;
        double aspect;
        std::size_t count;
        double buttonWidth;  // 0: not checked
    };
    const Case cases[] = {
        {Name::ninetyEight, 1920, 16.0 / 9, 4, 160},  // the cap of 160
        {Name::ninetyEight, 1080, 9.0 / 16, 2, 160},  // portrait: two at most
        {Name::ninetyEight, 1200, 1.2, 3, 0},
        {Name::ninetyEight, 300, 16.0 / 9, 0, 0},  // free width below 90
        {Name::twoThousandOne, 1920, 16.0 / 9, 4, 170},
        {Name::twoThousandOne, 1080, 9.0 / 16, 2, 0},
        {Name::twoThousandOne, 330, 16.0 / 9, 0, 0},  // free width below 100
        {Name::glass, 1920, 16.0 / 9, 5, 54},
        {Name::glass, 1080, 9.0 / 16, 3, 54},
        {Name::glass, 1200, 1.2, 4, 54},
        {Name::glass, 244, 16.0 / 9, 1, 54},
        {Name::glass, 243, 16.0 / 9, 0, 0},  // 243 − 60 − 120 − 6 is below 58
    };
    for (const Case& c : cases) {
        const auto rects = EraTaskbar::tasks(c.skin, QSizeF(c.width, EraTaskbar::height(c.skin)), c.aspect);
        ASSERT_EQ(rects.size(), c.count) << static_cast<int>(c.skin) << " " << c.width;
        for (const QRectF& r : rects) {
            if (c.buttonWidth > 0) {
                EXPECT_DOUBLE_EQ(r.width(), c.buttonWidth);
            }
            EXPECT_LE(r.right(), c.width - EraTaskbar::clockWidth(c.skin))
                << "buttons stay left of the clock";
        }
    }
    const auto glass = EraTaskbar::tasks(Name::glass, QSizeF(1920, 40), 16.0 / 9);
    EXPECT_EQ(glass[0], QRectF(60, 2, 54, 36));
    EXPECT_EQ(glass[1].x(), 118);
}

TEST_F(EraTaskbarTest, OfficeBarIsBevelledGreyWithStartButtonButtonsAndTray) {
    const QSizeF size(1920, 28);
    const QImage bar = EraTaskbar::drawTaskbar(Name::ninetyEight, size, 1, 16.0 / 9);
    ASSERT_EQ(bar.size(), QSize(1920, 28));
    // The light top edge over the grey face.
    EXPECT_EQ(at(bar, 900, 27), 0xFFDFDFDFu);
    EXPECT_EQ(at(bar, 900, 26), kWhite);
    EXPECT_EQ(at(bar, 900, 12), kFace);

    // The start button's raised bevel from (2, 3), its emblem and its bold caption from x 22.
    EXPECT_EQ(at(bar, 10, 3), kDark);
    EXPECT_EQ(at(bar, 10, 4), kGrey);
    EXPECT_EQ(at(bar, 2, 12), kWhite);
    EXPECT_EQ(at(bar, 10, 20), kNavy);  // upper-left quarter of the lens
    EXPECT_EQ(at(bar, 12, 20), kTeal);  // the rest
    EXPECT_EQ(at(bar, 6, 16), kNavy);
    int inked = 0;
    for (int x = 22; x < 22 + EraTaskbar::pixelTextWidth("orvane", true); ++x)
        for (double y = 4; y < 24; ++y) inked += at(bar, x, y) == kBlack;
    EXPECT_GT(inked, 40) << "the caption is drawn";

    // Four task buttons of 160 points, each bevelled, with its caption from x + 24.
    const auto buttons = EraTaskbar::tasks(Name::ninetyEight, size, 16.0 / 9);
    ASSERT_EQ(buttons.size(), 4u);
    for (const QRectF& b : buttons) {
        EXPECT_EQ(at(bar, b.x() + 10, 3), kDark);
        EXPECT_EQ(at(bar, b.right() - 1, 12), kDark);
        EXPECT_EQ(at(bar, b.x(), 12), kWhite);
        EXPECT_EQ(at(bar, b.right() + 1, 12), kFace) << "three points between buttons";
    }
    // "motion#12": the m's first inked row is its third, cells 0 to 3; "face#3": the f's top.
    EXPECT_EQ(at(bar, buttons[0].x() + 24, 14), kBlack);
    EXPECT_EQ(at(bar, buttons[0].x() + 27, 14), kBlack);
    EXPECT_EQ(at(bar, buttons[1].x() + 26, 16), kBlack);
    EXPECT_EQ(at(bar, buttons[3].right() + 20, 3), kFace) << "no fifth button";

    // The sunken tray at (w − 102, 3, 100, 22): light bottom and right, dark top and left.
    EXPECT_EQ(at(bar, 1830, 3), kWhite);
    EXPECT_EQ(at(bar, 1917, 12), kWhite);
    EXPECT_EQ(at(bar, 1830, 24), kGrey);
    EXPECT_EQ(at(bar, 1818, 12), kGrey);
    // The speaker at X + 2 with X = w − 97.
    EXPECT_EQ(at(bar, 1823 + 2, 6 + 7), kBlack);
    EXPECT_EQ(at(bar, 1823 + 21, 6 + 9), 0xFF3A7BD5u);
}

TEST_F(EraTaskbarTest, NarrowOfficeBarKeepsItsTrayWithoutButtons) {
    const QImage bar = EraTaskbar::drawTaskbar(Name::ninetyEight, QSizeF(300, 28), 1, 16.0 / 9);
    EXPECT_TRUE(EraTaskbar::tasks(Name::ninetyEight, QSizeF(300, 28), 16.0 / 9).empty());
    EXPECT_EQ(at(bar, 300 - 102 + 20, 3), kWhite);
    EXPECT_EQ(at(bar, 300 - 102, 12), kGrey);
}

TEST_F(EraTaskbarTest, OfficeClockEndsTenPointsFromTheRight) {
    const QImage clock = EraTaskbar::drawClock(Name::ninetyEight, "09:05", "", QSizeF(100, 28), 1);
    // Advances 6, 6, 2, 6, 6: the text is 25 columns wide and its glyphs hang from row 17.
    EXPECT_EQ(EraTaskbar::pixelTextWidth("09:05", false), 26);
    int left = clock.width(), right = -1, top = clock.height();
    for (int y = 0; y < clock.height(); ++y)
        for (int x = 0; x < clock.width(); ++x)
            if (clock.pixel(x, y) == kBlack) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    EXPECT_EQ(left, 65);
    EXPECT_EQ(right, 89);
    EXPECT_EQ(top, row(clock, 16));
    EXPECT_EQ(qAlpha(clock.pixel(5, 5)), 0) << "the clock lies on the bar's own face";
}

// The right end of the drawn text (the rightmost column with light ink).
int inkRight(const QImage& image) {
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qGreen(image.pixel(x, y)) > 200)
                right = std::max(right, x);
    return right;
}

TEST_F(EraTaskbarTest, LaterErasDrawTheirClockRightAligned) {
    const QImage luna = EraTaskbar::drawClock(Name::twoThousandOne, "09:05", "", QSizeF(110, 30), 1);
    EXPECT_NEAR(inkRight(luna), 110 - 12, 3);
    const QImage glass = EraTaskbar::drawClock(Name::glass, "09:05", "14.12.26", QSizeF(120, 40), 1);
    EXPECT_NEAR(inkRight(glass), 120 - 10, 3);
    // The time above the middle, the date below it.
    bool above = false, below = false;
    for (int x = 0; x < glass.width(); ++x) {
        above = above || qAlpha(glass.pixel(x, 14)) > 128;
        below = below || qAlpha(glass.pixel(x, 26)) > 128;
    }
    EXPECT_TRUE(above && below);
}

TEST_F(EraTaskbarTest, LunaBarIsBlueWithAGreenStartButtonAndATray) {
    const QImage bar = EraTaskbar::drawTaskbar(Name::twoThousandOne, QSizeF(1280, 30), 1, 16.0 / 9);
    EXPECT_EQ(at(bar, 800, 29), 0xFF6AA6FFu) << "the light top line";
    const QColor start = QColor::fromRgb(at(bar, 4, 15));
    EXPECT_GT(start.green(), start.blue() + 40) << "the start button is green";
    EXPECT_EQ(at(bar, 1280 - 110, 15), 0xFF0A4FB5u) << "the tray's left edge";
    const QColor tray = QColor::fromRgb(at(bar, 1280 - 20, 2));
    EXPECT_GT(tray.blue(), 180);
    EXPECT_EQ(at(bar, 1280 - 110 + 8 + 3, 15), kWhite) << "the speaker";
}

TEST_F(EraTaskbarTest, GlassBarIsTranslucentWithAnOrbAndPlatedSlots) {
    const QImage bar = EraTaskbar::drawTaskbar(Name::glass, QSizeF(1280, 40), 2, 16.0 / 9);
    ASSERT_EQ(bar.size(), QSize(2560, 80));
    const int bg = qAlpha(bar.pixel(2 * 700, 2 * 20));
    EXPECT_GT(bg, 150);
    EXPECT_LT(bg, 230) << "the bar is see-through";
    const QColor orb = QColor::fromRgb(bar.pixel(2 * 12, 2 * 21));
    EXPECT_GT(orb.blue(), orb.red() + 60) << "the orb is blue";
    // The first slot (60, 2, 54, 36) has no plate; the second (118, …) has one: its outline
    // lightens the bar along the slot's left edge.
    const auto light = [&](double x) { return qGray(bar.pixel(static_cast<int>(2 * x), 2 * 30)); };
    EXPECT_GT(light(118.25), light(112) + 15);
    EXPECT_LT(std::abs(light(60.25) - light(56)), 6);
}

}  // namespace
}  // namespace orvane
