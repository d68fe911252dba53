// The preview window and the glyph layer on a private X server. Qt picks its platform once per
// process and other tests of this binary make their own application, so the scenarios run in
// a child process of this same binary that talks to the Xvfb server.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/lab/effect_preview.h"
#include "app/lab/glyph_layer.h"
#include "app/stage/window_level.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

// Set in the child's environment, it splits the two roles: the parent test skips itself when it is
// present, so a child can't start children of its own, and the scenarios skip when it is absent.
constexpr const char* kLabChildVariable = "ORVANE_LAB_X_CHILD";
// Both colours carry full alpha because they are compared with QColor::rgb(), which gives 0xFF in
// the top byte whatever was painted.
constexpr QRgb kRed = 0xFFE01010;
constexpr QRgb kBlue = 0xFF1010E0;

Frame solid(int width, int height, QRgb colour) {
    Frame frame(PixelBuffer::create(width, height));
    frame.pixelBuffer->view().fill(colour);
    return frame;
}

ScreenInfo screen(const Rect& frame, const Rect& visible) {
    ScreenInfo s;
    s.frame = frame;
    s.visibleFrame = visible;
    s.name = "stage";
    return s;
}

TEST(EffectPreviewTest, OpensInsetByAnEighthPartOfTheVisibleFrame) {
    // The inset is 0.08 of the visible frame on each side: 1440 × 0.08 = 115.2 and 860 × 0.08 =
    // 68.8. The vertical origin adds the 40 at which the visible frame itself starts.
    const Rect frame = EffectPreview::frameOn(screen(Rect(0, 0, 1440, 900), Rect(0, 40, 1440, 860)));
    EXPECT_DOUBLE_EQ(frame.minX(), 115.2);
    EXPECT_DOUBLE_EQ(frame.minY(), 40 + 68.8);
    EXPECT_DOUBLE_EQ(frame.width(), 1440 - 2 * 115.2);
    EXPECT_DOUBLE_EQ(frame.height(), 860 - 2 * 68.8);
}

std::pair<int, std::string> runLabChild(const std::string& filter) {
    return orvane::testing::runTestChild(filter, kLabChildVariable);
}

TEST(LabWindowsOnX, Scenarios) {
    if (std::getenv(kLabChildVariable)) GTEST_SKIP() << "the scenarios run in the child";
    orvane::testing::XvfbServer x(1440, 900);
    ASSERT_TRUE(x.ok()) << x.error();
    for (const char* scenario : {"LabWindowsChild.GlyphLayer", "LabWindowsChild.Preview"}) {
        const auto [status, output] = runLabChild(scenario);
        EXPECT_EQ(status, 0) << scenario << "\n" << output;
        // Exit status 0 is not enough, because gtest also returns 0 when the filter matches
        // nothing or the test skips itself. The summary line shows that one test really ran and
        // passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << scenario << "\n" << output;
    }
}

// Borrows Qt's own connection, so the caller must not close it. The server handles requests of one
// connection in order, so the queries below come after whatever Qt has already sent. It is null
// when Qt doesn't run on X11.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// Asks the server for the shape instead of trusting the widget's own state, and joins the returned
// rectangles into one region. The reply belongs to the caller and is freed here. A missing reply
// also gives an empty region.
QRegion shape(const QWidget& w, xcb_shape_sk_t kind) {
    xcb_connection_t* c = connection();
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(w.winId()), kind), nullptr);
    QRegion region;
    if (reply) {
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    }
    free(reply);
    return region;
}

// Viewable is stricter than mapped: the window's ancestors must be mapped as well. A missing reply
// counts as not mapped.
bool mapped(const QWidget& w) {
    xcb_connection_t* c = connection();
    auto* a = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(w.winId())), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

// Reads one pixel of the root window, which includes the visible windows on top of it, so the
// result is what a user would see there. If the read fails the colour stays invalid and equals
// none of the colours expected here.
QColor onScreen(int x, int y) {
    xcb_connection_t* c = connection();
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root(c), x, y, 1, 1, ~0u), nullptr);
    QColor colour;
    if (image && xcb_get_image_data_length(image) >= 4) {
        const std::uint8_t* p = xcb_get_image_data(image);
        // The bytes lie in the order blue, green, red, as on a little-endian server with 32 bits
        // per pixel; the check for 4 bytes above guards these reads.
        colour = QColor(p[2], p[1], p[0]);
    }
    free(image);
    return colour;
}

