/*
 * Tests the picture mosaic at two levels. The geometry tests check which part of a picture a tile
 * shows, how far tiles are pushed, and that the two quicker ways of drawing rounded corners match
 * plain clipping pixel by pixel. The view tests drive a MosaicView of 720 by 330 through frames,
 * freezing, switching off and reduced motion, and read its state back through tilesShown(). Tiles
 * are placed by chance within known limits, so these tests check ranges, or whether a set of
 * frames changed, and never exact places. Renewal is given a time, which lets a test age tiles
 * without waiting.
 */
#include "app/ui/tour/mosaic_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/ui/tour/mosaic_corners.h"
#include "app/ui/tour/mosaic_geometry.h"
#include "tests/app/ui/tour/tour_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

// Compares each side with a small tolerance, as the expected fractions are not exact in binary;
// what names the failing case.
void expectRect(const QRectF& got, const QRectF& want, const char* what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-9) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-9) << what;
}

// want is in fractions of the picture. The picture is scaled to cover the view and centred, so one
// axis is fully visible and the other loses equal parts at both ends.
TEST(MosaicGeometryTest, ATileShowsThePartOfTheAspectFilledPictureUnderIt) {
    struct Case {
        const char* what;
        QSizeF image, view;
        QRectF tile, want;
    };
    // The view's aspect over the picture's is about 1.227, so the visible share of the height is 1
    // / wide, about 0.815, and the band starts at (1 - 0.815) / 2, about 0.093.
    const double wide = (720.0 / 330) / (1280.0 / 720);  // share of the height a wide picture shows
    const Case cases[] = {
        // A picture less wide than the view: full width, a centred band of its height.
        {"whole view, 16:9 picture",
         {1280, 720},
         {720, 330},
         {0, 0, 720, 330},
         {0, (1 - 1 / wide) * 0.5, 1, 1 / wide}},
        {"tile in the middle",
         {1280, 720},
         {720, 330},
         {360, 165, 72, 33},
         {0.5, (1 - 1 / wide) * 0.5 + 0.5 / wide, 0.1, 0.1 / wide}},
        // A picture wider than the view: full height, a centred band of its width.
        {"square view",
         {1280, 720},
         {400, 400},
         {0, 0, 400, 400},
         {(1 - 720.0 / 1280) * 0.5, 0, 720.0 / 1280, 1}},
        {"same aspect", {1440, 660}, {720, 330}, {72, 33, 36, 33}, {0.1, 0.1, 0.05, 0.1}},
        // Heights of 1 or less count as 1.
        {"flat picture", {100, 0.5}, {100, 100}, {0, 0, 100, 100}, {(1 - 0.01) * 0.5, 0, 0.01, 1}},
        {"flat view", {100, 100}, {50, 0}, {0, 0, 50, 1}, {0, (1 - 1 / 50.0) * 0.5, 1, 1 / 50.0}},
    };
    for (const Case& c : cases) expectRect(mosaic::sourceRect(c.image, c.view, c.tile), c.want, c.what);
    // In pixels: a tile over the whole view takes the picture's centred crop at the view's aspect.
    const QRectF px = mosaic::sourcePixels({1280, 720}, {720, 330}, {0, 0, 720, 330});
    EXPECT_NEAR(px.width() / px.height(), 720.0 / 330, 1e-9);
    EXPECT_NEAR(px.center().y(), 360, 1e-9);
}

