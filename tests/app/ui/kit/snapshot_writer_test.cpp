/*
 * Checks how pictures are written to a folder and how missing ones are reported. A caller promises
 * names, writes a picture for each and calls finish, which returns 0 if the promises were kept and
 * 1 otherwise; complaints go to a callback that the fixture collects in a list. The tests also
 * cover the scratch folder, which lasts until finish, and snapshotLater, which writes a view from
 * the event loop. They work on real files in a temporary folder.
 */
#include "app/ui/kit/snapshot_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <fstream>

#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "tests/app/light/widget_application.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class SnapshotWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        // The test's name keeps the folders of different tests apart. Removing the folder first
        // clears what an interrupted run with the same seed may have left.
        root_ =
            fs::temp_directory_path() /
            ("orvane-snapshot-writer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static QImage picture(QColor c) {
        QImage i(4, 3, QImage::Format_ARGB32);
        i.fill(c);
        return i;
    }

    fs::path root_;
    std::vector<std::string> complaints_;
    // Captures the fixture itself, so a writer given this callback must not outlive the test.
    std::function<void(std::string_view)> collect_ = [this](std::string_view l) {
        complaints_.emplace_back(l);
    };
};

TEST_F(SnapshotWriterTest, MakesTheFolderWithItsParentsAndReplacesFiles) {
    SnapshotWriter w(root_ / "a" / "b", collect_);
    w.promise("one");
    ASSERT_TRUE(w.write("one", picture(Qt::red)));
    // The second write under the same name must replace the first, so the file read back from disk
    // has to be blue.
    ASSERT_TRUE(w.write("one", picture(Qt::blue)));
    EXPECT_EQ(QImage(QString::fromStdString(w.file("one").string())).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(w.finish(), 0);
    EXPECT_TRUE(complaints_.empty());
    // Only the picture: no temporary files beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "a" / "b"), fs::directory_iterator()), 1);
}

TEST_F(SnapshotWriterTest, AMissingPromisedPictureIsNamedAndFails) {
    SnapshotWriter w(root_, collect_);
    w.promise("written");
    w.promise("forgotten");
    ASSERT_TRUE(w.write("written", picture(Qt::red)));
    EXPECT_EQ(w.finish(), 1);
    // Exactly one complaint: the picture that was written must not be named.
    ASSERT_EQ(complaints_.size(), 1u);
    EXPECT_EQ(complaints_[0], "snapshot: missing " + (root_ / "forgotten.png").string());
}

TEST_F(SnapshotWriterTest, AFolderThatCannotBeMadeIsSaidAndFails) {
    fs::create_directories(root_);
    // A regular file stands where a parent folder would be needed, so `pictures` cannot be created
    // below it.
    std::ofstream(root_ / "file") << "x";
    SnapshotWriter w(root_ / "file" / "pictures", collect_);
    w.promise("one");
    EXPECT_FALSE(w.write("one", picture(Qt::red)));
    EXPECT_EQ(w.finish(), 1);
    // The folder is complained about first, and at least one more complaint has to follow. The
    // exact number is left open.
    ASSERT_GE(complaints_.size(), 2u);
    EXPECT_NE(complaints_[0].find("cannot create folder " + (root_ / "file" / "pictures").string()),
              std::string::npos);
}

TEST_F(SnapshotWriterTest, TheScratchFolderIsGoneAfterFinish) {
    fs::path scratch;
    {
        SnapshotWriter w(root_, collect_);
        AppModel::Environment env = w.scratchModel();
        // The path is copied out, so that it can still be checked after the folder is gone.
        scratch = w.scratchFolder();
        EXPECT_TRUE(fs::is_directory(scratch));
        EXPECT_EQ(env.presetFolder.parent_path(), scratch);
        ASSERT_TRUE(env.defaults);
        env.defaults->set("key", DefaultsValue(true));
        EXPECT_EQ(w.finish(), 0);
        // Checked while the writer is still alive: finish removes the folder, not the destructor.
        EXPECT_FALSE(fs::exists(scratch));
    }
}

TEST_F(SnapshotWriterTest, ALaterSnapshotWritesTheViewAtItsFittingSizeThenGoesOn) {
    SnapshotWriter w(root_, collect_);
    w.promise("label");
    bool done = false;
    auto label = std::make_unique<KitLabel>(QStringLiteral("Сцена"), 13, KitWeight::semibold);
    // Read before the label is moved into snapshotLater, after which the pointer here is empty.
    const QSize fitting = label->sizeHint();
    snapshotLater(std::move(label), "label", w, 0.05, [&] { done = true; });
    EXPECT_FALSE(fs::exists(w.file("label")));  // returns at once
    // The picture is written only when events are processed. The callback refers to the local
    // `done`, so the test has to wait for it before returning.
    ASSERT_TRUE(testing::runEventsUntil([&] { return done; }));
    const QImage written(QString::fromStdString(w.file("label").string()));
    EXPECT_EQ(written.size(), fitting);  // one pixel per point
    EXPECT_EQ(written.pixel(0, 0), snapshotBackground().rgb());
    EXPECT_EQ(w.finish(), 0);
}

}  // namespace
}  // namespace orvane
