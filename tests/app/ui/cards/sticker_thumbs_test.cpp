#include "app/ui/cards/sticker_thumbs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "tests/app/light/widget_application.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Source = CollageLibrary::Source;

void picture(const fs::path& file, QSize size = {40, 30}, QColor colour = Qt::red) {
    fs::create_directories(file.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

void junk(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "not a picture";
}

class StickerThumbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        root = fs::path(dir.path().toStdString()) / "Collage";
    }
    QTemporaryDir dir;
    fs::path root;
};

TEST_F(StickerThumbsTest, UpToFourFilesSpreadEvenlyFromTheStart) {
    using I = std::vector<std::size_t>;
    EXPECT_EQ(StickerThumbs::chosen(0), I{});
    EXPECT_EQ(StickerThumbs::chosen(1), I{0});
    EXPECT_EQ(StickerThumbs::chosen(3), (I{0, 1, 2}));
    EXPECT_EQ(StickerThumbs::chosen(4), (I{0, 1, 2, 3}));
    EXPECT_EQ(StickerThumbs::chosen(9), (I{0, 2, 4, 6}));
    EXPECT_EQ(StickerThumbs::chosen(10), (I{0, 2, 5, 7}));
}

// The loose set is the pictures directly in the folder, animated stickers by extension in any
// case; sub-folders belong to their own sets.
TEST_F(StickerThumbsTest, TheLooseSetTakesOnlyWhatLiesDirectlyInTheFolder) {
    picture(root / "b.png");
    picture(root / "B.png");
    junk(root / "c.WEBM");
    junk(root / "d.Tgs");
    junk(root / "notes.txt");
    picture(root / "mine" / "a.png");
    std::vector<std::string> names;
    for (const fs::path& f : StickerThumbs::candidates(".", root)) names.push_back(f.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"B.png", "b.png", "c.WEBM", "d.Tgs"}));
    EXPECT_EQ(StickerThumbs::candidates("mine", root).size(), 1u);
    EXPECT_TRUE(StickerThumbs::candidates("gone", root).empty());
}

// The first ask starts one load and answers empty; asks before it arrives start nothing; a new
// count is a new key, and the old pile stays. A pile that loaded empty is kept and not retried.
TEST_F(StickerThumbsTest, PilesLoadOncePerKeyOffTheMainThread) {
    for (int i = 0; i < 12; ++i) picture(root / "mine" / (std::to_string(10 + i) + ".png"));
    for (int i = 0; i < 3; ++i) junk(root / "broken" / (std::to_string(i) + ".png"));
    StickerThumbs thumbs(root);
    const Source mine{"mine", "Мои картинки", 12, 0};
    EXPECT_TRUE(thumbs.pile(mine).empty());
    EXPECT_TRUE(thumbs.pile(mine).empty());
    EXPECT_EQ(thumbs.askedCount(), 1u);
    ASSERT_TRUE(testing::runEventsUntil([&] { return thumbs.loaded(mine); }));
    EXPECT_EQ(thumbs.pile(mine).size(), 4u);
    EXPECT_EQ(StickerThumbs::key(mine), "mine|12");

    picture(root / "mine" / "99.png");
    const Source more{"mine", "Мои картинки", 13, 0};
    EXPECT_TRUE(thumbs.pile(more).empty());
    EXPECT_EQ(thumbs.askedCount(), 2u);
    EXPECT_EQ(thumbs.pile(mine).size(), 4u);

    const Source broken{"broken", "broken", 3, 0};
    (void)thumbs.pile(broken);
    ASSERT_TRUE(testing::runEventsUntil([&] { return thumbs.loaded(broken); }));
    EXPECT_TRUE(thumbs.pile(broken).empty());
    EXPECT_EQ(thumbs.askedCount(), 3u);
    ASSERT_TRUE(testing::runEventsUntil([&] { return thumbs.loaded(more); }));
}

// A FIFO named like a picture is neither listed nor opened: with no writer, an open would wait
// for ever and hold the loader (and the card's spinner) for the rest of the run.
TEST_F(StickerThumbsTest, AFifoNamedLikeAPictureHoldsNoLoader) {
    picture(root / "a.png");
    picture(root / "mine" / "a.png");
    const std::vector<fs::path> fifos = {root / "wait.png", root / "mine" / "wait.png", root / "z.webm"};
    for (const fs::path& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;

    auto loads = std::async(std::launch::async, [&] {
        return std::vector<std::size_t>{StickerThumbs::load(".", root).size(), StickerThumbs::load("mine", root).size(),
                                        StickerThumbs::thumbnail(root / "wait.png").isNull() ? 0u : 1u};
    });
    const bool returned = loads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Lets a stuck reader go, so the test ends with its failure instead of hanging.
        for (const fs::path& fifo : fifos) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    ASSERT_TRUE(returned);
    EXPECT_EQ(loads.get(), (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(StickerThumbs::candidates(".", root), std::vector<fs::path>{root / "a.png"});
}

// Stills come back upright with their longer side at most 192 pixels; small ones keep their size.
TEST_F(StickerThumbsTest, ThumbnailsAreUprightAndSmall) {
    picture(root / "small.png", {50, 20});
    EXPECT_EQ(StickerThumbs::thumbnail(root / "small.png").size(), QSize(50, 20));
    picture(root / "wide.png", {800, 400});
    EXPECT_EQ(StickerThumbs::thumbnail(root / "wide.png").size(), QSize(192, 96));
    EXPECT_TRUE(StickerThumbs::thumbnail(root / "missing.png").isNull());

    // A landscape JPEG stored with a quarter turn in its metadata (orientation 6) reads as a portrait.
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(wide.save(&buffer, "JPG"));
    }
    const char exif[] =
        "\xFF\xE1\x00\x22"
        "Exif\x00\x00"
        "MM\x00\x2A\x00\x00\x00\x08"
        "\x00\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
        "\x00\x00\x00\x00";
    jpeg.insert(2, QByteArray(exif, sizeof(exif) - 1));
    std::ofstream(root / "turned.jpg", std::ios::binary).write(jpeg.constData(), jpeg.size());
    EXPECT_EQ(StickerThumbs::thumbnail(root / "turned.jpg").size(), QSize(96, 192));
}

}  // namespace
}  // namespace orvane
