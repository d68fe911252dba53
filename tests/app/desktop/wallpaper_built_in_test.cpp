/*
 * Checks how a built-in picture is picked for a screen's shape, drawn, stored and decoded. The
 * aspect ratio chooses one of three variants, the drawing is kept as a JPEG in the folder passed
 * in, and image() returns it at a size that suits the target. The file tests work in a TempFolder,
 * so each starts without stored pictures.
 */
#include <gtest/gtest.h>

#include <QImageReader>
#include <cmath>
#include <limits>
#include <set>

#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/wallpaper_art.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/app/model/temp_folder.h"

namespace orvane {
namespace {

using BuiltInWallpapers::Variant;

TEST(BuiltInWallpaper, VariantByAspect) {
    struct Case {
        double aspect;
        const char* name;
    };
    // Each limit belongs to the wider variant: 0.79 is tall but 0.8 square, 1.39 square but 1.4
    // wide. NaN compares false with every number and still has to end in a variant, the wide one.
    const Case cases[] = {{0.79, "9x16"},     {0.8, "1x1"},
                          {1.39, "1x1"},      {1.4, "16x9"},
                          {16.0 / 9, "16x9"}, {std::nan(""), "16x9"},
                          {0.0, "9x16"},      {std::numeric_limits<double>::infinity(), "16x9"}};
    for (const auto& c : cases)
        EXPECT_EQ(BuiltInWallpapers::variantName(BuiltInWallpapers::variant(c.aspect)), c.name) << c.aspect;
    EXPECT_EQ(BuiltInWallpapers::url(BuiltInWallpaper::sky, 16.0 / 10, "/x").string(), "/x/98-sky-16x9.jpg");
    EXPECT_EQ(parseChoice<BuiltInWallpaper>("macos-dawn"), BuiltInWallpaper::dawn);
    EXPECT_EQ(parseChoice<BuiltInWallpaper>("dawn"), std::nullopt);
}

TEST(BuiltInWallpaper, EveryPictureIsItsOwnAndRepeatable) {
    testing::desktopApplication();
    std::set<QByteArray> seen;
    for (const auto w : allCases<BuiltInWallpaper>()) {
        const QImage a = WallpaperArt::draw(w, {96, 54});
        const QImage b = WallpaperArt::draw(w, {96, 54});
        ASSERT_EQ(a.size(), QSize(96, 54));
        EXPECT_EQ(a, b) << toString(w);
        EXPECT_FALSE(a.hasAlphaChannel());
        // The byte array copies the pixels, so the set's entries outlive the image.
        const QByteArray bytes(reinterpret_cast<const char*>(a.constBits()), a.sizeInBytes());
        EXPECT_TRUE(seen.insert(bytes).second) << toString(w) << " looks like another picture";
    }
}

TEST(BuiltInWallpaper, DecodesAtTheSizeTheTargetNeeds) {
    testing::desktopApplication();
    testing::TempFolder folder;
    // Fine pictures at the full pixel size, soft ones at half; never above the file.
    const auto sky = BuiltInWallpapers::image(BuiltInWallpaper::sky, {1440, 900}, 2, folder.path());
    ASSERT_TRUE(sky);
    // 1440 points at scale 2 make a long side of 2880 pixels.
    EXPECT_EQ(std::max(sky->width(), sky->height()), 2880);
    const auto dawn = BuiltInWallpapers::image(BuiltInWallpaper::dawn, {1440, 900}, 2, folder.path());
    ASSERT_TRUE(dawn);
    EXPECT_EQ(std::max(dawn->width(), dawn->height()), 1440);
    const auto huge = BuiltInWallpapers::image(BuiltInWallpaper::dawn, {5000, 3000}, 2, folder.path());
    ASSERT_TRUE(huge);
    // Half of 5000 × 2 is 5000 pixels, more than the file has, so the picture comes back at the
    // file's own size.
    EXPECT_EQ(huge->size(), BuiltInWallpapers::variantSize(Variant::wide));
    // The tall variant for a portrait screen, drawn once into its own file.
    const auto tall = BuiltInWallpapers::image(BuiltInWallpaper::dawn, {900, 1440}, 1, folder.path());
    ASSERT_TRUE(tall);
    EXPECT_LT(tall->width(), tall->height());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "macos-dawn-9x16.jpg"));

    EXPECT_FALSE(BuiltInWallpapers::image(BuiltInWallpaper::dawn, {0, 900}, 2, folder.path()));
    EXPECT_FALSE(BuiltInWallpapers::image(BuiltInWallpaper::dawn, {1440, -1}, 2, folder.path()));
}

TEST(BuiltInWallpaper, UnwritableFolderGivesNoPicture) {
    testing::desktopApplication();
    testing::TempFolder folder;
    // A regular file as the parent makes creating the folder fail even for root, whom permission
    // bits would not stop.
    const auto blocker = folder.write("blocker", "a file where the folder should be");
    EXPECT_FALSE(BuiltInWallpapers::image(BuiltInWallpaper::teal, {100, 100}, 1, blocker / "Wallpapers"));
}

}  // namespace
}  // namespace orvane
