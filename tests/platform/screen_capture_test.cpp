/*
 * Runs the X11 screen capture against an Xvfb server and checks which frames it reports. paint and
 * recolour draw through a separate xcb connection, the capture calls the Recorder's callback, and
 * the test waits on the recorder until a matching frame arrives. A frame is complete when the area
 * was drawn to, and the first one in any case; otherwise it is idle. Calling forget() before a
 * change keeps older frames from satisfying the next wait.
 */
#include "platform/capture/screen_capture.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/display_server.h"

namespace orvane {
namespace {

// Plain numbers copied out of a CaptureFrame, so that nothing points into its pixels after the
// callback returns.
struct Seen {
    CaptureFrame::Status status;
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    // Red, green and blue of the frame's centre pixel.
    int red = -1, green = -1, blue = -1;
};

class Recorder {
public:
    // The callback keeps this, so the recorder must outlive the capture; the tests declare it
    // first, so it is destroyed last. The mutex lets frames arrive on another thread while the
    // test reads.
    ScreenCapture::Output output() {
        return [this](const CaptureFrame& f) {
            Seen s{f.status, f.width, f.height, f.offsetX, f.offsetY};
            if (f.pixels) {
                // Four bytes a pixel in the order blue, green, red, alpha: the centre of a 200 x
                // 100 frame is in row 50 at byte 400, with red at offset 2.
                const std::uint8_t* p = f.pixels + (f.height / 2) * f.bytesPerRow + (f.width / 2) * 4;
                s.red = p[2];
                s.green = p[1];
                s.blue = p[0];
            }
            std::lock_guard lock(mutex_);
            seen_.push_back(s);
            changed_.notify_all();
        };
    }
    // Waits until a frame matches; false after five seconds.
    template <class Match>
    bool waitFor(Match match) {
        std::unique_lock lock(mutex_);
        // The predicate runs before the first wait, so a frame that has already arrived counts, as
        // long as it came after the last forget().
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (std::size_t i = from_; i < seen_.size(); ++i)
                if (match(seen_[i])) return true;
            return false;
        });
    }
    void forget() {
        std::lock_guard lock(mutex_);
        from_ = seen_.size();
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return {seen_.begin() + long(from_), seen_.end()};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    std::size_t from_ = 0;
};

// A plain window of one colour, drawn by the server from its background.
xcb_window_t paint(xcb_connection_t* c, int x, int y, int w, int h, std::uint32_t rgb) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits: background pixel first, then
    // override-redirect, which keeps a window manager from placing the window itself. rgb serves
    // directly as the pixel value, which suits a true-colour visual with 8 bits a channel.
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

void recolour(xcb_connection_t* c, xcb_window_t window, std::uint32_t rgb) {
    // Setting the background does not repaint the window; clearing it does, and zero width and
    // height reach to the far edges.
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    xcb_flush(c);
}

TEST(ScreenCaptureOnX, CompleteWhenDrawnIdleOtherwise) {
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t inside = paint(c, 100, 100, 200, 100, 0xff8000);
    const xcb_window_t outside = paint(c, 500, 400, 50, 50, 0x0000ff);
    // X handles one client's requests in order, so the reply to this one shows that the windows
    // were dealt with before the capture starts. The caller has to free the reply.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server took them

    Recorder recorder;
    auto capture = ScreenCapture::x11();
    ScreenCapture::Request request;
    request.area = {100, 100, 200, 100};
    request.interval = 1.0 / 120;
    ASSERT_EQ(capture->start(request, recorder.output()), std::nullopt);

    // The first frame is complete whatever was drawn before.
    ASSERT_TRUE(recorder.waitFor([](const Seen& s) { return s.status == CaptureFrame::Status::complete; }));
    const Seen first = recorder.seen().front();
    EXPECT_EQ(first.status, CaptureFrame::Status::complete);
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 100);
    EXPECT_EQ((std::vector<int>{first.red, first.green, first.blue}), (std::vector<int>{255, 128, 0}));
    ASSERT_TRUE(recorder.waitFor([](const Seen& s) { return s.status == CaptureFrame::Status::idle; }));

    // Drawing away from the area leaves it idle.
    recorder.forget();
    recolour(c, outside, 0x00ff00);
    // At an interval of 1/120 s this leaves time for about 24 frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const Seen& s : recorder.seen()) EXPECT_EQ(s.status, CaptureFrame::Status::idle);

    recolour(c, inside, 0x204060);
    EXPECT_TRUE(recorder.waitFor([](const Seen& s) {
        return s.status == CaptureFrame::Status::complete && s.red == 0x20 && s.green == 0x40 &&
               s.blue == 0x60;
    }));

    capture->stop();
    // Forgetting after stop() leaves out the frames delivered up to then, so anything in seen()
    // below would have come too late.
    recorder.forget();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.seen().empty()) << "no frames after stop";
    xcb_disconnect(c);
}

// A capture that only counts changes tells of them the same way and copies nothing.
TEST(ScreenCaptureOnX, WithoutPixelsTellsOfChangesOnly) {
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t window = paint(c, 100, 100, 200, 100, 0xff8000);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    Recorder recorder;
    auto capture = ScreenCapture::x11();
    ScreenCapture::Request request;
    request.area = {0, 0, 640, 480};
    request.interval = 1.0 / 240;
    request.pixels = false;
    ASSERT_EQ(capture->start(request, recorder.output()), std::nullopt);
    // An idle frame means the first complete one is over, so a complete frame after forget() comes
    // from the recolouring.
    ASSERT_TRUE(recorder.waitFor([](const Seen& s) { return s.status == CaptureFrame::Status::idle; }));

    recorder.forget();
    recolour(c, window, 0x204060);
    ASSERT_TRUE(recorder.waitFor([](const Seen& s) { return s.status == CaptureFrame::Status::complete; }));
    for (const Seen& s : recorder.seen()) EXPECT_EQ(s.red, -1) << "no pixels handed out";
    capture->stop();
    xcb_disconnect(c);
}

TEST(ScreenCaptureOnX, AreaPartlyOffTheScreenIsCut) {
    testing::XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok()) << x.error();
    Recorder recorder;
    auto capture = ScreenCapture::x11();
    ScreenCapture::Request request;
    // Across, -40 to 60 is cut to 0 to 60: width 60, offset 40. Down, 400 to 600 is cut at 480:
    // height 80, with offset 0 because nothing is lost at the top.
    request.area = {-40, 400, 100, 200};
    ASSERT_EQ(capture->start(request, recorder.output()), std::nullopt);
    ASSERT_TRUE(recorder.waitFor([](const Seen& s) { return s.status == CaptureFrame::Status::complete; }));
    const Seen first = recorder.seen().front();
    EXPECT_EQ(first.width, 60);
    EXPECT_EQ(first.height, 80);
    EXPECT_EQ(first.offsetX, 40);
    EXPECT_EQ(first.offsetY, 0);
    capture->stop();

    // From x 700 nothing is left on a screen 640 pixels wide, and start() answers with an error
    // text instead of nullopt.
    request.area = {700, 0, 10, 10};
    EXPECT_EQ(capture->start(request, recorder.output()), "the area lies off the screen");
}

}  // namespace
}  // namespace orvane
