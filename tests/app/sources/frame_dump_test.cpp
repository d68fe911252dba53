/*
 * Checks the ways in which frames become image files. DetectionDump draws boxes and a label and
 * writes a JPEG later on a queue of its own, while FrameDump writes the original and its effects
 * as PNG at once and reports what succeeded. FrameDumpQueue lets one dump run at a time and turns
 * away frames offered meanwhile. Tests that draw or write share one GUI application and get a new
 * temporary folder each, while the queue test uses a writer that waits for a signal and touches no
 * disk.
 */
#include "app/sources/frame_dump.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/sources/frame.h"
#include "platform/log/log.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Kind = WindowLifecycle::Kind;

Frame greyFrame(int width, int height, std::uint8_t level) {
    auto buffer = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A pixel is four bytes, blue, green, red and alpha. Equal colour bytes make grey, and
            // 255 makes it opaque.
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return Frame(buffer);
}

// Returns a set, since a folder is listed in no fixed order. Comparing the whole set also reveals
// files that should not be there.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The label needs fonts, which need a GUI application; the offscreen platform needs no display.
class FrameDumpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object in a process. If one exists, it is used and `app` stays
        // null, and deleting null at the end does nothing.
        if (QCoreApplication::instance()) return;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QGuiApplication keeps references to the argument count and list for as long as it lives,
        // so they must outlast this function.
        static int argc = 1;
        static char name[] = "orvane_app_sources_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvane-dump-XXXXXX").string();
        // mkdtemp creates the folder and writes its real name over the X characters, so it needs a
        // string that can be changed. The result is read back from there.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail a test that passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static inline QGuiApplication* app = nullptr;
    fs::path folder;
};

TEST(DetectionDumpTest, FileNamesPadTheIndexToFiveDigits) {
    EXPECT_EQ(DetectionDump::fileName(7), "frame-00007.jpg");
    EXPECT_EQ(DetectionDump::fileName(0), "frame-00000.jpg");
    EXPECT_EQ(DetectionDump::fileName(99999), "frame-99999.jpg");
    // Five digits are the least and not the most: a longer index keeps its digits, so two frames
    // never share a name.
    EXPECT_EQ(DetectionDump::fileName(123456), "frame-123456.jpg");
}

TEST(DetectionDumpTest, LabelCountsFacesAndEveryPartInTheFixedOrder) {
    EXPECT_EQ(DetectionDump::label({}, 3),
              "#3 faces:0 eye:0 brow:0 mouth:0 nose:0 ear:0 hand:0 arm:0 leg:0 foot:0 torso:0 body:0");

    MotionPipeline::Result result;
    result.boxes = {Rect(0, 0, 0.1, 0.1)};  // motion is not counted
    result.faces = {Rect(0.4, 0.1, 0.2, 0.3)};
    const Rect r(0.1, 0.1, 0.1, 0.1);
    // The parts come out of the label's order and some are missing. Ear, leg and foot have no
    // entry and arm has an empty list, and all four are to be printed as 0.
    result.parts = {{Kind::body, {r}}, {Kind::eye, {r, r}},  {Kind::brow, {r, r}}, {Kind::mouth, {r}},
                    {Kind::nose, {r}}, {Kind::hand, {r, r}}, {Kind::torso, {r}},   {Kind::arm, {}}};
    EXPECT_EQ(DetectionDump::label(result, 120),
              "#120 faces:1 eye:2 brow:2 mouth:1 nose:1 ear:0 hand:2 arm:0 leg:0 foot:0 torso:1 body:1");
}

TEST(DumpFolderTest, ALeadingTildeIsTheHomeFolder) {
    const fs::path home = "/home/someone";
    EXPECT_EQ(expandDumpFolder("~/dumps", home), fs::path("/home/someone/dumps"));
    EXPECT_EQ(expandDumpFolder("~", home), home);
    EXPECT_EQ(expandDumpFolder("/tmp/~/x", home), fs::path("/tmp/~/x"));
    // A tilde counts when it stands alone or before a slash at the start. This one belongs to
    // another name and stays as it is.
    EXPECT_EQ(expandDumpFolder("~other/x", home), fs::path("~other/x"));
    EXPECT_EQ(expandDumpFolder("relative/d", home), fs::path("relative/d"));
}

