// The era caption's panel on a private X server. Qt picks its platform once per process and the
// other tests of this binary run offscreen, so the scenario runs in a child process of this
// same binary that talks to the Xvfb server.

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "app/model/app_model.h"
#include "app/ui/bar/era_caption.h"
#include "app/ui/bar/era_caption_panel.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

constexpr const char* kCaptionChildVariable = "ORVANE_CAPTION_X_CHILD";

TEST(EraCaptionOnX, ThePanelStandsOverTheBarShowsTheEraAndLetsClicksThrough) {
    if (std::getenv(kCaptionChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(1920, 1080);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto [status, output] = testing::runTestChild("EraCaptionOnXChild.Panel", kCaptionChildVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A full-screen window that counts the presses it gets.
class Behind : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

template <class F>
bool until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        testing::settle();
    }
    return true;
}

QRegion shapeOf(xcb_connection_t* c, xcb_window_t id, xcb_shape_kind_t kind) {
    QRegion region;
    auto* reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, kind), nullptr);
    if (!reply) return region;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    free(reply);
    return region;
}

TEST(EraCaptionOnXChild, Panel) {
    if (!std::getenv(kCaptionChildVariable)) GTEST_SKIP() << "started by EraCaptionOnX";
    testing::xApplication();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    ASSERT_FALSE(WindowStacking::compositing());

    Behind behind;
    behind.setWindowFlags(Qt::FramelessWindowHint);
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(90, 110, 130));
    behind.setPalette(grey);
    behind.setAutoFillBackground(true);
    behind.setGeometry(0, 0, 1920, 1080);
    behind.show();
    testing::settle();

    QTemporaryDir folder;
    const auto scratch = testing::scratchModel(folder);
    AppModel& model = *scratch;
    model.setEraCommitted(DeskStyle::ID::today);
    model.setEraBrowsed(DeskStyle::ID::office98);

    // The bar at its home, low in the middle of the screen, in its setup level.
    const Rect bar(660, 40, 600, 100);
    EraCaptionHost host(model, {[bar] {
                                    return std::optional<BarStand>(BarStand{bar, Rect(0, 0, 1920, 1080)});
                                },
                                [] { return windowLevel(27); }});
    host.showEraCaption(true);
    QPointer<EraCaptionPanel> panel = host.caption();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(until([&] { return panel->windowOpacity() == 1; }));
    testing::settle();

    const auto id = static_cast<xcb_window_t>(panel->winId());
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    free(attributes);
    const QRect expected(960 - panel->width() / 2, 1080 - 132 - panel->height(), panel->width(),
                         panel->height());
    EXPECT_EQ(panel->frameGeometry(), expected);

    // Clicks go through it: no input shape at all.
    EXPECT_TRUE(shapeOf(c, id, XCB_SHAPE_SK_INPUT).isEmpty());
    // Without a compositing manager it is cut to its capsule.
    const QRegion bounding = shapeOf(c, id, XCB_SHAPE_SK_BOUNDING);
    EXPECT_FALSE(bounding.contains(QPoint(1, 1)));
    EXPECT_TRUE(bounding.contains(QPoint(panel->width() / 2, panel->height() / 2)));

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage around = screen.copy(expected.adjusted(-40, -40, 40, 40));
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    EXPECT_TRUE(around.save(out + QStringLiteral("/eras-caption-x11.png")));
    // The desktop shows at the cut corners; the capsule is dark with the title bright on it.
    EXPECT_EQ(screen.pixel(expected.topLeft()), QColor(90, 110, 130).rgb());
    EXPECT_LT(qGray(screen.pixel(expected.left() + 10, expected.center().y())), 60);
    int bright = 0;
    for (int y = expected.top() + 8; y < expected.top() + 26; ++y)
        for (int x = expected.left() + 18; x < expected.left() + 80; ++x)
            bright += qGray(screen.pixel(x, y)) > 180;
    EXPECT_GT(bright, 20);

    // A click on the caption lands on the window behind it.
    const QPoint at = expected.center();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE,
                        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    EXPECT_TRUE(until([&] { return behind.presses == 1; }));

    host.showEraCaption(false);
    EXPECT_TRUE(until([&] { return panel.isNull(); }));
}

}  // namespace
}  // namespace orvane
