/*
 * Checks the arithmetic behind the kit's controls and decorations without creating a widget or
 * painting. Pointer positions become slider values, which may then snap or step; fractions become
 * percent texts, meter shares and stages of a symbol swap; rectangles become ghost layouts, paths
 * with holes and window rows. Much of it concerns the limits: values outside 0 to 1, widths of
 * zero, numbers that are not finite and empty rectangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/kit/decorations.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/notices.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/sliders.h"

namespace orvane {
namespace {

TEST(SliderRulesTest, TheFillFollowsThePointerWithinItsEnds) {
    struct Case {
        double x, width, value;
    };
    // The value is x / width held within 0 to 1. A width below 1 counts as 1, which avoids
    // dividing by zero: x 0.4 at width 0 gives 0.4.
    for (const Case& c : {Case{50, 200, 0.25}, Case{-10, 200, 0}, Case{500, 200, 1}, Case{0.5, 1, 0.5},
                          Case{3, 1, 1}, Case{0.4, 0, 0.4}}) {
        EXPECT_DOUBLE_EQ(sliderValue(c.x, c.width), c.value) << c.x << " " << c.width;
    }
}

TEST(SliderRulesTest, TheColourTrackMapsSnapsAndSteps) {
    // Knob centres travel from height / 2 to width − height / 2.
    EXPECT_DOUBLE_EQ(TrackMaths::valueAt(11, 222, 22), 0);
    // The travel is 222 − 22 = 200 and starts at 11, so (111 − 11) / 200 = 0.5.
    EXPECT_DOUBLE_EQ(TrackMaths::valueAt(111, 222, 22), 0.5);
    EXPECT_DOUBLE_EQ(TrackMaths::valueAt(400, 222, 22), 1);
    // Narrower than high: a travel of 1, anything right of height / 2 + 1 reads as 1.
    EXPECT_DOUBLE_EQ(TrackMaths::travel(20, 22), 1);
    // With a travel of 1 from 11, x 12.5 would give 1.5 and is held at 1, while 11.5 below gives
    // 0.5.
    EXPECT_DOUBLE_EQ(TrackMaths::valueAt(12.5, 20, 22), 1);
    EXPECT_DOUBLE_EQ(TrackMaths::valueAt(11.5, 20, 22), 0.5);

    struct Case {
        double v, current;
        std::vector<double> snaps;
        double range;
        double value;
        bool tick;
    };
    // The limit of the range counts as inside: 0.5 lies exactly 0.25 from both snaps and still
    // snaps. A tick needs both a snap and a value that differs from the current one, so the last
    // row moves from 0.2 to 0.3 without one.
    for (const Case& c : {
             Case{0.5, 0, {0.25, 0.75}, 0.25, 0.25, true},  // a tie goes to the one listed first
             Case{0.5, 0, {0.75, 0.25}, 0.25, 0.75, true},
             Case{0.3, 0.25, {0.25}, 0.1, 0.25, false},  // already there: no second tick
             Case{0.3, 0.2, {0.25}, 0.1, 0.25, true},
             Case{0.3, 0.2, {0.25}, 0, 0.3, false},  // no range: only an exact hit snaps
             Case{0.25, 0.2, {0.25}, 0, 0.25, true},
             Case{0.3, 0.2, {}, 1, 0.3, false},
         }) {
        const auto got = TrackMaths::snap(c.v, c.current, c.snaps, c.range);
        EXPECT_DOUBLE_EQ(got.value, c.value);
        EXPECT_EQ(got.tick, c.tick);
    }
    // The last argument chooses up or down, and the result stays within 0 to 1: 0.95 + 0.1 stops
    // at 1.
    EXPECT_DOUBLE_EQ(TrackMaths::adjust(0.95, 0.1, true), 1);
    EXPECT_DOUBLE_EQ(TrackMaths::adjust(0.05, 0.1, false), 0);
    EXPECT_DOUBLE_EQ(TrackMaths::adjust(0.5, 0.1, true), 0.6);
}

TEST(ProgressRulesTest, PercentRoundsHalfAwayAndIsNotClamped) {
    struct Case {
        double fraction;
        const char* text;
    };
    // 0.125 is exact in binary, so 12.5 is a true half and rounds away from zero, to 13 or −13.
    // NaN and infinity have no whole number to show and give a dash.
    for (const Case& c : {Case{0.125, "13 %"}, Case{0.996, "100 %"}, Case{0.004, "0 %"}, Case{1.2, "120 %"},
                          Case{-0.125, "-13 %"}, Case{std::numeric_limits<double>::quiet_NaN(), "— %"},
                          Case{std::numeric_limits<double>::infinity(), "— %"}}) {
        EXPECT_EQ(progressPercent(c.fraction), QString::fromUtf8(c.text)) << c.fraction;
    }
}

TEST(ToggleTileRulesTest, MeterAndSymbol) {
    EXPECT_TRUE(ToggleTile::meterWarns(0.93));
    EXPECT_FALSE(ToggleTile::meterWarns(0.92));
    EXPECT_DOUBLE_EQ(ToggleTile::meterShare(-0.5), 0);
    EXPECT_DOUBLE_EQ(ToggleTile::meterShare(1.5), 1);
    // Switched off, "mic" changes to its slashed symbol, but "display" keeps its name, so the
    // suffix must not be added to every icon.
    EXPECT_EQ(ToggleTile::shownIcon("mic", false), QStringLiteral("mic.slash"));
    EXPECT_EQ(ToggleTile::shownIcon("mic", true), QStringLiteral("mic"));
    EXPECT_EQ(ToggleTile::shownIcon("display", false), QStringLiteral("display"));
}

TEST(ToggleTileRulesTest, SymbolSwapShrinksTheOldSymbolAsTheNewOneGrowsIn) {
    struct Case {
        double progress;
        bool reduced;
        SymbolSwap drawn;
    };
    // The first pair of numbers is the old symbol's opacity and scale, the second the new one's.
    // Halfway, the opacities are 0.5 and both scales 0.75; with reduced motion the scales stay at
    // 1 and only the fade remains. Progress outside 0 to 1 is held at the nearer end, and NaN
    // counts as finished, so the new symbol is never left hidden.
    for (const Case& c : {Case{0, false, {1, 1, 0, 0.5}}, Case{0.5, false, {0.5, 0.75, 0.5, 0.75}},
                          Case{1, false, {0, 0.5, 1, 1}}, Case{1.04, false, {0, 0.5, 1, 1}},
                          Case{-0.1, false, {1, 1, 0, 0.5}}, Case{0.5, true, {0.5, 1, 0.5, 1}},
                          Case{std::numeric_limits<double>::quiet_NaN(), false, {0, 0.5, 1, 1}}}) {
        EXPECT_EQ(symbolSwap(c.progress, c.reduced), c.drawn) << c.progress << (c.reduced ? " reduced" : "");
    }
}

TEST(DecorationRulesTest, GhostLayoutIsTheFixedScatter) {
    const auto& layout = ghostLayout();
    ASSERT_EQ(layout.size(), 20u);
    // The middle, x 0.36 to 0.64 and y 0.38 to 0.62, must stay free of ghosts. The outer edge is
    // no such limit: row 2 below starts at x −0.0323.
    const QRectF centre(0.36, 0.38, 0.28, 0.24);
    for (const QRectF& r : layout) EXPECT_FALSE(r.intersects(centre));
    struct Row {
        int i;
        double x, y, w, h;
    };
    for (const Row& r : {Row{0, 0.1515, 0.3979, 0.1933, 0.1967}, Row{2, -0.0323, 0.3891, 0.1442, 0.2112},
                         Row{11, 0.3723, 0.6233, 0.1922, 0.1801}, Row{19, 0.4335, 0.6532, 0.1910, 0.2248}}) {
        // The expected numbers are written to four decimals, so the tolerance is half a unit of
        // the last one.
        EXPECT_NEAR(layout[r.i].x(), r.x, 5e-5) << r.i;
        EXPECT_NEAR(layout[r.i].y(), r.y, 5e-5) << r.i;
        EXPECT_NEAR(layout[r.i].width(), r.w, 5e-5) << r.i;
        EXPECT_NEAR(layout[r.i].height(), r.h, 5e-5) << r.i;
    }
    // From the left, ghosts near the left edge start first; leaving takes 0.4 of the wait.
    const QRectF left(0.0, 0.4, 0.1, 0.1), right(0.9, 0.4, 0.1, 0.1);
    // The third argument chooses the side the motion starts from: with true the left ghost waits
    // less, with false it waits longer. The fourth is true for arriving and false for leaving.
    EXPECT_LT(ghostDelay(left, 0, true, true), ghostDelay(right, 0, true, true));
    EXPECT_GT(ghostDelay(left, 0, false, true), ghostDelay(right, 0, false, true));
    EXPECT_NEAR(ghostDelay(right, 4, true, false), 0.4 * ghostDelay(right, 4, true, true), 1e-12);
}

TEST(DecorationRulesTest, AHoleCoversAllButItsRectangle) {
    const QRectF bounds(0, 0, 100, 80);
    const QPainterPath p = holePath(bounds, QRectF(20, 20, 30, 30));
    EXPECT_TRUE(p.contains(QPointF(5, 5)));
    EXPECT_FALSE(p.contains(QPointF(30, 30)));
    // A hole as large as the bounds leaves nothing covered, while an empty one cuts nothing, so
    // the same point is outside here and inside on the next line.
    EXPECT_FALSE(holePath(bounds, bounds).contains(QPointF(50, 40)));
    EXPECT_TRUE(holePath(bounds, QRectF()).contains(QPointF(50, 40)));
}

TEST(DecorationRulesTest, APlateWindowIsCutToItsRoundedRows) {
    const QRect plate(10, 20, 100, 40);
    const auto rows = PlateWindow::plateRows(plate, 10);
    // Each row is one pixel high, so a plate 40 high gives 40 rows; rows[20] therefore lies at y
    // 20 + 20 = 40.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_GT(rows.front().left(), plate.left() + 4);  // the corner's top row is pulled in
    // The inset is the same on both sides: a row pulled in by d on the left is 100 − 2d wide.
    EXPECT_EQ(rows.front().width(), plate.width() - 2 * (rows.front().left() - plate.left()));
    EXPECT_EQ(rows[20], QRect(10, 40, 100, 1));  // the middle is full width
    EXPECT_EQ(rows.back().left(), rows.front().left());
    // A radius past half the height makes a capsule, never negative rows.
    for (const QRect& r : PlateWindow::plateRows(QRect(0, 0, 30, 10), 50)) EXPECT_GT(r.width(), 0);
    EXPECT_TRUE(PlateWindow::plateRows(QRect(), 5).empty());
}

}  // namespace
}  // namespace orvane