TEST_F(FrameDumpTest, AnnotationDrawsBoxesAndTheLabelBandScaledToThePicture) {
    // 720 rows: s = 2/3, the band is 26.7 rows high.
    const Frame frame = greyFrame(1280, 720, 128);
    MotionPipeline::Result result;
    result.faces = {Rect(0.25, 0.25, 0.5, 0.5)};                 // left edge at x = 320, from y = 180 to 540
    result.parts = {{Kind::mouth, {Rect(0.5, 0.8, 0.1, 0.1)}}};  // top edge at y = 576

    const QImage image = DetectionDump::annotate(frame, result, 42);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 720));
    const QRgb band = image.pixel(1270, 10);  // right of any text
    // The picture is grey 128 throughout, so a value under 60 can come just from the dark band.
    EXPECT_LT(qRed(band), 60);
    EXPECT_EQ(image.pixel(1270, 30), qRgb(128, 128, 128));  // below the band
    EXPECT_EQ(image.pixel(320, 360), qRgb(255, 255, 255));  // on the face's left edge
    EXPECT_EQ(image.pixel(400, 360), qRgb(128, 128, 128));  // inside the face, untouched
    // The mouth box runs from x = 640 to 768, so x = 700 lies on its top edge. The test asks for
    // red well above green and not for an exact colour.
    const QRgb mouth = image.pixel(700, 576);
    EXPECT_GT(qRed(mouth), qGreen(mouth) + 40);
    // Some label pixels are yellow.
    int yellow = 0;
    for (int x = 0; x < 600; ++x)
        for (int y = 0; y < 27; ++y) {
            const QRgb p = image.pixel(x, y);
            // Letters have soft edges that mix with the band, so the test counts pixels that are
            // clearly yellow and asks for more than 50 instead of naming a position.
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80) ++yellow;
        }
    EXPECT_GT(yellow, 50);

    // An empty frame gives a null image, which callers have to check for before they save it.
    EXPECT_TRUE(DetectionDump::annotate(Frame(), result, 1).isNull());
}

TEST_F(FrameDumpTest, DetectionDumpWritesAJpegLaterIntoANewFolder) {
    const fs::path target = folder / "a" / "b";
    // Neither "a" nor "b" exists yet, so the write has to create the whole path.
    DetectionDump::write(greyFrame(320, 180, 90), {}, 7, target.string());
    DetectionDump::write(Frame(), {}, 8, target.string());  // nothing to draw: no file
    // The queue runs its work in order, so an empty task that is waited for ends after both
    // writes. The folder cannot be read reliably before that.
    ASSERT_TRUE(DetectionDump::queue().sync([] {}));

    EXPECT_EQ(filesIn(target), std::set<std::string>{"frame-00007.jpg"});
    QImageReader reader(QString::fromStdString((target / "frame-00007.jpg").string()));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage written = reader.read();
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(320, 180));
    // The point lies near the lower right corner, away from the label, and there are no boxes. The
    // margin of 4 allows for JPEG loss.
    EXPECT_NEAR(qGreen(written.pixel(300, 170)), 90, 4);
}

TEST_F(FrameDumpTest, FrameDumpWritesTheOriginalAndEachEffectAsPng) {
    EXPECT_EQ(FrameDump::write(greyFrame(64, 36, 200), {}, folder.string()).written, 1);
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"original.png"});

    const Frame original = greyFrame(64, 36, 10);
    auto red = PixelBuffer::create(32, 18);
    // Sets just red and alpha. The check for pure red further down relies on a new buffer holding
    // zeros in the other bytes.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) red->row(y)[4 * x + 2] = red->row(y)[4 * x + 3] = 255;
    const std::map<EffectKind, Frame> effects = {
        {EffectKind::dither, Frame(red)}, {EffectKind::crt, Frame()},  // gives no picture: skipped
    };
    const FrameDump::Outcome outcome = FrameDump::write(original, effects, folder.string());
    EXPECT_EQ(outcome.written, 2);
    EXPECT_TRUE(outcome.failed.empty()) << "an effect without a picture is no failure";
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"original.png", "dither.png"}));

    const QImage again(QString::fromStdString((folder / "original.png").string()));
    EXPECT_EQ(again.pixel(5, 5), qRgb(10, 10, 10));  // overwritten, lossless
    const QImage dither(QString::fromStdString((folder / "dither.png").string()));
    EXPECT_EQ(dither.size(), QSize(32, 18));
    // Looks at the last pixel of the last row, which would be wrong if the rows had been copied
    // with the wrong length.
    EXPECT_EQ(dither.pixel(31, 17), qRgb(255, 0, 0));
}

