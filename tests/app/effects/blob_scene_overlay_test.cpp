/*
 * Paints hand-built blob frames onto transparent images and reads pixels back, so geometry,
 * opacity and thresholds are checked as numbers and not against stored pictures. A test starts
 * from a quiet frame, switches on the feature under test, fills in boxes, links, ghosts or sparks,
 * and passes the frame to the overlay. The helpers take pixel coordinates and divide them by the
 * image size, because the scene works in fractions of the picture. Most images are 400 × 1080, a
 * height at which the expected lengths are plain pixels.
 */
#include "app/effects/blob_scene_overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/app/effects/effect_fixture.h"

using namespace orvane;

namespace {

// Text needs fonts, and fonts a GUI application; the offscreen platform needs no display.
class BlobSceneOverlayTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the application exists before an overlay
    // lays out text.
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }

    // Transparent, so that every drawn pixel shows in alpha.
    static QImage blank(int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // QImage leaves new memory uninitialised, so without this fill the checks for zero alpha
        // would read leftovers.
        image.fill(Qt::transparent);
        return image;
    }

    // A frame that draws nothing until a test turns a feature on.
    static BlobScene::Frame quiet() {
        BlobScene::Frame f;
        f.look = BlobScene::Look();
        return f;
    }

    // Takes x, y, w and h in pixels of a W × H image and stores fractions: x = 100 of W = 400
    // becomes 0.25. W and H must match the image drawn on, or the box lands elsewhere than the
    // pixels a test reads.
    static BlobScene::Box box(double x, double y, double w, double h, double W, double H) {
        BlobScene::Box b;
        b.rect = Rect{{x / W, y / H}, {w / W, h / H}};
        b.alpha = 1;
        return b;
    }

    static int alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }
    // Compares the whole pixel with zero, so a faint colour or a trace of alpha also counts as
    // drawn.
    static bool empty(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != 0) return false;
        return true;
    }

    // GoogleTest builds a new fixture for each test, so tests don't share an overlay, but the
    // cases looped over inside one test do.
    BlobSceneOverlay overlay;
};

// The box of 100 × 60 pixels at (100, 200) with scale 1.5 is drawn 150 × 90 about the same
// centre; at 2160 pixels every length doubles.
TEST_F(BlobSceneOverlayTest, OutlineGrowsAboutTheCentreAndScalesWithTheHeight) {
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        QImage image = blank(400 * k, 1080 * k);
        BlobScene::Frame f = quiet();
        f.look.rect = 1;
        BlobScene::Box b = box(100 * k, 200 * k, 100 * k, 60 * k, 400 * k, 1080 * k);
        b.scale = 1.5;
        f.boxes = {b};
        ASSERT_TRUE(overlay.draw(image, f));
        // The row through the centre, 200 + 60 / 2, where a vertical edge can be probed without
        // meeting the horizontal ones.
        const int mid = 230 * k;
        EXPECT_EQ(alpha(image, 75 * k, mid), 255);
        // The scaled box spans columns 75 to 225 with the right end exclusive, so the last column
        // inside it is 224, or 449 when k is 2.
        EXPECT_EQ(alpha(image, 225 * k - 1, mid), 255);
        EXPECT_EQ(alpha(image, 150 * k, 185 * k), 255);
        EXPECT_EQ(alpha(image, 150 * k, 275 * k - 1), 255);
        // Bounds the line's thickness as well as its place. At k = 1 the left edge may fill
        // columns 75 and 76 but not 77; at k = 2 it may fill 150 and 151 but not 152. The last
        // probe is the centre, which must stay unfilled.
        for (int x : {75 * k - 2, 75 * k + 2, 225 * k + 1, 150 * k}) EXPECT_EQ(alpha(image, x, mid), 0) << x;
        EXPECT_EQ(alpha(image, 150 * k, 185 * k - 2), 0);
    }
}

TEST_F(BlobSceneOverlayTest, FeaturesAtOrBelowTheirThresholdDrawNothing) {
    struct Case {
        double rect;
        int alpha;
    };
    // The limit is exclusive: 0.02 leaves no trace, while 0.021 draws at that same opacity, 0.021
    // × 255 ≈ 5.
    for (const Case c : {Case{0.02, 0}, Case{0.021, 5}}) {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        f.look.rect = c.rect;
        f.boxes = {box(100, 200, 100, 60, 400, 1080)};
        ASSERT_TRUE(overlay.draw(image, f));
        EXPECT_NEAR(alpha(image, 100, 230), c.alpha, 1) << c.rect;
    }
    // A label at exactly 0.05 is left out.
    QImage image = blank(400, 1080);
    BlobScene::Frame f = quiet();
    BlobScene::Box b = box(100, 200, 100, 60, 400, 1080);
    b.label = "ID 7";
    b.labelAlpha = 0.05;
    f.boxes = {b};
    ASSERT_TRUE(overlay.draw(image, f));
    EXPECT_TRUE(empty(image));
}

