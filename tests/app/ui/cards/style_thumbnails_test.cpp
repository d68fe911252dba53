/*
 * Checks the style pictures from the cache key down to single pixels. Each fixture test swaps the
 * shared screens and the desktop picture hook for its own and empties the cache, so counts start
 * at zero. Era pictures depend on style and wallpaper and are kept by key, while the current style
 * follows the desktop picture, which a worker reads and hands back through the event queue. A test
 * that wants that answer must therefore run the event loop itself.
 */
#include "app/ui/cards/style_thumbnails.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>
#include <atomic>
#include <cstdlib>

#include "platform/dispatch/background_pool.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

// The built-in wallpapers are drawn once into a cache folder of the build, not the user's.
const bool scratchThumbnailCache = [] {
    ::setenv("XDG_CACHE_HOME", ORVANE_BINARY_DIR "/test-scratch/cache", 1);
    // The value is not used: the constant exists so that its initialiser sets the variable before
    // the tests run. The final argument 1 replaces a value already in the environment.
    return true;
}();

// What it replaces is shared by the whole process, so the former values are held in members and
// put back; otherwise later tests would see this test's screen and pictures.
class StyleThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        ScreenInfo screen;
        screen.frame = Rect(0, 0, 1440, 900);
        screen.visibleFrame = screen.frame;
        screen.scale = 1;
        screens.screens = {screen};
        screens.layout.primary = screen.frame;
        before_ = Screens::setShared(&screens);
        // Copied before the next line overwrites the hook through the reference this call returns.
        desktop_ = StyleThumbnails::desktopPicture();
        StyleThumbnails::desktopPicture() = [](const ScreenInfo&) { return std::optional<QImage>(); };
        // Comes after the swap, so no picture drawn for other screens or another desktop is left.
        StyleThumbnails::forget();
    }
    // The shared pointer must go back here, since `screens` is a member and dies with the fixture.
    void TearDown() override {
        StyleThumbnails::forget();
        StyleThumbnails::desktopPicture() = desktop_;
        Screens::setShared(before_);
    }

    FakeScreens screens;

private:
    Screens* before_ = nullptr;
    StyleThumbnails::DesktopPicture desktop_;
};

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// 258.9 gives 258, so the width is cut, not rounded. A missing wallpaper reads "own", while a
// chosen own one adds its id without braces, which keeps the two apart.
TEST(StyleThumbnailKey, NamesStyleWallpaperAndTruncatedWidth) {
    const QUuid id("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    struct Case {
        DeskStyle::ID style;
        std::optional<WallpaperChoice> wallpaper;
        QSizeF pixels;
        std::string key;
    };
    const Case cases[] = {
        {DeskStyle::ID::office98,
         WallpaperChoice::builtIn(BuiltInWallpaper::teal),
         {258, 144},
         "office98-98-teal-258"},
        {DeskStyle::ID::noughties, std::nullopt, {258.9, 144}, "noughties-own-258"},
        {DeskStyle::ID::glass2007,
         WallpaperChoice::own(id),
         {640, 360},
         "glass2007-own:6B29FC40-CA47-1067-B31D-00DD010662DA-640"},
        {DeskStyle::ID::today, std::nullopt, {640, 1}, "today-own-640"},
        // The height is not part of the key.
        {DeskStyle::ID::office98,
         WallpaperChoice::builtIn(BuiltInWallpaper::sky),
         {258, 999},
         "office98-98-sky-258"},
    };
    for (const Case& c : cases) EXPECT_EQ(StyleThumbnails::key(c.style, c.wallpaper, c.pixels), c.key);
}

TEST_F(StyleThumbnailsTest, AnEraDesktopShowsWallpaperTwoWindowsAndTaskbarAndIsDrawnOnce) {
    const DeskStyle& office = DeskStyle::named(DeskStyle::ID::office98);
    const auto teal = WallpaperChoice::builtIn(BuiltInWallpaper::teal);
    const QImage picture = StyleThumbnails::image(office, teal, QSizeF(640, 360));
    ASSERT_EQ(picture.size(), QSize(640, 360));
    // The first window's picture is grey 0.34, the second's 0.26 over it; the taskbar is the
    // era's grey strip at the bottom; the wallpaper is around them.
    EXPECT_NEAR(at(picture, 250, 160).red(), 87, 3);
    // Equal red and blue mean a neutral grey, so no wallpaper colour shows through the window.
    EXPECT_EQ(at(picture, 250, 160).red(), at(picture, 250, 160).blue());
    EXPECT_NEAR(at(picture, 450, 220).red(), 66, 3);
    EXPECT_EQ(at(picture, 320, 357), QColor(192, 192, 192));
    const QColor wallpaper = at(picture, 620, 20);
    // Compares channels instead of one exact shade: green and blue together must outweigh red
    // twice over.
    EXPECT_GT(wallpaper.green() + wallpaper.blue(), 2 * wallpaper.red());
    EXPECT_EQ(StyleThumbnails::cached(), 1u);

    // Another height of the same width is the cached picture, at its first size.
    const QImage again = StyleThumbnails::image(office, teal, QSizeF(640, 200));
    EXPECT_EQ(again.size(), QSize(640, 360));
    // Equal cache keys mean both images share the same pixel data, so the second call drew nothing
    // new.
    EXPECT_EQ(again.cacheKey(), picture.cacheKey());
    // No wallpaper and an own one are different pictures.
    const auto own = WallpaperChoice::own(QUuid::createUuid());
    EXPECT_FALSE(StyleThumbnails::image(office, std::nullopt, QSizeF(258, 144)).isNull());
    EXPECT_FALSE(StyleThumbnails::image(office, own, QSizeF(258, 144)).isNull());
    // The teal picture at width 640 plus these two at width 258, each under its own key.
    EXPECT_EQ(StyleThumbnails::cached(), 3u);
}

