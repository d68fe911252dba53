#include "app/collage/collage_images.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dispatch/serial_queue.h"
#include "tests/support/offscreen_gui.h"
#include "tests/support/thread_names.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// {r, g, b, a} of pixel (x, y) of layer `layer`.
std::array<int, 4> pixel(const CollageImages::Layers& layers, int layer, int x, int y) {
    const std::size_t side = static_cast<std::size_t>(layers.side);
    const std::uint8_t* p =
        layers.bytes.data() + (static_cast<std::size_t>(layer) * side * side + y * side + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void writePicture(const fs::path& file, int width, int height, QColor colour) {
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

class CollageImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureOffscreenGui("orvane_app_collage_tests");
        root = fs::temp_directory_path() / ("orvane-collage-images-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Requests until a set is returned, running the loader's queue in between.
    std::optional<CollageImages::Set> settle(CollageImages& images, const CollageImages::Request& request) {
        std::optional<CollageImages::Set> set;
        for (int i = 0; i < 8; ++i) {
            set = images.images(request);
            images.drain();
        }
        return images.images(request);
    }

    fs::path root;
    double now = 100;
    std::function<double()> clock = [this] { return now; };
};

TEST_F(CollageImagesTest, AnEmptyFolderGivesTheBuiltInSet) {
    CollageImages images(root, clock);
    EXPECT_FALSE(images.images({}));  // the first request only queues a scan
    const auto set = settle(images, {});
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sets.size(), 1u);
    EXPECT_EQ(set->sets[0]->id, "built-in");
    ASSERT_EQ(set->table.size(), 79u);
    for (std::uint32_t i = 0; i < 79; ++i) EXPECT_EQ(set->table[i], (CollageImages::Entry{0, i, 1, 0}));
    const CollageImages::Layers& stills = *set->sets[0]->stills;
    ASSERT_EQ(stills.count(), 79);
    // The first emoji lies on a white square; the second on a colour.
    EXPECT_EQ(pixel(stills, 0, 2, 2), (std::array<int, 4>{247, 247, 247, 255}));
    const auto second = pixel(stills, 1, 2, 2);
    EXPECT_NE(second[0], second[2]);
    // The emoji itself is drawn in colour in the middle of the square.
    int coloured = 0;
    for (int y = 64; y < 192; y += 4)
        for (int x = 64; x < 192; x += 4)
            if (pixel(stills, 0, x, y) != pixel(stills, 0, 2, 2)) ++coloured;
    EXPECT_GT(coloured, 200);
    // Mosaics are grey and opaque.
    const auto mosaic = pixel(stills, 70, 100, 100);
    EXPECT_EQ(mosaic[0], mosaic[1]);
    EXPECT_EQ(mosaic[3], 255);
    // The same request again gives the same composed set.
    EXPECT_EQ(images.images({})->key, set->key);
}

// The loader paints with the application's fonts: a quit ends it, and joins its thread, before
// the application object can go, and a load cut short is not remembered as a failed set.
TEST_F(CollageImagesTest, AQuitEndsTheLoaderWhileItDrawsTheBuiltInSet) {
    CollageImages images(root, clock);
    images.images({});
    // The scan, then the built-in set when the first request found the scan already done.
    images.drain();
    images.drain();
    // Sets are drawn for one fit: a request of another queues the drawing of the built-in set.
    CollageImages::Request cropped;
    cropped.fit = CollageImages::Fit::crop;
    images.images(cropped);
    ASSERT_EQ(images.loadingSource(), "built-in");

    EXPECT_TRUE(SerialQueue::closeAllAtQuit(10));
    EXPECT_FALSE(testing::threadNamed("orvane.collage.images"));
    EXPECT_FALSE(images.images({})) << "nothing drawn after the quit, nor queued";
    EXPECT_TRUE(images.failedSources().empty());
}

TEST_F(CollageImagesTest, SetsComeFromFoldersAndHiddenOnesFallBackToBuiltIn) {
    writePicture(root / "loose.png", 40, 40, Qt::red);
    writePicture(root / "mine" / "a.png", 40, 40, Qt::green);
    writePicture(root / "mine" / "b.png", 40, 40, Qt::blue);
    writePicture(root / "telegram" / "pack" / "s.png", 40, 40, Qt::yellow);
    writePicture(root / ".hidden" / "x.png", 40, 40, Qt::white);
    std::ofstream(root / "notes.txt") << "not a picture";

    EXPECT_EQ(CollageImages::files(root, {}).size(), 4u);
    EXPECT_EQ(CollageImages::files(root, {"mine"}).size(), 2u);

    CollageImages images(root, clock);
    auto set = settle(images, {});
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sets.size(), 3u);
    EXPECT_EQ(set->sets[0]->id, ".");
    EXPECT_EQ(set->sets[1]->id, "mine");
    EXPECT_EQ(set->sets[2]->id, "telegram/pack");
    // Entries of slot i carry i × 2 in lane x.
    const std::vector<CollageImages::Entry> table{{0, 0, 1, 0}, {2, 0, 1, 0}, {2, 1, 1, 0}, {4, 0, 1, 0}};
    EXPECT_EQ(set->table, table);
    EXPECT_EQ(pixel(*set->sets[1]->stills, 1, 128, 128), (std::array<int, 4>{0, 0, 255, 255}));

    CollageImages::Request hidden;
    hidden.hidden = {".", "mine", "telegram/pack"};
    set = settle(images, hidden);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sets.size(), 1u);
    EXPECT_EQ(set->sets[0]->id, "built-in");
}

