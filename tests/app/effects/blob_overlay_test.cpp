#include "app/effects/blob_overlay.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pixels/pixel_buffer.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using Blob = BlobTracker::Blob;
using Links = std::vector<std::pair<std::int64_t, std::int64_t>>;

class BlobOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }

    // A transparent image 1080 pixels high, so one unit of the overlay is one pixel.
    static QImage canvas(int width = 400, int height = 1080) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }

    // A blob whose pixel rectangle on `size` is exactly (x, y, w, h).
    static Blob blobAt(std::int64_t id, double x, double y, double w, double h, QSizeF size = {400, 1080}) {
        return Blob{id, Rect(x / size.width(), y / size.height(), w / size.width(), h / size.height()), 0};
    }

    static int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

    // Largest alpha in a pixel rectangle (inclusive bounds).
    static int maxAlpha(const QImage& image, int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) best = std::max(best, alphaAt(image, x, y));
        return best;
    }

    static BlobEffect::Drawing plain(std::vector<Blob> blobs) {
        BlobEffect::Drawing d;
        d.settings.lines = BlobSettings::Lines::off;
        d.settings.labels = BlobSettings::Labels::off;
        d.settings.dashed = false;
        d.blobs = std::move(blobs);
        return d;
    }

    TextLines text;
};

TEST_F(BlobOverlayTest, PixelRectangleIsTheSmallestWholePixelRectangle) {
    EXPECT_EQ(blobPixelRect(Rect(0.1, 0.2, 0.3, 0.25), {100, 40}), QRectF(10, 8, 30, 10));
    EXPECT_EQ(blobPixelRect(Rect(0.105, 0.21, 0.1, 0.1), {100, 40}), QRectF(10, 8, 11, 5));
}

TEST_F(BlobOverlayTest, NearLinksEachPairOnceFromTheLowerId) {
    const QSizeF size(400, 1080);
    // Two blobs: each is the other's only neighbour, yet the link is drawn once.
    EXPECT_EQ(
        blobLinks({blobAt(5, 10, 10, 10, 10), blobAt(2, 200, 10, 10, 10)}, BlobSettings::Lines::near, size),
        (Links{{2, 5}}));
    // Three blobs: every pair, once each.
    Links three =
        blobLinks({blobAt(1, 10, 10, 10, 10), blobAt(2, 100, 10, 10, 10), blobAt(3, 10, 300, 10, 10)},
                  BlobSettings::Lines::near, size);
    std::sort(three.begin(), three.end());
    EXPECT_EQ(three, (Links{{1, 2}, {1, 3}, {2, 3}}));
    // Four in a row: each to its two nearest, no pair twice.
    Links row = blobLinks({blobAt(1, 0, 0, 10, 10), blobAt(2, 50, 0, 10, 10), blobAt(3, 100, 0, 10, 10),
                           blobAt(4, 150, 0, 10, 10)},
                          BlobSettings::Lines::near, size);
    std::sort(row.begin(), row.end());
    EXPECT_EQ(row, (Links{{1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}}));
    EXPECT_TRUE(blobLinks({blobAt(1, 0, 0, 10, 10)}, BlobSettings::Lines::near, size).empty());
}

TEST_F(BlobOverlayTest, ChainRunsInOrderOfBirthAndOffLinksNothing) {
    const std::vector<Blob> blobs{blobAt(7, 10, 10, 10, 10), blobAt(3, 200, 10, 10, 10),
                                  blobAt(5, 10, 300, 10, 10)};
    EXPECT_EQ(blobLinks(blobs, BlobSettings::Lines::chain, {400, 1080}), (Links{{3, 5}, {5, 7}}));
    EXPECT_TRUE(blobLinks(blobs, BlobSettings::Lines::off, {400, 1080}).empty());
}