// Moves the pointer to absolute root coordinates, then presses and releases the left button
// through XTEST. The server itself picks the window that receives the click, so an input shape is
// honoured as for a real mouse. The flush only sends the requests; callers must settle() before
// they look at the result.
void click(int x, int y) {
    xcb_connection_t* c = connection();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(c), x, y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

using orvane::testing::settle;
using orvane::testing::xApplication;

// An ordinary green window under everything, counting the clicks it gets.
class Desktop : public QWidget {
public:
    Desktop() {
        QPalette green;
        green.setColor(QPalette::Window, QColor(0, 200, 0));
        setPalette(green);
        setAutoFillBackground(true);
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1440, 900);
    }
    // Presses alone add to it, so one click() that gets through adds exactly 1. The scenario never
    // resets it, and its later check expects the running total.
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST(LabWindowsChild, GlyphLayer) {
    if (!std::getenv(kLabChildVariable)) GTEST_SKIP() << "started by LabWindowsOnX";
    xApplication();
    ASSERT_NE(connection(), nullptr);
    // Without a compositing manager nothing blends a window with what lies beneath it. Green can
    // therefore show only where the panel's bounding shape leaves a gap, which is what the pixel
    // checks rely on.
    ASSERT_FALSE(WindowStacking::compositing());
    Desktop desktop;
    desktop.show();
    settle();

    GlyphLayer layer(screen(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 900)));
    const QWidget& panel = *layer.window();
    layer.show();
    // The size alone would fill the screen under auto, but with an empty frame there is nothing to
    // keep and the shape must stay empty.
    layer.display(Frame(), Size{1920, 1080}, CoverMapping::Fit::auto_);
    settle();
    ASSERT_TRUE(mapped(panel));
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 1440, 900));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool)) << "left out of the task bar";
    EXPECT_TRUE(shape(panel, XCB_SHAPE_SK_BOUNDING).isEmpty()) << "no picture, nothing kept";
    EXPECT_EQ(onScreen(720, 450), QColor(0, 200, 0)) << "the desktop shows through";
    click(720, 450);
    settle();
    EXPECT_EQ(desktop.clicks, 1) << "the click reaches the window beneath";

    // On a 1440 × 900 screen: 1.78 against 1.6 fills under auto, 0.56 does not.
    struct Case {
        int width, height;
        CoverMapping::Fit fit;
        bool fills;
    };
    // 900 × 1080 / 1920 = 506.25 wide, so the left edge lies at (1440 − 506.25) / 2 = 466.875,
    // rounded here to 467.
    const QRect column(467, 0, 506, 900);  // 1080 × 1920 shown whole is 506.25 points wide
    for (const Case& c :
         {Case{1920, 1080, CoverMapping::Fit::auto_, true}, Case{1080, 1920, CoverMapping::Fit::auto_, false},
          Case{1080, 1920, CoverMapping::Fit::fill, true},
          Case{1920, 1080, CoverMapping::Fit::whole, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::string(toString(c.fit)));
        layer.display(solid(c.width, c.height, kRed), Size{double(c.width), double(c.height)}, c.fit);
        settle();
        EXPECT_EQ(layer.fills(), c.fills);
        const QRegion kept = shape(panel, XCB_SHAPE_SK_BOUNDING);
        EXPECT_EQ(onScreen(720, 450).rgb(), kRed);
        if (c.fills) {
            EXPECT_EQ(kept, QRegion(0, 0, 1440, 900));
            EXPECT_EQ(onScreen(3, 3).rgb(), kRed);
        } else if (c.height > c.width) {
            // The column must be kept whole, while the next check starts only at x = 460 and so
            // leaves 7 pixels for rounding outwards. The sample at x = 300 lies well inside the
            // left band.
            EXPECT_TRUE((QRegion(column) - kept).isEmpty());
            EXPECT_FALSE(kept.intersects(QRect(0, 0, 460, 900)));
            EXPECT_EQ(onScreen(300, 450), QColor(0, 200, 0));
        } else {
            // 1920 × 1080 shown whole is 810 points high: bands above and below.
            EXPECT_FALSE(kept.intersects(QRect(0, 0, 1440, 40)));
            EXPECT_EQ(onScreen(720, 20), QColor(0, 200, 0));
        }
    }

    // The picture follows the picture's own shape, whatever size the shell names.
    layer.display(solid(1080, 1920, kBlue), Size{1920, 1080}, CoverMapping::Fit::auto_);
    settle();
    EXPECT_TRUE(layer.fills());
    EXPECT_EQ(onScreen(3, 3).rgb(), kBlue);

    // Clearing drops the picture and empties the shape, so clicks pass through again. Hiding the
    // panel is a separate step, tested last.
    layer.clear();
    settle();
    EXPECT_FALSE(layer.picture());
    EXPECT_TRUE(shape(panel, XCB_SHAPE_SK_BOUNDING).isEmpty());
    EXPECT_EQ(onScreen(720, 450), QColor(0, 200, 0));
    click(720, 450);
    settle();
    EXPECT_EQ(desktop.clicks, 2);

    layer.hide();
    settle();
    EXPECT_FALSE(mapped(panel));
}