TEST_F(CollageImagesTest, FitKeepsCropsOrSqueezesAWidePicture) {
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    using Fit = CollageImages::Fit;
    const auto layer = [&](Fit fit) {
        auto bytes = CollageImages::slice(wide, fit, 256);
        EXPECT_TRUE(bytes);
        return CollageImages::Layers{256, bytes ? *bytes : std::vector<std::uint8_t>(256 * 256 * 4)};
    };
    const auto keep = layer(Fit::keep);
    EXPECT_EQ(pixel(keep, 0, 128, 10), (std::array<int, 4>{0, 0, 0, 0}));  // transparent margin
    EXPECT_EQ(pixel(keep, 0, 128, 128), (std::array<int, 4>{255, 0, 0, 255}));
    for (Fit fit : {Fit::crop, Fit::squeeze}) {
        const auto full = layer(fit);
        EXPECT_EQ(pixel(full, 0, 128, 2), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(full, 0, 2, 128), (std::array<int, 4>{255, 0, 0, 255}));
    }
    EXPECT_FALSE(CollageImages::slice(QImage(), Fit::keep, 256));
}

TEST_F(CollageImagesTest, ASetOfUnreadableFilesFailsUntilItsFilesChange) {
    fs::create_directories(root / "broken");
    std::ofstream(root / "broken" / "a.png") << "not really a png";
    writePicture(root / "good" / "a.png", 20, 20, Qt::red);

    CollageImages images(root, clock);
    auto set = settle(images, {});
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sets.size(), 1u);
    EXPECT_EQ(set->sets[0]->id, "good");
    EXPECT_EQ(images.failedSources(), (std::set<std::string>{"broken"}));
    EXPECT_FALSE(images.loadingSource());

    // A readable picture arrives; two scans 2 s apart must agree before it is tried again.
    writePicture(root / "broken" / "b.png", 20, 20, Qt::blue);
    for (int i = 0; i < 3; ++i) {
        now += 2.5;
        set = settle(images, {});
    }
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sets.size(), 2u);
    EXPECT_EQ(set->sets[0]->id, "broken");
    EXPECT_TRUE(images.failedSources().empty());
}

TEST_F(CollageImagesTest, AChangedSetIsReloadedOnlyAfterTwoScansAgree) {
    writePicture(root / "mine" / "a.png", 20, 20, Qt::red);
    CollageImages images(root, clock);
    auto set = settle(images, {});
    ASSERT_TRUE(set);
    const std::string before = set->key;
    writePicture(root / "mine" / "b.png", 20, 20, Qt::green);
    now += 2.5;
    set = settle(images, {});
    EXPECT_EQ(set->key, before);  // one scan saw the change
    now += 2.5;
    set = settle(images, {});
    EXPECT_NE(set->key, before);
    EXPECT_EQ(set->table.size(), 2u);
}