TEST_F(BlobOverlayTest, LabelTexts) {
    const QSizeF size(256, 128);
    // Pixel rectangle (100, 50, 21, 11): centre (110.5, 55.5).
    const Blob b{4, Rect(100.0 / 256, 50.0 / 128, 21.0 / 256, 11.0 / 128), 0};
    EXPECT_EQ(blobLabel(b, BlobSettings::Labels::coords, size), QStringLiteral("x: 110 y: 55"));
    EXPECT_EQ(blobLabel(b, BlobSettings::Labels::ids, size), QStringLiteral("ID 004"));
    EXPECT_EQ(blobLabel({1234, b.rect, 0}, BlobSettings::Labels::ids, size), QStringLiteral("ID 1234"));
    EXPECT_EQ(blobLabel({3, b.rect, 0}, BlobSettings::Labels::ids, size), QString());
    EXPECT_EQ(blobLabel(b, BlobSettings::Labels::off, size), QString());
}

TEST_F(BlobOverlayTest, BoxCrosshairAndLinkWhereThePartPlacesThem) {
    QImage image = canvas();
    BlobEffect::Drawing d = plain({blobAt(1, 40, 100, 60, 40), blobAt(2, 240, 100, 60, 40)});
    d.settings.lines = BlobSettings::Lines::near;
    drawBlobOverlay(image, d, text);

    // The box's left edge at x 40 (a 1-pixel stroke over pixels 39 and 40), white at 0.85.
    EXPECT_GT(alphaAt(image, 39, 110) + alphaAt(image, 40, 110), 200);
    EXPECT_EQ(alphaAt(image, 45, 110), 0);  // inside the box, away from the crosshair
    // Crosshair arms reach 4 pixels from the centre (70, 120).
    EXPECT_GT(maxAlpha(image, 66, 119, 67, 120), 100);
    EXPECT_EQ(maxAlpha(image, 62, 119, 64, 120), 0);
    // The link runs between the two centres.
    EXPECT_GT(maxAlpha(image, 170, 119, 170, 120), 100);
    EXPECT_EQ(maxAlpha(image, 170, 110, 170, 116), 0);
}

TEST_F(BlobOverlayTest, LabelsBelowTheBoxWithBackdropOnMultiplesOfFour) {
    QImage image = canvas();
    // Boxes end at y 100; the label's backdrop spans y 101 … 112, its text sits on y 110.
    BlobEffect::Drawing d =
        plain({blobAt(3, 20, 60, 60, 40), blobAt(4, 150, 60, 60, 40), blobAt(6, 280, 60, 60, 40)});
    d.settings.labels = BlobSettings::Labels::ids;
    drawBlobOverlay(image, d, text);

    const auto labelArea = [&](int left) { return maxAlpha(image, left, 102, left + 40, 111); };
    EXPECT_EQ(labelArea(20), 0) << "odd ids have no label";
    EXPECT_GT(labelArea(150), 100);
    EXPECT_GT(labelArea(280), 100);
    // Backdrop: black at 0.75 from 2 pixels left of the box, only for id 4.
    EXPECT_NEAR(alphaAt(image, 149, 102), 191, 2);
    EXPECT_EQ(qRed(image.pixel(149, 102)), 0);
    EXPECT_EQ(alphaAt(image, 279, 102), 0);
    // Nothing below the label.
    EXPECT_EQ(maxAlpha(image, 140, 114, 399, 130), 0);
}

TEST_F(BlobOverlayTest, LengthsScaleWithTheHeight) {
    // At 2160 pixels the crosshair arms are 8 pixels long.
    QImage image = canvas(400, 2160);
    drawBlobOverlay(image, plain({blobAt(1, 40, 200, 60, 80, {400, 2160})}), text);
    EXPECT_GT(maxAlpha(image, 62, 239, 63, 240), 100);
    EXPECT_EQ(maxAlpha(image, 58, 238, 60, 241), 0);
}

