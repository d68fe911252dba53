#include "app/desktop/heic_file.h"

#include <gtest/gtest.h>

#include <QUuid>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/desktop_icons.h"
#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper.h"
#include "app/desktop/wallpaper_choice.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/app/model/temp_folder.h"
#include "tests/support/app_process.h"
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

// Imports read and write HEIC pictures on several workers at once, and any of them may be the
// first to reach the library in a process. Each run is a fresh process of this binary, where the
// workers' calls are the library's first.
constexpr const char* kFirstUseChild = "ORVANE_HEIC_FIRST_USE_CHILD";
constexpr const char* kFirstUseFile = "ORVANE_HEIC_FIRST_USE_FILE";

TEST(HeicFile, ManyWorkersAtOnceAsTheLibrarysFirstUseReadAndWriteWhole) {
    if (std::getenv(kFirstUseChild)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::desktopApplication();
    testing::TempFolder folder;
    const fs::path file = folder.path() / "first.heic";
    ASSERT_TRUE(HeicFile::write(cyan(320, 180), file, 0.5));
    ::setenv(kFirstUseFile, file.c_str(), 1);
    for (int run = 0; run < 12; ++run) {
        const auto [status, output] = testing::runTestChild("HeicFirstUseChild.*", kFirstUseChild);
        ASSERT_EQ(status, 0) << "run " << run << "\n" << output;
        ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
    ::unsetenv(kFirstUseFile);
}

TEST(HeicFirstUseChild, WorkersReadAndWriteAtOnce) {
    if (!std::getenv(kFirstUseChild)) GTEST_SKIP() << "runs in the child of HeicFile";
    const fs::path source = std::getenv(kFirstUseFile);
    const QByteArray bytes = QByteArray::fromStdString(testing::TempFolder::read(source));
    ASSERT_FALSE(bytes.isEmpty());
    testing::TempFolder folder;
    constexpr int kWorkers = 12;
    std::atomic<int> waiting{kWorkers};
    std::atomic<int> whole{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            // All start together, so their first calls into the library meet.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            bool ok = false;
            if (i % 2 == 0) {
                const auto picture = HeicFile::decode(bytes);
                ok = picture && picture->size() == QSize(320, 180);
            } else {
                ok = HeicFile::write(cyan(160, 90), folder.path() / ("out-" + std::to_string(i) + ".heic"),
                                     0.5);
            }
            whole += ok;
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(whole.load(), kWorkers);
}

}  // namespace
}  // namespace orvane