TEST_F(BlobSceneOverlayTest, LabelSitsOnItsBackdropJustAboveTheBox) {
    QImage image = blank(400, 1080);
    BlobScene::Frame f = quiet();
    f.look.labels = 1;
    BlobScene::Box b = box(100, 200, 100, 60, 400, 1080);
    b.label = "MMMM";
    f.boxes = {b};
    ASSERT_TRUE(overlay.draw(image, f));
    // Backdrop: from 2 left of the box and 13 above it, 12 high, black at 0.62.
    EXPECT_NEAR(alpha(image, 99, 188), 158, 2);
    EXPECT_EQ(qRed(image.pixel(99, 188)), 0);
    // Rows count downwards, so the lowest bright row on screen is the largest y. The black
    // backdrop has no red, so a red above 200 can only come from the glyphs.
    int bright = 0, lowest = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (alpha(image, x, y) == 0) continue;
            // A backdrop that starts 13 above the box top at 200 and is 12 high covers rows 187 to
            // 198. This scan of the whole image also proves that nothing is drawn outside it.
            EXPECT_GE(y, 187) << x;
            EXPECT_LE(y, 198) << x;
            EXPECT_GE(x, 98) << y;
            if (qRed(image.pixel(x, y)) > 200) ++bright, lowest = std::max(lowest, y);
        }
    }
    EXPECT_GT(bright, 10);
    // The baseline is 4 above the box.
    EXPECT_LE(lowest, 196);
}

TEST_F(BlobSceneOverlayTest, LinksBowStepAndMarch) {
    const auto link = [](double x1, double y1, double x2, double y2) {
        BlobScene::Link l;
        l.from = Point{x1 / 400, y1 / 1080};
        l.to = Point{x2 / 400, y2 / 1080};
        l.alpha = 1;
        return l;
    };
    {
        // Curve 0.5 from (100, 500) to (200, 500): control point (150, 550), apex (150, 525).
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        BlobScene::Link bowed = link(100, 500, 200, 500);
        bowed.curve = 0.5;
        BlobScene::Link straight = link(100, 800, 200, 800);
        straight.curve = 0.01;
        f.links = {bowed, straight};
        ASSERT_TRUE(overlay.draw(image, f));
        int apex = 0;
        // Takes the strongest of the rows around 525, since smoothing may spread the curve over
        // neighbouring rows.
        for (int y = 520; y <= 530; ++y) apex = std::max(apex, alpha(image, 150, y));
        EXPECT_GT(apex, 100);
        // A bowed link must leave its chord clear; a hit here would mean the straight line was
        // drawn too.
        EXPECT_EQ(alpha(image, 150, 501), 0);
        // A line centred on y = 800 lies half in row 799 and half in row 800, so their alphas are
        // added. With curve 0.01 the apex would be at most half a pixel off, so the link has to
        // look straight.
        EXPECT_GT(alpha(image, 150, 799) + alpha(image, 150, 800), 200);
        EXPECT_EQ(alpha(image, 150, 805), 0);
    }
    {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        // Ends on pixel centres let a line one pixel wide fill whole pixels, which is why full
        // alpha can be expected. The path runs along row 100 first and then down column 200; (150,
        // 200) lies on the direct diagonal and must stay clear.
        BlobScene::Link steps = link(100.5, 100.5, 200.5, 300.5);
        steps.style = BlobScene::LinkStyle::steps;
        f.links = {steps};
        ASSERT_TRUE(overlay.draw(image, f));
        EXPECT_EQ(alpha(image, 150, 100), 255);
        EXPECT_EQ(alpha(image, 200, 200), 255);
        EXPECT_EQ(alpha(image, 150, 200), 0);
    }
    // Dashes of 5 on, 4 off, shifted by the model's ants.
    struct Case {
        double ants;
        std::vector<int> on;
        std::vector<int> off;
    };
    // The pattern repeats every 9 pixels. With ants 0 the dashes cover 0–4 and 9–13; with ants 2
    // the pattern starts 2 pixels in, so they cover 0–2 and 7–11. Pixels beside a change between
    // dash and gap are not probed.
    for (const Case& c : {Case{0, {1, 2, 3, 10, 11}, {6, 7}}, Case{2, {0, 1, 8, 9}, {4, 5}}}) {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        BlobScene::Link dashed = link(0, 600.5, 90, 600.5);
        dashed.dashed = true;
        f.links = {dashed};
        f.ants = c.ants;
        ASSERT_TRUE(overlay.draw(image, f));
        for (int x : c.on) EXPECT_EQ(alpha(image, x, 600), 255) << "ants " << c.ants << " x " << x;
        for (int x : c.off) EXPECT_EQ(alpha(image, x, 600), 0) << "ants " << c.ants << " x " << x;
    }
}