// Ten sets of one picture each, "a" to "j", under a budget of `sets` such sets; requests are
// made until the loader has nothing left to do.
class CollageBudgetTest : public CollageImagesTest {
protected:
    void SetUp() override {
        CollageImagesTest::SetUp();
        for (char id = 'a'; id <= 'j'; ++id)
            writePicture(root / std::string(1, id) / "p.png", 20, 20, Qt::red);
    }
    // One still layer and the blank frame layer.
    static std::int64_t budget(int sets) { return sets * CollageImages::footprint(1, 1); }

    void settleAll(CollageImages& images, std::vector<std::string> hidden) {
        now += 1;
        for (int i = 0; i < 16; ++i) {
            images.images({root.string(), CollageImages::Fit::keep, hidden});
            images.drain();
        }
        // Settled: a further request loads nothing, so no set goes round being loaded and dropped.
        images.images({root.string(), CollageImages::Fit::keep, hidden});
        EXPECT_FALSE(images.loadingSource()) << *images.loadingSource();
    }
    static std::set<std::string> ids(const std::string& letters) {
        std::set<std::string> out;
        for (char c : letters) out.insert(std::string(1, c));
        return out;
    }
};

TEST(CollageImagesRules, TheBudgetCountsPixelsWithAThirdMoreForMipmaps) {
    EXPECT_EQ(CollageImages::footprint(1, 0), 349'525);  // 256 x 256 x 4 x 4/3
    EXPECT_EQ(CollageImages::footprint(0, 1), 87'381);   // 128 x 128 x 4 x 4/3
    // 768 MiB holds 2304 still layers, 192 MiB 576.
    EXPECT_EQ(CollageImages::footprint(2304, 0), 805'306'368);
    EXPECT_EQ(CollageImages::footprint(576, 0), 201'326'592);
    const std::int64_t budget = CollageImages::memoryBudget();
    EXPECT_TRUE(budget == 805'306'368 || budget == 201'326'592) << budget;
}

TEST_F(CollageBudgetTest, SetsOutOfViewAreDroppedLeastRecentlyDrawnFirstAndWaitUntilInView) {
    CollageImages images(root, clock, budget(9));
    // Eight sets in view; "i" and "j" load after them, never drawn; the tenth set passes the
    // budget and one of those two goes. It is not loaded again while out of view.
    settleAll(images, {});
    EXPECT_EQ(images.loadedSources(), ids("abcdefghj"));
    // "a" hidden: "i" comes into view and is loaded. "j" filled the eighth slot until then, so
    // "a" is the one drawn least lately and goes.
    settleAll(images, {"a"});
    EXPECT_EQ(images.loadedSources(), ids("bcdefghij"));
    // "a" back in view: loaded again; "i" was drawn more lately than "j", which goes.
    settleAll(images, {});
    EXPECT_EQ(images.loadedSources(), ids("abcdefghi"));
}

TEST_F(CollageBudgetTest, SetsInViewStayOverTheBudget) {
    CollageImages images(root, clock, budget(3));
    settleAll(images, {});
    EXPECT_EQ(images.loadedSources(), ids("abcdefgh"));
    const auto set = images.images({root.string(), CollageImages::Fit::keep, {}});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->sets.size(), 8u);
}

TEST(CollageImagesRules, FrameLimitsShareTwoThousandFramesAmongClips) {
    const std::pair<std::size_t, int> cases[] = {{0, 0},   {1, 90},   {22, 90}, {23, 86},
                                                 {30, 66}, {2000, 1}, {2001, 1}};
    for (const auto& [clips, limit] : cases) EXPECT_EQ(CollageImages::frameLimit(clips), limit) << clips;
}

}  // namespace
}  // namespace orvane