// A folder that cannot be made or written writes nothing, and the count and the failures say so.
TEST_F(FrameDumpTest, FrameDumpCountsOnlyWhatItWrote) {
    std::ofstream(folder / "plain") << "x";
    // The first target lies below an ordinary file and the second in /proc, where folders cannot
    // be created. File permissions alone would not do, since they do not stop root.
    for (const fs::path& target : {folder / "plain" / "dump", fs::path("/proc/orvane-dump")}) {
        Log::enable();
        ::testing::internal::CaptureStdout();
        const FrameDump::Outcome outcome = FrameDump::write(
            greyFrame(64, 36, 200), {{EffectKind::dither, greyFrame(8, 8, 1)}}, target.string());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.written, 0) << target;
        // The failures are listed with the original first and then the effect, as full paths.
        EXPECT_EQ(outcome.failed, (std::vector<fs::path>{target / "original.png", target / "dither.png"}));
        EXPECT_EQ(out, "dumped 0 frames to " + target.string() + "\n");
    }
}

// A writer slower than the frames: every frame offered while one is being written is skipped,
// counted and let go at once, so the queue holds one frame's pictures however many come.
TEST(FrameDumpQueueTest, FramesOfferedWhileOneIsWrittenAreSkippedCountedAndLetGo) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int done = 0;
    std::vector<std::string> written;
    FrameDumpQueue queue(
        [&](const Frame&, const std::map<EffectKind, Frame>& effects, std::string_view folder) {
            std::unique_lock lock(mutex);
            written.emplace_back(folder);
            // Holds the writer until the test sets `release`. The wait gives up the mutex, so the
            // test can take it to do so. The flag stays true afterwards, and the second dump
            // passes without stopping.
            changed.wait(lock, [&] { return release; });
            return FrameDump::Outcome{1 + static_cast<int>(effects.size()), {}};
        },
        "orvane.dump-test");
    const auto finished = [&](FrameDump::Outcome) {
        std::lock_guard lock(mutex);
        ++done;
        changed.notify_all();
    };
    const auto waitForDone = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done == count; });
    };

    // Weak pointers watch the buffers without keeping them alive, so they show when the queue has
    // let go of its last reference.
    std::weak_ptr<PixelBuffer> first;
    {
        Frame frame = greyFrame(64, 36, 1);
        first = frame.pixelBuffer;
        ASSERT_TRUE(
            queue.offer(std::move(frame), {{EffectKind::dither, greyFrame(64, 36, 2)}}, "f1", finished));
    }
    std::vector<std::weak_ptr<PixelBuffer>> skippedFrames;
    for (int i = 0; i < 40; ++i) {
        Frame frame = greyFrame(64, 36, 3);
        Frame effect = greyFrame(64, 36, 4);
        skippedFrames.push_back(frame.pixelBuffer);
        skippedFrames.push_back(effect.pixelBuffer);
        // Both pictures are moved into the call, so the test keeps no reference of its own that
        // would hide a frame the queue still holds.
        EXPECT_FALSE(
            queue.offer(std::move(frame), {{EffectKind::crt, std::move(effect)}}, "later", finished));
    }
    EXPECT_EQ(queue.skipped(), 40);
    EXPECT_TRUE(queue.busy());
    for (const auto& frame : skippedFrames) EXPECT_TRUE(frame.expired());
    // The writer is still waiting with the first frame, so that buffer has to be alive.
    EXPECT_FALSE(first.expired());

    Log::enable();
    ::testing::internal::CaptureStdout();
    {
        std::lock_guard lock(mutex);
        // The capture of the output has already begun, because the line about skipped frames is
        // printed once the write is over and could otherwise be missed.
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitForDone(1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "dump: skipped 40 frames while writing f1\n");
    EXPECT_TRUE(first.expired()) << "the written frame is let go before the next may come";

    // Idle again, the next frame is written; nothing was skipped meanwhile, nothing is said.
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(queue.offer(greyFrame(64, 36, 5), {}, "f2", finished));
    ASSERT_TRUE(waitForDone(2));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(written, (std::vector<std::string>{"f1", "f2"}));
    // The number is a running total. It is not cleared when the line is printed, though a dump
    // without skips adds no new line.
    EXPECT_EQ(queue.skipped(), 40);
}

}  // namespace
}  // namespace orvane
