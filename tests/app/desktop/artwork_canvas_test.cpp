#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {
namespace {

using Canvas = SkinScene::PixelCanvas;
using Cell = SkinScene::Cell;
using Vga = SkinScene::Vga;
using Ramp = SkinScene::Ramp;
using Lights = SkinScene::Lights;
using Pen = SkinScene::Pen;
using Program = SkinScene::Program;

constexpr std::int32_t raw(Vga v) { return static_cast<std::int32_t>(v); }

QPainterPath box(double x, double y, double w, double h) {
    QPainterPath p;
    p.addRect(x, y, w, h);
    return p;
}

TEST(ArtworkCatalogue, DesktopListsFollowSkinAndCount) {
    using P = Program;
    using S = SkinScene::Skin;
    const struct {
        S skin;
        int count;
        std::vector<P> list;
    } cases[] = {
        {S::twoThousandOne, 5, {P::computer, P::neonTrack, P::palmside, P::homebody, P::ashZone}},
        {S::twoThousandOne,
         6,
         {P::computer, P::neonTrack, P::palmside, P::palmsideMP, P::homebody, P::ashZone}},
        {S::glass, 4, {P::computer, P::powderRun, P::ashZone, P::grabbit}},
        {S::glass, 5, {P::computer, P::trash, P::powderRun, P::ashZone, P::grabbit}},
        {S::ninetyEight, 3, {P::computer, P::redvisor, P::starflip}},
        {S::mac, 10, {P::computer, P::trash, P::redvisor, P::starflip, P::tapedeck, P::web}},
        {S::mac, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkinScene::desktop(c.skin, c.count), c.list) << static_cast<int>(c.skin) << " " << c.count;
    EXPECT_EQ(SkinScene::label(P::neonTrack, false), "Neon Track 2");
    EXPECT_EQ(SkinScene::label(P::neonTrack, true), "neon track");
    EXPECT_EQ(SkinScene::label(P::palmsideMP, true), "palmside mp");
    EXPECT_EQ(SkinScene::label(P::tapedeck, false), "TapeDeck");
}

TEST(ArtworkCanvas, CellsAreCoveredByTheirCentresAndClips) {
    Canvas canvas(20, 20);
    QPainterPath dot;
    dot.addEllipse(QPointF(2.5, 2.5), 0.2, 0.2);
    EXPECT_EQ(canvas.cells(dot), (std::vector<Cell>{{2, 2}}));
    EXPECT_EQ(canvas.cells(box(0, 0, 3, 2)),
              (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_TRUE(canvas.cells(QPainterPath()).empty());
    // Shapes past the edge are cut to the canvas.
    EXPECT_EQ(canvas.cells(box(-5, -5, 6, 6)), (std::vector<Cell>{{0, 0}}));

    canvas.clips.push_back(box(4, 4, 2, 2));
    canvas.fill(box(0, 0, 20, 20), Vga::red);
    int red = 0;
    for (const auto c : canvas.colour) red += c == raw(Vga::red);
    EXPECT_EQ(red, 4);
    canvas.clips.pop_back();
    canvas.fill(box(0, 0, 20, 20), Vga::red, true);
    for (std::size_t i = 0; i < canvas.colour.size(); ++i) {
        EXPECT_EQ(canvas.colour[i], raw(Vga::red));
        EXPECT_EQ(canvas.flags[i], Canvas::keep);
    }
}

TEST(ArtworkCanvas, PaintShadesDithersAndBevelsOnlyLargeShapes) {
    // A shape thinner than six cells takes one colour, the light at its centre.
    Canvas narrow(32, 32);
    narrow.paint(box(2, 2, 5, 20), Ramp::grey, Lights::diagonal, true);
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 7; ++x) EXPECT_EQ(narrow.at(x, y), raw(Vga::silver)) << x << "," << y;

    // One two-colour step: a checker flagged as dither, and no bevel.
    const Ramp checker{{{Vga::white, Vga::silver}}};
    Canvas c(32, 32);
    c.paint(box(4, 4, 6, 6), checker, Lights::diagonal, true);
    for (int y = 4; y < 10; ++y)
        for (int x = 4; x < 10; ++x) {
            EXPECT_EQ(c.at(x, y), raw((x + y) % 2 == 0 ? Vga::white : Vga::silver));
            EXPECT_EQ(c.flags[static_cast<std::size_t>(y * 32 + x)], Canvas::dither);
        }
    // Flat, the step rounds to its nearer colour.
    Canvas flat(32, 32);
    flat.paint(
        box(4, 4, 3, 3), checker, [](double, double) { return 0.7; }, false);
    EXPECT_EQ(flat.at(5, 5), raw(Vga::silver));

    // The bevel lights the top and left edges and shades the bottom and right; light wins corners.
    Canvas b(20, 20);
    b.paint(box(5, 5, 10, 10), Ramp::grey, Lights::diagonal, true);
    EXPECT_EQ(b.at(9, 14), raw(Vga::white));   // top
    EXPECT_EQ(b.at(5, 9), raw(Vga::white));    // left
    EXPECT_EQ(b.at(9, 5), raw(Vga::gray));     // bottom
    EXPECT_EQ(b.at(14, 9), raw(Vga::gray));    // right
    EXPECT_EQ(b.at(14, 14), raw(Vga::white));  // top-right
    EXPECT_EQ(b.at(5, 5), raw(Vga::white));    // bottom-left
    EXPECT_NE(b.at(9, 9), raw(Vga::white));    // inside keeps its shade

    // A light value past either end picks the end steps.
    Canvas ends(32, 32);
    ends.paint(
        box(0, 0, 8, 8), Ramp::green, [](double, double) { return 1.0; }, false);
    ends.paint(
        box(10, 0, 8, 8), Ramp::green, [](double, double) { return -1.0; }, false);
    EXPECT_EQ(ends.at(3, 3), raw(Vga::green));
    EXPECT_EQ(ends.at(13, 3), raw(Vga::lime));

    // On a tiny canvas every paint is flat.
    Canvas tiny(16, 16);
    tiny.paint(box(0, 0, 16, 16), Ramp::grey, Lights::diagonal, true);
    for (const auto colour : tiny.colour) EXPECT_EQ(colour, raw(Vga::silver));
}

TEST(ArtworkCanvas, FinishSmoothsLoneCellsAndOutlinesShapes) {
    const auto lone = [](std::uint8_t centreFlag, std::uint8_t neighbourFlag, int neighbours) {
        Canvas c(20, 20);
        c.fill(box(4, 4, 3, 3), Vga::white);
        c.set(5, 5, Vga::red, centreFlag);
        c.set(5, 6, Vga::white, neighbourFlag);
        if (neighbours == 3) c.set(4, 5, Vga::blue, 0);
        c.finish();
        return c.at(5, 5);
    };
    EXPECT_EQ(lone(0, 0, 4), raw(Vga::white));
    EXPECT_EQ(lone(Canvas::keep, 0, 4), raw(Vga::red));
    EXPECT_EQ(lone(0, Canvas::dither, 4), raw(Vga::red));
    EXPECT_EQ(lone(0, 0, 3), raw(Vga::red));

    Canvas c(20, 20);
    c.fill(box(8, 8, 3, 3), Vga::yellow);
    c.fill(box(0, 14, 3, 3), Vga::yellow);
    c.finish();
    EXPECT_EQ(c.at(7, 9), 0);
    EXPECT_EQ(c.at(11, 9), 0);
    EXPECT_EQ(c.at(9, 7), 0);
    EXPECT_EQ(c.at(9, 11), 0);
    EXPECT_EQ(c.at(7, 7), -1);  // diagonal neighbours get no ring
    EXPECT_EQ(c.at(9, 9), raw(Vga::yellow));
    EXPECT_EQ(c.at(0, 15), 0);  // the edge column is blackened instead
    EXPECT_EQ(c.at(1, 15), raw(Vga::yellow));

    // A tiny canvas is only outlined.
    Canvas t(10, 10);
    t.fill(box(3, 3, 3, 3), Vga::white);
    t.set(4, 4, Vga::red, 0);
    t.finish();
    EXPECT_EQ(t.at(4, 4), raw(Vga::red));
    EXPECT_EQ(t.at(2, 4), 0);
}

TEST(ArtworkCanvas, ImageHasTheBottomRowAtTheBottomAndPaletteBasics) {
    Canvas c(4, 3);
    c.set(0, 0, Vga::red, 0);
    const QImage image = c.image();
    ASSERT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixelColor(0, 2), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(3, 2).alpha(), 0);

    EXPECT_EQ(SkinScene::vga(0x808081), std::nullopt);
    EXPECT_EQ(SkinScene::vga(0xC0C0C0), Vga::silver);
    EXPECT_EQ((SkinScene::Tint{0.5, 0.5, 0.5}.saturated(1.1)), (SkinScene::Tint{0.5, 0.5, 0.5}));
    const auto red = SkinScene::Tint{1, 0, 0}.saturated(1.1);
    EXPECT_DOUBLE_EQ(red.r, 1);
    EXPECT_DOUBLE_EQ(red.g, 0);
    EXPECT_DOUBLE_EQ(red.b, 0);
}

TEST(ArtworkPen, PixelMarksLandOnTheirCells) {
    Canvas c(32, 32);
    const Pen pen{nullptr, QRectF(0, 0, 32, 32), Pen::Era::pixel98, &c};
    pen.dot(3.7, 5.2, Vga::lime);
    EXPECT_EQ(c.at(3, 5), raw(Vga::lime));
    EXPECT_EQ(c.flags[5 * 32 + 3], Canvas::keep);

    pen.spec(10, 10, 2, 2, std::nullopt, Vga::white, true);
    for (const Cell cell : {Cell{11, 11}, Cell{12, 11}, Cell{11, 10}, Cell{12, 10}})
        EXPECT_EQ(c.at(cell.x, cell.y), raw(Vga::white)) << cell.x << "," << cell.y;

    // Copies at 1.5 and 0.5 units down and right, none at the shape's own place.
    Canvas e(32, 32);
    const Pen ePen{nullptr, QRectF(0, 0, 32, 32), Pen::Era::pixel98, &e};
    ePen.extrude(box(10.25, 10.25, 1.5, 1.5), 1.5, 0, Vga::navy);
    int painted = 0;
    for (const auto colour : e.colour) painted += colour == raw(Vga::navy);
    EXPECT_EQ(painted, 2);
    EXPECT_EQ(e.at(12, 9), raw(Vga::navy));
    EXPECT_EQ(e.at(11, 10), raw(Vga::navy));

    // Tiny canvases: a checker of the first colour only, a single spec cell, the small badge.
    Canvas t(12, 12);
    const Pen tPen{nullptr, QRectF(0, 0, 12, 12), Pen::Era::pixel98, &t};
    tPen.checker(box(0, 0, 12, 12), Vga::aqua, Vga::teal);
    for (const auto colour : t.colour) EXPECT_EQ(colour, raw(Vga::aqua));
    tPen.spec(4, 4, 0, 0, std::nullopt, Vga::red, true);
    EXPECT_EQ(t.at(1, 1), raw(Vga::red));
    EXPECT_EQ(t.at(2, 1), raw(Vga::aqua));
    tPen.shortcutArrow();
    EXPECT_EQ(t.at(1, 5), raw(Vga::white));  // second row from the top, second column
    EXPECT_EQ(t.at(3, 5), raw(Vga::black));
    EXPECT_EQ(t.at(7, 7), raw(Vga::aqua));  // beyond the 7 × 7 badge

    Canvas big(48, 48);
    const Pen bigPen{nullptr, QRectF(0, 0, 48, 48), Pen::Era::pixel98, &big};
    bigPen.shortcutArrow();
    EXPECT_EQ(big.at(10, 10), raw(Vga::black));
    EXPECT_EQ(big.at(5, 8), raw(Vga::black));  // third row: BWWWWBBBBWB
    EXPECT_EQ(big.at(4, 8), raw(Vga::white));
    EXPECT_EQ(big.at(11, 0), -1);
}

// Vector painters go into a y-up space; these pin where their light and shade fall.
class ArtworkVectorPen : public ::testing::Test {
protected:
    QImage image{64, 64, QImage::Format_ARGB32_Premultiplied};
    void SetUp() override { image.fill(Qt::transparent); }
    template <typename F>
    void paint(double side, Pen::Era era, F&& steps) {
        QPainter p(&image);
        p.translate(0, 64);
        p.scale(1, -1);
        const Pen pen{&p, QRectF(0, 0, side, side), era, nullptr};
        steps(pen);
    }
    // Image pixel of the point (x, y) in the y-up space.
    QColor at(int x, int y) const { return image.pixelColor(x, 63 - y); }
};

TEST_F(ArtworkVectorPen, SlabIsLitFromTheUpperLeft) {
    paint(20, Pen::Era::xp, [](const Pen& pen) {
        pen.slab(pen.rect(0, 0, 32, 32), 0x808080, Ramp::grey, false, false, Lights::diagonal);
    });
    // Small: from the base mixed 0.3 toward white at the top-left to 0.8 × base at the bottom-right.
    EXPECT_NEAR(at(0, 19).red(), 128 + 0.3 * 127, 6);
    EXPECT_NEAR(at(19, 0).red(), 0.8 * 128, 6);
    EXPECT_EQ(at(25, 25).alpha(), 0);
}

TEST_F(ArtworkVectorPen, GlowsNeedMoreThanTwentyPoints) {
    paint(48, Pen::Era::xp,
          [](const Pen& pen) { pen.glow(pen.rect(12, 12, 8, 8), 0xFF0000, 1, std::nullopt); });
    // The glow spills out of its square (18 to 30 points); at 20 points it would not.
    EXPECT_GT(at(16, 24).alpha(), 20);
    EXPECT_GT(at(16, 24).red(), at(16, 24).green());
    paint(20, Pen::Era::xp,
          [](const Pen& pen) { pen.glow(pen.rect(2, 40, 8, 8), 0xFF0000, 1, std::nullopt); });
    EXPECT_GT(at(3, 27).alpha(), 0);
    EXPECT_EQ(at(3, 23).alpha(), 0);
}

TEST_F(ArtworkVectorPen, InnerShadowDarkensTheTopLeftInside) {
    paint(48, Pen::Era::xp, [](const Pen& pen) {
        const QPainterPath square = pen.rect(8, 8, 16, 16);
        pen.fillColour(square, Qt::white);
        pen.innerShadow(square);
    });
    // The square spans 12..36 points; the shadow falls in from its top and left edges.
    EXPECT_LT(at(13, 35).red(), 230);
    EXPECT_LT(at(13, 35).red() + 20, at(35, 13).red());
    EXPECT_EQ(at(24, 24).red(), 255);
    EXPECT_EQ(at(8, 24).alpha(), 0);  // the shadow's own fill stays outside, clipped away
}

TEST_F(ArtworkVectorPen, PixelOnlyMarksLeaveVectorsAloneAndViceVersa) {
    paint(48, Pen::Era::xp, [](const Pen& pen) {
        pen.dot(16, 16, Vga::red);
        pen.checker(pen.rect(0, 0, 32, 32), Vga::red, Vga::blue);
    });
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
    Canvas c(32, 32);
    const Pen pen{nullptr, QRectF(0, 0, 32, 32), Pen::Era::pixel98, &c};
    pen.outline(pen.rect(4, 4, 8, 8), 0xFF0000);
    pen.gloss(pen.rect(4, 4, 8, 8));
    pen.innerShadow(pen.rect(4, 4, 8, 8));
    for (const auto colour : c.colour) EXPECT_EQ(colour, -1);
}

TEST_F(ArtworkVectorPen, ShortcutBadgeSitsInTheLowerLeftCorner) {
    paint(48, Pen::Era::xp, [](const Pen& pen) { pen.shortcutArrow(); });
    EXPECT_EQ(at(2, 14).rgb(), QColor(Qt::white).rgb());  // inside the 16-point square, off the arrow
    EXPECT_EQ(at(2, 40).alpha(), 0);
    EXPECT_GT(at(11, 11).blue(), at(11, 11).red() + 60);  // the blue arrow head
}

}  // namespace
}  // namespace orvane