// The short clip of a tile's corner rows against the whole tile's shape, painted as the tile
// paints its picture: the same pixels, within one step of rounding.
TEST(MosaicGeometryTest, ACornerBandClipsItsRowsAsTheWholeRoundedTileDoes) {
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(4 * x, 255 - 4 * y, (x * y) % 256));
    for (const QRectF tile : {QRectF(3, 4, 95, 68), QRectF(10, 7, 50, 28), QRectF(5, 5, 140, 126),
                              QRectF(2, 3, 60, 8), QRectF(2, 3, 60, 10)}) {
        // A tile lower than two corners gets bands of half its height, so the top and bottom bands
        // meet in the middle and never overlap. The tiles 8 and 10 high are there to test this end
        // of the range.
        const double k = std::min(mosaic::kCorner, tile.height() / 2);
        for (const bool top : {true, false}) {
            const double from = top ? tile.top() : tile.bottom() - k;
            // Draws the same rows in both runs, so the clip alone can make a difference. The
            // reference cuts the whole rounded tile down to the band's rows first; the tested path
            // has to confine itself to them.
            const auto paint = [&](const QPainterPath& clip, bool bandRowsOnly) {
                QImage out(160, 140, QImage::Format_ARGB32_Premultiplied);
                out.fill(Qt::darkGray);
                QPainter p(&out);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                if (bandRowsOnly) p.setClipRect(QRectF(tile.left(), from, tile.width(), k));
                p.setClipPath(clip, Qt::IntersectClip);
                p.drawImage(QRectF(tile.left(), from, tile.width(), k), picture, QRectF(0, 0, 64, 64));
                return out;
            };
            QPainterPath whole;
            whole.addRoundedRect(tile, mosaic::kCorner, mosaic::kCorner);
            const QImage want = paint(whole, true);
            const QImage got = paint(mosaic::cornerBand(tile, k, top), false);
            // The largest difference in a single channel, alpha included, over the whole image, so
            // paint that strays outside the tile is caught as well.
            int worst = 0;
            for (int y = 0; y < want.height(); ++y) {
                for (int x = 0; x < want.width(); ++x) {
                    const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            EXPECT_LE(worst, 1) << tile.width() << "x" << tile.height() << (top ? " top" : " bottom");
        }
    }
}

// Corner rows weighed by their baked coverage give the very pixels of drawing them through the
// corner band clip: at any opacity, under a painter moved by whole pixels, over any backdrop and
// for a picture with see-through parts. A painter that scales, or a tile of another size or too
// short for whole bands, is left to the clip.
TEST(MosaicGeometryTest, BakedCornersPaintThePixelsOfTheCornerBandClip) {
    // Colour and opacity vary from pixel to pixel, with alpha falling from 255 to 129, so a wrong
    // offset or a blend that ignores transparency shows up as a difference.
    QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qPremultiply(qRgba(4 * x, 5 * y, 90, 255 - 2 * x)));
    const auto backdrop = [] {
        QImage out(180, 150, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, qRgb(x, 255 - y, (x * y) % 256));
        return out;
    };
    // Fractional edges make the smooth scaling sample between pixels, where a slightly different
    // source rectangle would change the result.
    const QRectF source(3.5, 2.25, 51.3, 40.7);
    // One scratch image serves tiles of different sizes in turn, so leftovers from an earlier tile
    // would appear in a later one.
    QImage scratch;
    for (const QRect tile :
         {QRect(3, 4, 95, 68), QRect(10, 7, 50, 28), QRect(5, 5, 140, 126), QRect(2, 3, 60, 10)}) {
        const mosaic::CornerCoverage corners(tile.size());
        for (const double opacity : {1.0, 0.55, 0.3}) {
            for (const QPoint shift : {QPoint(0, 0), QPoint(17, 9)}) {
                const auto paint = [&](bool baked) {
                    QImage out = backdrop();
                    QPainter p(&out);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.translate(shift);
                    p.setOpacity(opacity);
                    // Made after the translation and opacity are set on p, so both are in force by
                    // the time the painter is built and asked whether the tile fits.
                    mosaic::CornerPainter painter(p, scratch);
                    if (baked) {
                        EXPECT_TRUE(painter.fits(corners, tile));
                        painter.paint(corners, tile, picture, source);
                        return out;
                    }
                    const QRectF r(tile);
                    // Picture rows for each row of the tile. For a tile 68 high it is 40.7 / 68,
                    // about 0.6, and it gives each band the same slice of the source it would have
                    // in the whole tile.
                    const double sy = source.height() / r.height();
                    for (const bool top : {true, false}) {
                        const double from = top ? r.top() : r.bottom() - mosaic::kCorner;
                        p.save();
                        p.setClipPath(mosaic::cornerBand(r, mosaic::kCorner, top));
                        p.drawImage(QRectF(r.left(), from, r.width(), mosaic::kCorner), picture,
                                    QRectF(source.left(), source.top() + (from - r.top()) * sy,
                                           source.width(), mosaic::kCorner * sy));
                        p.restore();
                    }
                    return out;
                };
                const QImage want = paint(false);
                const QImage got = paint(true);
                // Unlike the clip test above, no rounding step is allowed here: a single differing
                // pixel fails.
                int differing = 0;
                for (int y = 0; y < want.height(); ++y)
                    for (int x = 0; x < want.width(); ++x) differing += want.pixel(x, y) != got.pixel(x, y);
                EXPECT_EQ(differing, 0)
                    << tile.width() << "x" << tile.height() << " at " << opacity << " moved by " << shift.x();
            }
        }
    }

    QImage out(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    const mosaic::CornerCoverage corners(QSize(40, 30));
    {
        // The inner scope ends this painter before p gets other transforms below.
        mosaic::CornerPainter painter(p, scratch);
        EXPECT_TRUE(painter.fits(corners, QRect(1, 1, 40, 30)));
        // Coverage is baked for one exact size, so a tile one row higher is refused; the next
        // tile, 9 high, is refused though its coverage has the same size.
        EXPECT_FALSE(painter.fits(corners, QRect(1, 1, 40, 31)));
        EXPECT_FALSE(painter.fits(mosaic::CornerCoverage(QSize(40, 9)), QRect(1, 1, 40, 9)));
    }
    // A shift by half a pixel is refused just like a scale, because the baked coverage matches
    // whole pixel positions alone.
    for (const QTransform& m : {QTransform::fromScale(2, 2), QTransform::fromTranslate(0.5, 0)}) {
        p.setTransform(m);
        EXPECT_FALSE(mosaic::CornerPainter(p, scratch).fits(corners, QRect(1, 1, 40, 30)));
    }
}

TEST(MosaicGeometryTest, SpreadPushesOutwardAlongAnEllipseAndScatterFliesFurther) {
    const QPointF c(360, 165);
    // The offset (30, 40) has length 50 and direction (0.6, 0.8). The push is 40 along x and 28
    // along y, giving 24 and 22.4.
    const QPointF far = mosaic::spreadOffset(c, c + QPointF(30, 40));
    EXPECT_NEAR(far.x(), 40 * 0.6, 1e-9);
    EXPECT_NEAR(far.y(), 28 * 0.8, 1e-9);
    // Within a point of the centre the distance counts as 1; at the centre nothing moves.
    const QPointF near = mosaic::spreadOffset(c, c + QPointF(0.5, 0));
    EXPECT_NEAR(near.x(), 20, 1e-9);
    EXPECT_EQ(mosaic::spreadOffset(c, c), QPointF(0, 0));
    // Scatter sends a tile to 2.6 times its offset from the centre: (10, -5) becomes (26, -13).
    EXPECT_EQ(mosaic::scatterTarget(c, c + QPointF(10, -5)), c + QPointF(26, -13));
}

// Pins reduced motion to off, so the results don't depend on the machine's setting, and lifts the
// override afterwards so that it can't leak into other tests. A test that wants it on sets it
// itself.
class MosaicViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        ReducedMotion::setForTesting(false);
    }
    void TearDown() override { ReducedMotion::setForTesting(std::nullopt); }

    // Shown, as in its window: a hidden view hears of its size only when shown.
    static void place(MosaicView& m) {
        m.resize(720, 330);
        // MosaicView has its own show taking a Frame, which hides the one inherited from QWidget,
        // so the call has to name the base class.
        m.QWidget::show();
    }

    // Collects the frames in tile order, so two calls can be compared index by index.
    static std::vector<QRectF> frames(const MosaicView& m) {
        std::vector<QRectF> out;
        for (const auto& t : m.tilesShown()) out.push_back(t.frame);
        return out;
    }
};

