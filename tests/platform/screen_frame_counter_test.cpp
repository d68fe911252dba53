/*
 * Checks the counter that turns a screen capture's changed frames into a number read by take().
 * start() converts the screen to root pixels, asks a factory for a capture and starts it without
 * pixels; here the factory gives a FakeScreenCapture, whose frames the test delivers by hand.
 * Success and failure are seen through the log lines, captured from standard output.
 */
#include "platform/capture/screen_frame_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/capture/screen_capture_fake.h"
#include "platform/log/log.h"

namespace orvane {
namespace {

const ScreenSpace kSpace{Rect(0, 0, 1920, 1080)};

ScreenInfo screen(Rect frame, double scale = 1, std::string name = "Встроенный экран") {
    ScreenInfo s;
    s.frame = frame;
    s.visibleFrame = frame;
    s.scale = scale;
    s.name = std::move(name);
    return s;
}

// The factory writes capture and made, but counter is constructed before those two get their
// initial values, so the factory must not run until start(). It also captures this, so a Counted
// has to stay where it was built.
struct Counted {
    ScreenFrameCounter counter;
    FakeScreenCapture* capture = nullptr;
    int made = 0;

    explicit Counted(std::optional<std::string> failure = std::nullopt)
        : counter([this, failure] {
              auto c = std::make_unique<FakeScreenCapture>();
              c->failure = failure;
              // Ownership leaves with the return, so this pointer is usable only as long as the
              // receiver keeps the object.
              capture = c.get();
              made += 1;
              return c;
          }) {}
};

std::string logOf(const std::function<void()>& run) {
    // Has to come before run(), so that the lines are printed at all even when standard output is
    // not a terminal.
    Log::enable();
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

CaptureFrame frame(CaptureFrame::Status status) {
    CaptureFrame f;
    f.status = status;
    return f;
}

TEST(ScreenFrameCounter, CountsOnlyChangedFramesAndEachTakeStartsAfresh) {
    Counted c;
    const std::string log = logOf([&] { c.counter.start(screen(Rect(0, 0, 1920, 1080)), kSpace); });
    EXPECT_EQ(log, "screen fps: counting on Встроенный экран\n");
    ASSERT_NE(c.capture, nullptr);
    const auto request = c.capture->request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->area, (CaptureArea{0, 0, 1920, 1080}));
    EXPECT_DOUBLE_EQ(request->interval, 1.0 / 240);
    EXPECT_EQ(request->queue, "orvane.screen-fps");
    EXPECT_FALSE(request->pixels) << "the counter never copies the screen";

    EXPECT_EQ(c.counter.take(), 0);
    for (const auto status :
         {CaptureFrame::Status::complete, CaptureFrame::Status::idle, CaptureFrame::Status::complete,
          CaptureFrame::Status::idle, CaptureFrame::Status::complete})
        c.capture->deliver(frame(status));
    // Three of the five delivered frames were complete; take() returns that count and starts again
    // from zero.
    EXPECT_EQ(c.counter.take(), 3);
    EXPECT_EQ(c.counter.take(), 0) << "a take right after a take finds nothing new";
    c.capture->deliver(frame(CaptureFrame::Status::idle));
    EXPECT_EQ(c.counter.take(), 0) << "a still screen counts nothing";
}

TEST(ScreenFrameCounter, AFailedStartIsLoggedAndCountsNothing) {
    Counted c("the X server reports no damage");
    const std::string log = logOf([&] { c.counter.start(screen(Rect(0, 0, 1920, 1080)), kSpace); });
    EXPECT_EQ(log, "screen fps: could not start (the X server reports no damage)\n");
    EXPECT_EQ(c.counter.take(), 0);

    // A factory that returns null gets a reason of its own in the log, while a failed capture
    // passes on its error text.
    ScreenFrameCounter without([] { return std::unique_ptr<ScreenCapture>(); });
    EXPECT_EQ(logOf([&] { without.start(screen(Rect(0, 0, 1920, 1080)), kSpace); }),
              "screen fps: could not start (no screen capture)\n");
}

TEST(ScreenFrameCounter, AScreenWithoutAreaIsLeftAloneSilently) {
    Counted c;
    const std::string log = logOf([&] { c.counter.start(screen(Rect(0, 0, 0, 1080)), kSpace); });
    EXPECT_EQ(log, "");
    // The area is checked before the factory is called, so no capture is even created.
    EXPECT_EQ(c.made, 0);
    EXPECT_EQ(c.counter.take(), 0);
}

// Frames count y upwards in points, a CaptureArea downwards in pixels from the primary's top. The
// second case reaches up to 56 + 1024 = 1080, level with the primary's top, so its y is 0. At
// scale 2, 1920 x 1080 points become 3840 x 2160 pixels.
TEST(ScreenFrameCounter, ScreenAreaInRootPixels) {
    struct Case {
        Rect frame;
        double scale;
        std::optional<CaptureArea> pixels;
    };
    const std::vector<Case> cases = {
        {Rect(0, 0, 1920, 1080), 1, CaptureArea{0, 0, 1920, 1080}},
        // Right of the primary screen and taller: y flips against the primary's top.
        {Rect(1920, 56, 1280, 1024), 1, CaptureArea{1920, 0, 1280, 1024}},
        {Rect(0, 0, 1920, 1080), 2, CaptureArea{0, 0, 3840, 2160}},
        // A scale the system did not give counts as one pixel a point.
        {Rect(0, 0, 1920, 1080), 0, CaptureArea{0, 0, 1920, 1080}},
        {Rect(0, 0, 1920, 0), 1, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ScreenFrameCounter::pixelArea(screen(k.frame, k.scale), kSpace), k.pixels)
            << k.frame.minX() << "," << k.frame.minY() << " " << k.frame.width() << "x" << k.frame.height()
            << " @" << k.scale;
}

}  // namespace
}  // namespace orvane