TEST_F(BlobSceneOverlayTest, RingsDotsArrowsGhostsAndSparks) {
    struct Case {
        bool anchor;
        int ring;
        int clear;
    };
    // Radius 4, doubled for the anchor.
    for (const Case c : {Case{false, 124, 128}, Case{true, 128, 124}}) {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        f.look.ring = 1;
        BlobScene::Box b = box(100, 100, 40, 40, 400, 1080);
        b.anchor = c.anchor;
        f.boxes = {b};
        ASSERT_TRUE(overlay.draw(image, f));
        EXPECT_GT(std::max(alpha(image, c.ring - 1, 120), alpha(image, c.ring, 120)), 100) << c.anchor;
        EXPECT_EQ(alpha(image, c.clear, 120), 0) << c.anchor;
        EXPECT_EQ(alpha(image, 119, 119), 255);
        EXPECT_EQ(alpha(image, 120, 120), 255);
    }
    // A velocity whose end stays within 6 of the centre draws no arrow; 20 to the right does.
    for (double dx : {5.0, 20.0}) {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        f.look.meters = 1;
        BlobScene::Box b = box(100, 100, 40, 40, 400, 1080);
        // Inverts the arrow's length, which is 0.25 of the velocity: dx = 20 gives 20 / 100 = 0.2
        // widths, and 0.2 × 0.25 × 400 is 20 pixels again, ending at column 140.
        b.velocity = Point{dx / (400 * 0.25), 0};
        f.boxes = {b};
        ASSERT_TRUE(overlay.draw(image, f));
        if (dx < 6) {
            EXPECT_TRUE(empty(image));
        } else {
            EXPECT_GT(alpha(image, 130, 119) + alpha(image, 130, 120), 200);
            EXPECT_EQ(alpha(image, 140, 120), 255);
            EXPECT_EQ(alpha(image, 142, 120), 0);
        }
    }
    QImage image = blank(400, 1080);
    BlobScene::Frame f = quiet();
    // Deliberately off the pixel grid: the left edge 10.3 rounds down to 10 and the right edge
    // 10.3 + 30.2 = 40.5 rounds up to 41, so column 40 is the last one drawn.
    f.ghosts = {{Rect{{10.3 / 400, 20.7 / 1080}, {30.2 / 400, 10.1 / 1080}}, 1.0}};
    f.sparks = {Point{100.5 / 400, 300.5 / 1080}};
    ASSERT_TRUE(overlay.draw(image, f));
    // The ghost's whole-pixel rectangle (10, 20)–(41, 31).
    EXPECT_EQ(alpha(image, 10, 25), 255);
    EXPECT_EQ(alpha(image, 40, 25), 255);
    EXPECT_EQ(alpha(image, 25, 20), 255);
    EXPECT_EQ(alpha(image, 25, 25), 0);
    // 242 is 0.95 × 255. Probing two opposite corners, 4 pixels out from the centre pixel (100,
    // 300), shows that the spark is a square and not a disc.
    EXPECT_NEAR(alpha(image, 96, 296), 242, 1);
    EXPECT_NEAR(alpha(image, 104, 304), 242, 1);
    EXPECT_EQ(alpha(image, 94, 300), 0);
}

TEST_F(BlobSceneOverlayTest, ThirdHudLineTakesTheAccentOnlyOnAPulse) {
    // The limit is exclusive, so 0.5 keeps the plain light text and 0.6 switches to the accent.
    // Hue 0 at full saturation is red, which makes a low green the sign of the accent.
    for (double pulse : {0.5, 0.6}) {
        QImage image = blank(400, 1080);
        BlobScene::Frame f = quiet();
        f.look.hud = 1;
        f.hud = {"AAAA", "BBBB", "MMMM"};
        f.accentHue = 0;
        f.accentSaturation = 1;
        f.pulse = pulse;
        ASSERT_TRUE(overlay.draw(image, f));
        // Line 2's baseline is at 70, its backdrop from 60 to 73.
        int red = 0, green = 0;
        for (int y = 60; y < 73; ++y) {
            for (int x = 28; x < 120; ++x) {
                red = std::max(red, qRed(image.pixel(x, y)));
                green = std::max(green, qGreen(image.pixel(x, y)));
            }
        }
        EXPECT_GT(red, 150) << pulse;
        if (pulse > 0.5) {
            EXPECT_LT(green, 40);
        } else {
            EXPECT_GT(green, 150);
        }
        // The opacities multiply: 0.62 × 0.92 × 255 ≈ 145.
        EXPECT_NEAR(alpha(image, 27, 31), 145, 2) << "first backdrop at 0.62 × 0.92";
    }
}

TEST_F(BlobSceneOverlayTest, NothingToPaintOnDrawsNothing) {
    QImage none;
    BlobScene::Frame f = quiet();
    // The sweep is on so that the refusal comes from the null image and not from a frame with
    // nothing to draw. A frame below its thresholds still returns true.
    f.sweep = 0.5;
    f.sweepAlpha = 1;
    EXPECT_FALSE(overlay.draw(none, f));
}

}  // namespace
