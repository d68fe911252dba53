#include "app/desktop/heic_file.h"

#include <gtest/gtest.h>

#include <QUuid>
#include <cstdint>
#include <functional>
#include <string>

#include "app/desktop/desktop_icons.h"
#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper.h"
#include "app/desktop/wallpaper_choice.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/app/model/temp_folder.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

QImage cyan(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    return image;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// A small HEIC file whose every 'ispe' box claims `w` × `h` pixels; the coded picture stays
// 64 × 48.
std::string claiming(const testing::TempFolder& folder, std::uint32_t w, std::uint32_t h) {
    const fs::path real = folder.path() / "real.heic";
    EXPECT_TRUE(HeicFile::write(cyan(64, 48), real, 0.5));
    std::string bytes = testing::TempFolder::read(real);
    int boxes = 0;
    // The box's type, then its version and flags, then the width and the height.
    for (std::size_t at = bytes.find("ispe"); at != std::string::npos; at = bytes.find("ispe", at + 4)) {
        putBigEndian(bytes, at + 8, w);
        putBigEndian(bytes, at + 12, h);
        ++boxes;
    }
    EXPECT_GT(boxes, 0);
    return bytes;
}

TEST(HeicFile, AFileClaimingAHugePictureIsRefusedBeforeDecoding) {
    testing::desktopApplication();
    testing::TempFolder folder;
    struct Case {
        std::uint32_t w, h;
        const char* said;
    };
    const Case cases[] = {
        {32000, 32000, "exceeds the maximum image size"},  // past the longest side
        {9000, 9000, "9000 × 9000 pixels, too large"},     // sides allowed, pixels not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string bytes = claiming(folder, c.w, c.h);
        const fs::path file = folder.write("icons/huge.heic", bytes);

        const auto size = HeicFile::size(file);
        ASSERT_FALSE(size);
        EXPECT_NE(size.error().find(c.said), std::string::npos) << size.error();
        const auto read = HeicFile::read(file, 64);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().find(c.said), std::string::npos) << read.error();
        const auto decoded = HeicFile::decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        ASSERT_FALSE(decoded);

        // Every user of the pictures gets nothing from it, and says so where it can.
        EXPECT_TRUE(DesktopIcons::load(folder.path() / "icons", 32).empty());
        EXPECT_EQ(OwnWallpapers::prepare(file, folder.path() / "copies", {}),
                  OwnWallpapers::Prepared(OwnWallpapers::Failed{OwnWallpapers::Note::unreadable}));
        EXPECT_FALSE(Wallpaper::readFile(file.string()));
    }
    // A file whose coded picture is larger than it states: the decoder would make the coded one.
    const fs::path lying =
        fs::path(ORVANE_SOURCE_DIR) / "tests/app/desktop/data/coded-larger-than-stated.heic";
    const auto read = HeicFile::read(lying);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "8200 × 8200 pixels, too large");

    // The same file as it was written reads.
    const auto real = HeicFile::read(folder.path() / "real.heic");
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(real->size(), QSize(64, 48));
}

// A FIFO where a picture is expected must fail at once: an open of it would wait for a writer.
TEST(HeicFile, PicturePathsThatAreFifosAreNeverOpened) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const QUuid id = QUuid::createUuid();
    const fs::path own = WallpaperChoice::ownFile(id, folder.path());
    struct Case {
        const char* name;
        fs::path fifo;
        std::function<bool()> reads;  // true when the reader gave something
    };
    const Case cases[] = {
        {"size", folder.path() / "a.heic", [&] { return HeicFile::size(folder.path() / "a.heic").ok(); }},
        {"read", folder.path() / "b.heic", [&] { return HeicFile::read(folder.path() / "b.heic").ok(); }},
        {"own wallpaper", own,
         [&] { return OwnWallpapers::image(id, QSizeF(100, 100), 1, folder.path()).has_value(); }},
        {"import", folder.path() / "c.png",
         [&] {
             return !std::holds_alternative<OwnWallpapers::Failed>(
                 OwnWallpapers::prepare(folder.path() / "c.png", folder.path() / "copies", {}));
         }},
        {"desktop wallpaper", folder.path() / "d.jpg",
         [&] { return Wallpaper::readFile((folder.path() / "d.jpg").string()).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool gave = true;
        EXPECT_FALSE(testing::waitedOnFifo(
            c.fifo, [&] { gave = c.reads(); }, std::chrono::seconds(10)));
        EXPECT_FALSE(gave);
    }
}

}  // namespace
}  // namespace orvane