TEST_F(MosaicViewTest, FortyTwoTilesOnceTheViewHasAWidthEachInsideTheEllipseAtItsSizes) {
    MosaicView m;
    // With no usable width there is nowhere to place tiles, so neither regather nor a resize to
    // width 0 may create any.
    m.regather();
    EXPECT_TRUE(m.tilesShown().empty());
    m.resize(0, 330);
    EXPECT_TRUE(m.tilesShown().empty());
    m.resize(720, 330);
    m.QWidget::show();
    const auto tiles = m.tilesShown();
    ASSERT_EQ(tiles.size(), 42u);
    for (const auto& t : tiles) {
        EXPECT_GE(t.frame.width(), 50);
        EXPECT_LE(t.frame.width(), 140);
        const double k = t.frame.height() / t.frame.width();
        EXPECT_GE(k, 0.55 - 1e-9);
        EXPECT_LE(k, 0.9 + 1e-9);
        // The centres lie in an ellipse around the middle of the view with half axes of 216 and
        // 138.6; ex and ey are in units of those, so the sum is at most 1.
        const double ex = (t.frame.center().x() - 360) / (0.3 * 720);
        const double ey = (t.frame.center().y() - 165) / (0.42 * 330);
        EXPECT_LE(ex * ex + ey * ey, 1 + 1e-9);
    }
    // A later resize keeps the set.
    m.resize(700, 300);
    EXPECT_EQ(frames(m), [&] {
        std::vector<QRectF> f;
        for (const auto& t : tiles) f.push_back(t.frame);
        return f;
    }());
}

