/*
 * Checks the generated test picture pixel by pixel and the source that delivers it frame by frame.
 * The drawing tests call draw on a buffer of their own and compare single pixels with colours
 * computed here from the same geometry: gradient, grid lines, disc and numbers. The delivery tests
 * collect frames from a running source and compare them with draw for the same index, so they rest
 * on the drawing tests. Tests that draw text first make sure a GUI application exists.
 */
#include "app/sources/test_pattern_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Text needs a GUI application; the offscreen platform serves without a display.
bool ensureGuiApplication() {
    // An application that already exists is reused, and the cast below gives false if it is not a
    // GUI one. The platform variable must be set before the constructor reads it. Qt keeps
    // references to argc and argv, hence the statics.
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "orvane_app_sources_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives for the process
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

struct Rgb {
    double r, g, b;
};

Rgb patternPixel(const PixelBuffer& buffer, int x, int y) {
    // Pixels are four bytes in the order blue, green, red, alpha, so the channels are swapped on
    // return. Each probe also checks that the picture is opaque.
    const std::uint8_t* p = buffer.row(y) + 4 * x;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
    return {double(p[2]), double(p[1]), double(p[0])};
}

// The background gradient at a pixel centre, from dark blue (top left) to plum (bottom right).
Rgb gradient(int x, int y) {
    const double w = 1920, h = 1080;
    // Projects the pixel centre onto the diagonal: t is near 0 at the top left, 0.5 in the middle
    // and near 1 at the bottom right.
    const double t = ((x + 0.5) * w + (y + 0.5) * h) / (w * w + h * h);
    auto mix = [t](double a, double b) { return 255 * (a + t * (b - a)); };
    return {mix(0.1, 0.55), mix(0.18, 0.2), mix(0.45, 0.4)};
}

Rgb overWhite(Rgb c, double alpha) {
    // With alpha 0.35 a channel of 100 becomes 100 + 0.35 * 155 = 154.25.
    return {c.r + alpha * (255 - c.r), c.g + alpha * (255 - c.g), c.b + alpha * (255 - c.b)};
}

void expectRgbNear(Rgb actual, Rgb expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

PixelBufferRef drawn(std::int64_t index, bool numbers) {
    PixelBufferRef buffer = PixelBuffer::create(1920, 1080);
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(TestPatternSource::draw(*buffer, index, numbers));
    return buffer;
}

TEST(TestPatternSourceTest, NameTellsWhetherCellsCarryNumbers) {
    EXPECT_EQ(TestPatternSource(false).name(), "Test pattern");
    EXPECT_EQ(TestPatternSource(true).name(), "Test pattern (frame numbers)");
}

TEST(TestPatternSourceTest, RefusesBuffersOfAnotherSize) {
    PixelBufferRef small = PixelBuffer::create(64, 36);
    EXPECT_FALSE(TestPatternSource::draw(*small, 0, false));
}

TEST(TestPatternSourceTest, BackgroundAndGridLines) {
    ASSERT_TRUE(ensureGuiApplication());
    PixelBufferRef buffer = drawn(0, false);
    const PixelBuffer& b = *buffer;

    // These points lie inside cells, away from the lines and from the disc of frame 0 around
    // (1632, 540).
    for (auto [x, y] :
         std::array<std::pair<int, int>, 4>{{{60, 60}, {100, 100}, {1050, 700}, {1850, 1040}}}) {
        expectRgbNear(patternPixel(b, x, y), gradient(x, y), 3, "background");
    }
    // Lines 2 pixels wide centred on multiples of 120, the closing ones at 1920 and 1080
    // included, white at 35 % over the gradient.
    struct Probe {
        int x, y;
        const char* what;
    };
    // A line centred on 120 covers columns 119 and 120. Those on the border are cut in half, so
    // just column 0, column 1919 and row 1079 show them.
    for (const Probe& p :
         {Probe{0, 100, "left edge"}, Probe{119, 100, "x=120 left half"}, Probe{120, 100, "x=120 right half"},
          Probe{1919, 100, "right edge"}, Probe{100, 0, "top edge"}, Probe{100, 600, "y=600"},
          Probe{1000, 1079, "bottom edge"}}) {
        expectRgbNear(patternPixel(b, p.x, p.y), overWhite(gradient(p.x, p.y), 0.35), 3, p.what);
    }
    // Crossings are blended once, not twice.
    expectRgbNear(patternPixel(b, 240, 360), overWhite(gradient(240, 360), 0.35), 3, "crossing");
    // Column 118 is the first one left of that line, which catches a line drawn too wide. At the
    // crossing, blending twice would have given about 58 % white instead of 35 %.
    expectRgbNear(patternPixel(b, 118, 100), gradient(118, 100), 3, "beside a line");
}

TEST(TestPatternSourceTest, DiscFollowsItsPath) {
    ASSERT_TRUE(ensureGuiApplication());
    EXPECT_DOUBLE_EQ(TestPatternSource::discX(0), 1632);
    EXPECT_DOUBLE_EQ(TestPatternSource::discY(0), 540);
    EXPECT_NEAR(TestPatternSource::discX(30), 1323.1, 0.05);
    EXPECT_NEAR(TestPatternSource::discY(30), 852.2, 0.05);

    const Rgb disc{255, 0.85 * 255, 0.2 * 255};
    {
        PixelBufferRef b = drawn(0, false);
        expectRgbNear(patternPixel(*b, 1682, 540), disc, 2, "frame 0, right of centre");
        expectRgbNear(patternPixel(*b, 1632, 465), disc, 2, "frame 0, above centre");
        // The disc still covers 75 pixels above its centre but no longer 100 to the right, which
        // brackets its radius.
        expectRgbNear(patternPixel(*b, 1632 + 100, 540), gradient(1732, 540), 3, "frame 0, outside");
        // The number sits left of the centre in black.
        bool dark = false;
        // Looks for a single dark pixel instead of a glyph shape, which depends on the font. The
        // disc's own green is about 217, far above the limit of 60.
        for (int x = 1575; x < 1600 && !dark; ++x) {
            for (int y = 530; y < 562 && !dark; ++y) dark = patternPixel(*b, x, y).g < 60;
        }
        EXPECT_TRUE(dark) << "no number on the disc";
    }
    {
        PixelBufferRef b = drawn(30, false);
        expectRgbNear(patternPixel(*b, 1373, 852), disc, 2, "frame 30, right of centre");
        expectRgbNear(patternPixel(*b, 1323, 780), disc, 2, "frame 30, above centre");
        // This point is 60 pixels from the centre in frame 0, so background here shows that the
        // disc moved and left no trace.
        expectRgbNear(patternPixel(*b, 1632 + 60, 540), gradient(1692, 540), 3,
                      "frame 30, where frame 0 had it");
    }
}

TEST(TestPatternSourceTest, CellNumbersAppearOnlyWhenAsked) {
    ASSERT_TRUE(ensureGuiApplication());
    PixelBufferRef plain = drawn(7, false);
    PixelBufferRef numbered = drawn(7, true);
    // The number's area in cell C7 (x 840, y 240): yellow text only in the numbered picture.
    auto yellowIn = [](const PixelBuffer& b) {
        int count = 0;
        for (int y = 240 + 65; y < 240 + 92; ++y) {
            for (int x = 850; x < 890; ++x) {
                const Rgb p = patternPixel(b, x, y);
                if (p.r > 200 && p.g > 200 && p.b < 120) ++count;
            }
        }
        return count;
    };
    EXPECT_EQ(yellowIn(*plain), 0);
    EXPECT_GT(yellowIn(*numbered), 20);
}

// Takes frames on the source's thread and lets the test wait for a number of them. The mutex
// guards the list, and readers get a copy, so they can look at it while more frames arrive.
class FrameCollector {
public:
    void add(Frame frame) {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // False means that 20 seconds passed first. Frames that came before the call count too.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
};

// Equal up to the anti-aliasing of glyph edges, which may differ by a level between threads.
bool samePicture(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < a.width() * 4; ++i) {
            // The limit holds for each byte: one that is off by 25 makes the pictures differ,
            // however well the rest agrees.
            if (std::abs(int(a.row(y)[i]) - int(b.row(y)[i])) > 24) return false;
        }
    }
    return true;
}

// The first picture is drawn whole, the later ones over a stored base: all match `draw`.
TEST(TestPatternSourceTest, DeliversNumberedPicturesUntilStopped) {
    ASSERT_TRUE(ensureGuiApplication());
    for (const bool numbers : {true, false}) {
        SCOPED_TRACE(numbers ? "numbers in cells" : "plain");
        FrameCollector collector;
        TestPatternSource source(numbers);
        // The callback refers to the collector, which is declared before the source and so
        // outlives it.
        ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
        ASSERT_TRUE(collector.waitFor(2));
        source.stop();
        // Counted after stop has returned. A source still delivering would raise the number during
        // the wait.
        const std::size_t atStop = collector.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(collector.count(), atStop);

        const std::vector<Frame> frames = collector.frames();
        ASSERT_EQ(frames[0].width(), 1920);
        ASSERT_EQ(frames[0].height(), 1080);
        EXPECT_TRUE(samePicture(*frames[0].pixelBuffer, *drawn(0, numbers)));
        EXPECT_TRUE(samePicture(*frames[1].pixelBuffer, *drawn(1, numbers)));
        // Shows that the tolerance still tells neighbouring pictures apart. Without this the two
        // checks above could pass for any frame.
        EXPECT_FALSE(samePicture(*frames[0].pixelBuffer, *drawn(1, numbers)));
    }
}

TEST(TestPatternSourceTest, StopBeforeStartLetsAtMostOnePictureThrough) {
    ASSERT_TRUE(ensureGuiApplication());
    FrameCollector collector;
    TestPatternSource source;
    // The early stop is remembered: start still reports success, but the stream ends after one
    // picture at the latest.
    source.stop();
    ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(collector.count(), 1u);
}

}  // namespace
}  // namespace orvane
