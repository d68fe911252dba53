#include "app/desktop/wallpaper_map.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/app/desktop/desktop_application.h"

namespace orvane {
namespace {

using Gravity = Wallpaper::Gravity;

QImage halves(QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
    p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    return image;
}

void expectMean(const std::array<double, 3>& mean, std::array<double, 3> expected, double tolerance = 0.01) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], expected[c], tolerance) << "channel " << c;
}

TEST(WallpaperMap, SizeFollowsTheScreenInEighths) {
    testing::desktopApplication();
    const QImage red = halves({16, 10}, Qt::red, Qt::red);
    const auto map = WallpaperMap::fromPicture(red, {0, 0, 1440, 900}, Gravity::resize, Qt::black);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 180);
    EXPECT_EQ(map->height, 112);
    EXPECT_EQ(map->sums.size(), 181u * 113u * 3u);
    const auto narrow = WallpaperMap::fromPicture(red, {0, 0, 5, 900}, Gravity::resize, Qt::black);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->width, 1);
    // A uniform picture gives its colour under any rectangle inside the screen.
    for (const Rect& r : {Rect(0, 0, 1440, 900), Rect(100, 200, 300, 40), Rect(1432, 892, 8, 8)})
        expectMean(map->average(r), {255, 0, 0});
}

TEST(WallpaperMap, MeansOfAKnownPicture) {
    testing::desktopApplication();
    // Screen at (100, 50) in model points, y up: the left half red, the right half blue, and
    // a green band along the top 80 points.
    const Rect screen(100, 50, 800, 400);
    QImage picture = halves({800, 400}, QColor(255, 0, 0), QColor(0, 0, 255));
    QPainter(&picture).fillRect(QRect(0, 0, 800, 80), QColor(0, 255, 0));
    const auto map = WallpaperMap::fromPicture(picture, screen, Gravity::resize, Qt::black);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 100);
    EXPECT_EQ(map->height, 50);

    struct Case {
        Rect rect;
        std::array<double, 3> mean;
    };
    const Case cases[] = {
        {{100, 50, 400, 320}, {255, 0, 0}},        // lower left
        {{500, 50, 400, 320}, {0, 0, 255}},        // lower right
        {{100, 370, 800, 80}, {0, 255, 0}},        // the top band
        {{100, 50, 800, 320}, {127.5, 0, 127.5}},  // both halves below the band
        {{100, 50, 800, 400}, {102, 51, 102}},     // the whole screen
        {{2000, 50, 100, 100}, {0, 0, 0}},         // off the screen
        {{100, 447, 800, 3}, {0, 0, 0}},           // 3 points at the top edge round to no row
        {{60, 50, 80, 320}, {255, 0, 0}},          // hanging over the left edge is clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(
            std::vector<double>{c.rect.minX(), c.rect.minY(), c.rect.width(), c.rect.height()}));
        expectMean(map->average(c.rect), c.mean, 1.0);
    }

    // The whole screen's mean is the mean of every map pixel.
    double total[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) total[c] = map->sum(map->height, map->width, c) / (map->width * map->height);
    expectMean(map->average(screen), {total[0], total[1], total[2]});
}

TEST(WallpaperMap, AspectFitLeavesBandsOfTheFill) {
    testing::desktopApplication();
    // A square white picture on a 2:1 screen: white in the middle half, the fill at the sides.
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    const Rect screen(0, 0, 800, 400);
    const auto fit = WallpaperMap::fromPicture(white, screen, Gravity::resizeAspect, QColor(0, 0, 200));
    ASSERT_TRUE(fit);
    expectMean(fit->average({0, 0, 200, 400}), {0, 0, 200}, 1.0);
    expectMean(fit->average({200, 0, 400, 400}), {255, 255, 255}, 1.0);
    expectMean(fit->average(screen), {127.5, 127.5, 227.5}, 1.5);
    // Filling crops instead, and centring leaves the picture at its own size.
    const auto fill = WallpaperMap::fromPicture(white, screen, Gravity::resizeAspectFill, QColor(0, 0, 200));
    expectMean(fill->average(screen), {255, 255, 255}, 1.0);
    // (The map is 100 × 50 cells; a 40-pixel picture sits in columns 30 to 70.)
    const auto centre =
        WallpaperMap::fromPicture(white.scaled(40, 40), screen, Gravity::center, QColor(0, 0, 200));
    expectMean(centre->average({0, 0, 240, 400}), {0, 0, 200}, 1.0);
    expectMean(centre->average({240, 40, 320, 320}), {255, 255, 255}, 1.0);
}

}  // namespace
}  // namespace orvane