TEST_F(MosaicViewTest, EveryTileDrawsItsPartOfTheNewestFrameAndAnEmptyFrameKeepsTheSize) {
    MosaicView m;
    place(m);
    // The size assumed until the first frame arrives, so the tiles can be laid out before there is
    // a picture.
    EXPECT_EQ(m.imageSize(), QSizeF(1920, 1080));
    m.show(testing::testFrame(1280, 720));
    ASSERT_TRUE(m.hasPicture());
    EXPECT_EQ(m.imageSize(), QSizeF(1280, 720));
    for (const auto& t : m.tilesShown())
        EXPECT_EQ(t.source, mosaic::sourcePixels({1280, 720}, {720, 330}, t.frame));
    // An empty frame takes the picture away, but its size stays as the last known one and is not
    // reset to 1920 by 1080.
    m.show(Frame());
    EXPECT_FALSE(m.hasPicture());
    EXPECT_EQ(m.imageSize(), QSizeF(1280, 720));

    // Painted: a solid picture shows through the middle of the topmost tiles.
    const Frame red(testing::picture(64, 36, [](int, int) {
        return std::array<std::uint8_t, 3>{230, 20, 20};
    }));
    m.show(red);
    // The condition is never true, so events run for the whole wait and the view has time to
    // settle before it is painted.
    testing::runEventsUntil([] { return false; }, 300);
    QImage image(720, 330, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    m.render(&image);
    int redTiles = 0;
    for (const auto& t : m.tilesShown()) {
        // Tiles may overlap, but they all draw the same solid red, so it doesn't matter which one
        // lies on top at this point.
        const QColor c = image.pixelColor(t.frame.center().toPoint());
        if (c.red() > 150 && c.green() < 80) ++redTiles;
    }
    EXPECT_GT(redTiles, 5);
}

TEST_F(MosaicViewTest, OffDropsTheTilesAndThePictureAndOnlyTheSwitchBackBuildsThemAgain) {
    MosaicView m;
    place(m);
    m.show(testing::testFrame());
    m.showOff(true);
    EXPECT_TRUE(m.isOff());
    EXPECT_TRUE(m.tilesShown().empty());
    EXPECT_FALSE(m.hasPicture());
    // While off, a repeated switch, a new frame, a resize and a renewal must each leave the view
    // empty.
    m.showOff(true);
    m.show(testing::testFrame());
    m.resize(720, 331);
    m.renewAt(motionNow() + 100);
    EXPECT_TRUE(m.tilesShown().empty());
    EXPECT_FALSE(m.hasPicture());
    m.showOff(false);
    const auto set = frames(m);
    EXPECT_EQ(set.size(), 42u);
    // Switching on again when already on must not rebuild the tiles, so the set stays identical.
    m.showOff(false);
    EXPECT_EQ(frames(m), set);
}

TEST_F(MosaicViewTest, FrozenTilesKeepTheirPlacesAndPictureUntilReleased) {
    MosaicView m;
    place(m);
    const Frame first = testing::testFrame(1280, 720);
    m.show(first);
    const auto before = frames(m);
    m.setFrozen(true);
    // A frozen view ignores the new frame, so the picture size stays at 1280 by 720 and the tiles
    // keep showing what they had.
    m.show(testing::testFrame(640, 480));
    EXPECT_EQ(m.imageSize(), QSizeF(1280, 720));
    // A time far ahead makes each tile older than its life, so without the freeze the whole set
    // would be replaced, as the release below shows.
    m.renewAt(motionNow() + 100);
    EXPECT_EQ(frames(m), before);
    m.setFrozen(false);
    m.renewAt(motionNow() + 100);
    const auto after = frames(m);
    ASSERT_EQ(after.size(), 42u);
    int same = 0;
    for (std::size_t i = 0; i < after.size(); ++i) same += after[i] == before[i];
    EXPECT_EQ(same, 0);
    // A tile is renewed only once its age passes its life: at once again, none is old enough.
    m.renewAt(motionNow());
    EXPECT_EQ(frames(m), after);
}

TEST_F(MosaicViewTest, SpreadRegatherAndScatterMoveTilesUnlessMotionIsReduced) {
    MosaicView m;
    place(m);
    const QPointF centre(360, 165);
    m.spread(true);
    // moved is compared with the full offset right after the call, so it reports where a tile is
    // heading and not a step of the animation.
    for (const auto& t : m.tilesShown()) EXPECT_EQ(t.moved, mosaic::spreadOffset(centre, t.frame.center()));
    m.spread(false);
    for (const auto& t : m.tilesShown()) EXPECT_EQ(t.moved, QPointF());
    const auto before = frames(m);
    // Gathering again makes a new set at once, without waiting for the tiles to age.
    m.regather();
    EXPECT_NE(frames(m), before);

    // Scattered tiles are not lost: the next showing's renewal replaces them like any others.
    const auto scattered = frames(m);
    m.scatter();
    m.renewAt(motionNow() + 100);
    const auto renewed = frames(m);
    ASSERT_EQ(renewed.size(), 42u);
    for (std::size_t i = 0; i < renewed.size(); ++i) EXPECT_NE(renewed[i], scattered[i]);

    // With motion reduced, all three calls must do nothing: the frames stay and no tile gets an
    // offset.
    ReducedMotion::setForTesting(true);
    const auto still = frames(m);
    m.spread(true);
    m.regather();
    m.scatter();
    EXPECT_EQ(frames(m), still);
    for (const auto& t : m.tilesShown()) EXPECT_EQ(t.moved, QPointF());
}

}  // namespace
}  // namespace orvane