TEST(LabWindowsChild, Preview) {
    if (!std::getenv(kLabChildVariable)) GTEST_SKIP() << "started by LabWindowsOnX";
    xApplication();
    EffectPreview preview(screen(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 900)));
    QWidget& window = *preview.window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Orvane — просмотр эффекта");
    // The inset of 0.08 gives 115.2 and 72, and a size of 1209.6 × 756; the window rounds these to
    // whole pixels.
    EXPECT_EQ(window.geometry(), QRect(115, 72, 1210, 756));
    EXPECT_FALSE(preview.isVisible()) << "made hidden";
    int closes = 0;
    // Runs while the window is closing, so the check inside it fixes the order: the picture goes
    // first, then the owner is told.
    preview.onClose = [&] {
        EXPECT_FALSE(preview.picture()) << "cleared before the shell hears of it";
        ++closes;
    };
    preview.show();
    settle();
    ASSERT_TRUE(preview.isVisible());

    // Takes fractions from 0 to 1 and scales them by size − 1, so 1.0 still hits the last pixel.
    // The checks thus hold for whatever size the grabbed image has.
    const auto at = [](const QImage& image, double x, double y) {
        return image.pixel(static_cast<int>(x * (image.width() - 1)),
                           static_cast<int>(y * (image.height() - 1)));
    };
    const QRgb black = 0xFF000000;

    // A tall picture in a wide window: black bands left and right.
    preview.setPicture(solid(1080, 1920, kRed));
    QImage shot = window.grab().toImage();
    EXPECT_EQ(at(shot, 0.5, 0.5), kRed);
    EXPECT_EQ(at(shot, 0.5, 0.01), kRed);
    EXPECT_EQ(at(shot, 0.02, 0.5), black);
    EXPECT_EQ(at(shot, 0.98, 0.5), black);

    // A wide picture in a square window: bands above and below.
    window.resize(800, 800);
    preview.setPicture(solid(1920, 1080, kBlue));
    settle();
    shot = window.grab().toImage();
    EXPECT_EQ(at(shot, 0.5, 0.5), kBlue);
    EXPECT_EQ(at(shot, 0.01, 0.5), kBlue);
    EXPECT_EQ(at(shot, 0.5, 0.1), black);
    EXPECT_EQ(at(shot, 0.5, 0.9), black);

    // Without a picture it is all black.
    preview.setPicture(Frame());
    EXPECT_EQ(at(window.grab().toImage(), 0.5, 0.5), black);

    // The user's close hides it and tells the owner; the shell may show it again.
    preview.setPicture(solid(64, 36, kRed));
    // close() sends the widget a close event, as the window's close button does, whereas the
    // hide() further down sends none. That difference keeps the count at 1 to the end.
    window.close();
    settle();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_FALSE(preview.picture());
    preview.show();
    settle();
    EXPECT_TRUE(preview.isVisible());
    // Hidden by the shell, it is no close of the user's.
    preview.hide();
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace orvane