// Sound mode: roles in their colours, a constellation on a kick.
class BlobOverlaySoundTest : public BlobOverlayTest {
protected:
    static BlobEffect::Drawing heard() {
        BlobEffect::Drawing d;
        d.hearing = true;
        return d;
    }
};

TEST_F(BlobOverlaySoundTest, RoleLinksKeepOneNeighbourForHatsAndTwoForTheRest) {
    const std::vector<Blob> row{blobAt(1, 0, 0, 10, 10), blobAt(2, 50, 0, 10, 10), blobAt(3, 100, 0, 10, 10)};
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(blobRoleLinks(row, InstrumentRole::sparkle, {400, 1080}), (Pairs{{0, 1}, {1, 2}}));
    EXPECT_EQ(blobRoleLinks(row, InstrumentRole::voice, {400, 1080}), (Pairs{{0, 1}, {0, 2}, {1, 2}}));
    EXPECT_TRUE(blobRoleLinks({row[0]}, InstrumentRole::bass, {400, 1080}).empty());
}

TEST_F(BlobOverlaySoundTest, AnAbsentRoleIsDrawnFaintAndThin) {
    QImage image = canvas();
    BlobEffect::Drawing d = heard();
    d.roleBlobs[InstrumentRole::voice] = {blobAt(1, 100, 100, 80, 60)};
    drawBlobOverlay(image, d, text);
    // Not present, flash 0: alpha 0.2, width one unit over pixels 99 and 100.
    EXPECT_NEAR(alphaAt(image, 99, 130) + alphaAt(image, 100, 130), 51, 4);
    const QRgb edge = image.pixel(100, 130);
    EXPECT_LT(qRed(edge), qGreen(edge)) << "voice is drawn in its teal";
    // Its word and strength under the first box, on a backdrop at 0.7.
    EXPECT_NEAR(alphaAt(image, 98, 162), 179, 2);
    EXPECT_GT(maxAlpha(image, 100, 162, 150, 170), 179);
}

TEST_F(BlobOverlaySoundTest, ConstellationJoinsThreeRolesOnAKick) {
    const auto draw = [&](bool withBass, double kick) {
        QImage image = canvas();
        BlobEffect::Drawing d = heard();
        d.roleBlobs[InstrumentRole::hit] = {blobAt(1, 50, 500, 20, 20)};     // centre (60, 510)
        d.roleBlobs[InstrumentRole::voice] = {blobAt(1, 300, 500, 20, 20)};  // centre (310, 510)
        if (withBass) d.roleBlobs[InstrumentRole::bass] = {blobAt(1, 175, 800, 20, 20)};
        d.flash[InstrumentRole::hit] = kick;
        drawBlobOverlay(image, d, text);
        // Midway from kick to vox, and midway back from bass to the kick.
        return std::pair{maxAlpha(image, 185, 508, 185, 512), maxAlpha(image, 122, 660, 126, 662)};
    };
    const auto [edge, closing] = draw(true, 1.0);
    EXPECT_GT(edge, 60);
    EXPECT_GT(closing, 60);
    EXPECT_EQ(draw(false, 1.0).first, 0) << "two roles make no constellation";
    EXPECT_EQ(draw(true, 0.25).first, 0) << "a faded kick makes none";
}

TEST_F(BlobOverlayTest, OverlayDrawsOnlyWhatItsFrameCaptured) {
    // A step outside encode changes the trackers but not what the next overlay draws.
    BlobEffect effect;
    const std::vector<Rect> none;
    const std::vector<Rect> regions{Rect(0.2, 0.2, 0.2, 0.2)};
    const std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;
    BlobSettings settings;
    settings.sound = false;
    effect.step(settings, {}, 0, {regions, none, none, parts, none});
    ASSERT_EQ(effect.blobs().size(), 1u);

    PixelBufferRef buffer = PixelBuffer::create(64, 36);
    effect.overlay(*buffer);
    const QImage image = buffer->view();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

}  // namespace
}  // namespace orvane