// The scale comes from the width alone: 258 / 640 = 0.403125. A bitmap 148 high leaves about 3
// rows empty above the canvas, one 144 high cuts about 1 row off it.
TEST_F(StyleThumbnailsTest, AFlatterBitmapLosesTheCanvasTopAndKeepsItsBottom) {
    const DeskStyle& office = DeskStyle::named(DeskStyle::ID::office98);
    const QImage full = StyleThumbnails::image(office, std::nullopt, QSizeF(258, 148));
    // Needed because both sizes share the width 258 and so the key; without it the second call
    // would return the 148-row picture.
    StyleThumbnails::forget();
    const QImage flat = StyleThumbnails::image(office, std::nullopt, QSizeF(258, 144));
    ASSERT_EQ(flat.size(), QSize(258, 144));
    // 360 × 0.403125 = 145.1 rows: the canvas stands on the bottom edge, its top cut off.
    EXPECT_EQ(flat.pixelColor(129, 143), full.pixelColor(129, 147));
    // Rows match when counted from the bottom: 100 in the flat picture is 104 in the full one, 4
    // rows taller.
    EXPECT_EQ(flat.pixelColor(200, 100), full.pixelColor(200, 104));
    EXPECT_EQ(full.pixelColor(5, 0).alpha(), 0);
    EXPECT_EQ(flat.pixelColor(5, 0).alpha(), 255);
}

TEST_F(StyleThumbnailsTest, TodayFollowsTheDesktopPictureAndIsNeverCached) {
    const DeskStyle& today = DeskStyle::named(DeskStyle::ID::today);
    const QImage plain = StyleThumbnails::image(today, std::nullopt, QSizeF(640, 360));
    ASSERT_EQ(plain.size(), QSize(640, 360));
    // Without a desktop picture: blue-grey, two grey windows with light title bars.
    EXPECT_EQ(at(plain, 5, 5).rgb(), qRgb(64, 82, 115));
    EXPECT_NEAR(at(plain, 250, 52).red(), 235, 2);
    EXPECT_NEAR(at(plain, 250, 150).red(), 87, 2);
    EXPECT_EQ(StyleThumbnails::cached(), 0u);

    // Atomic because the hook below runs on a worker while the test reads the count here.
    std::atomic<int> reads = 0;
    StyleThumbnails::desktopPicture() = [&reads](const ScreenInfo&) {
        ++reads;
        QImage red(1920, 1080, QImage::Format_RGB32);
        red.fill(Qt::red);
        return std::optional<QImage>(red);
    };
    // The desktop is asked on a worker, once however many ask meanwhile; drawing waits for
    // nothing and shows the last answer.
    StyleThumbnails::forget();
    EXPECT_FALSE(StyleThumbnails::desktopFresh());
    int answered = 0;
    StyleThumbnails::refreshDesktop([&answered] { ++answered; });
    // Joins the question already under way: the desktop is read once, yet both callbacks run,
    // hence 2 answers for 1 read.
    StyleThumbnails::refreshDesktop([&answered] { ++answered; });
    EXPECT_EQ(at(StyleThumbnails::image(today, std::nullopt, QSizeF(640, 360)), 5, 5).rgb(),
              qRgb(64, 82, 115));
    // The event loop has to be run while waiting, or the worker's answer would never be delivered
    // to this thread.
    ASSERT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return answered == 2;
    }));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(StyleThumbnails::desktopFresh());
    const QImage red = StyleThumbnails::image(today, std::nullopt, QSizeF(640, 360));
    EXPECT_FALSE(StyleThumbnails::image(today, std::nullopt, QSizeF(258, 144)).isNull());
    EXPECT_EQ(at(red, 5, 5).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(StyleThumbnails::cached(), 0u);

    // An answer to a question asked before the pictures were forgotten is dropped.
    StyleThumbnails::refreshDesktop({});
    // No events are processed between the question and this call, so the answer cannot have been
    // delivered before the forgetting.
    StyleThumbnails::forget();
    // Waiting first makes sure the worker is done, so that the answer is queued when events are
    // processed. It also keeps the hook from touching `reads` after the test has returned.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(StyleThumbnails::desktopFresh());
}

TEST_F(StyleThumbnailsTest, WithoutAScreenOrASizeThereIsNoPictureAndNothingIsCached) {
    const DeskStyle& glass = DeskStyle::named(DeskStyle::ID::glass2007);
    EXPECT_TRUE(StyleThumbnails::image(glass, std::nullopt, QSizeF(0, 144)).isNull());
    // Takes effect at once, since the shared screens are this very object.
    screens.screens.clear();
    EXPECT_TRUE(StyleThumbnails::image(glass, std::nullopt, QSizeF(258, 144)).isNull());
    EXPECT_TRUE(StyleThumbnails::image(DeskStyle::named(DeskStyle::ID::today), std::nullopt, QSizeF(258, 144))
                    .isNull());
    // A null picture must not take a cache entry, or it would still be served once a screen is
    // back.
    EXPECT_EQ(StyleThumbnails::cached(), 0u);
}

}  // namespace
}  // namespace orvane
